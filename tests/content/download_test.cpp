#include <gtest/gtest.h>

#include <future>
#include <set>

#include "base/crc32.hpp"
#include "base/http.hpp"
#include "content/manifest.hpp"
#include "content_fixture.hpp"
#include "platform/disk.hpp"

namespace {
using Names = std::vector<std::string>;
constexpr size_t MiB = 1 << 20;

// The clock of a run whose sleeps are recorded; each sleep moves the clock at once.
void recordSleeps(ContentFixture& f, std::vector<int64_t>& sleeps) {
    auto now = f.manual.now;
    f.app.clock.sleepMs = [now, &sleeps](int64_t ms) {
        sleeps.push_back(ms);
        *now += ms;
    };
}
}  // namespace

TEST(Download, InstallsEveryFileVerifiedOnOneConnection) {
    ContentFixture f;
    std::map<std::string, std::string> files = {
        {"empty.pak", ""}, {"exact.pak", patternedContent(2 * MiB, 2)}, {"small.pak", "x<&>"}, {"sub/dir/odd.pak", patternedContent(5 * MiB / 2, 3)}};
    for (const auto& [name, content] : files) f.storeFile(name, content);
    f.publish("1.0");
    auto check = CheckGameUpdate(f.app, false);
    EXPECT_EQ(check.TotalUpdateSize, static_cast<int64_t>(2 * MiB + 4 + 5 * MiB / 2));
    auto r = UpdateGame(f.app);
    EXPECT_EQ(writeJson(r), R"({"isFailed":false,"data":"1.0"})");
    EXPECT_EQ(GetGameVersion(f.app), "1.0");
    for (const auto& [name, content] : files) {
        EXPECT_EQ(readText(f.game / name), content) << name;
        EXPECT_EQ(f.requests(name), 1) << name;
    }
    auto saved = readManifestFile(f.data / "manifest.json");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Version, "1.0");
    EXPECT_EQ(saved->PathOffset, "v1");
    ASSERT_EQ(saved->Paks.size(), 4u);
    for (const auto& asset : saved->Paks) EXPECT_EQ(asset->FastVerify, *platform::modifiedTimeSeconds(f.game / asset->Name));
    // One connection for the remote manifest (shared client), one for every content file.
    EXPECT_EQ(serverStats(*f.server).connections, 2);
    EXPECT_EQ(serverStats(*f.server).userAgents, std::set<std::string>{kUserAgent});
    EXPECT_EQ(f.app.downloaded, check.TotalUpdateSize);
    // The clock stood still, so only the run's first chunk (the empty file's) emitted.
    auto events = f.eventsNamed("game-update-progress");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(dumpJson(events[0]), R"({"total":4718596,"downloaded":0,"speed":0})");
}

TEST(Download, NamesThatNeedEscaping) {
    const std::pair<std::string, std::string> addresses[] = {
        {"sub/my file.pak", "http://h/v1/sub/my%20file.pak"},
        {"hash#1.pak", "http://h/v1/hash%231.pak"},
        {"what?.pak", "http://h/v1/what%3F.pak"},
        {"100%.pak", "http://h/v1/100%25.pak"},
        {"a+b.pak", "http://h/v1/a%2Bb.pak"},
        {"lit%20eral.pak", "http://h/v1/lit%2520eral.pak"},
        {"ü/文.pak", "http://h/v1/%C3%BC/%E6%96%87.pak"},
        {"plain-._~/x.pak", "http://h/v1/plain-._~/x.pak"},
    };
    for (const auto& [name, address] : addresses) EXPECT_EQ(contentFileAddress("http://h/", "v1", name), address);
    EXPECT_EQ(contentFileAddress("http://h/", "v 1/x#", "a"), "http://h/v%201/x%23/a");

    ContentFixture f;
    f.publishAwkwardNames();
    f.install();
    for (const auto& name : kAwkwardNames) {
        EXPECT_EQ(readText(f.game / name), "content of " + name) << name;
        EXPECT_EQ(serverStats(*f.server).requests["/" + kAwkwardPathOffset + "/" + name], 1) << name;
    }
}

TEST(Download, EmptyListMakesNoRequestAndStampsTheVersion) {
    ContentFixture f;
    f.storeFile("a.pak", "aaaa");
    f.publish("1.0");
    f.install();
    f.publish("1.1");  // same files, new name
    EXPECT_EQ(CheckGameUpdate(f.app, false).TotalUpdateSize, 0);
    auto r = UpdateGame(f.app);
    EXPECT_EQ(writeJson(r), R"({"isFailed":false,"data":"1.1"})");
    EXPECT_EQ(f.requests("a.pak"), 1);
    EXPECT_EQ(readManifestFile(f.data / "manifest.json")->Version, "1.1");
}

