// The settings drawer and the maintenance menu in the real window, against the real host and a
// content store on loopback: moving the data folder, erasing, and the speed limit during a download.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "page_driver.hpp"
#include "publish.hpp"
#include "support/child_process.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A launcher window with a content store of one file per given size, version "2.4.0".
struct SettingsWindow : PageWindow {
    // config: extra keys of debug.json; preference: the text of preference.json, if any.
    SettingsWindow(const std::vector<size_t>& files, const json& config, const std::string& preference,
                   const std::vector<std::string>& args = {}) {
        for (size_t i = 0; i < files.size(); ++i)
            writeText(store / "v1" / ("pak" + std::to_string(i)) / "content.pak",
                      patternedContent(files[i], static_cast<unsigned>(i + 1)));
        EXPECT_TRUE(publishManifest(store, "2.4.0", "v1"));
        if (!preference.empty()) writeText(dir / "preference.json", preference);
        start(config, args);
    }

    // Waits until the element is there and its opening animation has ended. Frames are slow under
    // Xvfb on a busy machine: an animation can take seconds.
    bool waitOpened(const std::string& css) {
        return waitFor("(() => { const e = document.querySelector(" + jsString(css) +
                           "); return e && !/-(enter|appear)/.test(e.className); })()",
                       30s);
    }
    void openDrawer() {
        click(".app-window-btn-gear");
        ASSERT_TRUE(waitOpened(".app-setting-drawer.ant-drawer-open .ant-drawer-content-wrapper"));
    }
    void confirmTopDialog() { pressTopDialog("confirm"); }
    // Downloads the whole store through the major button and its question.
    void install(const std::string& downloadText, const std::string& launchText) {
        ASSERT_TRUE(waitMajor(downloadText)) << majorText() << log();
        click(".app-game-entry-btn");
        ASSERT_TRUE(waitFor("document.querySelector('.app-dialog-btn-confirm')"));
        confirmTopDialog();
        ASSERT_TRUE(waitMajor(launchText, 60s)) << majorText() << log();
    }
    // Bytes downloaded so far, from the page's record of the host's progress events.
    int64_t downloaded() {
        json value = js("const e = window.__pageState.events.filter((e) => e.name === 'game-update-progress');"
                        "return e.length ? e[e.length - 1].values[0].downloaded : 0");
        return value.is_number() ? value.get<int64_t>() : 0;
    }
};

}  // namespace

