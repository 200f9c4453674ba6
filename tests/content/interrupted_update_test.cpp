// An update process killed outright in the middle of its run, several times over.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "content/manifest.hpp"
#include "content/progress_record.hpp"
#include "content/transfers.hpp"
#include "content_fixture.hpp"
#include "update_driver_process.hpp"

namespace {

// Names the next check would read as recorded: manifest.json with the journal replayed; fails the
// test when manifest.json exists but is unreadable.
std::set<std::string> recorded(const std::filesystem::path& data) {
    std::set<std::string> names;
    GameManifest m;
    if (std::filesystem::exists(data / "manifest.json")) {
        auto read = readManifestFile(data / "manifest.json");
        EXPECT_TRUE(read) << readText(data / "manifest.json");
        if (read) m = std::move(*read);
    }
    replayProgressRecord(data, m);
    for (const auto& a : m.Paks) names.insert(a->Name);
    return names;
}

}  // namespace

// Runs killed outright early and often, each in its first second: every kill loses at most the
// files then in flight, the manifest stays readable, and nothing recorded is wrong.
TEST(InterruptedUpdate, KilledEarlyAndOftenLosesAtMostTheFilesInFlight) {
    ContentFixture f;
    std::vector<std::string> names;
    std::map<std::string, std::string> contents;
    for (int i = 0; i < 320; ++i) {
        names.push_back("d" + std::to_string(i % 7) + "/f" + std::to_string(1000 + i) + ".bin");
        contents[names.back()] = patternedContent(16384 + static_cast<size_t>(i) * 13, static_cast<unsigned>(i));
        f.storeFile(names.back(), contents[names.back()]);
    }
    f.publish("6.0");
    addFault(*f.server, Fault{.rate = 32 * 1024, .times = 0});  // about half a second per file
    const int inFlight = kDefaultTransfersInFlight;  // the driver's
    std::set<std::string> requested;
    auto fileRequests = [&] {
        int n = 0;
        for (const auto& [path, count] : serverStats(*f.server).requests)
            if (path.starts_with("/v1/")) n += count;
        return n;
    };
    for (int killAt : {0, 50, 120, 250, 400, 600, 850, 1100, 300, 700}) {
        int before = fileRequests();
        pid_t pid = startDriver(f.data, f.app.config.GameUpdateURL);
        ASSERT_GT(pid, 0);
        // Timed from the run's first file request, so a slow start on a busy machine does not
        // move the kill before the transfers.
        ASSERT_TRUE(waitUntil([&] { return fileRequests() > before; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(killAt));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFSIGNALED(status)) break;  // the run was done before the kill

        for (const auto& [path, count] : serverStats(*f.server).requests)
            if (path.starts_with("/v1/")) requested.insert(path.substr(4));
        auto saved = recorded(f.data);
        int lost = 0;
        for (const auto& n : requested) lost += saved.contains(n) ? 0 : 1;
        EXPECT_LE(lost, inFlight) << "killed at " << killAt << " ms";
        // The next check lists exactly what is not recorded, and what is recorded is right.
        auto check = CheckGameUpdate(f.app, false);
        EXPECT_EQ(check.Error, "");
        std::set<std::string> missing;
        for (const auto& n : names)
            if (!saved.contains(n)) missing.insert(n);
        auto listed = f.jobNames();
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), missing) << "killed at " << killAt << " ms";
        for (const auto& n : saved) EXPECT_EQ(readText(f.game / n), contents[n]) << n;
    }
    EXPECT_GT(recorded(f.data).size(), 0u);
    clearFaults(*f.server);
    pid_t pid = startDriver(f.data, f.app.config.GameUpdateURL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readManifestFile(f.data / "manifest.json")->Version, "6.0");
    EXPECT_EQ(CheckGameUpdate(f.app, true).TotalUpdateSize, 0);
}

