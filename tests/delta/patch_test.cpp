// Patching a file from its old copy against a real nginx on loopback: each case ends with the new
// file (CRC-32 verified) and fetches no more than the chunks it changed; the planned total (index
// included) is what crossed the network.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <set>
#include <thread>

#include "base/crc32.hpp"
#include "base/http.hpp"
#include "content/delta/chunker.hpp"
#include "content/delta/engine_fetch.hpp"
#include "content/delta/index_fetch.hpp"
#include "content/delta/patch_build.hpp"
#include "content/delta/patch_plan.hpp"
#include "publish.hpp"
#include "content_server.hpp"
#include "support/held_answer.hpp"
#include "support/loopback_server.hpp"
#include "support/nginx_server.hpp"
#include "support/patterned_content.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kSize = 8 << 20;
const std::string kOld = patternedContent(kSize, 11);

uint32_t crcOf(const std::string& s) { return crc32Update(0, s.data(), s.size()); }

std::string edited(std::string s, int edits) {
    for (int i = 0; i < edits; ++i) s.replace(size_t(kSize) / edits * i + 777, 4096, patternedContent(4096, 100 + i));
    return s;
}

// The bytes of new chunks that no chunk of the old copy holds: the least any chunk-matching patch
// must fetch. Worked out from two indexes, independently of the planner.
int64_t unmatchedBytes(const fs::path& oldFile, const fs::path& newFile) {
    auto a = indexFile(oldFile), b = indexFile(newFile);
    std::set<std::pair<uint32_t, ChunkHash>> old;
    for (const auto& c : a->chunks) old.insert({c.length, c.hash});
    int64_t bytes = 0;
    for (const auto& c : b->chunks) bytes += old.contains({c.length, c.hash}) ? 0 : c.length;
    return bytes;
}

struct Patched {
    FetchedIndex index;
    PatchPlan plan;
    Result<PatchResult> result = fail("not run");
    int64_t fetched = 0;  // bytes the range requests delivered
    int requests = 0;
};

// The check's and the update's part for one file: fetch its index, plan against the old copy, build.
Patched patch(const std::string& fileUrl, const std::string& newContent, const fs::path& oldFile, RangeFetch fetch = {}) {
    Patched p;
    p.index = fetchChunkIndex(fileUrl + ".chunks", int64_t(newContent.size()), crcOf(newContent));
    if (!p.index.index) return p;
    auto plan = planPatch(oldFile, *p.index.index);
    EXPECT_TRUE(plan) << plan.error();
    p.plan = *plan;
    auto client = soloClient();
    EXPECT_TRUE(client) << client.error();
    if (!fetch) fetch = engineRangeFetch(*client->pool, client->rules, fileUrl, {});
    p.result = buildPatch(p.plan, oldFile, *patchTargetOf(oldFile),
                          [&](const std::vector<ByteRange>& ranges, const RangeSink& sink) {
                              p.requests += int(ranges.size());
                              return fetch(ranges, [&](size_t range, const char* data, size_t size) {
                                  p.fetched += int64_t(size);
                                  return sink(range, data, size);
                              });
                          });
    return p;
}

// Serves the ranges from content in memory, pieceBytes of one range at a time, taking the ranges
// round in reverse order (the last first), so they arrive interleaved and end out of order.
RangeFetch fromMemory(const std::string& content, int64_t pieceBytes = INT64_MAX) {
    return [&content, pieceBytes](const std::vector<ByteRange>& ranges, const RangeSink& sink) -> Result<RangeAnswer> {
        std::vector<int64_t> done(ranges.size(), 0);
        for (bool more = true; more;) {
            more = false;
            for (size_t i = ranges.size(); i-- > 0;) {
                const int64_t n = std::min(pieceBytes, ranges[i].length - done[i]);
                if (n <= 0) continue;
                if (auto r = sink(i, content.data() + ranges[i].offset + done[i], size_t(n)); !r) return fail(r.error());
                done[i] += n;
                more = true;
            }
        }
        return RangeAnswer::Delivered;
    };
}

