// An update process killed outright in the middle of its run, several times over.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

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
        f.storeFile(names.back(), pattern(512 * 1024, static_cast<unsigned>(i)));
    }
    f.publish("5.0");
    // About 125 ms per file, so a kill lands in the middle of the run.
    addFault(*f.server, Fault{.rate = 4 << 20, .times = 0});
    auto manifestFile = f.data / "manifest.json";
    for (size_t killAfter : {0u, 3u, 6u}) {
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
