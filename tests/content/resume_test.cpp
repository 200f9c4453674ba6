// Resume inside a file: partial files, Range with If-Range, and what makes a file start over.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "content/manifest.hpp"
#include "content/partial.hpp"
#include "content_fixture.hpp"

namespace {
using Names = std::vector<std::string>;
constexpr size_t MiB = 1 << 20;

// A run that stalls in big.pak after `at` bytes and fails, leaving them in its partial file.
void failPartWay(ContentFixture& f, int64_t at) {
    addFault(*f.server, Fault{.path = "/v1/big.pak", .stallAfter = at, .stallMs = 60000});
    auto run = std::async(std::launch::async, [&] { return UpdateGame(f.app); });
    ASSERT_TRUE(waitUntil([&] { return serverStats(*f.server).stallsStarted == 1 && f.app.downloading == at; }));
    while (run.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) f.manual.advance(5000);
    ASSERT_EQ(run.get().Data, "Tip_Error3");
    clearFaults(*f.server);
    ASSERT_EQ(std::filesystem::file_size(f.game / "big.pak.partial"), static_cast<uintmax_t>(at));
}

Names ranges(ContentFixture& f) { return serverStats(*f.server).ranges["/v1/big.pak"]; }
std::string from(int64_t at) { return "bytes=" + std::to_string(at) + "-"; }
}  // namespace

TEST(Resume, WhatARetrySendsAndWhenTheFileStartsOver) {
    const int64_t at = 2 * MiB + 12345;
    const std::string big = patternedContent(4 * MiB + 7, 3);
    struct Case {
        const char* what;
        std::function<void(ContentFixture&)> between;  // done between the failed run and the retry
        Names expected;                                // Range of each request of big.pak
    } cases[] = {
        {"kept bytes are asked for with a range", [](ContentFixture&) {}, {"", from(at)}},
        {"a server that ignores Range answers 200: the file starts over",
         [](ContentFixture& f) { addFault(*f.server, Fault{.path = "/v1/big.pak", .ignoreRange = true}); }, {"", from(at)}},
        {"a changed validator (the file was touched on the server) starts over",
         [](ContentFixture& f) {
             auto file = f.store / "v1/big.pak";
             std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
         },
         {"", from(at)}},
        {"a damaged partial file fails the CRC and is fetched whole once more",
         [](ContentFixture& f) {
             std::fstream part(f.game / "big.pak.partial", std::ios::in | std::ios::out | std::ios::binary);
             part.seekp(1000);
             part.put('\xAA');
         },
         {"", from(at), ""}},
    };
    for (const auto& c : cases) {
        ContentFixture f;
        f.storeFile("big.pak", big);
        f.publish();
        CheckGameUpdate(f.app, false);
        failPartWay(f, at);
        c.between(f);
        auto retry = UpdateGame(f.app);
        EXPECT_FALSE(retry.IsFailed) << c.what << " " << retry.Data;
        EXPECT_EQ(readText(f.game / "big.pak"), big) << c.what;
        EXPECT_EQ(ranges(f), c.expected) << c.what;
        EXPECT_FALSE(std::filesystem::exists(f.game / "big.pak.partial")) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(partialRecordFolder(f.data))) << c.what;
    }
}

// A server in trouble answers the resume with a page of its own and status 200: the bytes kept
// stay, the run fails, and the retry once the server is back resumes where they end.
TEST(Resume, AWholeAnswerThatIsNotTheFileKeepsTheBytes) {
    ContentFixture f;
    const std::string big = patternedContent(4 * MiB, 13);
    f.storeFile("big.pak", big);
    f.publish();
    CheckGameUpdate(f.app, false);
    const int64_t at = 3 * MiB;
    failPartWay(f, at);
    addFault(*f.server, Fault{.path = "/v1/big.pak", .status = 200});
    EXPECT_EQ(UpdateGame(f.app).Data, "Tip_Error3");
    EXPECT_EQ(std::filesystem::file_size(f.game / "big.pak.partial"), static_cast<uintmax_t>(at));
    EXPECT_FALSE(UpdateGame(f.app).IsFailed);
    EXPECT_EQ(readText(f.game / "big.pak"), big);
    EXPECT_EQ(ranges(f), (Names{"", from(at), from(at)}));
}

