// The page's shell and main panel in the real window, against the real host, a content store on
// loopback and the stand-in game: check, download with progress, pause, launch, a failed download
// and its retry. Screenshots of each state go to the build's screenshots folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include "page_driver.hpp"
#include "publish.hpp"
#include "support/child_process.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using namespace zh_CN;

// Watches the page's main thread from the moment it is installed: long tasks where the engine
// reports them, and in any case the largest delay of a 20 ms timer (a task over 50 ms shows as a
// delay over 50 ms).
const char* kResponsivenessProbe = R"js(
  const probe = { longTaskApi: false, longTasks: 0, longestTask: 0, worstTimerDelay: 0 };
  window.__probe = probe;
  try {
    if (PerformanceObserver.supportedEntryTypes.includes('longtask')) {
      probe.longTaskApi = true;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          probe.longTasks += 1;
          probe.longestTask = Math.max(probe.longestTask, entry.duration);
        }
      }).observe({ type: 'longtask' });
    }
  } catch (error) {}
  let last = performance.now();
  setInterval(() => {
    const now = performance.now();
    probe.worstTimerDelay = Math.max(probe.worstTimerDelay, now - last - 20);
    last = now;
  }, 20);
  return null;
)js";

}  // namespace

TEST(PageMain, CheckDownloadPauseLaunchAndRetryAFailedDownload) {
    PageWindow w;
    fs::path gameFolder = w.store / "v1" / "Game" / "Binaries" / "Win64";
    fs::create_directories(gameFolder);
    fs::copy_file(FAKE_GAME_PATH, gameFolder / "Game.exe");
    for (unsigned i = 0; i < 2; ++i)
        writeText(w.store / "v1" / "Game" / "Content" / ("pak" + std::to_string(i) + ".pak"),
                  patternedContent(8u << 20, i + 1));
    ASSERT_TRUE(publishManifest(w.store, "2.0.0", "v1"));
    writeText(w.dir / "preference.json", R"({"lang":"zh_CN"})");
    w.start();

    // Start: the page shows the window, checks and finds a first fetch.
    ASSERT_TRUE(waitUntil(launcherWindowViewable, 15s)) << w.log();
    ASSERT_TRUE(w.waitMajor(kDownloadGame)) << w.majorText() << w.log();
    EXPECT_EQ(w.js("return document.body.className"), "body-zh_CN");
    std::cout << "[ figures  ] page load (ms): "
              << w.js("const n = performance.getEntriesByType('navigation')[0];"
                      "const r = performance.getEntriesByType('resource').map((e) => [e.name.split('/').pop(),"
                      "Math.round(e.startTime), Math.round(e.duration)]);"
                      "return JSON.stringify({ domContentLoaded: Math.round(n.domContentLoadedEventEnd),"
                      "load: Math.round(n.loadEventStart), resources: r })")
              << "\n";
    // The background video (H.264 from a blob URL) and the music play by themselves; the music with sound.
    EXPECT_TRUE(w.waitFor("(() => { const v = document.querySelector('.app-background-video');"
                          "return v && v.src.startsWith('blob:') && !v.paused && v.currentTime > 0.5 && v.videoWidth > 0; })()"))
        << w.js("const v = document.querySelector('.app-background-video');"
                "return v ? [v.paused, v.currentTime, v.readyState, v.error && v.error.code] : 'no video'");
    EXPECT_TRUE(w.waitFor("(() => { const a = document.querySelector('audio.app-music');"
                          "return a && !a.paused && !a.muted && a.volume === 0.5 && a.currentTime > 0; })()"))
        << w.js("const a = document.querySelector('audio.app-music');"
                "return a ? [a.paused, a.muted, a.volume, a.currentTime, a.error && a.error.code] : 'no audio'");
    w.screenshot("main-1-first-fetch");

    // Confirm: the question names the formatted size.
    w.click(".app-game-entry-btn");
    ASSERT_TRUE(w.waitFor("document.querySelector('.app-dialog-content')"));
    std::string question = w.topDialog();
    EXPECT_TRUE(std::regex_match(question, std::regex("本次更新需要下载1[0-9]\\.[0-9]{2}兆，是否继续？"))) << question;
    w.screenshot("main-2-confirm");

    // Download at 1 MiB/s a file (each file has its own connection) so that progress, speed and
    // pause can be watched: the two 8 MiB files take 8 seconds.
    addFault(*w.server, Fault{.rate = 1 << 20, .times = 0});
    w.pressTopDialog("confirm");
    ASSERT_TRUE(w.waitFor("(document.querySelector('.app-game-update-speed') || {}).textContent"
                          "?.match(/下载速度：[0-9.]+(兆|千字节)\\/秒/)"))
        << w.text(".app-game-update-progress") << w.log();
    EXPECT_EQ(w.majorText(), "更新中...");
    EXPECT_EQ(w.js("return document.querySelector('.app-game-bottom-space').classList.contains('waiting')"), true);
    std::this_thread::sleep_for(1500ms);
    w.screenshot("main-3-downloading");

    // Pause: the resume image and the paused text; nothing more arrives; resume restores both.
    ASSERT_TRUE(w.pointerClick(".app-game-pause-btn"));
    ASSERT_TRUE(w.waitFor("document.querySelector('.app-game-update-speed')?.textContent === '" + kPaused + "'"))
        << w.majorText() << w.text(".app-game-update-progress");
    EXPECT_EQ(w.js("return document.querySelector('.app-game-pause-btn img').getAttribute('src')"),
              "/assets/images/app-update-resume.png");
    std::this_thread::sleep_for(1500ms);
    std::string pausedAt = w.text(".app-game-update-progress-desc");
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(w.text(".app-game-update-progress-desc"), pausedAt);
    w.screenshot("main-4-paused");

    // Responsiveness while progress arrives ten times a second (delivered through the shell's own
    // event path while the download is paused, so nothing else moves): figures, not limits.
    w.js(kResponsivenessProbe);
    w.wd->executeAsync(R"js(
      let n = 0;
      const timer = setInterval(() => {
        n += 1;
        const begin = performance.now();
        window.launcher.deliverEvent('game-update-progress',
          [{ downloaded: n * 400000, total: 12582912, speed: 3145728 + n }]);
        window.__probe.longestDelivery = Math.max(window.__probe.longestDelivery || 0, performance.now() - begin);
        if (n === 50) { clearInterval(timer); setTimeout(() => done(null), 100); }
      }, 100);
    )js");
    json probe = w.js("return window.__probe");
    std::cout << "[ figures  ] 50 progress events at 10/s: long-task API " << probe["longTaskApi"] << ", long tasks "
              << probe["longTasks"] << "; longest delivery " << probe["longestDelivery"]
              << " ms; worst delay of a 20 ms timer " << probe["worstTimerDelay"] << " ms\n";
    EXPECT_EQ(w.text(".app-game-update-progress-desc"), " (19.07兆 / 12.00兆)");
    EXPECT_EQ(w.text(".app-game-update-speed"), kPaused);
    ASSERT_TRUE(w.pointerClick(".app-game-pause-btn"));
    ASSERT_TRUE(w.waitFor("document.querySelector('.app-game-update-speed')?.textContent.startsWith('下载速度')"));

    // Done: the major button starts the game.
    ASSERT_TRUE(w.waitMajor(kLaunch, 60s)) << w.majorText() << w.log();
    w.screenshot("main-5-done");

    // Launch: the window is hidden while the game runs, the gear is disabled, and all comes back.
    fs::path installed = w.dir / "data" / "game" / "Game" / "Binaries" / "Win64";
    writeText(installed / "hold", "");
    w.click(".app-game-entry-btn");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(installed / "record.json"); }, 15s)) << w.log();
    EXPECT_TRUE(waitUntil([] { return !launcherWindowViewable(); }, 5s));
    EXPECT_EQ(w.js("return document.querySelector('.app-window-btn-gear').disabled"), true);
    fs::remove(installed / "hold");
    ASSERT_TRUE(waitUntil(launcherWindowViewable, 15s));
    EXPECT_TRUE(w.waitFor("!document.querySelector('.app-window-btn-gear').disabled"));
    EXPECT_EQ(w.majorText(), kLaunch);

    // New content that the server fails to deliver: the pre-launch check finds it, the download
    // fails with its dialog, and retry completes once the server is well again.
    clearFaults(*w.server);
    writeText(w.store / "v1" / "Game" / "Content" / "pak2.pak", patternedContent(1u << 20, 9));
    ASSERT_TRUE(publishManifest(w.store, "2.0.1", "v1"));
    addFault(*w.server, Fault{.path = "/v1/Game/Content/pak2.pak", .status = 500, .times = 0});
    w.click(".app-game-entry-btn");
    ASSERT_TRUE(w.waitMajor(kDownloadUpdates)) << w.majorText() << w.log();
    w.click(".app-game-entry-btn");
    ASSERT_TRUE(w.waitFor("document.querySelector('.app-dialog-content')"));
    w.pressTopDialog("confirm");
    ASSERT_TRUE(w.waitDialog(kDownloadFailed, 60s)) << w.topDialog() << w.log();
    EXPECT_EQ(w.js("return [...document.querySelectorAll('.app-dialog')].at(-1).querySelector('.app-dialog-btn-cancel')"
                   ".textContent"),
              "退出");
    w.screenshot("main-6-download-failed");
    clearFaults(*w.server);
    w.pressTopDialog("confirm");
    ASSERT_TRUE(w.waitMajor(kLaunch, 60s)) << w.majorText() << w.log();
    EXPECT_EQ(w.js("return document.querySelectorAll('.app-dialog').length"), 0);
}


