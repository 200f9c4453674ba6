/*
 * Runs CheckGameUpdate against a local content server and verifies what it decides, logs, emits
 * and deletes. A typical test stores files, publishes a manifest, installs it by a check followed
 * by an update, disturbs the disk or the server, and checks again. The outcome is read from the
 * result, from the two lists a check leaves in the App (downloadJobs for files to fetch,
 * manifest->Paks for files accepted as they are), from the recorded logs and events, and from the
 * game folder. UpdateGame works from those lists, so a successful check has to come before it.
 */
#include <gtest/gtest.h>

#include <utility>

#include "app/operations.hpp"
#include "base/crc32.hpp"
#include "content_fixture.hpp"
#include "support/held_answer.hpp"

namespace {
using Names = std::vector<std::string>;

// Shifts the file time relative to its present value rather than to the current time, so it is
// sure to differ from the recorded one even when the file was written a moment ago.
void touchLater(const std::filesystem::path& file) {
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
}
}  // namespace

// Walks one installation through a first fetch, a quick check, a full check and the update between
// them. Each file is named after the state it will be in, so the expected job and log lists show
// which test caught which file.
TEST(Check, EveryDecisionWithItsLogLine) {
    ContentFixture f;
    for (const char* name : {"ok.pak", "time.pak", "gone.pak", "changed.pak", "damaged.pak", "old/obsolete.pak"})
        f.storeFile(name, patternedContent(1000, name[0]));
    f.publish("1.0");
    auto first = CheckGameUpdate(f.app, false);
    // Nothing is installed yet, so there is no local version to show and all six files of 1000
    // bytes are listed as missing: 6 * 1000 = 6000.
    EXPECT_TRUE(first.IsFirstFetch);
    EXPECT_EQ(first.CurrentVersion, "--");
    EXPECT_EQ(first.TotalUpdateSize, 6000);
    EXPECT_EQ(f.logsContaining("by exists").size(), 6u);
    ASSERT_FALSE(UpdateGame(f.app).IsFailed);

    // A new version: one file changed, one added, one dropped; locally one touched, one deleted and
    // one damaged with its file time kept.
    f.storeFile("changed.pak", patternedContent(1000, 1234));
    // The changed file keeps its length of 1000 bytes, so only its CRC tells the two versions
    // apart. The new file has a different size, 10, which makes its share visible in the totals.
    f.storeFile("new.pak", patternedContent(10, 7));
    std::filesystem::remove(f.store / "v1/old/obsolete.pak");
    f.publish("2.0");
    touchLater(f.game / "time.pak");
    std::filesystem::remove(f.game / "gone.pak");
    // The time is read before the write and put back after it, because writing sets a new one.
    // Same length and same time leave the content as the only difference.
    auto damagedTime = std::filesystem::last_write_time(f.game / "damaged.pak");
    writeText(f.game / "damaged.pak", patternedContent(1000, 55));
    std::filesystem::last_write_time(f.game / "damaged.pak", damagedTime);
    f.clearRecords();

    auto quick = CheckGameUpdate(f.app, false);
    EXPECT_EQ(quick.Error, "");
    EXPECT_FALSE(quick.IsFirstFetch);
    EXPECT_EQ(quick.CurrentVersion, "1.0");
    // changed.pak, gone.pak and time.pak at 1000 bytes each plus new.pak at 10 give 3010.
    // damaged.pak is not counted: a quick check compares recorded values and the file time, not
    // the bytes on disk.
    EXPECT_EQ(quick.TotalUpdateSize, 3010);
    EXPECT_EQ(f.jobNames(), (Names{"changed.pak", "gone.pak", "new.pak", "time.pak"}));
    EXPECT_EQ(f.manifestNames(), (Names{"damaged.pak", "ok.pak"}));
    EXPECT_EQ(f.logsContaining("[CheckGameUpdate]add to downloadlist"),
              (Names{"[CheckGameUpdate]add to downloadlist by size or crc: changed.pak",
                     "[CheckGameUpdate]add to downloadlist by fast_verify: gone.pak",
                     "[CheckGameUpdate]add to downloadlist by exists: new.pak",
                     "[CheckGameUpdate]add to downloadlist by fast_verify: time.pak"}));
    EXPECT_EQ(f.logsContaining("[CheckGameUpdate]Start"), (Names{"[CheckGameUpdate]Start with fullcheck:false"}));
    EXPECT_EQ(f.logsContaining("remote:"), (Names{"[CheckGameUpdate]local: 1.0, remote: 2.0"}));
    // The check itself deletes the file that the new manifest no longer lists; no update has run
    // since 2.0 was published.
    EXPECT_FALSE(std::filesystem::exists(f.game / "old/obsolete.pak"));
    EXPECT_TRUE(std::filesystem::is_directory(f.game / "old"));  // folders stay
    // The check has replaced the version in the App with "--", and the remote version waits in
    // nextVersion until an update completes.
    EXPECT_EQ(GetGameVersion(f.app), "--");
    EXPECT_EQ(f.app.nextVersion, "2.0");

    f.clearRecords();
    auto full = CheckGameUpdate(f.app, true);
    // The full check reads the contents too, so damaged.pak adds its 1000 bytes to the 3010 of the
    // quick check and leaves the list of accepted files.
    EXPECT_EQ(full.TotalUpdateSize, 4010);
    EXPECT_EQ(f.logsContaining("by full_crc"), (Names{"[CheckGameUpdate]add to downloadlist by full_crc: damaged.pak"}));
    EXPECT_EQ(f.manifestNames(), (Names{"ok.pak"}));

    // After the update even a full check finds nothing to fetch, which shows that the touched,
    // deleted and damaged files were all restored along with the new version.
    ASSERT_FALSE(UpdateGame(f.app).IsFailed);
    EXPECT_EQ(CheckGameUpdate(f.app, true).TotalUpdateSize, 0);
    EXPECT_EQ(GetGameVersion(f.app), "--");  // a check starts over
}