TEST(Resume, ANewCheckKeepsThePartialFileOfAListedFileAndRemovesStaleOnes) {
    ContentFixture f;
    const std::string big = patternedContent(3 * MiB, 4);
    f.storeFile("big.pak", big);
    f.publish("1.0");
    CheckGameUpdate(f.app, false);
    failPartWay(f, MiB);
    // The next check (a new session) lists the file again; the update resumes it.
    EXPECT_EQ(CheckGameUpdate(f.app, false).TotalUpdateSize, static_cast<int64_t>(big.size()));
    EXPECT_TRUE(std::filesystem::exists(f.game / "big.pak.partial"));
    EXPECT_FALSE(UpdateGame(f.app).IsFailed);
    EXPECT_EQ(ranges(f), (Names{"", from(MiB)}));

    // A partial file whose name the next version no longer lists is removed by the check.
    f.storeFile("other.pak", patternedContent(3 * MiB, 5));
    f.publish("1.1");
    CheckGameUpdate(f.app, false);
    addFault(*f.server, Fault{.path = "/v1/other.pak", .stallAfter = static_cast<int64_t>(MiB), .stallMs = 60000});
    auto run = std::async(std::launch::async, [&] { return UpdateGame(f.app); });
    ASSERT_TRUE(waitUntil([&] { return serverStats(*f.server).stallsStarted == 2 && f.app.downloading == static_cast<int64_t>(MiB); }));
    while (run.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) f.manual.advance(5000);
    EXPECT_EQ(run.get().Data, "Tip_Error3");
    ASSERT_TRUE(std::filesystem::exists(f.game / "other.pak.partial"));
    std::filesystem::remove(f.store / "v1/other.pak");
    f.publish("1.2");
    EXPECT_EQ(CheckGameUpdate(f.app, false).TotalUpdateSize, 0);
    EXPECT_FALSE(std::filesystem::exists(f.game / "other.pak.partial"));
    EXPECT_TRUE(std::filesystem::is_empty(partialRecordFolder(f.data)));
}

// Small files keep no resume record: a failed run leaves the partial file of the one in work, the
// next run fetches it whole, and a check after the file is no longer listed removes it.
TEST(Resume, SmallFilesStartOverAndTheirPartialFilesAreRemovedWhenNoLongerListed) {
    ContentFixture f;
    const std::string small = patternedContent(300000, 6);
    f.storeFile("small.pak", small);
    f.storeFile("keep.pak", patternedContent(1000, 7));
    f.publish("1.0");
    CheckGameUpdate(f.app, false);
    const int64_t at = 100000;
    addFault(*f.server, Fault{.path = "/v1/small.pak", .stallAfter = at, .stallMs = 60000});
    auto run = std::async(std::launch::async, [&] { return UpdateGame(f.app); });
    ASSERT_TRUE(waitUntil([&] { return serverStats(*f.server).stallsStarted == 1 && f.app.downloading >= at; }));
    while (run.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) f.manual.advance(5000);
    ASSERT_EQ(run.get().Data, "Tip_Error3");
    clearFaults(*f.server);
    EXPECT_EQ(std::filesystem::file_size(f.game / "small.pak.partial"), static_cast<uintmax_t>(at));
    for (const auto& e : std::filesystem::directory_iterator(partialRecordFolder(f.data)))
        EXPECT_EQ(e.path().filename(), "unrecorded.json") << "no resume record";

    // The retry asks for the file whole.
    EXPECT_FALSE(UpdateGame(f.app).IsFailed);
    EXPECT_EQ(readText(f.game / "small.pak"), small);
    EXPECT_EQ(serverStats(*f.server).ranges["/v1/small.pak"], (Names{"", ""}));
    EXPECT_FALSE(std::filesystem::exists(f.game / "small.pak.partial"));

    // Failed again part-way, then dropped by the next version: the check removes what is left.
    f.storeFile("small.pak", patternedContent(300000, 8));
    f.publish("1.1");
    CheckGameUpdate(f.app, false);
    addFault(*f.server, Fault{.path = "/v1/small.pak", .stallAfter = at, .stallMs = 60000});
    run = std::async(std::launch::async, [&] { return UpdateGame(f.app); });
    ASSERT_TRUE(waitUntil([&] { return serverStats(*f.server).stallsStarted == 2 && f.app.downloading >= at; }));
    while (run.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) f.manual.advance(5000);
    ASSERT_EQ(run.get().Data, "Tip_Error3");
    clearFaults(*f.server);
    ASSERT_TRUE(std::filesystem::exists(f.game / "small.pak.partial"));
    std::filesystem::remove(f.store / "v1/small.pak");
    f.publish("1.2");
    EXPECT_EQ(CheckGameUpdate(f.app, false).Error, "");
    EXPECT_FALSE(std::filesystem::exists(f.game / "small.pak.partial"));
    EXPECT_TRUE(std::filesystem::is_empty(partialRecordFolder(f.data)));
    EXPECT_EQ(readText(f.game / "keep.pak"), patternedContent(1000, 7));
}

