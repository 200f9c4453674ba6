// The demo scenario end to end, as a user goes through it in the real window, with the store signed
// and its key trusted as in the demo: the first fetch with one server fault and its retry, a speed
// limit set in the drawer, pause and resume, launch and return, repair of a damaged file, a
// data-folder move, a language switch and erase. It checks the files on disk and the usage
// messages the analytics receiver got.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "content_server.hpp"
#include "publish.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "page_driver.hpp"
#include "usage_receiver.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using namespace en_US;
// Text of the ja_JP table the test looks for.
const std::string kDownloadUpdatesJa = "アップデートをダウンロード";

// The store: name below the path offset and size (the game is the stand-in game).
const std::vector<std::pair<std::string, size_t>> kFiles = {
    {"Engine/Config/BaseEngine.ini", 2'000},
    {"Game/Content/Movies/Intro.mp4", 300'000},
    {"Game/Content/Paks/pakchunk0-WindowsNoEditor.pak", 2 << 20},
    {"Game/Content/Paks/pakchunk1-WindowsNoEditor.pak", 1 << 20},
};
const std::string kGame = "Game/Binaries/Win64/Game.exe";

int portOf(const std::string& origin) { return std::atoi(origin.substr(origin.rfind(':') + 1).c_str()); }

struct Journey : PageWindow {
    std::filesystem::path moved = dir / "moved data";
    UsageReceiverPtr receiver;
    std::mutex lock;
    std::vector<UsageMessage> messages;

    Journey() {
        for (size_t i = 0; i < kFiles.size(); ++i)
            writeText(store / "v1" / kFiles[i].first, patternedContent(kFiles[i].second, i + 1));
        fs::create_directories((store / "v1" / kGame).parent_path());
        fs::copy_file(FAKE_GAME_PATH, store / "v1" / kGame);
        // Signed as the demo signs its store; the launcher trusts that key alone.
        auto key = makePublisherKey();
        ReleaseSigning signing{{*key}, 1, std::time(nullptr) + 86400};
        EXPECT_TRUE(publishManifest(store, "demo-1.0", "v1", &signing));
        receiver = startUsageReceiver(
            [this](const UsageMessage& m) {
                std::lock_guard guard(lock);
                messages.push_back(m);
            },
            portOf(USAGE_ENDPOINT));
        EXPECT_TRUE(receiver) << "the page's analytics endpoint " << USAGE_ENDPOINT << " is taken";
        writeText(dir / "preference.json", R"({"lang":"en_US"})");
        std::string news = publishNews();
        start({{"isMainland", false}, {"sdk", "tamsel"}, {"dynamicInformationURL", news},
               {"publisherKeys", json::array({toHex(key->publicKey)})}},
              {"--pick-folder=" + moved.string()});
    }

    // The demo's news document and banners, served beside the content; gives the document's address.
    std::string publishNews() {
        std::string base = serveStore();
        json banners = json::array();
        for (const auto& entry : fs::directory_iterator(fs::path(DEMO_DIR) / "banners")) {
            std::string name = entry.path().filename().string();
            fs::create_directories(store / "banners");
            fs::copy_file(entry.path(), store / "banners" / name);
            banners.push_back({{"img", base + "banners/" + name}, {"link", base + "news.html"}});
        }
        std::string text = readText(fs::path(DEMO_DIR) / "launcher-information.json");
        auto replaceAll = [&text](const std::string& from, const std::string& to) {
            for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        };
        replaceAll("\"@BANNERS@\"", banners.dump());
        replaceAll("@BASE@", base);
        writeText(store / "launcher-information.json", text);
        return base + "launcher-information.json";
    }

    void confirmTopDialog() { pressTopDialog("confirm"); }
    int64_t downloaded() {
        json value = js("const e = window.__pageState.events.filter((e) => e.name === 'game-update-progress');"
                        "return e.length ? e[e.length - 1].values[0].downloaded : 0");
        return value.is_number() ? value.get<int64_t>() : 0;
    }
    void toggleDrawer(bool open) {
        click(".app-window-btn-gear");
        ASSERT_TRUE(waitFor(open ? "document.querySelector('.app-setting-drawer.ant-drawer-open')"
                                 : "!document.querySelector('.app-setting-drawer.ant-drawer-open')"));
        std::this_thread::sleep_for(500ms);  // the slide
    }
    void menuItem(int index) {
        click(".app-game-entry-menu-trigger");
        ASSERT_TRUE(waitFor("document.querySelector('.app-game-entry-menu-popup:not(.ant-dropdown-hidden)')"));
        ASSERT_TRUE(pointerClickOn("document.querySelectorAll('.app-game-entry-menu .ant-dropdown-menu-item')[" +
                                   std::to_string(index) + "]"));
    }
    // Every content file in the data folder has the store's bytes.
    void expectInstalled(const fs::path& data) {
        for (size_t i = 0; i < kFiles.size(); ++i)
            EXPECT_EQ(readText(data / "game" / kFiles[i].first), patternedContent(kFiles[i].second, i + 1)) << kFiles[i].first;
        EXPECT_EQ(readText(data / "game" / kGame), readText(FAKE_GAME_PATH));
        EXPECT_TRUE(fs::exists(data / "manifest.json"));
    }
    std::vector<UsageMessage> received() {
        std::lock_guard guard(lock);
        return messages;
    }
};

}  // namespace

TEST(Journey, TheDemoScenarioThroughTheWindow) {
    Journey j;
    fs::path data = j.dir / "data";
    ASSERT_TRUE(j.waitMajor(kDownloadGame)) << j.majorText() << j.log();

    // A speed limit of 512 KB/s, set in the drawer before the download.
    j.toggleDrawer(true);
    j.click(".app-speed-limit-on input");
    ASSERT_TRUE(waitUntil([&] { return j.call("GetPreference()")["enableSpeedLimit"] == true; }, 5s));
    ASSERT_TRUE(j.waitFor("!document.querySelector('.app-speed-limit-number input').disabled"));
    j.typeInto(".app-speed-limit-number input", "512");
    ASSERT_TRUE(waitUntil([&] { return j.call("GetPreference()")["maxDownloadSpeed"] == 512; }, 5s));
    j.toggleDrawer(false);

    // First fetch: the server fails the first file once; the failure dialog's retry goes on.
    addFault(*j.server, Fault{.path = "/v1/" + kFiles[0].first, .status = 503});
    j.click(".app-game-entry-btn");
    ASSERT_TRUE(j.waitFor("document.querySelector('.app-dialog-btn-confirm')"));
    j.confirmTopDialog();
    ASSERT_TRUE(j.waitDialog(kDownloadFailed)) << j.topDialog() << j.log();
    j.screenshot("e2e-download-failed");
    j.confirmTopDialog();

    // Pause and resume while the limited download runs.
    ASSERT_TRUE(waitUntil([&] { return j.downloaded() > 0; }, 20s)) << j.log();
    j.click(".app-game-pause-btn");
    ASSERT_TRUE(j.waitFor("document.querySelector('.app-game-update-speed')?.textContent === " + jsString(kPaused)));
    std::this_thread::sleep_for(1500ms);  // a chunk under way may still land
    int64_t paused = j.downloaded();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(j.downloaded(), paused) << "bytes arrived while paused";
    j.screenshot("e2e-paused");
    j.click(".app-game-pause-btn");
    ASSERT_TRUE(waitUntil([&] { return j.downloaded() > paused; }, 10s)) << "no progress after resume";
    // The rest unlimited.
    j.toggleDrawer(true);
    j.click(".app-speed-limit-off input");
    ASSERT_TRUE(waitUntil([&] { return j.call("GetPreference()")["enableSpeedLimit"] == false; }, 5s));
    j.toggleDrawer(false);
    ASSERT_TRUE(j.waitMajor(kLaunch, 60s)) << j.majorText() << j.log();
    j.expectInstalled(data);
    EXPECT_NE(j.log().find("[CheckGameUpdate]release index 1 of demo-1.0 signed by"), std::string::npos) << j.log();
    // The news of the player's edition (en_US here), with its banners.
    EXPECT_TRUE(j.waitFor("document.querySelector('.app-game-notifications') && "
                          "document.querySelectorAll('.app-game-banner img').length > 0",
                          20s));
    EXPECT_NE(j.text(".app-game-notifications").find("maintenance on December 17"), std::string::npos)
        << j.text(".app-game-notifications");
    j.screenshot("e2e-ready");

    // Launch and return: the stand-in game runs until its hold file is removed.
    fs::path gameFolder = (data / "game" / kGame).parent_path();
    writeText(gameFolder / "hold", "");
    j.click(".app-game-entry-btn");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(gameFolder / "record.json"); }, 20s)) << j.log();
    EXPECT_EQ(j.call("GameRunCheck()"), true);
    EXPECT_TRUE(j.waitFor("document.visibilityState === 'hidden'", 5s)) << "the window stays shown while the game runs";
    json record = parseJson(readText(gameFolder / "record.json")).value_or(json::object());
    EXPECT_EQ(record["args"][0], "-FeatureLevelES31");
    fs::remove(gameFolder / "hold");
    ASSERT_TRUE(waitUntil([&] { return j.call("GameRunCheck()") == false; }, 20s));
    EXPECT_TRUE(j.waitFor("document.visibilityState === 'visible'", 5s)) << "the window did not come back";
    EXPECT_TRUE(j.waitMajor(kLaunch));

    // Repair: a damaged file is found by the full check and fetched again.
    fs::path damaged = data / "game" / kFiles[2].first;
    {
        std::fstream file(damaged, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(1000);
        file.put('\x5a');
    }
    ASSERT_NE(readText(damaged), patternedContent(kFiles[2].second, 3));
    j.menuItem(1);
    ASSERT_TRUE(j.waitMajor(kDownloadUpdates)) << j.majorText() << j.log();
    j.click(".app-game-entry-btn");
    ASSERT_TRUE(j.waitFor("document.querySelector('.app-dialog-btn-confirm')"));
    j.confirmTopDialog();
    ASSERT_TRUE(j.waitMajor(kLaunch, 60s)) << j.majorText() << j.log();
    j.expectInstalled(data);

    // Data-folder move (the test build's picker answers the chosen folder).
    j.toggleDrawer(true);
    j.click(".app-setting-change-path");
    ASSERT_TRUE(j.waitDialog(kPathChanged)) << j.log();
    j.confirmTopDialog();
    j.expectInstalled(j.moved);
    EXPECT_FALSE(fs::exists(data / "game"));
    EXPECT_FALSE(fs::exists(data / "manifest.json"));
    EXPECT_EQ(j.call("GetPreference()")["dataPath"], j.moved.string());

    // Erase from the menu: the game folder goes, the manifest stays, and the full check that
    // follows finds everything to fetch again.
    j.toggleDrawer(false);
    j.menuItem(2);
    ASSERT_TRUE(j.waitDialog(kEraseQuestion)) << j.topDialog();
    j.confirmTopDialog();
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(j.moved / "game"); }, 15s)) << j.log();
    EXPECT_TRUE(fs::exists(j.moved / "manifest.json"));
    ASSERT_TRUE(j.waitDialog(kErased)) << j.topDialog();
    j.confirmTopDialog();
    EXPECT_TRUE(j.waitMajor(kDownloadUpdates)) << j.majorText();

    // Language switch in the drawer.
    j.toggleDrawer(true);
    ASSERT_TRUE(j.pointerHover(".app-language-button"));
    ASSERT_TRUE(j.waitFor("document.querySelectorAll('.app-language-item').length === 10"));
    ASSERT_TRUE(j.pointerClickOn("document.querySelectorAll('.app-language-item')[3]"));
    ASSERT_TRUE(j.waitMajor(kDownloadUpdatesJa)) << j.majorText();
    EXPECT_EQ(j.call("GetPreference()")["lang"], "ja_JP");
    j.toggleDrawer(false);
    j.screenshot("e2e-japanese");

    // The usage messages, with the failure's text decoded. Each report goes out on its own, so
    // they may arrive in any order: they are put back in the order of their timestamps.
    ASSERT_TRUE(waitUntil([&] { return j.received().size() >= 7; }, 10s));
    auto messages = j.received();
    std::stable_sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) {
        return fieldValue(a, "timestamp") < fieldValue(b, "timestamp");
    });
    std::vector<std::string> ids;
    for (const auto& m : messages) ids.push_back(fieldValue(m, "eventId"));
    EXPECT_EQ(ids, (std::vector<std::string>{"launcher.connect", "launcher.download_begin", "launcher.download_fail",
                                             "launcher.download_begin", "launcher.download_complete",
                                             "launcher.download_begin", "launcher.download_complete"}));
    for (const auto& m : messages) {
        EXPECT_EQ(fieldValue(m, "channel"), "pc_tamsel");
        EXPECT_EQ(m.target.rfind("/usage/batchpush?df=form&appId=", 0), 0u) << m.target;
    }
    if (messages.size() > 2) {
        EXPECT_EQ(messages[2].fields.back().first, "fail_code");
        EXPECT_EQ(messages[2].fields.back().second, kDownloadFailed);
    }
    EXPECT_EQ(fieldValue(messages.back(), "appVersion"), "demo-1.0");

    // Closing the window writes the preferences.
    j.wd->close();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(j.dir / "preference.json") &&
                                       readText(j.dir / "preference.json").find("ja_JP") != std::string::npos; }, 10s));
    json preference = parseJson(readText(j.dir / "preference.json")).value_or(json::object());
    EXPECT_EQ(preference["lang"], "ja_JP");
    EXPECT_EQ(preference["dataPath"], j.moved.string());
}