TEST(PageSettings, DataFolderChangeMovesTheInstalledGameAndNothingIsLeftToFetch) {
    TempDir target;
    fs::path moved = target / "moved here";
    SettingsWindow w({300'000, 70'000}, json::object(), "", {"--pick-folder=" + moved.string()});
    w.install(zh_CN::kDownloadGame, zh_CN::kLaunch);
    fs::path old = w.dir / "data";
    ASSERT_TRUE(fs::exists(old / "game" / "pak0" / "content.pak"));

    w.openDrawer();
    w.screenshot("settings-drawer-mainland");
    // Mainland edition: no language chooser.
    EXPECT_EQ(w.js("return document.querySelector('.app-language-button')"), nullptr);
    w.click(".app-setting-change-path");
    ASSERT_TRUE(w.waitDialog(zh_CN::kPathChanged)) << w.log();
    // The picker got the translated title.
    EXPECT_NE(w.log().find("pick folder: " + zh_CN::kChangeLabel + " " + moved.string()), std::string::npos) << w.log();
    EXPECT_FALSE(w.js("return document.querySelector('.app-busy') !== null").get<bool>());
    w.confirmTopDialog();

    EXPECT_EQ(readText(moved / "game" / "pak0" / "content.pak"), patternedContent(300'000, 1));
    EXPECT_EQ(readText(moved / "game" / "pak1" / "content.pak"), patternedContent(70'000, 2));
    EXPECT_TRUE(fs::exists(moved / "manifest.json"));
    EXPECT_FALSE(fs::exists(old / "game"));
    EXPECT_FALSE(fs::exists(old / "manifest.json"));
    EXPECT_EQ(w.call("GetPreference()")["dataPath"], moved.string());
    // No game check follows the move; the next quick check finds nothing to fetch.
    EXPECT_EQ(w.majorText(), zh_CN::kLaunch);
    json check = w.call("CheckGameUpdate(false)");
    EXPECT_EQ(check["error"], "");
    EXPECT_EQ(check["totalUpdateSize"], 0);
}

TEST(PageSettings, EraseFromTheMenuThenFullCheckEndsReady) {
    SettingsWindow w({200'000, 50'000}, json::object(), "");
    w.install(zh_CN::kDownloadGame, zh_CN::kLaunch);
    fs::path data = w.dir / "data";

    w.click(".app-game-entry-menu-trigger");
    ASSERT_TRUE(w.waitOpened(".app-game-entry-menu-popup:not(.ant-dropdown-hidden)"));
    w.screenshot("maintenance-menu");
    ASSERT_TRUE(w.pointerClickOn("document.querySelectorAll('.app-game-entry-menu .ant-dropdown-menu-item')[2]"));
    ASSERT_TRUE(w.waitDialog(zh_CN::kEraseQuestion));
    w.confirmTopDialog();
    ASSERT_TRUE(w.waitDialog(zh_CN::kErased)) << w.log();
    EXPECT_FALSE(fs::exists(data / "game"));
    EXPECT_TRUE(fs::exists(data / "manifest.json"));
    // The full check runs while the notice stands; the local manifest stays, so it ends in Ready.
    EXPECT_TRUE(w.waitMajor(zh_CN::kDownloadUpdates)) << w.majorText();
    w.confirmTopDialog();
    EXPECT_EQ(w.topDialog(), "");
}

TEST(PageSettings, SpeedLimitChangedInTheDrawerActsOnTheRunningDownload) {
    constexpr size_t kFile = 4 << 20;
    SettingsWindow w({kFile, kFile, kFile, kFile}, {{"isMainland", false}},
                     R"({"lang":"en_US","enableSpeedLimit":true,"maxDownloadSpeed":512})");
    ASSERT_TRUE(w.waitMajor(en_US::kDownloadGame)) << w.majorText() << w.log();
    w.openDrawer();
    w.screenshot("settings-drawer-other-editions");
    EXPECT_EQ(w.js("return document.querySelector('.app-speed-limit-number input').value"), "512");
    w.click(".app-window-btn-gear");

    w.click(".app-game-entry-btn");
    ASSERT_TRUE(w.waitFor("document.querySelector('.app-dialog-btn-confirm')"));
    w.confirmTopDialog();
    ASSERT_TRUE(waitUntil([&] { return w.downloaded() > 0; }, 15s)) << w.log();

    // Bytes per second over a stretch of wall-clock time; a finished download counts as complete.
    const int64_t total = 4 * static_cast<int64_t>(kFile);
    auto measure = [&](std::chrono::milliseconds stretch) {
        auto start = std::chrono::steady_clock::now();
        int64_t before = w.downloaded();
        std::this_thread::sleep_for(stretch);
        int64_t after = w.majorText() == en_US::kLaunch ? total : w.downloaded();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return static_cast<double>(after - before) / took.count();
    };
    double limited = measure(6s);
    EXPECT_GT(limited, 0);
    EXPECT_LT(limited, 800 * 1024.0) << "512 KB/s asked";

    w.openDrawer();
    w.typeInto(".app-speed-limit-number input", "10240");
    double raised = measure(4s);
    EXPECT_GT(raised, 3 * limited) << "limited " << limited << " B/s, raised " << raised << " B/s";
    EXPECT_TRUE(w.waitMajor(en_US::kLaunch, 30s)) << w.majorText() << w.log();
    EXPECT_EQ(w.call("GetPreference()")["maxDownloadSpeed"], 10240);
    std::printf("[ measured ] download rate limited to 512 KB/s: %.0f B/s; after raising to 10240 KB/s: %.0f B/s\n",
                limited, raised);
}

TEST(PageSettings, VersionNotesDialogShowsTheLauncherVersion) {
    SettingsWindow w({10'000}, {{"isMainland", false}}, R"({"lang":"en_US"})");
    ASSERT_TRUE(w.waitMajor(en_US::kDownloadGame)) << w.majorText() << w.log();
    w.openDrawer();
    w.click(".app-setting-version-notes");
    ASSERT_TRUE(w.waitOpened(".app-updatelog-dialog"));
    w.screenshot("version-notes");
    EXPECT_EQ(w.js("return document.querySelector('.app-updatelog-dialog .ant-tabs-tab-active .app-updatelog-version').textContent"), "1.1.41");
    EXPECT_NE(w.js("return document.querySelector('.app-updatelog-dialog [role=tabpanel][aria-hidden=false]').textContent")
                  .get<std::string>()
                  .find("03/08/2022"),
              std::string::npos);
    // Escape closes it.
    w.pressKeys({kEscape});
    EXPECT_TRUE(w.waitFor("!document.querySelector('.app-updatelog-dialog .ant-tabs')"));
}