// The files on disk are intact throughout the table; only manifest.json varies. Without a matching
// local entry a file is listed again, however good its content is.
TEST(Check, LocalManifestCases) {
    ContentFixture f;
    f.storeFile("a.pak", "aaaa");
    f.storeFile("b.pak", "bb");
    f.publish();
    f.install();
    struct Case {
        const char* local;  // manifest.json as found; nullptr: absent
        bool firstFetch;
        const char* currentVersion;
        Names jobs;
    } cases[] = {
        {nullptr, true, "--", {"a.pak", "b.pak"}},
        {"{broken", true, "--", {"a.pak", "b.pak"}},
        {R"({"version":"0.9","paks":[{"name":"other"}]})", false, "0.9", {"a.pak", "b.pak"}},
    };
    for (const auto& c : cases) {
        // The rounds share one fixture, so the manifest of the round before has to go first, or
        // the "absent" case would find the installed one.
        std::filesystem::remove(f.data / "manifest.json");
        if (c.local) writeText(f.data / "manifest.json", c.local);
        auto r = CheckGameUpdate(f.app, false);
        EXPECT_EQ(r.IsFirstFetch, c.firstFetch) << (c.local ? c.local : "absent");
        EXPECT_EQ(r.CurrentVersion, c.currentVersion);
        EXPECT_EQ(f.jobNames(), c.jobs);
        EXPECT_TRUE(std::filesystem::exists(f.game / "a.pak"));  // files are kept, only listed again
    }
    // After an erase of the game folder every entry fails the file-time test.
    f.install();
    std::filesystem::remove_all(f.game);
    f.clearRecords();
    EXPECT_FALSE(CheckGameUpdate(f.app, false).IsFirstFetch);
    EXPECT_EQ(f.logsContaining("by fast_verify").size(), 2u);
}

