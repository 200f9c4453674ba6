// An update process killed outright in the middle of its run, several times over.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "content/manifest.hpp"
#include "content_fixture.hpp"

extern char** environ;

namespace {

pid_t startDriver(const std::filesystem::path& data, const std::string& url) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = UPDATE_DRIVER_PATH, dataArg = data.string(), urlArg = url;
    char* argv[] = {program.data(), dataArg.data(), urlArg.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Names the manifest on disk records; fails the test when the file exists but is unreadable.
std::set<std::string> recorded(const std::filesystem::path& file) {
    std::set<std::string> names;
    if (!std::filesystem::exists(file)) return names;
    auto m = readManifestFile(file);
    EXPECT_TRUE(m) << readText(file);
    if (m)
        for (const auto& a : m->Paks) names.insert(a->Name);
    return names;
}

}  // namespace

TEST(InterruptedUpdate, KilledRunsLeaveAReadableManifestAndResume) {
    ContentFixture f;
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) {
        names.push_back("part" + std::to_string(i) + ".pak");
        f.storeFile(names.back(), patternedContent(512 * 1024, static_cast<unsigned>(i)));
    }
    f.publish("5.0");
    // About 500 ms per file, so the manifest, saved at most once a second, grows by about two files
    // per save and a kill lands in the middle of the run.
    addFault(*f.server, Fault{.rate = 1 << 20, .times = 0});
    auto manifestFile = f.data / "manifest.json";
    for (size_t killAfter : {0u, 2u, 4u}) {
        pid_t pid = startDriver(f.data, f.app.config.GameUpdateURL);
        ASSERT_GT(pid, 0);
        size_t requestsBefore = 0;
        for (const auto& n : names) requestsBefore += static_cast<size_t>(f.requests(n));
        ASSERT_TRUE(waitUntil([&] {
            if (killAfter == 0) {
                size_t now = 0;
                for (const auto& n : names) now += static_cast<size_t>(f.requests(n));
                return now > requestsBefore;
            }
            return recorded(manifestFile).size() >= killAfter;
        }));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        auto saved = recorded(manifestFile);
        EXPECT_LT(saved.size(), names.size());
        auto check = CheckGameUpdate(f.app, false);
        EXPECT_EQ(check.Error, "");
        EXPECT_EQ(check.IsFirstFetch, !std::filesystem::exists(manifestFile));
        std::vector<std::string> missing;
        for (const auto& n : names)
            if (!saved.contains(n)) missing.push_back(n);
        EXPECT_EQ(f.jobNames(), missing) << "killed after " << killAfter;
    }
    pid_t pid = startDriver(f.data, f.app.config.GameUpdateURL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readManifestFile(manifestFile)->Version, "5.0");
    EXPECT_EQ(CheckGameUpdate(f.app, true).TotalUpdateSize, 0);
}

// Many small files: the manifest is saved about once a second, so a run killed outright has
// recorded every file it completed more than about a second before, and the next check lists again
// only the files of that last second.
TEST(InterruptedUpdate, KilledRunOfSmallFilesLosesAtMostTheLastSecond) {
    ContentFixture f;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        names.push_back("small/f" + std::to_string(1000 + i) + ".bin");
        f.storeFile(names.back(), patternedContent(4096, static_cast<unsigned>(i)));
    }
    f.publish("6.0");
    addFault(*f.server, Fault{.rate = 4096 * 100, .times = 0});  // about 10 ms per file
    auto manifestFile = f.data / "manifest.json";
    using Clock = std::chrono::steady_clock;
    auto requested = [&] {
        int n = 0;
        for (const auto& [path, count] : serverStats(*f.server).requests)
            if (path.starts_with("/v1/")) n += count;
        return n;
    };
    pid_t pid = startDriver(f.data, f.app.config.GameUpdateURL);
    ASSERT_GT(pid, 0);
    // Files requested so far, sampled until the kill half way through the run.
    std::vector<std::pair<Clock::time_point, int>> history;
    ASSERT_TRUE(waitUntil([&] {
        history.emplace_back(Clock::now(), requested());
        return history.back().second >= 150;
    }));
    ::kill(pid, SIGKILL);
    auto killed = Clock::now();
    ::waitpid(pid, nullptr, 0);

    auto saved = recorded(manifestFile);
    ASSERT_FALSE(saved.empty());
    ASSERT_LT(saved.size(), names.size());
    // Files are fetched in list order: all requested 1.5 s before the kill (the last second plus
    // slack for a busy machine), but the one then in work, must be recorded.
    int older = 0;
    for (const auto& [when, count] : history)
        if (when <= killed - std::chrono::milliseconds(1500)) older = count;
    for (int i = 0; i + 1 < older; ++i) EXPECT_TRUE(saved.contains(names[static_cast<size_t>(i)])) << names[static_cast<size_t>(i)];
    auto check = CheckGameUpdate(f.app, false);
    EXPECT_EQ(check.Error, "");
    std::vector<std::string> missing;
    for (const auto& n : names)
        if (!saved.contains(n)) missing.push_back(n);
    EXPECT_EQ(f.jobNames(), missing);
    EXPECT_LE(static_cast<int>(missing.size()), static_cast<int>(names.size()) - older + 1);
}
