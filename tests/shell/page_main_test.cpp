// The page's shell and main panel in the real window, against the real host, a content store on
// loopback and the stand-in game: check, download with progress, pause, launch, a failed download
// and its retry. Screenshots of each state go to the build's screenshots folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "page_driver.hpp"
#include "publish.hpp"
#include "support/child_process.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kDownloadGame = "获取游戏";
const std::string kDownloadUpdates = "获取更新";
const std::string kLaunch = "开始游戏";
const std::string kPaused = "已暂停";
const std::string kDownloadFailed = "下载更新资源失败，请检查网络或磁盘空间后重试";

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
                  patternedContent(6u << 20, i + 1));
    ASSERT_TRUE(publishManifest(w.store, "2.0.0", "v1"));
    writeText(w.dir / "preference.json", R"({"lang":"zh_CN"})");
    w.start();

    // Start: the page shows the window, checks and finds a first fetch.
    ASSERT_TRUE(waitUntil(launcherWindowViewable, 15s)) << w.log();
    ASSERT_TRUE(w.waitMajor(kDownloadGame)) << w.majorText() << w.log();
    EXPECT_EQ(w.js("return document.body.className"), "body-zh_CN");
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
    EXPECT_TRUE(question.starts_with("本次更新需要下载12.") && question.ends_with("兆，是否继续？")) << question;
    w.screenshot("main-2-confirm");

    // Download at about 3 MiB/s so that progress, speed and pause can be watched.
    addFault(*w.server, Fault{.rate = 3 << 20, .times = 0});
    w.js(kResponsivenessProbe);
    w.pressTopDialog("confirm");
    ASSERT_TRUE(w.waitFor("(document.querySelector('.app-game-update-speed') || {}).textContent"
                          "?.match(/下载速度：[0-9.]+(兆|千字节)\\/秒/)"))
        << w.text(".app-game-update-progress") << w.log();
    EXPECT_EQ(w.majorText(), "更新中...");
    EXPECT_EQ(w.js("return document.querySelector('.app-game-bottom-space').classList.contains('waiting')"), true);
    std::this_thread::sleep_for(1500ms);
    w.screenshot("main-3-downloading");

    // Pause: the resume image and the paused text; nothing more arrives; resume restores both.
    w.click(".app-game-pause-btn");
    ASSERT_TRUE(w.waitFor("document.querySelector('.app-game-update-speed')?.textContent === '" + kPaused + "'"));
    EXPECT_EQ(w.js("return document.querySelector('.app-game-pause-btn img').getAttribute('src')"),
              "/assets/images/app-update-resume.png");
    std::this_thread::sleep_for(1500ms);
    std::string pausedAt = w.text(".app-game-update-progress-desc");
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(w.text(".app-game-update-progress-desc"), pausedAt);
    w.screenshot("main-4-paused");
    w.click(".app-game-pause-btn");
    ASSERT_TRUE(w.waitFor("document.querySelector('.app-game-update-speed')?.textContent.startsWith('下载速度')"));

    // Done: the major button starts the game.
    ASSERT_TRUE(w.waitMajor(kLaunch, 60s)) << w.majorText() << w.log();
    json probe = w.js("return window.__probe");
    json updates = w.js("return window.__pageState.events.filter((e) => e.name === 'game-update-progress').length");
    std::cout << "[ figures  ] download: " << updates << " progress events; long-task API: " << probe["longTaskApi"]
              << ", long tasks " << probe["longTasks"] << " (longest " << probe["longestTask"]
              << " ms); worst 20 ms timer delay " << probe["worstTimerDelay"] << " ms\n";
    EXPECT_EQ(probe["longTasks"], 0);
    EXPECT_LT(probe["worstTimerDelay"].get<double>(), 50.0);
    w.screenshot("main-5-done");

    // Launch: the window is hidden while the game runs, the gear is disabled, and all comes back.
    fs::path installed = w.dir / "data" / "game" / "Game" / "Binaries" / "Win64";
    writeText(installed / "hold", "");
    w.click(".app-game-entry-btn");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(installed / "record.json"); }, 15s)) << w.log();
    EXPECT_TRUE(waitUntil([] { return !launcherWindowViewable(); }, 5s));
    EXPECT_EQ(w.js("return document.querySelector('[title=settings]').disabled"), true);
    fs::remove(installed / "hold");
    ASSERT_TRUE(waitUntil(launcherWindowViewable, 15s));
    EXPECT_TRUE(w.waitFor("!document.querySelector('[title=settings]').disabled"));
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

// Figures, not limits: start to window shown for the launcher with its page and with an empty page
// that only shows the window, alternating, and the memory of the launcher with its processes.
TEST(PageMain, FiguresStartToShownAndMemory) {
    TempDir dir;
    fs::path exe = dir / "launcher";
    fs::copy_file(LAUNCHER_BINARY, exe);
    writeText(dir / "debug.json", R"({"enableAppUpdate":false,"gameUpdateURL":"http://127.0.0.1:9/","dynamicInformationURL":"http://127.0.0.1:9/n"})");
    writeText(dir / "empty" / "index.html",
              "<!DOCTYPE html><html><body><script>addEventListener('load', () => window.launcher.window.show())"
              "</script></body></html>");
    auto residentKiB = [](int pid) {
        long total = 0;
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        std::vector<int> pids{pid};
        for (int child; children >> child;) pids.push_back(child);
        for (int p : pids) {
            std::ifstream status("/proc/" + std::to_string(p) + "/status");
            for (std::string line; std::getline(status, line);)
                if (line.starts_with("VmRSS:")) total += std::stol(line.substr(6));
        }
        return total;
    };
    auto run = [&](const std::vector<std::string>& args, long* memory) {
        auto begin = std::chrono::steady_clock::now();
        ChildProcess launcher = startProcess(exe, args, dir.path, dir / "out.log");
        bool shown = waitUntil(launcherWindowViewable, 20s);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        if (memory) {
            std::this_thread::sleep_for(3s);
            *memory = residentKiB(launcher.pid);
        }
        launcher.kill(SIGTERM);
        launcher.wait(10s);
        waitUntil([] { return !launcherWindowViewable(); }, 5s);
        return shown ? ms : -1.0;
    };
    std::vector<double> page, empty;
    long memory = 0;
    for (int i = 0; i < 3; ++i) {
        empty.push_back(run({"--page-root=" + (dir / "empty").string()}, nullptr));
        page.push_back(run({}, i == 0 ? &memory : nullptr));
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::cout << "[ figures  ] start to shown: page " << median(page) << " ms, empty page " << median(empty)
              << " ms, ratio " << median(page) / median(empty) << "; launcher with its processes " << memory / 1024
              << " MiB resident\n";
    EXPECT_GT(median(page), 0);
    EXPECT_GT(median(empty), 0);
}