// Answers the request's "Range: bytes=first-last" from content with a 206, for the bytes shift
// further in; cut: the body breaks off halfway. The server's own range handling is turned off.
void answerRange(const httplib::Request& req, httplib::Response& res, const std::string& content, int64_t shift = 0,
                 bool cut = false, int64_t longer = 0) {
    const_cast<httplib::Request&>(req).ranges.clear();
    int64_t first = 0, last = 0;
    if (std::sscanf(req.get_header_value("Range").c_str(), "bytes=%ld-%ld", &first, &last) != 2) {
        res.status = 400;
        return;
    }
    first += shift, last += shift;
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                        std::to_string(content.size()));
    const int64_t length = last - first + 1 + longer, sent = cut ? length / 2 : length;
    res.set_content_provider(size_t(length), "application/octet-stream",
                             [&content, first, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (int64_t(offset) >= sent) return false;
                                 // Past the file's end (an answer longer than its range), zeros.
                                 std::string piece(size_t(sent - int64_t(offset)), '\0');
                                 const int64_t at = first + int64_t(offset);
                                 if (at < int64_t(content.size())) {
                                     const size_t n = std::min(piece.size(), content.size() - size_t(at));
                                     piece.replace(0, n, content, size_t(at), n);
                                 }
                                 return sink.write(piece.data(), piece.size());
                             });
}

struct Store {
    TempDir dir;
    std::unique_ptr<NginxServer> nginx;
    fs::path data() const { return dir / "data"; }
    // Publishes content as v1/name and puts oldContent where the player has it.
    void publish(const std::string& name, const std::string& content, const std::string& oldContent) {
        writeText(dir / "store/v1" / name, content);
        ASSERT_TRUE(publishManifest(dir / "store", "2", "v1"));
        writeText(data() / name, oldContent);
    }
    std::string url(const std::string& name) const { return nginx->url("/v1/" + name); }
};

std::unique_ptr<Store> startStore() {
    auto s = std::make_unique<Store>();
    fs::create_directories(s->dir / "store/v1");
    std::string why;
    s->nginx = startNginx(s->dir / "store", false, why);
    EXPECT_TRUE(s->nginx) << why;
    return s;
}

}  // namespace

TEST(Patch, EachChangeFetchesOnlyTheChunksItTouched) {
    if (!haveNginx()) GTEST_SKIP() << "no nginx";
    std::string inserted = kOld, removed = kOld, reordered = kOld.substr(kSize / 2) + kOld.substr(0, kSize / 2);
    inserted.insert(size_t(kSize) * 3 / 10, patternedContent(1024, 7));
    removed.erase(size_t(kSize) * 7 / 10, 1024);
    std::string damagedOld = kOld;
    damagedOld.replace(size_t(kSize) / 2, 100000, std::string(100000, '\0'));
    struct Case {
        const char* what;
        std::string oldContent, newContent;
        int64_t atMost;  // bytes fetched, at most
    } cases[] = {
        {"6 scattered 4 KiB edits", kOld, edited(kOld, 6), 6 * 2 * int64_t(kChunkMax)},
        {"1 KiB inserted", kOld, inserted, 2 * kChunkMax},
        {"1 KiB removed", kOld, removed, 2 * kChunkMax},
        {"halves swapped", kOld, reordered, 3 * kChunkMax},
        {"damaged old copy", damagedOld, kOld, 100000 + 2 * kChunkMax},
        {"nothing in common", kOld, patternedContent(kSize, 12), kSize},
        {"unchanged", kOld, kOld, 0},
    };
    auto store = startStore();
    ASSERT_TRUE(store->nginx);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "Paks/case" + std::to_string(n++) + ".pak";
        store->publish(name, c.newContent, c.oldContent);
        auto p = patch(store->url(name), c.newContent, store->data() / name);
        ASSERT_TRUE(p.index.index) << p.index.why;
        ASSERT_TRUE(p.result) << p.result.error();
        EXPECT_EQ(p.result->end, PatchEnd::Replaced) << p.result->why;
        EXPECT_TRUE(readText(store->data() / name) == c.newContent);
        EXPECT_FALSE(fs::exists(store->data() / (name + ".partial")));
        // The fewest bytes: exactly the chunks the old copy lacks, and those near the change only.
        writeText(store->dir / "old", c.oldContent);
        EXPECT_EQ(p.plan.fetchBytes, unmatchedBytes(store->dir / "old", store->dir / "store/v1" / name));
        EXPECT_LE(p.fetched, c.atMost);
        // What the check would show (index and planned ranges) is what crossed the network.
        EXPECT_EQ(p.fetched, p.plan.fetchBytes);
        EXPECT_EQ(p.index.bytes, int64_t(fs::file_size(store->dir / "store/v1" / (name + ".chunks"))));
        EXPECT_EQ(p.requests, p.plan.fetchRanges);
        EXPECT_EQ(p.plan.fetchBytes + p.plan.copyBytes, int64_t(c.newContent.size()));
    }
    // One range request per fetched piece, each answered in part.
    int partial = 0;
    for (const auto& line : store->nginx->accessLog()) partial += line.find(" 206 ") != std::string::npos;
    EXPECT_GT(partial, 0);
}