// The pause button in Updating takes a real pointer click at its place on screen, in every
// language: nothing (the major button's frame above all) is drawn over it. The language is
// switched as a player does it, through the chooser of the settings drawer, whose every entry lies
// inside the window. The ten languages in two launcher runs of five, each starting in a language
// outside its five.
using LanguageNames = std::vector<std::pair<std::string, std::string>>;
struct LanguageRounds {
    std::string first;     // the language the launcher starts in
    LanguageNames rounds;  // code and menu entry of each language switched to
    friend void PrintTo(const LanguageRounds& r, std::ostream* os) { *os << "from " << r.first; }
};
struct PauseInLanguages : testing::TestWithParam<LanguageRounds> {};

INSTANTIATE_TEST_SUITE_P(
    PageMain, PauseInLanguages,
    testing::Values(LanguageRounds{"de_DE",
                                   {{"zh_CN", "简体中文"}, {"zh_TW", "繁體中文"}, {"en_US", "English"},
                                    {"ja_JP", "日本語"}, {"ko_KR", "한국어"}}},
                    LanguageRounds{"en_US",
                                   {{"es_ES", "español"}, {"fr_FR", "Français"}, {"th_TH", "ไทย"},
                                    {"id_ID", "Bahasa Indonesia"}, {"de_DE", "Deutsch"}}}),
    [](const auto& info) { return "From_" + info.param.first; });