// A big file killed part-way: the next run asks only for the bytes it does not have.
TEST(InterruptedUpdate, KilledInABigFileResumesWithARange) {
    ContentFixture f;
    const std::string big = patternedContent(6 * 1048576 + 3, 21);
    f.storeFile("big.pak", big);
    f.publish("7.0");
    addFault(*f.server, Fault{.path = "/v1/big.pak", .rate = 4 * 1048576, .times = 1});
    pid_t pid = startDriver(f.data, f.app.config.GameUpdateURL);
    ASSERT_GT(pid, 0);
    auto partial = f.game / "big.pak.partial";
    ASSERT_TRUE(waitUntil([&] {
        std::error_code ec;
        return std::filesystem::file_size(partial, ec) >= 3 * 1048576 && !ec;
    }));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    auto kept = static_cast<int64_t>(std::filesystem::file_size(partial));
    ASSERT_LT(kept, static_cast<int64_t>(big.size()));
    f.install();
    EXPECT_EQ(readText(f.game / "big.pak"), big);
    EXPECT_EQ(serverStats(*f.server).ranges["/v1/big.pak"], (std::vector<std::string>{"", "bytes=" + std::to_string(kept) + "-"}));
}

// A disk whose link and rename calls are slow (2 ms each) makes the finishing of files the run's
// bottleneck: a kill still loses at most the files in flight and the few journal lines held.
TEST(InterruptedUpdate, KilledOnASlowDiskLosesAtMostTheFilesInFlight) {
    ContentFixture f;
    std::vector<std::string> names;
    for (int i = 0; i < 1500; ++i) {
        names.push_back("d" + std::to_string(i % 5) + "/s" + std::to_string(1000 + i) + ".bin");
        f.storeFile(names.back(), patternedContent(2048 + static_cast<size_t>(i), static_cast<unsigned>(i)));
    }
    f.publish("8.0");
    auto fileRequests = [&] {
        int n = 0;
        for (const auto& [path, count] : serverStats(*f.server).requests)
            if (path.starts_with("/v1/")) n += count;
        return n;
    };
    pid_t pid = startDriver(f.data, f.app.config.GameUpdateURL, {"DISK_FAULT_SLOW_US=2000"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([&] { return fileRequests() > 0; }));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the kill";
    std::set<std::string> requested;
    for (const auto& [path, count] : serverStats(*f.server).requests)
        if (path.starts_with("/v1/")) requested.insert(path.substr(4));
    ASSERT_GT(requested.size(), 100u);
    auto saved = recorded(f.data);
    int lost = 0;
    for (const auto& n : requested) lost += saved.contains(n) ? 0 : 1;
    EXPECT_LE(lost, kDefaultTransfersInFlight + static_cast<int>(kMostLinesHeld)) << requested.size() << " requested";
}

// Killed after a big file's last byte is written and before its rename: the next run installs the
// bytes already there without asking for them, or fetches the file whole when they are damaged; a
// server that refuses the range a resume asks for (416) costs a whole request, never the run.
TEST(InterruptedUpdate, AKillAtABigFilesRenameCostsNoDownload) {
    const std::string big = patternedContent(3 * 1048576 + 5, 23);
    struct Case {
        const char* what;
        std::function<void(ContentFixture&)> between;
        std::vector<std::string> ranges;  // of every request of big.pak, the killed run's included
    } cases[] = {
        {"the whole file is there", [](ContentFixture&) {}, {""}},
        {"the bytes there are damaged",
         [](ContentFixture& f) {
             std::fstream part(f.game / "big.pak.partial", std::ios::in | std::ios::out | std::ios::binary);
             part.seekp(77);
             part.put('\x5A');
         },
         {"", ""}},
        {"a resume answered 416",
         [&big](ContentFixture& f) {
             std::filesystem::resize_file(f.game / "big.pak.partial", big.size() - 100);
             addFault(*f.server, Fault{.path = "/v1/big.pak", .status = 416});
         },
         {"", "bytes=" + std::to_string(big.size() - 100) + "-", ""}},
    };
    for (const auto& c : cases) {
        ContentFixture f;
        f.storeFile("big.pak", big);
        f.publish("9.0");
        pid_t pid = startDriver(f.data, f.app.config.GameUpdateURL, {"DISK_FAULT_KILL_AT_RENAME=big.pak"});
        ASSERT_GT(pid, 0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.what;
        ASSERT_EQ(std::filesystem::file_size(f.game / "big.pak.partial"), big.size()) << c.what;
        ASSERT_FALSE(std::filesystem::exists(f.game / "big.pak")) << c.what;
        c.between(f);
        f.install();
        EXPECT_EQ(serverStats(*f.server).ranges["/v1/big.pak"], c.ranges) << c.what;
        EXPECT_EQ(readText(f.game / "big.pak"), big) << c.what;
        EXPECT_FALSE(std::filesystem::exists(f.game / "big.pak.partial")) << c.what;
    }
}