TEST(Patch, FaultsEndWithTheWholeFileOrAFailureAndTheOldFileIntact) {
    if (!haveNginx()) GTEST_SKIP() << "no nginx";
    auto store = startStore();
    ASSERT_TRUE(store->nginx);
    std::string next = edited(kOld, 3);
    const fs::path old = store->data() / "a.pak";
    auto oldIntact = [&] {
        EXPECT_TRUE(readText(old) == kOld);
        EXPECT_FALSE(fs::exists(old.string() + ".partial"));
    };

    // A store without an index, and one whose index was left from another version of the file.
    store->publish("a.pak", next, kOld);
    fs::remove(store->dir / "store/v1/a.pak.chunks");
    auto missing = patch(store->url("a.pak"), next, old);
    EXPECT_FALSE(missing.index.index);
    EXPECT_NE(missing.index.why.find("404"), std::string::npos) << missing.index.why;
    writeText(store->dir / "store/v1/a.pak.chunks", encodeChunkIndex(*indexFile(old)));
    auto stale = patch(store->url("a.pak"), next, old);
    EXPECT_FALSE(stale.index.index);
    EXPECT_NE(stale.index.why.find("another file"), std::string::npos) << stale.index.why;

    // An index that claims the new file but lists the old one's chunks: the built file fails its
    // CRC-32 and the caller is told to fetch the file whole.
    auto wrong = *indexFile(old);
    wrong.fileCrc = crcOf(next);
    writeText(store->dir / "store/v1/a.pak.chunks", encodeChunkIndex(wrong));
    auto lying = patch(store->url("a.pak"), next, old);
    ASSERT_TRUE(lying.result) << lying.result.error();
    EXPECT_EQ(lying.result->end, PatchEnd::WholeFileNeeded);
    EXPECT_NE(lying.result->why.find("CRC-32"), std::string::npos);
    oldIntact();

    // A server that answers ranges other than as asked: the file is to be fetched whole (a refusal
    // never fails the download, or the next check would plan the same patch again). Only a range
    // that breaks off fails.
    ASSERT_TRUE(publishManifest(store->dir / "store", "2", "v1"));
    LoopbackServer plain;
    struct Answer {
        const char* what;
        int status;
        int64_t shift = 0;  // a 206 for bytes this far further in than asked
        bool cut = false;   // a 206 that breaks off halfway
        int64_t longer = 0;  // a 206 whose body goes on this far past the range
    } answer{};
    plain.server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.path.ends_with(".chunks")) {
            res.set_content(readText(store->dir / "store/v1/a.pak.chunks"), "application/octet-stream");
            return;
        }
        if (answer.status != 206) {
            const_cast<httplib::Request&>(req).ranges.clear();  // answered as the case says
            res.status = answer.status;
            res.set_content(next, "application/octet-stream");  // a full answer even though a range was asked for
            return;
        }
        answerRange(req, res, next, answer.shift, answer.cut, answer.longer);
    });
    plain.start();
    auto client = soloClient();
    ASSERT_TRUE(client) << client.error();
    auto ranges = [&](const std::string& url) { return engineRangeFetch(*client->pool, client->rules, url, {}); };
    const Answer refusals[] = {{"the whole file", 200}, {"403", 403}, {"416", 416}, {"500", 500}, {"a 206 for other bytes", 206, 4096},
                                {"a 206 longer than its range", 206, 0, false, 4096}};
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        answer = refusal;
        auto whole = patch(plain.url("/a.pak"), next, old, ranges(plain.url("/a.pak")));
        ASSERT_TRUE(whole.result) << whole.result.error();
        EXPECT_EQ(whole.result->end, PatchEnd::WholeFileNeeded);
        EXPECT_LT(whole.fetched, 1 << 20);  // the refused answer is not read on
        oldIntact();
    }
    answer = {"a 206 that breaks off", 206, 0, true};
    auto failed = patch(plain.url("/a.pak"), next, old, ranges(plain.url("/a.pak")));
    EXPECT_FALSE(failed.result);
    oldIntact();

    // The old copy cut short after the plan was made: the copies fail, the caller fetches it whole.
    auto plan = planPatch(old, *fetchChunkIndex(store->url("a.pak.chunks"), kSize, crcOf(next)).index);
    ASSERT_TRUE(plan);
    fs::resize_file(old, kSize / 2);
    auto shrunk = buildPatch(*plan, old, *patchTargetOf(old), ranges(store->url("a.pak")));
    ASSERT_TRUE(shrunk) << shrunk.error();
    EXPECT_EQ(shrunk->end, PatchEnd::WholeFileNeeded);
    EXPECT_EQ(fs::file_size(old), uintmax_t(kSize / 2));
    EXPECT_FALSE(fs::exists(old.string() + ".partial"));

    // The old copy rewritten in place after the plan, same size: the plan's CRC-32 of its pieces no
    // longer holds, so the build reads what it copies and finds the wrong file.
    std::string rewritten = kOld;
    rewritten.replace(kSize / 4, 4096, patternedContent(4096, 99));
    writeText(old, kOld);
    auto fresh = planPatch(old, *fetchChunkIndex(store->url("a.pak.chunks"), kSize, crcOf(next)).index);
    ASSERT_TRUE(fresh);
    {
        std::FILE* f = std::fopen(old.c_str(), "r+b");
        ASSERT_TRUE(f);
        std::fseek(f, kSize / 4, SEEK_SET);
        std::fwrite(rewritten.data() + kSize / 4, 1, 4096, f);
        std::fclose(f);
    }
    auto changed = buildPatch(*fresh, old, *patchTargetOf(old), ranges(store->url("a.pak")));
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_EQ(changed->end, PatchEnd::WholeFileNeeded);
    EXPECT_NE(changed->why.find("CRC-32"), std::string::npos) << changed->why;
    EXPECT_TRUE(readText(old) == rewritten);
    EXPECT_FALSE(fs::exists(old.string() + ".partial"));
}

