// The real launcher window under Xvfb: started directly or driven by WebKitWebDriver.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include "app/config.hpp"
#include "support/child_process.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "webdriver.hpp"
#include "x_display.hpp"

using namespace std::chrono_literals;

namespace {

const std::string kTitle = "Veldrin启动器";

std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    return out;
}

std::string windowInfo() { return commandOutput("xwininfo -name '" + kTitle + "'"); }
bool windowViewable() { return (viewableWindow(kTitle) != 0); }

// Listening sockets on the show-window port, as "address:port" in /proc/net/tcp's hex notation.
std::vector<std::string> listenersOnShowWindowPort() {
    std::vector<std::string> found;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::regex entry(R"(^\s*\d+: ([0-9A-F]{8}):0592 [0-9A-F]{8}:[0-9A-F]{4} 0A )");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, entry)) found.push_back(m[1]);
    std::ifstream in6("/proc/net/tcp6");
    while (std::getline(in6, line))
        if (line.find(":0592 ") != std::string::npos && line.find(" 0A ") != std::string::npos) found.push_back("v6");
    return found;
}

// A private copy of the launcher, so its preference file and data folder live in a temp folder.
struct LauncherCopy {
    TempDir dir;
    std::filesystem::path exe = dir / "launcher";
    std::string savedRuntime;
    // Launchers started from here (directly or by the driver) keep their single-instance guard in
    // this copy's folder, so a launcher of an earlier test that is still ending does not count.
    LauncherCopy() {
        std::filesystem::copy_file(LAUNCHER_BINARY, exe);
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        savedRuntime = runtime ? runtime : "";
        setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
    }
    // A failed test must not leave its launcher holding the single-instance guard for the next one.
    ~LauncherCopy() {
        if (savedRuntime.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
        std::string kill = "pkill -KILL -f '^" + exe.string() + "( |$)' 2>/dev/null";
        if (std::system(kill.c_str()) == 0) std::this_thread::sleep_for(300ms);
    }
    std::string log() const { return readText(dir / "out.log"); }
};

// The process id of a launcher copy started with --automation.
pid_t automatedLauncherPid(const LauncherCopy& launcher) {
    std::string pid = commandOutput("pgrep -f -x '" + launcher.exe.string() + " --automation.*'");
    return pid.empty() ? -1 : std::stoi(pid.substr(0, pid.find('\n')));
}

bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

TEST(Window, ShownByThePageWithItsSettingsAndCallsWork) {
    LauncherCopy launcher;
    WebDriver wd(launcher.exe, {"--automation"}, launcher.dir / "out.log");
    ASSERT_TRUE(waitUntil(windowViewable, 15s)) << launcher.log();

    std::string info = windowInfo();
    EXPECT_NE(info.find("Width: 1300"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 778"), std::string::npos) << info;
    // Frameless: the window asks for no decorations.
    std::smatch id;
    ASSERT_TRUE(std::regex_search(info, id, std::regex(R"(Window id: (0x[0-9a-f]+))")));
    std::string hints = commandOutput("xprop -id " + id[1].str() + " _MOTIF_WM_HINTS");
    EXPECT_NE(hints.find("= 0x2, 0x0"), std::string::npos) << hints;

    // Stringified in the page, which keeps the host's key order.
    EXPECT_EQ(wd.executeAsync("window.launcher.app.GetConfig().then((c) => done(JSON.stringify(c)))"),
              builtinConfigJson());
    EXPECT_EQ(wd.executeAsync("window.launcher.app.SetLanguage('en_US').then(done)"), "en_US");
    EXPECT_EQ(wd.executeAsync("window.launcher.app.SetAudioMute(false).then(done)"), false);
    EXPECT_EQ(wd.executeAsync("window.launcher.app.GetExtendArgs().then(done)"), nullptr);
    EXPECT_EQ(wd.executeAsync("window.launcher.app.SetMaxDownloadSpeed(1, 2).then(() => done('resolved'), "
                              "(e) => done('rejected'))"),
              "rejected");
    EXPECT_EQ(wd.executeAsync("window.launcher.app.SetMaxDownloadSpeed().then(done)"), 0);
    // The page saw the answers of its own start-up calls.
    EXPECT_EQ(wd.execute("return JSON.stringify(window.__pageState && window.__pageState.config)"),
              builtinConfigJson());

    // Quitting from the page ends the program and writes the preferences, five keys in order.
    // Quit a moment after the script returns, so the driver gets its answer before the view goes.
    wd.execute("setTimeout(() => window.launcher.window.quit(), 200); return null");
    // The file is there from the moment it is opened, before its text is written: wait for the text.
    const std::string expected = R"({"dataPath":")" + (launcher.dir / "data").string() +
                                 R"(","mute":true,"lang":"en_US","enableSpeedLimit":false,"maxDownloadSpeed":0})";
    EXPECT_TRUE(waitUntil([&] { return readText(launcher.dir / "preference.json") == expected; }, 10s))
        << readText(launcher.dir / "preference.json");
}