TEST(Check, LocalEntriesInAnyOrderLaterDuplicateWins) {
    ContentFixture f;
    f.storeFile("a.pak", "aaaa");
    f.storeFile("b.pak", "bb");
    f.publish();
    f.install();
    auto installed = readManifestFile(f.data / "manifest.json");
    ASSERT_TRUE(installed);
    ASSERT_EQ(installed->Paks.size(), 2u);
    // Files complete in any order, so the installed manifest may list them either way.
    auto a = installed->Paks[0], b = installed->Paks[1];
    // Puts the two entries in a known order, so that the table below can rely on which one is
    // a.pak.
    if (a->Name != "a.pak") std::swap(a, b);
    ASSERT_EQ(a->Name, "a.pak");
    // The entries are held by shared pointers, so the stale one must be a separate copy; changing
    // the CRC through the original pointer would change the good entry in the other cases as well.
    // Flipping one bit guarantees a different CRC.
    auto stale = std::make_shared<GameAsset>(*a);
    stale->CRC ^= 1;
    // With {stale, b, a} the good entry comes last and nothing is fetched; with {a, b, stale} the
    // wrong CRC comes last and a.pak is listed again, although its file is intact.
    struct Case {
        std::vector<std::shared_ptr<GameAsset>> local;
        Names jobs;
    } cases[] = {
        {{b, a}, {}},
        {{stale, b, a}, {}},
        {{a, b, stale}, {"a.pak"}},
    };
    for (const auto& c : cases) {
        GameManifest local = *installed;
        local.Paks = c.local;
        writeText(f.data / "manifest.json", encodeManifest(local));
        auto r = CheckGameUpdate(f.app, false);
        EXPECT_EQ(r.Error, "");
        EXPECT_EQ(f.jobNames(), c.jobs) << c.local.size();
        EXPECT_TRUE(std::filesystem::exists(f.game / "a.pak"));
    }
}

// A manifest with a version and an empty list of files is a valid release, unlike one whose list
// is missing or null, so the check clears the installed files and keeps their folders.
TEST(Check, EmptyRemoteDeletesEveryListedFile) {
    ContentFixture f;
    f.storeFile("a.pak", "aaaa");
    f.storeFile("sub/b.pak", "bb");
    f.publish();
    f.install();
    std::filesystem::remove_all(f.store / "v1");
    std::filesystem::create_directories(f.store / "v1");
    f.publish("2.0");
    auto r = CheckGameUpdate(f.app, false);
    EXPECT_EQ(r.TotalUpdateSize, 0);
    EXPECT_FALSE(std::filesystem::exists(f.game / "a.pak"));
    EXPECT_FALSE(std::filesystem::exists(f.game / "sub/b.pak"));
    EXPECT_TRUE(std::filesystem::is_directory(f.game / "sub"));
}