TEST_P(PauseInLanguages, PauseTakesAPointerClickAtItsPlace) {
    const auto& [first, languages] = GetParam();
    PageWindow w;
    fs::path content = w.store / "v1" / "Game" / "Content";
    fs::create_directories(content);
    // Large: while paused, the server still fills the loopback socket's buffers, which a resume
    // takes at once.
    writeText(content / "pak0.pak", patternedContent(96u << 20, 3));
    ASSERT_TRUE(publishManifest(w.store, "2.0.0", "v1"));
    writeText(w.dir / "preference.json", json{{"lang", first}}.dump());
    w.start({{"isMainland", false}});
    ASSERT_TRUE(w.waitFor("document.querySelector('.app-game-entry-btn:not(:disabled)')", 30s)) << w.log();

    // The download stays paused while the language changes and moves only between the two clicks
    // of a round, at a pace the engine's stall rule accepts (1 MiB within 5 seconds), so it
    // outlasts the five rounds.
    addFault(*w.server, Fault{.rate = 512 << 10, .times = 0});
    ASSERT_TRUE(w.pointerClick(".app-game-entry-btn"));
    ASSERT_TRUE(w.waitFor("document.querySelector('.app-dialog-btn-confirm')"));
    ASSERT_TRUE(w.pointerClick(".app-dialog-btn-confirm"));
    ASSERT_TRUE(w.waitFor("document.querySelector('.app-game-pause-btn')")) << w.log();
    const std::string icon = "document.querySelector('.app-game-pause-btn img')?.getAttribute('src')";
    ASSERT_TRUE(w.pointerClick(".app-game-pause-btn"));
    ASSERT_TRUE(w.waitFor(icon + " === '/assets/images/app-update-resume.png'")) << w.log();

    auto inView = [](const std::string& css) {
        return "(() => { const r = document.querySelector(" + jsString(css) + ").getBoundingClientRect();"
               "return r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight; })()";
    };
    const std::string onTop =
        "(() => { const r = document.querySelector('.app-game-pause-btn').getBoundingClientRect();"
        "const e = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
        "return Boolean(e && e.closest('.app-game-pause-btn')); })()";
    for (const auto& [code, name] : languages) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(w.pointerClick(".app-window-btn-gear"));
        // The drawer slides in: the chooser is there to point at once it has come to rest in view.
        ASSERT_TRUE(w.waitFor("document.querySelector('.app-setting-container-open .app-language-button') && " + inView(".app-language-button")));
        ASSERT_TRUE(w.pointerHover(".app-language-button"));
        const std::string item = "[...document.querySelectorAll('.app-language-menu .ant-dropdown-menu-item')].find("
                                 "(e) => e.textContent === " + jsString(name) + " && e.getBoundingClientRect().width > 0)";
        if (!w.waitFor(item + " && (() => { const r = " + item + ".getBoundingClientRect();"
                       "return r.left >= 0 && r.right <= innerWidth && r.bottom <= innerHeight; })()")) {
            w.screenshot("main-language-menu-" + code);
            FAIL() << "the menu entry is not in view: "
                   << w.js("const m = document.querySelector('.app-language-menu:not(.ant-dropdown-hidden)');"
                           "return m ? JSON.stringify([m.getBoundingClientRect(), innerWidth, innerHeight]) : 'no menu'");
        }
        const std::string allInView =
            "(() => { const items = [...document.querySelectorAll("
            "'.app-language-menu:not(.ant-dropdown-hidden) .ant-dropdown-menu-item')];"
            "return items.length === 10 && items.every((e) => { const r = e.getBoundingClientRect();"
            "return r.top >= 28 && r.left >= 0 && r.right <= innerWidth && r.bottom <= innerHeight; }); })()";
        EXPECT_TRUE(w.waitFor(allInView)) << "some languages lie outside the window";
        if (code == "ja_JP" || code == "th_TH") w.screenshot("settings-language-menu-" + code);
        // The menu takes clicks once its opening motion has ended.
        ASSERT_TRUE(w.waitFor("!document.querySelector('.app-language-menu[class*=\"-appear\"], .app-language-menu[class*=\"-enter\"]')"));
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(w.waitFor(item));
        ASSERT_TRUE(w.pointerClickOn(item));
        ASSERT_TRUE(w.waitFor("document.body.classList.contains('body-" + code + "')"));
        ASSERT_TRUE(w.pointerClick(".app-window-btn-gear"));
        ASSERT_TRUE(w.waitFor("!document.querySelector('.app-setting-container-open')"));

        // The drawer slides away: then nothing is left over the pause button.
        ASSERT_TRUE(w.waitFor(onTop))
            << w.js("const r = document.querySelector('.app-game-pause-btn').getBoundingClientRect();"
                    "const e = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
                    "return e ? e.outerHTML.slice(0, 200) : 'nothing'");
        ASSERT_TRUE(w.pointerClick(".app-game-pause-btn"));
        ASSERT_TRUE(w.waitFor(icon + " === '/assets/images/app-update-pause.png'")) << w.majorText() << w.log();
        ASSERT_TRUE(w.pointerClick(".app-game-pause-btn"));
        ASSERT_TRUE(w.waitFor(icon + " === '/assets/images/app-update-resume.png'")) << w.majorText() << w.log();
    }
    w.screenshot("main-pause-" + languages.back().first);
}