// An index dripped a byte a second meets the deadline of a small request at the latest (the stall
// rule may end it sooner), and the file then counts whole: the check is not held.
TEST(Patch, ADrippedIndexEndsByItsDeadline) {
    TempDir dir;
    writeText(dir / "a.pak.chunks", std::string(size_t(chunkIndexBytesAtMost(kSize)), 'i'));
    auto server = startContentServer(dir.path);
    ASSERT_TRUE(server);
    addFault(*server, Fault{.path = "/a.pak.chunks", .dripMs = 3});
    auto clock = dripClock([&] { return serverStats(*server).bytesSent["/a.pak.chunks"]; });
    auto fetched = std::async(std::launch::async, [&] { return fetchChunkIndex(serverUrl(*server, "/a.pak.chunks"), kSize, 0, clock); });
    const bool ended = fetched.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!ended) server.reset();  // ends the drip, so the request can end
    ASSERT_TRUE(ended);
    EXPECT_FALSE(fetched.get().index);
    EXPECT_LT(clock.nowMs(), answerDeadlineMs(uint64_t(chunkIndexBytesAtMost(kSize))) + 15000);
}

// A link planted where the partial file belongs is replaced: the file it points at is never
// written, and the patch ends with the new file.
TEST(Patch, ALinkAtThePartialNameIsReplacedNotWrittenThrough) {
    TempDir dir;
    std::string next = edited(kOld, 2);
    writeText(dir / "new", next);
    writeText(dir / "a.pak", kOld);
    writeText(dir / "outside", "not to be touched");
    fs::create_symlink(dir / "outside", dir / "a.pak.partial");
    auto plan = planPatch(dir / "a.pak", *indexFile(dir / "new"));
    ASSERT_TRUE(plan);
    auto built = buildPatch(*plan, dir / "a.pak", *patchTargetOf(dir / "a.pak"), fromMemory(next));
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->end, PatchEnd::Replaced);
    EXPECT_EQ(readText(dir / "outside"), "not to be touched");
    EXPECT_TRUE(readText(dir / "a.pak") == next);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "a.pak.partial")));
}

