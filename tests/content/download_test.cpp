#include <gtest/gtest.h>

#include <future>
#include <numeric>
#include <set>

#include "base/crc32.hpp"
#include "base/http.hpp"
#include "content/manifest.hpp"
#include "content/progress_record.hpp"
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

TEST(Download, InstallsEveryFileVerified) {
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
    // The remote manifest on the shared client; the files on at most one connection per file in flight.
    EXPECT_LE(serverStats(*f.server).connections, 1 + f.app.transfersInFlight);
    EXPECT_EQ(serverStats(*f.server).userAgents, std::set<std::string>{kUserAgent});
    EXPECT_EQ(f.app.downloaded, check.TotalUpdateSize);
    // The clock stood still, so only the first chunk emitted, and the end of the run, at the total.
    auto events = f.eventsNamed("game-update-progress");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["total"], 4718596);
    EXPECT_EQ(events[0]["speed"], 0);
    EXPECT_EQ(events[1]["downloaded"], 4718596);
    // Nothing of the run is left beside the files: no partial file, no resume record, no journal.
    for (const auto& e : std::filesystem::recursive_directory_iterator(f.data))
        EXPECT_TRUE(e.is_directory() || e.path().filename() == "manifest.json" || files.contains(std::filesystem::relative(e.path(), f.game).generic_string()))
            << e.path();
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
    f.app.downloadJobs.front()->SizeInBytes = int64_t{1} << 60;  // the disk bytes the run needs
    EXPECT_EQ(UpdateGame(f.app).Data, "Tip_Error6");
    f.app.downloadJobs.front()->SizeInBytes = 4;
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
        addFault(*f.server, Fault{.rate = 8 * static_cast<int64_t>(MiB), .times = 0});  // the pauses land mid-file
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

// What the next check would read (manifest.json with the journal replayed): names recorded.
size_t recordedNow(ContentFixture& f) {
    GameManifest m;
    if (auto read = readManifestFile(f.data / "manifest.json")) m = std::move(*read);
    replayProgressRecord(f.data, m);
    return m.Paks.size();
}

TEST(Download, EveryCompletedFileIsRecordedAtOnceAndFoldedAtAPauseAndTheEnd) {
    ContentFixture f;
    f.app.transfersInFlight = 1;  // one at a time, so the file count at each event is known
    for (int i = 0; i < 5; ++i) f.storeFile("f" + std::to_string(i) + ".pak", patternedContent(100, static_cast<unsigned>(i)));
    f.storeFile("g.pak", patternedContent(MiB + MiB / 2, 11));
    f.publish("2.0");
    CheckGameUpdate(f.app, false);
    addFault(*f.server, Fault{.path = "/v1/g.pak", .rate = 4 * static_cast<int64_t>(MiB)});  // the pause lands mid-file
    std::vector<size_t> seen;
    std::vector<bool> journalAtPause;
    f.onUpdateProgress = [&](int event) {
        seen.push_back(recordedNow(f));
        f.manual.advance(150);
        if (event == 6) EXPECT_TRUE(PauseOrResumeUpdateGame(f.app));  // the first chunk of g.pak
    };
    auto now = f.manual.now;
    f.app.clock.sleepMs = [&, now](int64_t ms) {
        *now += ms;
        journalAtPause.push_back(std::filesystem::exists(progressRecordFile(f.data)));
        EXPECT_EQ(readManifestFile(f.data / "manifest.json")->Paks.size(), 5u);
        EXPECT_FALSE(PauseOrResumeUpdateGame(f.app));
    };
    EXPECT_FALSE(UpdateGame(f.app).IsFailed);
    // Each file is recorded when its end is reported (the run's end is reported once more); the
    // pause folded the journal into manifest.json.
    EXPECT_EQ(seen, (std::vector<size_t>{1, 2, 3, 4, 5, 5, 6, 6}));
    EXPECT_EQ(journalAtPause, std::vector<bool>{false}) << journalAtPause.size();
    EXPECT_FALSE(std::filesystem::exists(progressRecordFile(f.data)));
    EXPECT_EQ(readManifestFile(f.data / "manifest.json")->Version, "2.0");
}