TEST(Check, FailedFetchOrUnreadableRemoteTouchesNothing) {
    // The two errors separate the causes: Tip_Error2 when the manifest could not be fetched,
    // Tip_Error0 when an answer came but was rejected. The case with two sizes,
    // 9223372036854775807 and 1, has valid entries whose sum no longer fits into 64 signed bits.
    struct Case {
        const char* remote;  // nullptr: no manifest on the server (404)
        bool serverDown;
        const char* error;
    } cases[] = {
        {nullptr, false, "Tip_Error2"},
        {R"({"version":"x"})", true, "Tip_Error2"},
        {R"({"version":"2.0","paks":[null]})", false, "Tip_Error0"},
        {R"({"version":"2.0","paks":[{"name":"../escape"}]})", false, "Tip_Error0"},
        {R"({"version":"2.0","paks":[{"name":"a.pak","cRC":0,"sizeInBytes":-4}]})", false, "Tip_Error0"},
        {R"({"version":"2.0","paks":[{"name":"a","sizeInBytes":9223372036854775807},{"name":"b","sizeInBytes":1}]})", false,
         "Tip_Error0"},
        // What a server or CDN in trouble answers with status 200: none of it is a release listing
        // no files.
        {R"({"code":503,"message":"server under maintenance"})", false, "Tip_Error0"},
        {"<!DOCTYPE html><html><body><h1>Down for maintenance</h1></body></html>", false, "Tip_Error0"},
        {"", false, "Tip_Error0"},
        {R"({"version":"2.0","pathOffset":"v1","paks":[{"name":"a.pak","cRC":12)", false, "Tip_Error0"},
        {R"({})", false, "Tip_Error0"},
        {R"({"version":"2.0"})", false, "Tip_Error0"},
        {R"({"version":"2.0","paks":null})", false, "Tip_Error0"},
        {R"({"version":null,"paks":[]})", false, "Tip_Error0"},
        {R"({"paks":[]})", false, "Tip_Error0"},
    };
    // Each case needs its own fixture, because a case may stop the server or replace its manifest.
    for (const auto& c : cases) {
        ContentFixture f;
        f.storeFile("a.pak", "aaaa");
        f.publish();
        f.install();
        // Kept to prove at the end that the refused update left the installed manifest exactly as
        // it was.
        auto before = readText(f.data / "manifest.json");
        if (c.remote)
            writeText(f.store / "manifest.json", c.remote);
        else
            std::filesystem::remove(f.store / "manifest.json");
        if (c.serverDown) f.server.reset();
        auto r = CheckGameUpdate(f.app, false);
        EXPECT_EQ(r.Error, c.error) << (c.remote ? c.remote : "(no manifest)");
        // The local manifest is still read and reported, while both lists stay empty. nextVersion
        // keeps the 1.0 set by the install, since the failed check has no remote version to put
        // there.
        EXPECT_EQ(r.CurrentVersion, "1.0");
        EXPECT_TRUE(f.jobNames().empty());
        EXPECT_TRUE(f.manifestNames().empty());
        EXPECT_EQ(GetGameVersion(f.app), "--");
        EXPECT_EQ(f.app.nextVersion, "1.0");
        EXPECT_TRUE(std::filesystem::exists(f.game / "a.pak"));
        // An update run now would record fewer files than are installed: it answers and writes nothing.
        auto u = UpdateGame(f.app);
        EXPECT_TRUE(u.IsFailed);
        EXPECT_EQ(u.Data, "Tip_Error2");
        EXPECT_EQ(readText(f.data / "manifest.json"), before);
    }
}

TEST(Check, HeldManifestAnswerFailsLikeAnUnreachableServer) {
    ContentFixture f;
    f.storeFile("a.pak", "aaaa");
    f.publish();
    f.install();
    // The status line and headers come, the manifest itself never does.
    addFault(*f.server, Fault{.path = "/manifest.json", .stallAfter = 0, .stallMs = 60000});
    testing::internal::CaptureStdout();
    auto call = callAcrossTheStallLimit(f.manual, [&] { return CheckGameUpdate(f.app, false); });
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(call.waitedForTheClock);
    ASSERT_TRUE(call.answer);
    EXPECT_EQ(call.answer->Error, "Tip_Error2");
    EXPECT_NE(printed.find("no byte moved for 10000 ms"), std::string::npos) << printed;
    EXPECT_TRUE(f.jobNames().empty());
    EXPECT_TRUE(std::filesystem::exists(f.game / "a.pak"));
}

TEST(Check, RemoteManifestUpToItsSizeLimit) {
    // 100,000 entries (about 8 MB here) are read; a manifest beyond the limit is a failed fetch.
    std::string large = R"({"version":"9.0","pathOffset":"v1","paks":[)";
    // Each entry claims 2 bytes, so the expected total is 100000 * 2 = 200000. The files need not
    // exist in the store, because the check only reads the listing.
    for (int i = 0; i < 100000; ++i) {
        if (i) large += ',';
        large += R"({"name":"Game/Content/Paks/part-)" + std::to_string(i) + R"(.pak","cRC":1234567890,"sizeInBytes":2})";
    }
    large += "]}";
    const std::string small = R"({"version":"9.0","pathOffset":"v1","paks":[]})";
    // Trailing spaces are valid JSON whitespace, so the padding changes the size of the manifest
    // and not its meaning. The two padded cases differ by a single byte around the limit.
    auto padded = [](std::string text, uint64_t size) {
        text.resize(size, ' ');
        return text;
    };
    struct Case {
        const char* name;
        std::string manifest;
        std::string error;
        int64_t total;
    } cases[] = {
        {"100,000 entries", large, "", 200000},
        {"exactly the limit", padded(small, kMaxRemoteManifestBytes), "", 0},
        {"one byte beyond", padded(small, kMaxRemoteManifestBytes + 1), "Tip_Error2", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContentFixture f;
        writeText(f.store / "manifest.json", c.manifest);
        testing::internal::CaptureStdout();
        auto r = CheckGameUpdate(f.app, false);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.Error, c.error);
        EXPECT_EQ(r.TotalUpdateSize, c.total);
    }
}