// A far server (every answer a while in coming): the patch's ranges are asked for together, not
// one round trip after another, on a client like an update run's.
TEST(Patch, TheRangesOfAFarServerAreInFlightTogether) {
    TempDir dir;
    std::string next = edited(kOld, 12);
    writeText(dir / "new", next);
    writeText(dir / "a.pak", kOld);
    auto plan = planPatch(dir / "a.pak", *indexFile(dir / "new"));
    ASSERT_TRUE(plan);
    ASSERT_GE(plan->fetchRanges, 8);
    LoopbackServer far;
    std::atomic<int> inFlight{0}, most{0};
    far.server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    far.server.Get("/a.pak", [&](const httplib::Request& req, httplib::Response& res) {
        int now = ++inFlight;
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the round trip
        --inFlight;
        answerRange(req, res, next);
    });
    far.start();
    auto pool = makeTransferPool(kDefaultTransfersInFlight);
    ASSERT_TRUE(pool) << pool.error();
    TransferRules rules;
    rules.clock = systemClock();
    rules.inFlight = kDefaultTransfersInFlight;
    auto built = buildPatch(*plan, dir / "a.pak", *patchTargetOf(dir / "a.pak"), engineRangeFetch(**pool, rules, far.url("/a.pak"), {}));
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->end, PatchEnd::Replaced);
    EXPECT_TRUE(readText(dir / "a.pak") == next);
    // The scheduler starts with kNearInFlight and opens up once the first answer shows the server is far.
    EXPECT_GT(most.load(), kNearInFlight) << plan->fetchRanges << " ranges";
}

// The ranges come together: pieces of each in turn, the last range first, so they end in reverse
// order; each is written where it belongs and the file comes out whole.
TEST(Patch, RangesArrivingInterleavedInAnyOrderBuildTheFile) {
    TempDir dir;
    std::string next = edited(kOld, 6);
    writeText(dir / "new", next);
    writeText(dir / "a.pak", kOld);
    auto plan = planPatch(dir / "a.pak", *indexFile(dir / "new"));
    ASSERT_TRUE(plan);
    ASSERT_GT(plan->fetchRanges, 2);
    auto built = buildPatch(*plan, dir / "a.pak", *patchTargetOf(dir / "a.pak"), fromMemory(next, 1000));
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->end, PatchEnd::Replaced);
    EXPECT_EQ(built->fetchedBytes, plan->fetchBytes);
    EXPECT_TRUE(readText(dir / "a.pak") == next);
}

TEST(Patch, AKillMidwayLeavesTheOldFileAndTheNextRunBuildsTheNewOne) {
    TempDir dir;
    std::string next = edited(kOld, 4);
    writeText(dir / "new", next);
    writeText(dir / "a.pak", kOld);
    auto index = indexFile(dir / "new");
    ASSERT_TRUE(index);
    auto plan = planPatch(dir / "a.pak", *index);
    ASSERT_TRUE(plan);
    ASSERT_GT(plan->fetchRanges, 1);
    // Ranges served from memory; in the child, the second range never ends.
    auto serve = [&](bool hang) -> RangeFetch {
        return [&next, hang](const std::vector<ByteRange>& ranges, const RangeSink& sink) -> Result<RangeAnswer> {
            for (size_t i = 0; i < ranges.size(); ++i) {
                const bool hangs = hang && i == 1;
                if (auto r = sink(i, next.data() + ranges[i].offset, size_t(ranges[i].length) / (hangs ? 2 : 1)); !r)
                    return fail(r.error());
                if (hangs)
                    for (;;) ::pause();
            }
            return RangeAnswer::Delivered;
        };
    };
    auto partial = dir / "a.pak.partial";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)buildPatch(*plan, dir / "a.pak", *patchTargetOf(dir / "a.pak"), serve(true));
        ::_exit(0);
    }
    for (int i = 0; i < 500 && !(fs::exists(partial) && fs::file_size(partial) == uintmax_t(kSize)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(fs::exists(partial));
    EXPECT_TRUE(readText(dir / "a.pak") == kOld);

    auto again = buildPatch(*plan, dir / "a.pak", *patchTargetOf(dir / "a.pak"), serve(false));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->end, PatchEnd::Replaced);
    EXPECT_TRUE(readText(dir / "a.pak") == next);
    EXPECT_FALSE(fs::exists(partial));
}
