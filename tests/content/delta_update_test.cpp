// Delta updates through CheckGameUpdate and UpdateGame against the test content server: the
// confirmed total is what crosses the network, a patch that cannot be made falls back to the whole
// file with the percent ending at 100, and a run killed in the middle of a patch leaves the old file.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "base/crc32.hpp"
#include "content/delta/chunk_index.hpp"
#include "content/partial.hpp"
#include "content_fixture.hpp"
#include "update_driver_process.hpp"

namespace {

constexpr int64_t kBig = 8 << 20;
const std::string kOldBig = patternedContent(kBig, 31);

std::string edited(std::string s, int edits, int seed) {
    for (int i = 0; i < edits; ++i) s.replace(size_t(kBig) / edits * i + 999, 4096, patternedContent(4096, seed + i));
    return s;
}

// File body bytes the server sent for the store's files (manifest.json not counted).
int64_t contentBytesSent(ContentServer& server) {
    int64_t total = 0;
    for (const auto& [path, bytes] : serverStats(server).bytesSent)
        if (!path.ends_with("/manifest.json")) total += bytes;
    return total;
}

// Version 1.0 installed: big.pak (old content) and a small file.
void installFirst(ContentFixture& f) {
    f.storeFile("Paks/big.pak", kOldBig);
    f.storeFile("small.pak", "small v1");
    f.publish("1.0");
    f.install();
}

int64_t lastProgress(ContentFixture& f, const char* key) { return f.eventsNamed("game-update-progress").back().at(key).get<int64_t>(); }

}  // namespace

TEST(DeltaUpdate, ConfirmedTotalIsWhatCrossesTheNetwork) {
    ContentFixture f;
    installFirst(f);
    const std::string next = edited(kOldBig, 5, 40), fresh = patternedContent(kBig, 77);
    f.storeFile("Paks/big.pak", next);
    f.storeFile("small.pak", "small v2");
    f.storeFile("fresh.pak", fresh);  // large, but no old copy: fetched whole
    f.publish("2.0");
    const int64_t before = contentBytesSent(*f.server), bigBefore = serverStats(*f.server).bytesSent["/v1/Paks/big.pak"];
    f.clearRecords();
    f.onUpdateProgress = [&](int) { f.manual.advance(100); };

    auto check = CheckGameUpdate(f.app, false);
    ASSERT_EQ(check.Error, "");
    auto update = UpdateGame(f.app);
    ASSERT_FALSE(update.IsFailed) << update.Data;
    EXPECT_TRUE(readText(f.game / "Paks/big.pak") == next);
    EXPECT_TRUE(readText(f.game / "fresh.pak") == fresh);
    EXPECT_FALSE(std::filesystem::exists(f.game / "Paks/big.pak.partial"));

    const int64_t sent = contentBytesSent(*f.server) - before;
    // The patch fetched a small part of the changed file, and the total says so within 5 %.
    EXPECT_LT(serverStats(*f.server).bytesSent["/v1/Paks/big.pak"] - bigBefore, kBig / 4);
    EXPECT_LT(check.TotalUpdateSize, 2 * kBig - kBig / 2);
    EXPECT_NEAR(double(check.TotalUpdateSize), double(sent), 0.05 * double(sent));
    EXPECT_EQ(lastProgress(f, "total"), check.TotalUpdateSize);
    EXPECT_EQ(lastProgress(f, "downloaded"), check.TotalUpdateSize);

    // The next quick check trusts the patched file.
    auto again = CheckGameUpdate(f.app, false);
    EXPECT_EQ(again.TotalUpdateSize, 0);
}

