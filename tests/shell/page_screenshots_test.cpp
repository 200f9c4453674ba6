// Screenshots of the real window in every page language, for a person to look at (texts readable,
// nothing cut or overlapping, no empty boxes for missing glyphs): the main panel offering the
// download, the settings drawer, the main panel downloading, the music button's tooltip and the
// dialog of an unreadable update list. Not part of the suite's runs; run it by hand (one line),
// under the machine's window-test lock:
//   flock /tmp/launcher-window.lock tests/shell/with-display build/test/window_tests
//   --gtest_also_run_disabled_tests --gtest_filter='PageScreenshots.*'
// The pictures go to screenshotFolder() as lang-<code>-<view>.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "page_driver.hpp"
#include "publish.hpp"
#include "x_display.hpp"

using namespace std::chrono_literals;

namespace {

const char* const kLanguages[] = {"zh_CN", "zh_TW", "en_US", "ja_JP", "ko_KR",
                                  "es_ES", "fr_FR", "th_TH", "id_ID", "de_DE"};

bool waitRest(PageWindow& w, const std::string& css) {
    return w.waitFor("(() => { const e = document.querySelector(" + jsString(css) +
                         "); return e && !/-(enter|appear|leave)/.test(e.className); })()",
                     30s);
}

// A tooltip is a window of its own, outside the page's picture: the whole X screen is taken (with
// ffmpeg's X11 grabber, which the asset generator's packages bring).
void screenGrab(const std::string& name) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    std::filesystem::create_directories(screenshotFolder());
    std::string command = "ffmpeg -loglevel error -y -f x11grab -i '" + std::string(display) + "' -frames:v 1 '" +
                          (screenshotFolder() / (name + ".png")).string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace

TEST(PageScreenshots, DISABLED_MainPanelAndDrawerInEveryLanguage) {
    for (const std::string lang : kLanguages) {
        SCOPED_TRACE(lang);
        PageWindow w;
        // Two files at 512 KB/s: the download runs for several seconds.
        writeText(w.store / "v1" / "pak0" / "content.pak", patternedContent(3 << 20, 1));
        writeText(w.store / "v1" / "pak1" / "content.pak", patternedContent(2 << 20, 2));
        ASSERT_TRUE(publishManifest(w.store, "2.4.0", "v1"));
        writeText(w.dir / "preference.json",
                  R"({"lang":")" + lang + R"(","enableSpeedLimit":true,"maxDownloadSpeed":512,"mute":true})");
        w.start({{"isMainland", false}});
        ASSERT_TRUE(w.waitFor("!document.querySelector('.app-game-entry-btn').disabled", 30s)) << w.log();
        w.screenshot("lang-" + lang + "-main");

        w.click(".app-window-btn-gear");
        ASSERT_TRUE(waitRest(w, ".app-setting-drawer.ant-drawer-open .ant-drawer-content-wrapper"));
        w.screenshot("lang-" + lang + "-drawer");
        w.click(".app-window-btn-gear");
        ASSERT_TRUE(w.waitFor("!document.querySelector('.app-setting-drawer.ant-drawer-open')"));

        w.click(".app-game-entry-btn");
        ASSERT_TRUE(w.waitFor("document.querySelector('.app-dialog-btn-confirm')"));
        w.screenshot("lang-" + lang + "-question");
        w.pressTopDialog("confirm");
        ASSERT_TRUE(w.waitFor("/\\(.+\\/.+\\)/.test(document.querySelector('.app-game-update-progress-desc')"
                              "?.textContent ?? '')",
                              30s))
            << w.log();
        // The bar grows to its percent in a short transition.
        ASSERT_TRUE(w.waitFor("(() => { const bar = document.querySelector('.app-game-update-progress-bar .ant-progress-track');"
                              " return bar && bar.getBoundingClientRect().width > 40; })()",
                              30s));
        w.screenshot("lang-" + lang + "-downloading");
    }
}

TEST(PageScreenshots, DISABLED_MusicTooltipAndUnreadableListInEveryLanguage) {
    for (const std::string lang : kLanguages) {
        SCOPED_TRACE(lang);
        {
            PageWindow w;
            writeText(w.store / "v1" / "pak0" / "content.pak", patternedContent(1 << 20, 1));
            ASSERT_TRUE(publishManifest(w.store, "2.4.0", "v1"));
            writeText(w.dir / "preference.json", R"({"lang":")" + lang + R"(","mute":true})");
            w.start({{"isMainland", false}});
            ASSERT_TRUE(w.waitFor("!document.querySelector('.app-game-entry-btn').disabled", 30s)) << w.log();
            // The tooltip shows beside the screen's pointer, so that pointer is put on the button
            // too, after the page has seen the pointer come to rest on it.
            json middle = w.js(
                "const r = document.querySelector('.app-music-btn').getBoundingClientRect();"
                "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
            Window window = viewableWindow("Veldrin");  // the title outside the mainland
            ASSERT_TRUE(middle.is_array() && window != 0);
            XWarpPointer(xDisplay(), None, window, 0, 0, 0, 0, middle[0].get<int>(), middle[1].get<int>());
            XFlush(xDisplay());
            ASSERT_TRUE(w.pointerHover(".app-music-btn"));
            std::this_thread::sleep_for(2s);  // the tooltip shows after the pointer has rested
            screenGrab("lang-" + lang + "-music-tip");
        }
        {
            PageWindow w;
            writeText(w.store / "manifest.json", "<!DOCTYPE html><html><body>Down for maintenance</body></html>");
            writeText(w.dir / "preference.json", R"({"lang":")" + lang + R"(","mute":true})");
            w.start({{"isMainland", false}});
            ASSERT_TRUE(w.waitFor("document.querySelector('.app-dialog-btn-confirm')", 30s)) << w.log();
            ASSERT_TRUE(waitRest(w, ".app-dialog"));
            w.screenshot("lang-" + lang + "-list-unreadable");
        }
    }
}