TEST(Window, StaysHiddenUntilThePageShowsIt) {
    LauncherCopy launcher;
    // A page that does not show the window by itself.
    writeText(launcher.dir / "page" / "index.html", "<!DOCTYPE html><html><body><p>quiet</p></body></html>");
    WebDriver wd(launcher.exe, {"--automation", "--page-root=" + (launcher.dir / "page").string()},
                 launcher.dir / "out.log");
    ASSERT_TRUE(waitUntil([&] { return wd.execute("return document.readyState") == "complete"; }, 10s));
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(windowViewable());
    wd.execute("window.launcher.window.show(); return null");
    EXPECT_TRUE(waitUntil(windowViewable, 5s));
    // Closing the window (not the page's quit) ends the program the same way.
    wd.close();
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(launcher.dir / "preference.json"); }, 10s));
}

TEST(Window, CrashedRenderProcessMakesANeverShownWindowVisible) {
    LauncherCopy launcher;
    writeText(launcher.dir / "page" / "index.html", "<!DOCTYPE html><html><body><p>quiet</p></body></html>");
    WebDriver wd(launcher.exe, {"--automation", "--page-root=" + (launcher.dir / "page").string()},
                 launcher.dir / "out.log");
    ASSERT_TRUE(waitUntil([&] { return wd.execute("return document.readyState") == "complete"; }, 10s));
    EXPECT_FALSE(windowViewable());
    pid_t pid = automatedLauncherPid(launcher);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(std::system(("pkill -KILL -P " + std::to_string(pid) + " WebKitWebProces").c_str()), 0);
    EXPECT_TRUE(waitUntil(windowViewable, 10s)) << launcher.log();
}

TEST(Process, SecondCopyExitsWithFiveAndListenerIsLoopbackOnly) {
    LauncherCopy launcher;
    ChildProcess first = startProcess(launcher.exe, {}, launcher.dir.path, launcher.dir / "out.log");
    ASSERT_TRUE(waitUntil(windowViewable, 15s)) << launcher.log();
    ASSERT_TRUE(waitUntil([] { return !listenersOnShowWindowPort().empty(); }, 10s));
    // Bound to 127.0.0.1 only: no wildcard or other address listens on the port.
    EXPECT_EQ(listenersOnShowWindowPort(), std::vector<std::string>{"0100007F"});

    ChildProcess second = startProcess(launcher.exe, {}, launcher.dir.path, launcher.dir / "second.log");
    EXPECT_EQ(second.wait(10s), 5);
    std::string log = readText(launcher.dir / "second.log");
    EXPECT_NE(log.find("check app running"), std::string::npos) << log;
    EXPECT_NE(log.find("process has been running, exit code 5"), std::string::npos) << log;
    // The first copy's window is left as it was.
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(windowViewable());
    first.kill(SIGTERM);
    first.wait(5s);
}