TEST(Download, FreeSpace) {
    struct Case {
        uint64_t free;
        int64_t total, downloaded;
        bool enough;
    } cases[] = {
        {2097152 + 100, 100, 0, true},
        {2097152 + 99, 100, 0, false},
        {2097152 + 40, 100, 60, true},  // a retry counts only what is left
        {2097152 + 39, 100, 60, false},
        {0, 0, 0, false},
        {UINT64_MAX, INT64_MAX - 2097152, 0, true},
        {UINT64_MAX, INT64_MAX, 0, true},  // the largest total a manifest may give, plus the margin
        {uint64_t{INT64_MAX}, INT64_MAX, 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(freeSpaceSuffices(c.free, c.total, c.downloaded), c.enough) << c.free;

    ContentFixture f;
    f.storeFile("a.pak", "aaaa");
    f.publish();
    CheckGameUpdate(f.app, false);
    f.app.totalUpdateSize = int64_t{1} << 60;
    EXPECT_EQ(UpdateGame(f.app).Data, "Tip_Error6");
    // A data folder whose free space cannot be read (a symbolic link loop on its path).
    std::filesystem::create_symlink("loop", f.dir / "loop");
    f.app.preference.DataPath = (f.dir / "loop" / "data").string();
    EXPECT_EQ(UpdateGame(f.app).Data, "Tip_Error5");
    EXPECT_EQ(f.requests("a.pak"), 0);
    EXPECT_EQ(f.jobNames(), Names{"a.pak"});
}

TEST(Download, PauseStepsAndRestart) {
    struct Case {
        std::vector<int> pauses;  // steps of the pause set after chunk 1, 2, ...
        bool restarted;
    } cases[] = {{{99}, false}, {{100}, true}, {{60, 60}, true}, {{50, 49}, false}};
    for (const auto& c : cases) {
        ContentFixture f;
        std::string content = patternedContent(3 * MiB + MiB / 2, 4);
        f.storeFile("big.pak", content);
        f.publish();
        CheckGameUpdate(f.app, false);
        size_t current = 0;
        int steps = 0;
        auto now = f.manual.now;
        f.app.clock.sleepMs = [&, now](int64_t ms) {
            *now += ms;
            if (++steps == c.pauses[current - 1]) {
                EXPECT_TRUE(PauseOrResumeUpdateGame(f.app) == false);
            }
        };
        f.onUpdateProgress = [&](int event) {
            if (static_cast<size_t>(event) > c.pauses.size() || current >= static_cast<size_t>(event)) return;
            current = static_cast<size_t>(event);
            steps = 0;
            EXPECT_TRUE(PauseOrResumeUpdateGame(f.app));
        };
        auto r = UpdateGame(f.app);
        EXPECT_FALSE(r.IsFailed) << r.Data;
        EXPECT_EQ(readText(f.game / "big.pak"), content);
        EXPECT_EQ(f.requests("big.pak"), c.restarted ? 2 : 1) << c.pauses.size();
        EXPECT_EQ(f.logsContaining("Paused too long").size(), c.restarted ? 1u : 0u);
        if (c.restarted) {
            EXPECT_EQ(f.logsContaining("Paused too long")[0], "Paused too long " + (f.game / "big.pak").string());
        }
    }
}

TEST(Download, ManifestSavedAtMostOncePerSecondAndWhenAPauseBegins) {
    auto onDisk = [](ContentFixture& f) {
        auto m = readManifestFile(f.data / "manifest.json");
        return m ? m->Paks.size() : 0u;
    };
    {
        // Every file is one chunk and 400 ms: saves after the 3rd and the 6th file, then the last.
        ContentFixture f;
        for (int i = 0; i < 7; ++i) f.storeFile("f" + std::to_string(i) + ".pak", patternedContent(100, static_cast<unsigned>(i)));
        f.publish("2.0");
        CheckGameUpdate(f.app, false);
        std::vector<size_t> seen;
        f.onUpdateProgress = [&](int) {
            seen.push_back(onDisk(f));
            f.manual.advance(400);
        };
        EXPECT_FALSE(UpdateGame(f.app).IsFailed);
        EXPECT_EQ(seen, (std::vector<size_t>{0, 0, 0, 3, 3, 3, 6}));
        EXPECT_EQ(onDisk(f), 7u);
    }
    {
        // A clock set back an hour does not hold the saves back for an hour (nor, as it happens,
        // the progress events: the sizes on disk are noted whenever the run reads the clock).
        ContentFixture f;
        for (int i = 0; i < 3; ++i) f.storeFile("f" + std::to_string(i) + ".pak", patternedContent(100, static_cast<unsigned>(i)));
        f.publish("2.0");
        CheckGameUpdate(f.app, false);
        std::set<size_t> seen;
        f.onUpdateProgress = [&](int) { f.manual.advance(-3'600'000); };
        auto now = f.manual.now;
        f.app.clock.nowMs = [&, now] {
            seen.insert(onDisk(f));
            return now->load();
        };
        EXPECT_FALSE(UpdateGame(f.app).IsFailed);
        EXPECT_TRUE(seen.contains(1)) << "no save before the end";
    }
    {
        // A pause saves the files completed so far at once.
        ContentFixture f;
        f.storeFile("a.pak", "aaaa");
        f.storeFile("b.pak", "bbbb");
        f.storeFile("c.pak", patternedContent(MiB + MiB / 2, 11));
        f.publish("2.0");
        CheckGameUpdate(f.app, false);
        f.onUpdateProgress = [&](int event) {
            f.manual.advance(150);
            if (event == 3) {
                EXPECT_TRUE(PauseOrResumeUpdateGame(f.app));
            }
        };
        std::vector<size_t> atPause;
        auto now = f.manual.now;
        f.app.clock.sleepMs = [&, now](int64_t ms) {
            *now += ms;
            atPause.push_back(onDisk(f));
            EXPECT_FALSE(PauseOrResumeUpdateGame(f.app));
        };
        EXPECT_FALSE(UpdateGame(f.app).IsFailed);
        EXPECT_EQ(atPause, std::vector<size_t>{2});
    }
}

TEST(Download, StalledChunkFailsAndRetryContinues) {
    ContentFixture f;
    std::string a = patternedContent(MiB + MiB / 2, 5), b = patternedContent(2 * MiB + MiB / 2, 6);
    f.storeFile("a.pak", a);
    f.storeFile("b.pak", b);
    f.publish();
    CheckGameUpdate(f.app, false);
    addFault(*f.server, Fault{.path = "/v1/b.pak", .stallAfter = static_cast<int64_t>(MiB + 1000), .stallMs = 60000});
    auto run = std::async(std::launch::async, [&] { return UpdateGame(f.app); });
    ASSERT_TRUE(waitUntil([&] { return serverStats(*f.server).stallsStarted == 1 && f.app.downloading == int64_t{MiB}; }));
    // The next chunk may start a moment later: move the clock on until the waiting chunk gives up.
    while (run.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) f.manual.advance(5000);
    auto r = run.get();
    EXPECT_EQ(writeJson(r), R"({"isFailed":true,"data":"Tip_Error3"})");
    EXPECT_EQ(f.jobNames(), (Names{"b.pak"}));
    EXPECT_EQ(std::filesystem::file_size(f.game / "b.pak"), MiB);  // the partial file stays
    EXPECT_EQ(f.app.downloaded, static_cast<int64_t>(a.size()));
    auto saved = readManifestFile(f.data / "manifest.json");
    EXPECT_EQ(saved->Version, "--");
    ASSERT_EQ(saved->Paks.size(), 1u);
    EXPECT_EQ(saved->Paks[0]->Name, "a.pak");
    EXPECT_TRUE(f.logsContaining("Write failed").empty());  // the time limit is logged nowhere

    auto retry = UpdateGame(f.app);
    EXPECT_FALSE(retry.IsFailed);
    EXPECT_EQ(readText(f.game / "b.pak"), b);
    EXPECT_EQ(f.requests("a.pak"), 1);
    EXPECT_EQ(f.requests("b.pak"), 2);
}

TEST(Download, FaultsFailTheRunAndRetryContinues) {
    struct Case {
        Fault fault;
        const char* data;
        const char* log;  // start of the log line
    } cases[] = {
        {{.status = 404}, "Tip_Error3", "download http://"},
        {{.status = 206}, "Tip_Error3", "download http://"},
        {{.resetAfter = 300000}, "Tip_Error3", "Write failed "},
        {{.shortBy = 10}, "Tip_Error3", "Write failed "},
        {{.corruptAt = 1500000}, "Tip_BadData", nullptr},
    };
    for (const auto& c : cases) {
        ContentFixture f;
        std::string a = patternedContent(1000, 7), b = patternedContent(2 * MiB, 8), d = patternedContent(10, 9);
        f.storeFile("a.pak", a);
        f.storeFile("b.pak", b);
        f.storeFile("d.pak", d);
        f.publish();
        CheckGameUpdate(f.app, false);
        Fault fault = c.fault;
        fault.path = "/v1/b.pak";
        addFault(*f.server, fault);
        auto r = UpdateGame(f.app);
        EXPECT_TRUE(r.IsFailed);
        EXPECT_EQ(r.Data, c.data);
        EXPECT_EQ(f.jobNames(), (Names{"b.pak", "d.pak"})) << c.data;
        EXPECT_EQ(readManifestFile(f.data / "manifest.json")->Paks.size(), 1u);
        if (c.log) {
            auto lines = f.logsContaining(c.log);
            ASSERT_EQ(lines.size(), 1u) << c.log;
            if (c.fault.status) {
                EXPECT_NE(lines[0].find("/v1/b.pak Bad HTTP CODE " + std::to_string(c.fault.status)), std::string::npos) << lines[0];
            }
            if (!c.fault.status) {
                EXPECT_EQ(lines[0].rfind("Write failed " + (f.game / "b.pak").string(), 0), 0u) << lines[0];
            }
        }
        auto retry = UpdateGame(f.app);
        EXPECT_FALSE(retry.IsFailed) << retry.Data;
        EXPECT_EQ(readText(f.game / "b.pak"), b);
        EXPECT_EQ(readText(f.game / "d.pak"), d);
        EXPECT_EQ(f.requests("a.pak"), 1);
        EXPECT_EQ(readManifestFile(f.data / "manifest.json")->Paks.size(), 3u);
    }
}

TEST(Download, SpeedLimitScheduleWithCredit) {
    struct Case {
        const char* what;
        bool limitOn;
        int64_t speed;
        std::map<int, int64_t> slowChunk;      // event number -> ms the chunk took (else 100)
        std::map<int, int64_t> changeLimitAt;  // event number -> new limit, switched on
        std::vector<int64_t> sleeps;
    } cases[] = {
        {"1024 from the start", true, 1024, {}, {}, {900, 900, 900, 900}},
        {"a slow chunk is credit", true, 1024, {{1, 2500}}, {}, {300, 900}},
        {"limit switched on mid-file", false, 1024, {{1, 3000}}, {{2, 1024}}, {}},
        {"limit raised mid-file", true, 1024, {}, {{3, 4096}}, {900, 900, 150, 150}},
        {"zero never waits", true, 0, {}, {}, {}},
        {"negative never waits", true, -5, {}, {}, {}},
        {"above 1024000 never waits", true, 2000000, {}, {}, {}},
    };
    for (const auto& c : cases) {
        ContentFixture f;
        f.storeFile("big.pak", patternedContent(4 * MiB + 1, 10));
        f.publish();
        CheckGameUpdate(f.app, false);
        f.app.preference.EnableSpeedLimit = c.limitOn;
        f.app.preference.MaxDownloadSpeed = c.speed;
        std::vector<int64_t> sleeps;
        recordSleeps(f, sleeps);
        f.onUpdateProgress = [&](int event) {
            f.manual.advance(c.slowChunk.contains(event) ? c.slowChunk.at(event) : 100);
            if (c.changeLimitAt.contains(event)) {
                std::lock_guard lock(f.app.preferenceLock);
                f.app.preference.EnableSpeedLimit = true;
                f.app.preference.MaxDownloadSpeed = c.changeLimitAt.at(event);
            }
        };
        EXPECT_FALSE(UpdateGame(f.app).IsFailed) << c.what;
        EXPECT_EQ(sleeps, c.sleeps) << c.what;
        EXPECT_EQ(f.updateEvents, 5) << c.what;
    }
}

TEST(Download, ProgressSpeedWindowAndThrottle) {
    ContentFixture f;
    const int64_t t = *f.manual.now;
    struct Case {
        int64_t windowStart, windowSize, lastNotify, done;
        bool emits;
        int64_t speed, newWindowStart;
    } cases[] = {
        {t - 1000, 0, t - 100, 5000, true, 0, t - 1000},  // a window of exactly 1000 ms stays open
        {t - 1001, 0, t - 99, 2002, false, 2000, t},      // closes after more than 1000 ms
        {t - 2000, 1000, 0, 5000, true, 2000, t},
    };
    for (const auto& c : cases) {
        f.clearRecords();
        f.app.totalUpdateSize = 9000;
        f.app.lastCheckSpeedTime = c.windowStart;
        f.app.lastCheckSize = c.windowSize;
        f.app.lastCheckSpeed = 0;
        f.app.lastNotifyProgress = c.lastNotify;
        f.app.downloaded = c.done - 2;
        f.app.downloading = 2;
        updateGameProgress(f.app);
        EXPECT_EQ(f.app.lastCheckSpeed, c.speed);
        EXPECT_EQ(f.app.lastCheckSpeedTime, c.newWindowStart);
        auto events = f.eventsNamed("game-update-progress");
        ASSERT_EQ(events.size(), c.emits ? 1u : 0u);
        if (c.emits) {
            EXPECT_EQ(events[0], json({{"total", 9000}, {"downloaded", c.done}, {"speed", c.speed}}));
        }
    }
}
