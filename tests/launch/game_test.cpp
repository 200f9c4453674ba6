#include "launch/game.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.hpp"
#include "app/operations.hpp"
#include "launch/fake_programs.hpp"
#include "support/recording_shell.hpp"
#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

// A launcher whose data folder holds the stand-in game; the test runs in its own working folder.
struct LaunchFixture {
    TempDir dir;
    // Declared before app, so PATH is already changed when the app is built and is restored only
    // after the app is gone.
    FakePrograms programs;
    std::unique_ptr<App> app = buildApp(dir / "launcher" / "launcher", {});
    OperationTable table = buildOperationTable(*app);
    RecordingShell shellRecorder{*app};
    fs::path dataFolder = dir / "my data folder";
    fs::path gameFolder;  // where the stand-in game records its start
    fs::path workFolder = dir / "work";
    // Initialised before the constructor body runs, so it still holds the folder the process was
    // in before the switch to workFolder.
    fs::path savedCwd = fs::current_path();

    LaunchFixture() {
        {
            std::lock_guard lock(app->preferenceLock);
            app->preference.DataPath = dataFolder.string();
        }
        gameFolder = installFakeGame(dataFolder);
        programs.add("systemctl", 5);  // as for a service that is not loaded
        fs::create_directories(workFolder);
        fs::current_path(workFolder);
    }
    // The working folder belongs to the whole process, and this body runs before dir is destroyed,
    // so the process has left the temporary folder by then.
    ~LaunchFixture() { fs::current_path(savedCwd); }

    // ASSERT_TRUE returns from this helper only; a test goes on to its next line even when the
    // operation fails.
    void call(const std::string& name) { ASSERT_TRUE(callOperation(table, name, json::array())); }
    bool running() { return callOperation(table, "GameRunCheck", json::array())->value.get<bool>(); }
    // Call this only after the game has written record.json, because the parse result is
    // dereferenced directly.
    json record() { return *parseJson(readText(gameFolder / "record.json")); }
};

size_t count(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    // rfind with position 0 can match only at the start of the line, and the comparison adds 1 or
    // 0 to n.
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}
}  // namespace