TEST(DeltaUpdate, APatchThatCannotBeMadeFetchesTheWholeFileOnceAndEndsAt100) {
    const std::string path = "/v1/Paks/big.pak";
    struct Case {
        const char* what;
        std::optional<Fault> fault;  // none: the index lists the old file's chunks, so the built file fails its CRC-32
    } cases[] = {
        {"server ignores Range", Fault{.path = path, .ignoreRange = true, .times = 0}},
        {"a range refused with 403", Fault{.path = path, .status = 403}},
        {"a range refused with 416", Fault{.path = path, .status = 416}},
        {"index does not match its file", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ContentFixture f;
        installFirst(f);
        const std::string next = edited(kOldBig, 3, 50);
        f.storeFile("Paks/big.pak", next);
        f.publish("2.0");
        if (c.fault) {
            addFault(*f.server, *c.fault);
        } else {
            auto lying = *indexFile(f.game / "Paks/big.pak");
            lying.fileCrc = crc32Update(0, next.data(), next.size());
            writeText(f.store / "v1/Paks/big.pak.chunks", encodeChunkIndex(lying));
        }
        const int64_t before = contentBytesSent(*f.server);
        const size_t requestsBefore = serverStats(*f.server).ranges[path].size();
        f.clearRecords();
        f.onUpdateProgress = [&](int) { f.manual.advance(100); };

        auto check = CheckGameUpdate(f.app, false);
        ASSERT_EQ(check.Error, "");
        ASSERT_LT(check.TotalUpdateSize, kBig);
        auto update = UpdateGame(f.app);
        ASSERT_FALSE(update.IsFailed) << update.Data;
        EXPECT_TRUE(readText(f.game / "Paks/big.pak") == next);
        EXPECT_EQ(f.logsContaining("falls back to the whole file").size(), 1u);
        // The total grew by the whole file and the percent ends at exactly 100.
        const int64_t total = lastProgress(f, "total");
        EXPECT_GT(total, check.TotalUpdateSize + kBig - kBig / 10);
        EXPECT_EQ(lastProgress(f, "downloaded"), total);
        // A refused answer, and the ranges in flight beside it, may have filled socket buffers
        // before their connections closed: those bytes the launcher never read, so only the last
        // case is held to the server's count.
        const int64_t sent = contentBytesSent(*f.server) - before;
        if (!c.fault) {
            EXPECT_NEAR(double(total), double(sent), 0.05 * double(sent));
        }
        auto requests = serverStats(*f.server).ranges[path];
        EXPECT_NE(std::find(requests.begin() + std::ptrdiff_t(requestsBefore), requests.end(), ""), requests.end())
            << "the fallback asks for the file whole";
        // Installed: the next check has nothing to patch or fetch.
        EXPECT_EQ(CheckGameUpdate(f.app, false).TotalUpdateSize, 0);
    }
}

// Killed while the patch's ranges arrive: the old file is whole, the patch's partial file is no
// resumable start of the new file (the next check removes it), and the next run ends with the new
// file.
TEST(DeltaUpdate, AKillDuringAPatchLeavesTheOldFileAndTheNextRunTheNewOne) {
    ContentFixture f;
    installFirst(f);
    const std::string next = edited(kOldBig, 8, 60);
    f.storeFile("Paks/big.pak", next);
    f.publish("2.0");
    addFault(*f.server, Fault{.path = "/v1/Paks/big.pak", .rate = 256 * 1024, .times = 0});
    const size_t requestsBefore = serverStats(*f.server).ranges["/v1/Paks/big.pak"].size();
    pid_t pid = startDriver(f.data, f.app.config.GameUpdateURL);
    ASSERT_GT(pid, 0);
    // The patch's partial file takes the new file's length before the first range is asked for.
    auto partial = f.game / "Paks/big.pak.partial";
    ASSERT_TRUE(waitUntil([&] {
        std::error_code ec;
        return std::filesystem::file_size(partial, ec) == uintmax_t(kBig) && !ec &&
               serverStats(*f.server).ranges["/v1/Paks/big.pak"].size() > requestsBefore;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the kill";
    EXPECT_TRUE(readText(f.game / "Paks/big.pak") == kOldBig);

    // The next check removes the patch's partial file: it cannot be resumed, and no garbage stays.
    ASSERT_TRUE(std::filesystem::exists(partial));
    (void)CheckGameUpdate(f.app, false);
    EXPECT_FALSE(std::filesystem::exists(partial));
    const auto records = partialRecordFolder(f.data);
    EXPECT_TRUE(!std::filesystem::exists(records) || std::filesystem::is_empty(records));

    // The next run cannot patch (the server ignores ranges now): the whole file is asked for from
    // its first byte, never resumed from the patch's bytes.
    clearFaults(*f.server);
    addFault(*f.server, Fault{.path = "/v1/Paks/big.pak", .ignoreRange = true, .times = 0});
    f.install();
    EXPECT_TRUE(readText(f.game / "Paks/big.pak") == next);
    EXPECT_EQ(serverStats(*f.server).ranges["/v1/Paks/big.pak"].back(), "");
    EXPECT_FALSE(std::filesystem::exists(partial));
}