TEST(Process, UnexpectedFailureOfTheMainFlowLeavesCrashLog) {
    LauncherCopy launcher;
    TempDir cwd;
    writeText(cwd / "crash.log", "an older crash that is much longer than the new one");
    ChildProcess run = startProcess(launcher.exe, {"--force-main-failure"}, cwd.path, launcher.dir / "out.log");
    EXPECT_EQ(run.wait(10s), 0);
    std::string crash = readText(cwd / "crash.log");
    EXPECT_NE(crash.find("forced failure of the main flow"), std::string::npos) << crash;
    EXPECT_EQ(crash.back(), ')') << "no line break added";
    struct stat st{};
    ASSERT_EQ(stat((cwd / "crash.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777u);
}

TEST(Process, ShellThatCannotStartIsFatal) {
    LauncherCopy launcher;
    ChildProcess run = startProcess("/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", launcher.exe.string()},
                                    launcher.dir.path, launcher.dir / "out.log");
    EXPECT_EQ(run.wait(10s), 1);
    EXPECT_NE(launcher.log().find("cannot open the display"), std::string::npos) << launcher.log();
}

TEST(Window, HostEventReachesThePageSubscription) {
    // The news answer waits until the page has subscribed: an event nobody waits for is lost.
    std::atomic<bool> subscribed{false};
    LoopbackServer news;
    news.server.Get("/news.json", [&subscribed](const httplib::Request&, httplib::Response& res) {
        waitUntil([&] { return subscribed.load(); }, 15s);
        res.set_content(R"({"default":{"banner":[],"announcement":[],"activities":[],"news":[]}})", "application/json");
    });
    news.start();
    LauncherCopy launcher;
    // Test builds read debug.json over the built-in configuration.
    writeText(launcher.dir / "debug.json", R"({"dynamicInformationURL":")" + news.url("/news.json") + R"("})");
    WebDriver wd(launcher.exe, {"--automation"}, launcher.dir / "out.log");
    // The bundle starts after the document's first frame; its start-up subscribes right after asking
    // for the configuration, so once the answer is in, the subscriptions are.
    ASSERT_TRUE(waitUntil([&] { return wd.execute("return Boolean(window.__pageState && window.__pageState.config)") == true; },
                          15s))
        << launcher.log();
    subscribed = true;
    EXPECT_TRUE(waitUntil(
        [&] {
            return wd.execute("return window.__pageState.events.some((e) => e.name === 'fetch-dynamic-information')") ==
                   true;
        },
        15s))
        << launcher.log();
    EXPECT_NE(launcher.log().find("use debug.json"), std::string::npos);
}

// While a game runs the host hides the window; a second copy brings it back. Without a running game a
// second copy leaves the window alone: a minimised window stays minimised (needs a window manager).
TEST(Process, SecondCopyShowsTheWindowOnlyWhileHiddenForAGame) {
    LauncherCopy launcher;
    ChildProcess windowManager = startProcess("/usr/bin/openbox", {}, launcher.dir.path, launcher.dir / "wm.log");
    auto game = launcher.dir / "data" / "game" / "Game" / "Binaries" / "Win64";
    std::filesystem::create_directories(game);
    std::filesystem::copy_file(FAKE_GAME_PATH, game / "Game.exe");
    writeText(game / "hold", "");

    WebDriver wd(launcher.exe, {"--automation"}, launcher.dir / "out.log");
    ASSERT_TRUE(waitUntil(windowViewable, 15s)) << launcher.log();
    auto secondCopy = [&] {
        ChildProcess second = startProcess(launcher.exe, {}, launcher.dir.path, launcher.dir / "second.log");
        return second.wait(10s);
    };

    wd.execute("window.launcher.window.minimise(); return null");
    ASSERT_TRUE(waitUntil([] { return !windowViewable(); }, 5s));
    EXPECT_EQ(secondCopy(), 5);
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(windowViewable()) << "a minimised window stays minimised";
    wd.execute("window.launcher.window.show(); return null");
    ASSERT_TRUE(waitUntil(windowViewable, 5s));

    wd.execute("window.__gameEnded = false; window.launcher.app.StartGame().then(() => { window.__gameEnded = true; }); "
               "return null");
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(game / "record.json"); }, 10s)) << launcher.log();
    EXPECT_FALSE(windowViewable()) << "hidden while the game runs";
    EXPECT_EQ(wd.executeAsync("window.launcher.app.GameRunCheck().then(done)"), true);

    EXPECT_EQ(secondCopy(), 5);
    EXPECT_TRUE(waitUntil(windowViewable, 5s)) << "shown again while the game still runs";
    EXPECT_EQ(wd.execute("return window.__gameEnded"), false);

    std::filesystem::remove(game / "hold");
    EXPECT_TRUE(waitUntil([&] { return wd.execute("return window.__gameEnded") == true; }, 10s));
    EXPECT_EQ(wd.executeAsync("window.launcher.app.GameRunCheck().then(done)"), false);
    EXPECT_TRUE(windowViewable());
}