// Links in the game folder. A link to a folder is the player's (part of the game kept on another
// disk): it is followed for writing and for the check's removals, and stays. A link where a file
// or a partial file belongs is replaced, never written through; a link to nothing fails the run
// and stays for when its disk is back.
TEST(Resume, FolderLinksAreFollowedFileLinksReplaced) {
    ContentFixture f;
    auto other = f.dir / "other disk";
    std::filesystem::create_directories(other / "Paks");
    writeText(other / "Paks/old.pak", "installed before");
    writeText(f.dir / "keep.pak", "not yours");
    f.storeFile("Paks/x.pak", "x content");
    f.storeFile("Paks/old.pak", "installed before");
    f.storeFile("a.pak", "a content");
    f.storeFile("b.pak", "b content");
    f.publish("1.0");
    std::filesystem::create_directories(f.game);
    std::filesystem::create_directory_symlink(other / "Paks", f.game / "Paks");
    std::filesystem::create_symlink(f.dir / "keep.pak", f.game / "a.pak");
    std::filesystem::create_symlink(f.dir / "keep.pak", f.game / "b.pak.partial");
    f.install();
    EXPECT_EQ(readText(f.dir / "keep.pak"), "not yours");
    EXPECT_TRUE(std::filesystem::is_symlink(f.game / "Paks"));
    EXPECT_EQ(readText(other / "Paks/x.pak"), "x content");
    EXPECT_FALSE(std::filesystem::is_symlink(f.game / "a.pak"));
    EXPECT_EQ(readText(f.game / "a.pak"), "a content");
    EXPECT_EQ(readText(f.game / "b.pak"), "b content");

    // One pak of the linked folder changes and another is dropped: both happen on the other disk.
    f.storeFile("Paks/x.pak", "x content, version 2");
    std::filesystem::remove(f.store / "v1/Paks/old.pak");
    f.publish("1.1");
    f.install();
    EXPECT_TRUE(std::filesystem::is_symlink(f.game / "Paks"));
    EXPECT_EQ(readText(other / "Paks/x.pak"), "x content, version 2");
    EXPECT_FALSE(std::filesystem::exists(other / "Paks/old.pak"));
    EXPECT_EQ(CheckGameUpdate(f.app, false).TotalUpdateSize, 0);

    // The other disk is gone: the link is kept and nothing is fetched onto the main disk.
    std::filesystem::rename(other, f.dir / "unplugged");
    f.storeFile("Paks/x.pak", "x content, version 3");
    f.publish("1.2");
    ASSERT_EQ(CheckGameUpdate(f.app, false).Error, "");
    EXPECT_EQ(UpdateGame(f.app).Data, "Tip_Error3");
    EXPECT_TRUE(std::filesystem::is_symlink(f.game / "Paks"));
    EXPECT_FALSE(std::filesystem::exists(other));
}

// The data folder's "partial" folder is the engine's own, and only the names it gives its records
// are touched: a player's file there stays, a link in its place is replaced (nothing is written or
// removed through it), a record that is no record (endless, naming a file outside the game
// folder) is dropped without harm, and a big file whose server gives no validator still leaves a
// record, so its partial file is removed once the file is no longer listed.
TEST(Resume, ThePartialFolderIsTheEnginesOwn) {
    ContentFixture f;
    const std::string big = patternedContent(3 * MiB, 12);
    f.storeFile("big.pak", big);
    f.storeFile("a.pak", "a");
    f.publish("1.0");
    auto records = partialRecordFolder(f.data);
    auto outside = f.dir / "outside";
    std::filesystem::create_directories(outside);
    writeText(outside / "0123456789abcdef.json", R"({"name":"a.pak","cRC":0,"sizeInBytes":1,"validator":"\"v\""})");
    writeText(outside / "unrecorded.json", R"(["a.pak"])");
    std::filesystem::create_directory_symlink(outside, records);
    CheckGameUpdate(f.app, false);
    addFault(*f.server, Fault{.path = "/v1/big.pak", .stallAfter = static_cast<int64_t>(MiB), .stallMs = 60000, .noValidator = true});
    auto run = std::async(std::launch::async, [&] { return UpdateGame(f.app); });
    ASSERT_TRUE(waitUntil([&] { return serverStats(*f.server).stallsStarted == 1 && f.app.downloading >= static_cast<int64_t>(MiB); }));
    while (run.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) f.manual.advance(5000);
    ASSERT_EQ(run.get().Data, "Tip_Error3");
    clearFaults(*f.server);
    EXPECT_FALSE(std::filesystem::is_symlink(records));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), std::filesystem::directory_iterator()), 2);
    EXPECT_EQ(readText(outside / "unrecorded.json"), R"(["a.pak"])");
    ASSERT_TRUE(std::filesystem::exists(f.game / "big.pak.partial"));

    // Beside the records: a player's file, an endless record, one naming a file outside.
    writeText(records / "notes.txt", "mine");
    std::filesystem::create_symlink("/dev/zero", records / "00000000000000aa.json");
    writeText(records / "00000000000000bb.json", R"({"name":"../../elsewhere/x","cRC":0,"sizeInBytes":5,"validator":"\"v\""})");
    writeText(f.dir / "elsewhere/x.partial", "not yours");
    std::filesystem::remove(f.store / "v1/big.pak");
    f.publish("1.1");
    EXPECT_EQ(CheckGameUpdate(f.app, false).Error, "");
    EXPECT_FALSE(std::filesystem::exists(f.game / "big.pak.partial"));
    EXPECT_EQ(readText(records / "notes.txt"), "mine");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(records / "00000000000000aa.json")));
    EXPECT_FALSE(std::filesystem::exists(records / "00000000000000bb.json"));
    EXPECT_EQ(readText(f.dir / "elsewhere/x.partial"), "not yours");
    EXPECT_EQ(readText(outside / "0123456789abcdef.json"), R"({"name":"a.pak","cRC":0,"sizeInBytes":1,"validator":"\"v\""})");
    EXPECT_FALSE(UpdateGame(f.app).IsFailed);
}