TEST(Download, StalledChunkFailsAndRetryResumesWithARange) {
    ContentFixture f;
    std::string a = patternedContent(MiB + MiB / 2, 5), b = patternedContent(2 * MiB + MiB / 2, 6);
    f.storeFile("a.pak", a);
    f.storeFile("b.pak", b);
    f.publish();
    CheckGameUpdate(f.app, false);
    addFault(*f.server, Fault{.path = "/v1/b.pak", .stallAfter = static_cast<int64_t>(MiB + 1000), .stallMs = 60000});
    auto run = std::async(std::launch::async, [&] { return UpdateGame(f.app); });
    ASSERT_TRUE(waitUntil([&] {
        return serverStats(*f.server).stallsStarted == 1 && f.app.downloaded == static_cast<int64_t>(a.size()) &&
               f.app.downloading == static_cast<int64_t>(MiB + 1000);
    }));
    // Move the clock on until the waiting transfer gives up.
    while (run.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) f.manual.advance(5000);
    auto r = run.get();
    EXPECT_EQ(writeJson(r), R"({"isFailed":true,"data":"Tip_Error3"})");
    EXPECT_EQ(f.jobNames(), (Names{"b.pak"}));
    // The bytes that came stay in the partial file; the final name was never written.
    EXPECT_EQ(std::filesystem::file_size(f.game / "b.pak.partial"), MiB + 1000);
    EXPECT_FALSE(std::filesystem::exists(f.game / "b.pak"));
    auto saved = readManifestFile(f.data / "manifest.json");
    EXPECT_EQ(saved->Version, "--");
    ASSERT_EQ(saved->Paks.size(), 1u);
    EXPECT_EQ(saved->Paks[0]->Name, "a.pak");
    EXPECT_TRUE(f.logsContaining("Write failed").empty());  // a stall is no write failure

    auto retry = UpdateGame(f.app);
    EXPECT_FALSE(retry.IsFailed);
    EXPECT_EQ(readText(f.game / "b.pak"), b);
    EXPECT_FALSE(std::filesystem::exists(f.game / "b.pak.partial"));
    EXPECT_EQ(f.requests("a.pak"), 1);
    EXPECT_EQ(serverStats(*f.server).ranges["/v1/b.pak"], (Names{"", "bytes=" + std::to_string(MiB + 1000) + "-"}));
}