// Logging out, shutting down and Ctrl+C end the launcher the way closing the window does: the
// settings changed during the run are written.
TEST(Process, TerminationSignalsWriteThePreferences) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        LauncherCopy launcher;
        WebDriver wd(launcher.exe, {"--automation"}, launcher.dir / "out.log");
        ASSERT_TRUE(waitUntil(windowViewable, 15s)) << launcher.log();
        EXPECT_EQ(wd.executeAsync("window.launcher.app.SetLanguage('ja_JP').then(done)"), "ja_JP");
        pid_t pid = automatedLauncherPid(launcher);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, signal), 0);
        EXPECT_TRUE(waitUntil([&] { return processGone(pid); }, 10s));
        EXPECT_NE(readText(launcher.dir / "preference.json").find(R"("lang":"ja_JP")"), std::string::npos)
            << launcher.log();
    }
}

// A message the page posts that is not a call the host can make gets a rejected promise and nothing
// else, also one nested 100,000 deep (about 200 KB); the launcher goes on answering.
TEST(Window, MalformedAndDeepMessagesAreRejected) {
    LauncherCopy launcher;
    WebDriver wd(launcher.exe, {"--automation"}, launcher.dir / "out.log");
    ASSERT_TRUE(waitUntil(windowViewable, 15s)) << launcher.log();
    auto post = [&](const std::string& textExpression) {
        return wd.executeAsync("window.webkit.messageHandlers.launcher.postMessage(" + textExpression +
                               ").then(() => done('resolved'), () => done('rejected'))");
    };
    const std::string messages[] = {
        R"({"op":5})", R"({"op":null})", R"({"shell":1})", R"({"shell":"openInBrowser","url":5})", "[1]", "not json",
    };
    for (const auto& message : messages) EXPECT_EQ(post(dumpJson(json(message))), "rejected") << message;
    EXPECT_EQ(post(R"('{"op":"SetLanguage","args":' + '['.repeat(100000) + ']'.repeat(100000) + '}')"), "rejected");
    EXPECT_EQ(post(R"('{"op":"SetLanguage","args":' + '['.repeat(100000) + '}')"), "rejected");
    EXPECT_EQ(wd.executeAsync("window.launcher.app.SetLanguage('en_US').then(done)"), "en_US");
}

// Closing the window while a download runs and page calls are in flight: the threads still running
// keep using the App until the process ends (run under the address sanitizer preset to see it).
TEST(Process, ClosingTheWindowDuringADownloadIsSafe) {
    constexpr int64_t kSize = int64_t{1} << 30;
    LoopbackServer store;
    store.server.Get("/manifest.json", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"version":"2.0","pathOffset":"v2","paks":[{"name":"big.pak","cRC":1,"sizeInBytes":)" +
                            std::to_string(kSize) + R"(,"fastVerify":0}]})",
                        "application/json");
    });
    store.server.Get("/v2/big.pak", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(static_cast<size_t>(kSize), "application/octet-stream",
                                 [](size_t offset, size_t length, httplib::DataSink& sink) {
                                     static const std::string zeros(1 << 16, '\0');
                                     (void)offset;
                                     return sink.write(zeros.data(), std::min(length, zeros.size()));
                                 });
    });
    store.start();
    LauncherCopy launcher;
    writeText(launcher.dir / "debug.json", R"({"gameUpdateURL":")" + store.url("/") + R"("})");
    // The page starts the download and, at its first progress, makes a burst of calls and quits.
    writeText(launcher.dir / "page" / "index.html", R"(<!DOCTYPE html><html><body><script>
const app = window.launcher.app;
let closing = false;
window.launcher.onEvent('game-update-progress', () => {
  if (closing) return;
  closing = true;
  for (let i = 0; i < 200; i++) { app.GetGameVersion(); app.GetPreference(); }
  window.launcher.window.quit();
});
app.CheckGameUpdate(true).then(() => app.UpdateGame());
</script></body></html>)");
    ChildProcess run = startProcess(launcher.exe, {"--page-root=" + (launcher.dir / "page").string()},
                                    launcher.dir.path, launcher.dir / "out.log");
    EXPECT_EQ(run.wait(60s), 0) << launcher.log();
    // A file in work lives beside its final name until it is verified.
    EXPECT_TRUE(std::filesystem::exists(launcher.dir / "data" / "game" / "big.pak.partial")) << "the download had started";
    EXPECT_TRUE(std::filesystem::exists(launcher.dir / "preference.json"));
    EXPECT_EQ(launcher.log().find("Sanitizer"), std::string::npos) << launcher.log();
    EXPECT_EQ(launcher.log().find("runtime error"), std::string::npos) << launcher.log();
}
