// Screenshots of the real window in every page language, for a person to look at (texts readable,
// nothing cut or overlapping): the main panel offering the download, the settings drawer, and the
// main panel downloading. Not part of the suite's runs; run it by hand (one line):
//   tests/shell/with-display build/test/window_tests --gtest_also_run_disabled_tests
//   --gtest_filter='PageScreenshots.*'
// The pictures go to screenshotFolder() as lang-<code>-<view>.png.
#include <gtest/gtest.h>

#include "page_driver.hpp"
#include "publish.hpp"

using namespace std::chrono_literals;

namespace {

const char* const kLanguages[] = {"zh_CN", "zh_TW", "en_US", "ja_JP", "ko_KR",
                                  "es_ES", "fr_FR", "th_TH", "id_ID", "de_DE"};

bool waitRest(PageWindow& w, const std::string& css) {
    return w.waitFor("(() => { const e = document.querySelector(" + jsString(css) +
                         "); return e && !/-(enter|appear|leave)/.test(e.className); })()",
                     30s);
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
