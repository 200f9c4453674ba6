// What a disk that refuses a write costs: a file that cannot take its name, a disk that fills up.
#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

#include "content/manifest.hpp"
#include "content/progress_record.hpp"
#include "content_fixture.hpp"

namespace {
constexpr size_t MiB = 1 << 20;

// Names the next check would read as recorded: manifest.json with the journal replayed.
std::set<std::string> recorded(const std::filesystem::path& data) {
    GameManifest m;
    if (auto read = readManifestFile(data / "manifest.json")) m = std::move(*read);
    replayProgressRecord(data, m);
    std::set<std::string> names;
    for (const auto& a : m.Paks) names.insert(a->Name);
    return names;
}
}  // namespace

// A folder sits where a verified file is to be installed: the file is not installed, so it is not
// recorded and the run fails; once the folder is gone the next run installs it (a big file from
// the bytes already fetched, without a request).
TEST(DiskFaults, AFileThatCannotTakeItsNameIsNotRecordedAndFailsTheRun) {
    for (size_t size : {size_t{1000}, 3 * MiB}) {
        ContentFixture f;
        const std::string content = patternedContent(size, 9);
        f.storeFile("a.pak", content);
        f.storeFile("b.pak", "b");
        f.publish();
        std::filesystem::create_directories(f.game / "a.pak" / "inside");
        ASSERT_EQ(CheckGameUpdate(f.app, false).Error, "");
        EXPECT_EQ(UpdateGame(f.app).Data, "Tip_Error3") << size;
        EXPECT_FALSE(recorded(f.data).contains("a.pak")) << size;
        EXPECT_EQ(f.logsContaining("install failed").size(), 1u) << size;
        EXPECT_EQ(f.jobNames().front(), "a.pak");

        std::filesystem::remove_all(f.game / "a.pak");
        f.install();
        EXPECT_EQ(readText(f.game / "a.pak"), content) << size;
        EXPECT_EQ(f.requests("a.pak"), size > MiB ? 1 : 2) << size;
        EXPECT_FALSE(std::filesystem::exists(f.game / "a.pak.partial")) << size;
    }
}

// The data folder's disk fills up during a run, so neither the file in work nor manifest.json can
// be written: the journal of the files installed so far is kept, and the next check lists only
// the files that are not installed.
TEST(DiskFaults, AFullDiskKeepsTheJournalOfTheFilesInstalled) {
    ContentFixture f;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back("f" + std::to_string(100 + i) + ".pak");
        f.storeFile(names.back(), patternedContent(64 * 1024, static_cast<unsigned>(i)));
    }
    f.publish("2.0");
    std::string skipped;
    std::set<std::string> listedAfter, installed, saved;
    std::string failure;
    // The small disk is mounted in a mount namespace of this thread alone (and of the threads it
    // starts), over the data folder.
    std::thread([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", f.data.c_str(), "tmpfs", 0, "size=8m") != 0) {
            skipped = std::string("no private tmpfs mount here: ") + std::strerror(errno);
            return;
        }
        // Once ten files are recorded, the rest of the disk is taken.
        bool filled = false;
        f.onUpdateProgress = [&](int) {
            f.manual.advance(150);
            if (filled || recorded(f.data).size() < 10) return;
            filled = true;
            std::FILE* filler = std::fopen((f.data / "filler").c_str(), "wb");
            std::vector<char> block(64 * 1024, 'x');
            while (filler && std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
            }
            if (filler) std::fclose(filler);
        };
        if (CheckGameUpdate(f.app, false).Error.empty()) failure = UpdateGame(f.app).Data;
        f.onUpdateProgress = nullptr;
        saved = recorded(f.data);
        for (const auto& n : names)
            if (std::filesystem::exists(f.game / n) && readText(f.game / n) == readText(f.store / "v1" / n)) installed.insert(n);
        if (CheckGameUpdate(f.app, false).Error.empty())
            for (const auto& n : f.jobNames()) listedAfter.insert(n);
        umount(f.data.c_str());
    }).join();
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    EXPECT_EQ(failure, "Tip_Error3");
    ASSERT_GE(installed.size(), 10u);
    ASSERT_LT(installed.size(), names.size());
    EXPECT_EQ(saved, installed);
    std::set<std::string> missing;
    for (const auto& n : names)
        if (!installed.contains(n)) missing.insert(n);
    EXPECT_EQ(listedAfter, missing);
}