TEST(StartGame, ArgumentListAndWorkingFolder) {
    struct Case {
        const char* name;
        // nullopt leaves the file out and gives no argument, while an empty string creates an
        // empty file and gives a bare "-gclid=".
        std::optional<std::string> gclidFile;
        std::vector<std::string> extendArgs;
        std::vector<std::string> tail;  // arguments after the fixed three
    };
    // The gclid text loses its last dot and what follows: "a.b.c" becomes "a.b" and "x.y" becomes
    // "x", while "abc" has no dot and stays whole.
    const Case cases[] = {
        {"no gclid, no extras", std::nullopt, {}, {}},
        {"dotted gclid", "a.b.c", {}, {"-gclid=a.b"}},
        {"plain gclid", "abc", {}, {"-gclid=abc"}},
        {"empty gclid", "", {}, {"-gclid="}},
        {"line break kept", "abc\n", {}, {"-gclid=abc\n"}},
        {"extras before gclid", "x.y", {"-Windowed", "two words", "q\"uote"}, {"-Windowed", "two words", "q\"uote", "-gclid=x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchFixture f;
        f.app->extendArgs = c.extendArgs;
        if (c.gclidFile) writeText(f.workFolder / "gclid", *c.gclidFile);
        LogCapture log;
        f.call("StartGame");

        // The quotes around the user folder are part of the argument's own text, so the game must
        // receive them literally.
        std::vector<std::string> want{"-FeatureLevelES31", "-ChannelID=larkspur",
                                      "-userdir=\"" + (f.dataFolder / "game").string() + "\""};
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        auto record = f.record();
        EXPECT_EQ(record["args"].get<std::vector<std::string>>(), want);
        EXPECT_EQ(record["cwd"], f.workFolder.string());

        auto lines = log.lines();
        EXPECT_EQ(count(lines, want[2]), 1u);  // the -userdir= argument on a line of its own
        EXPECT_EQ(count(lines, "run cmd: " + gameExecutable(f.dataFolder).string() + " [-FeatureLevelES31 "), 1u);
        EXPECT_EQ(count(lines, "start game err:"), 0u);
        EXPECT_EQ(f.shellRecorder.calls(), (std::vector<std::string>{"hide", "show"}));
        EXPECT_FALSE(f.running());
        EXPECT_FALSE(f.app->runState.AppHide);
    }
}

TEST(StartGame, ProtectionServiceStopFailsAndLaunchGoesOn) {
    LaunchFixture f;
    LogCapture log;
    f.call("StartGame");
    // The script appends one line per run, so exact equality also proves that systemctl was called
    // once.
    EXPECT_EQ(f.programs.calls("systemctl"), "stop --no-ask-password --no-block NorvaneProtect\n");
    auto lines = log.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "run cmd: systemctl [stop --no-ask-password --no-block NorvaneProtect]");
    EXPECT_EQ(lines[1], "for promise gameprocess already close:");
    EXPECT_EQ(lines[2], "stop norvane protect service exit status 5");
    EXPECT_TRUE(fs::exists(f.gameFolder / "record.json"));
}

TEST(StartGame, FailedRunsStillShowTheWindowAgain) {
    {
        LaunchFixture f;
        writeText(f.gameFolder / "exit_code", "3");
        LogCapture log;
        f.call("StartGame");
        EXPECT_EQ(log.lines().back(), "start game err: exit status 3");
        EXPECT_EQ(f.shellRecorder.calls(), (std::vector<std::string>{"hide", "show"}));
        EXPECT_FALSE(f.running());
    }
    {
        LaunchFixture f;
        // With the executable gone the launch itself fails, so there is no exit status; only the
        // prefix and the program's name are checked in the message.
        fs::remove(gameExecutable(f.dataFolder));
        LogCapture log;
        f.call("StartGame");
        auto last = log.lines().back();
        EXPECT_EQ(last.rfind("start game err: ", 0), 0u) << last;
        EXPECT_NE(last.find("Game.exe"), std::string::npos) << last;
        EXPECT_EQ(f.shellRecorder.calls(), (std::vector<std::string>{"hide", "show"}));
        EXPECT_FALSE(f.running());
        EXPECT_FALSE(f.app->runState.AppHide);
    }
}

TEST(StartGame, SecondStartWhileRunningAnswersAtOnce) {
    LaunchFixture f;
    // The game keeps running while this file exists, which holds the first StartGame open on its
    // own thread.
    writeText(f.gameFolder / "hold", "");
    LogCapture log;
    EXPECT_FALSE(f.running());
    std::thread first([&] { f.call("StartGame"); });
    while (!fs::exists(f.gameFolder / "record.json")) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    EXPECT_TRUE(f.running());
    EXPECT_TRUE(f.app->runState.AppHide);
    EXPECT_EQ(f.shellRecorder.calls(), (std::vector<std::string>{"hide"}));
    // Runs on the thread that later removes the hold file, so a call that waited for the game
    // would never return.
    f.call("StartGame");  // answers while the first game still holds
    EXPECT_EQ(log.lines().back(), "game already started");
    EXPECT_TRUE(fs::exists(f.gameFolder / "hold"));

    fs::remove(f.gameFolder / "hold");
    // The window is shown and AppHide cleared by the time the first call returns, so the final
    // state is read only after the join.
    first.join();
    EXPECT_FALSE(f.running());
    EXPECT_FALSE(f.app->runState.AppHide);
    EXPECT_EQ(f.shellRecorder.calls(), (std::vector<std::string>{"hide", "show"}));
    // The prefix stops before the argument list; a count of one shows that the second call
    // launched nothing.
    EXPECT_EQ(count(log.lines(), "run cmd: " + gameExecutable(f.dataFolder).string()), 1u);
}

TEST(DebugMessage, GameRunningNoticeInThePreferenceLanguage) {
    struct Case {
        const char* lang;
        int64_t index;
        const char* dialog;  // nullptr: no dialog
    };
    const Case cases[] = {
        {"ja_JP", 0, "dialog info|Tip|ゲーム実行中|[确定]"},
        {"de_DE", 0, "dialog info|Tip|Das Spiel läuft gerade.|[确定]"},
        {"th_TH", 0, "dialog info|Tip|เกมกำลังดำเนินอยู่|[确定]"},
        {"xx_YY", 0, "dialog info|Tip|The game is already running|[确定]"},  // unknown language: English
        {"en_US", 1, nullptr},                                              // no such message
        {"en_US", -1, nullptr},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto app = buildApp(dir / "launcher", {});
        auto table = buildOperationTable(*app);
        RecordingShell recorder(*app);
        app->preference.Lang = c.lang;
        // The operation succeeds even for an index without a message; such a case differs only in
        // that no shell call is recorded.
        ASSERT_TRUE(callOperation(table, "DebugMessage", json::array({c.index})));
        auto calls = recorder.calls();
        if (c.dialog)
            EXPECT_EQ(calls, std::vector<std::string>{c.dialog}) << c.lang;
        else
            EXPECT_TRUE(calls.empty()) << c.lang << c.index;
    }
}