// One file among many fails; the others in flight stop, nothing wrong is recorded, Retry completes.
TEST(Download, FaultOnOneFileAmongManyFailsTheRunAndRetryCompletes) {
    struct Case {
        Fault fault;
        const char* data;
        const char* log;  // start of the log line
    } cases[] = {
        {{.status = 503}, "Tip_Error3", "download http://"},
        {{.status = 206}, "Tip_Error3", "download http://"},
        {{.resetAfter = 300000}, "Tip_Error3", "Write failed "},
        {{.shortBy = 10}, "Tip_Error3", "Write failed "},
        {{.corruptAt = 1500000}, "Tip_BadData", nullptr},
        {{.stallAfter = 100000, .stallMs = 60000}, "Tip_Error3", "download http://"},
    };
    for (const auto& c : cases) {
        ContentFixture f;
        std::map<std::string, std::string> files;
        for (int i = 0; i < 20; ++i) files["f" + std::to_string(i) + ".pak"] = patternedContent(static_cast<size_t>(40000 + i * 7000), static_cast<unsigned>(i));
        files["bad.pak"] = patternedContent(2 * MiB, 99);
        for (const auto& [name, content] : files) f.storeFile(name, content);
        f.publish();
        CheckGameUpdate(f.app, false);
        Fault fault = c.fault;
        fault.path = "/v1/bad.pak";
        addFault(*f.server, fault);
        auto run = std::async(std::launch::async, [&] { return UpdateGame(f.app); });
        // Only the stall needs the clock moved on, once every other file is in: moving it earlier
        // would stall the others too.
        if (c.fault.stallAfter >= 0) {
            int64_t others = 0;
            for (const auto& [name, content] : files)
                if (name != "bad.pak") others += static_cast<int64_t>(content.size());
            ASSERT_TRUE(waitUntil([&] { return serverStats(*f.server).stallsStarted == 1 && f.app.downloaded == others; }));
        }
        while (run.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            if (c.fault.stallAfter >= 0) f.manual.advance(5000);
        auto r = run.get();
        EXPECT_TRUE(r.IsFailed);
        EXPECT_EQ(r.Data, c.data) << c.data;
        auto left = f.jobNames();
        EXPECT_TRUE(std::ranges::find(left, "bad.pak") != left.end());
        // Whatever is recorded is whole and right, on disk and in the next check.
        EXPECT_EQ(recordedNow(f) + left.size(), files.size());
        for (const auto& name : f.manifestNames()) EXPECT_EQ(readText(f.game / name), files[name]) << name;
        EXPECT_FALSE(std::filesystem::exists(f.game / "bad.pak"));
        if (c.log) {
            auto lines = f.logsContaining(c.log);
            ASSERT_EQ(lines.size(), 1u) << c.log;
            if (c.fault.status) {
                EXPECT_NE(lines[0].find("/v1/bad.pak Bad HTTP CODE " + std::to_string(c.fault.status)), std::string::npos) << lines[0];
            } else if (c.fault.stallAfter >= 0) {
                // Which file stopped, and after how much.
                EXPECT_NE(lines[0].find("/v1/bad.pak stalled: no byte in"), std::string::npos) << lines[0];
                EXPECT_NE(lines[0].find("after 100000"), std::string::npos) << lines[0];
            } else {
                EXPECT_EQ(lines[0].rfind("Write failed " + (f.game / "bad.pak").string(), 0), 0u) << lines[0];
            }
        }
        auto retry = UpdateGame(f.app);
        EXPECT_FALSE(retry.IsFailed) << retry.Data;
        for (const auto& [name, content] : files) EXPECT_EQ(readText(f.game / name), content) << name;
        EXPECT_EQ(readManifestFile(f.data / "manifest.json")->Paks.size(), files.size());
        EXPECT_EQ(CheckGameUpdate(f.app, true).TotalUpdateSize, 0);
    }
}

// The limit is one budget over every transfer: 1024000 / limit milliseconds per MiB received,
// scheduled from the start of the run; time already spent is credit.
TEST(Download, SpeedLimitIsOneBudgetForEveryTransfer) {
    struct Case {
        const char* what;
        bool limitOn;
        int64_t speed;
        int64_t spentAtFirstEvent;     // ms the clock moves at the first progress event
        int64_t switchOnAtFirstEvent;  // a limit switched on then (0: none)
        int64_t sleptMin, sleptMax;
    } cases[] = {
        // The last piece that arrives is never waited for (at most one read of 256 KiB).
        {"1024, four files of 1 MiB at once", true, 1024, 0, 0, 3740, 4010},
        {"4096 waits a quarter", true, 4096, 0, 0, 930, 1010},
        {"limit switched on mid-run", false, 1024, 3000, 1024, 0, 1010},
        {"zero never waits", true, 0, 0, 0, 0, 0},
        {"negative never waits", true, -5, 0, 0, 0, 0},
        {"above 1024000 never waits", true, 2000000, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ContentFixture f;
        for (int i = 0; i < 4; ++i) f.storeFile("f" + std::to_string(i) + ".pak", patternedContent(MiB, static_cast<unsigned>(i)));
        f.publish();
        CheckGameUpdate(f.app, false);
        f.app.preference.EnableSpeedLimit = c.limitOn;
        f.app.preference.MaxDownloadSpeed = c.speed;
        std::vector<int64_t> sleeps;
        recordSleeps(f, sleeps);
        f.onUpdateProgress = [&](int event) {
            if (event != 1) return;
            f.manual.advance(c.spentAtFirstEvent);
            if (c.switchOnAtFirstEvent) {
                std::lock_guard lock(f.app.preferenceLock);
                f.app.preference.EnableSpeedLimit = true;
                f.app.preference.MaxDownloadSpeed = c.switchOnAtFirstEvent;
            }
        };
        EXPECT_FALSE(UpdateGame(f.app).IsFailed) << c.what;
        int64_t slept = std::accumulate(sleeps.begin(), sleeps.end(), int64_t{0});
        EXPECT_GE(slept, c.sleptMin) << c.what;
        EXPECT_LE(slept, c.sleptMax) << c.what;
        for (auto ms : sleeps) EXPECT_LE(ms, 100) << c.what;  // in steps, so a pause is seen soon
    }
}

// A pause holds every transfer in flight: no byte arrives while it lasts.
TEST(Download, PauseHoldsEveryTransfer) {
    ContentFixture f;
    for (int i = 0; i < 6; ++i) f.storeFile("f" + std::to_string(i) + ".pak", patternedContent(3 * MiB, static_cast<unsigned>(i)));
    f.publish();
    CheckGameUpdate(f.app, false);
    addFault(*f.server, Fault{.rate = 8 * static_cast<int64_t>(MiB), .times = 0});  // the pause lands mid-file
    std::vector<int64_t> during;
    f.onUpdateProgress = [&](int event) {
        if (event == 1) EXPECT_TRUE(PauseOrResumeUpdateGame(f.app));  // the clock stands still: one event
    };
    auto now = f.manual.now;
    f.app.clock.sleepMs = [&, now](int64_t ms) {
        *now += ms;
        // Real time passes too, so transfers that were not held would move on.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        during.push_back(f.app.downloaded + f.app.downloading);
        if (during.size() == 40) EXPECT_FALSE(PauseOrResumeUpdateGame(f.app));
    };
    EXPECT_FALSE(UpdateGame(f.app).IsFailed);
    ASSERT_EQ(during.size(), 40u);
    EXPECT_EQ(std::set<int64_t>(during.begin(), during.end()).size(), 1u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f.requests("f" + std::to_string(i) + ".pak"), 1);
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

// Answers that go on past the size the manifest lists (a wrong file, an endless body): nothing is
// written past that size, and the run ends with the file's data found bad.
TEST(Download, NothingIsWrittenPastTheListedSize) {
    struct Case {
        const char* what;
        int64_t listed;  // the size the manifest gives
        size_t served;   // the size of the file the server has
        bool endless;    // the server goes on after the file without end
    } cases[] = {
        {"a small file served far longer", 1000, 3 * MiB, false},
        {"a big file served far longer", static_cast<int64_t>(2 * MiB), 40 * MiB, false},
        {"a small file with an endless answer", 1000, 1000, true},
        {"a big file with an endless answer", static_cast<int64_t>(2 * MiB), 2 * MiB, true},
    };
    for (const auto& c : cases) {
        ContentFixture f;
        f.storeFile("x.pak", patternedContent(c.served, 5));
        f.publish();
        auto manifest = json::parse(readText(f.store / "manifest.json"));
        manifest["paks"][0]["sizeInBytes"] = c.listed;
        writeText(f.store / "manifest.json", manifest.dump());
        if (c.endless) addFault(*f.server, Fault{.path = "/v1/x.pak", .endless = true});
        ASSERT_EQ(CheckGameUpdate(f.app, false).Error, "") << c.what;
        EXPECT_EQ(UpdateGame(f.app).Data, "Tip_BadData") << c.what;
        EXPECT_FALSE(std::filesystem::exists(f.game / "x.pak")) << c.what;
        std::error_code none;
        for (const auto& e : std::filesystem::recursive_directory_iterator(f.game, none))
            EXPECT_LE(static_cast<int64_t>(e.file_size()), c.listed) << c.what << " " << e.path();
        EXPECT_EQ(f.logsContaining("longer than the listed").size(), 1u) << c.what;
    }
}