// A check that does run resets the version to "--", so the surviving "kept" shows that this one
// returned before touching the App's state. The result still carries its default values and no
// error.
TEST(Check, UpdatesSwitchedOffChangeNothing) {
    ContentFixture f;
    f.app.config.EnableGameUpdate = false;
    f.app.manifest->Version = "kept";
    auto r = CheckGameUpdate(f.app, true);
    EXPECT_EQ(writeJson(r), R"({"currentVersion":"--","error":"","isFirstFetch":false,"totalUpdateSize":0})");
    EXPECT_EQ(GetGameVersion(f.app), "kept");
    EXPECT_TRUE(f.eventsNamed("game-check-progress").empty());
}

// The first file is reported at once, so a check of a single file still gives one event.
TEST(Check, ProgressEventsAtMostEvery200ms) {
    ContentFixture f;
    f.storeFile("only.pak", "x");
    f.publish();
    CheckGameUpdate(f.app, false);
    auto one = f.eventsNamed("game-check-progress");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(dumpJson(one[0]), R"({"total":1,"verified":1})");

    for (int i = 0; i < 10; ++i) f.storeFile("f" + std::to_string(i), "x");
    f.publish();
    f.clearRecords();
    // Every look at the clock finds it 50 ms later.
    auto now = f.manual.now;
    // With one reading per file, four files take 4 * 50 = 200 ms: after file 1 the next reports
    // fall on files 5 and 9. Files 10 and 11 come only 50 and 100 ms after the last report, so
    // there is no closing event for the full count.
    f.app.clock.nowMs = [now] { return now->fetch_add(50); };
    CheckGameUpdate(f.app, false);
    Names verified;
    for (const auto& e : f.eventsNamed("game-check-progress")) {
        EXPECT_EQ(e["total"], 11);
        verified.push_back(std::to_string(e["verified"].get<int>()));
    }
    EXPECT_EQ(verified, (Names{"1", "5", "9"}));
}

TEST(Check, OperationsThroughTheTable) {
    ContentFixture f;
    f.storeFile("a.pak", "aaaa");
    f.publish("7.1");
    auto table = buildOperationTable(f.app);
    // Arguments go in as the text of a JSON array and the answer comes back as JSON text, which is
    // why a version is expected with its quotes.
    auto call = [&](const char* name, const char* args) { return dumpJson(callOperation(table, name, *parseJson(args))->value); };
    EXPECT_EQ(call("GetGameVersion", "[]"), R"("--")");
    EXPECT_EQ(call("CheckGameUpdate", "[false]"),
              R"({"currentVersion":"--","error":"","isFirstFetch":true,"totalUpdateSize":4})");
    // The call toggles and answers with the new state. The second call matters for what follows:
    // it lifts the pause before UpdateGame runs.
    EXPECT_EQ(call("PauseOrResumeUpdateGame", "[]"), "true");
    EXPECT_EQ(call("PauseOrResumeUpdateGame", "[]"), "false");
    EXPECT_EQ(call("UpdateGame", "[]"), R"({"isFailed":false,"data":"7.1"})");
    EXPECT_EQ(call("GetGameVersion", "[]"), R"("7.1")");
    // The version answers at once while a check holds the content lock.
    std::lock_guard busy(f.app.contentLock);
    EXPECT_EQ(call("GetGameVersion", "[]"), R"("7.1")");
    EXPECT_EQ(call("PauseOrResumeUpdateGame", "[]"), "true");
}
