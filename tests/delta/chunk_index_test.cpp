// Content-defined chunking and the chunk index: cuts follow content, the index reads back and any
// fault in it is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "base/crc32.hpp"
#include "content/delta/chunk_index.hpp"
#include "content/delta/chunker.hpp"
#include "support/patterned_content.hpp"
#include "support/temp_dir.hpp"

namespace {

// Reduces a file to the length and hash of each chunk. Offsets are left out on purpose: a chunk
// that an insertion merely moved must still compare equal.
std::vector<std::pair<uint32_t, ChunkHash>> chunksOf(const std::string& bytes) {
    TempDir dir;
    writeText(dir / "f", bytes);
    auto index = indexFile(dir / "f");
    EXPECT_TRUE(index) << index.error();
    std::vector<std::pair<uint32_t, ChunkHash>> out;
    for (const auto& c : index->chunks) out.emplace_back(c.length, c.hash);
    return out;
}

}  // namespace

TEST(Chunker, CutsFollowTheContentSoAnInsertionDisturbsOnlyItsNeighbourhood) {
    std::string old = patternedContent(8 << 20, 3);
    std::string changed = old;
    changed.insert(3 << 20, patternedContent(100, 9));
    // The offset counts in the string that has already grown by 100 bytes, so the cut falls at 6
    // MiB minus 100 of the old content, far from the insertion.
    changed.erase(6 << 20, 5000);
    auto a = chunksOf(old), b = chunksOf(changed);
    std::set<std::pair<uint32_t, ChunkHash>> known(a.begin(), a.end());
    int fresh = 0;
    for (const auto& c : b) fresh += !known.contains(c);
    // The two changes lie about 3 MiB apart and cannot share a chunk, so each yields at least one
    // new one.
    EXPECT_GE(fresh, 2);
    EXPECT_LE(fresh, 4);  // the chunk holding each change, and at most one neighbour each

    // Lengths stay within their bounds (the last may be shorter) and average about 64 KiB.
    for (size_t i = 0; i + 1 < a.size(); ++i) {
        EXPECT_GE(a[i].first, kChunkMin);
        EXPECT_LE(a[i].first, kChunkMax);
    }
    // 8 MiB in 128 chunks would be exactly 64 KiB each; the limits below accept 86 to 170 chunks.
    double average = double(old.size()) / double(a.size());
    EXPECT_GT(average, 48 * 1024);
    EXPECT_LT(average, 96 * 1024);
}

TEST(Chunker, SmallAndEmptyFilesAreOneChunkOrNone) {
    EXPECT_EQ(chunksOf("").size(), 0u);
    // A file of exactly the minimum length leaves no room for a cut, so it stays one chunk.
    EXPECT_EQ(chunksOf(patternedContent(kChunkMin)).size(), 1u);
}

TEST(Chunker, AFileOfManyBuffersGivesTheChunksAndHashesOfOneWalkInMemory) {
    // 21 MiB crosses the reading buffers (8 MiB) twice; the hashing is shared between two threads.
    std::string bytes = patternedContent((21 << 20) + 12345, 5);
    TempDir dir;
    writeText(dir / "f", bytes);
    // The defaulted comparison includes the optional hash, so a chunk that lost its hash, or got
    // one it should not have, counts as a difference.
    struct Cut {
        int64_t offset;
        size_t length;
        std::optional<ChunkHash> hash;
        bool operator==(const Cut&) const = default;
    };
    // The filter refuses odd lengths: those chunks come without a hash.
    auto even = [](size_t length) { return length % 2 == 0; };
    std::vector<Cut> expected;
    ChunkHasher hasher;
    // The reference walk always offers chunkLength everything up to the end of the content, so no
    // buffer edge can influence its cuts. The loop advances only by the returned length, which
    // therefore has to be above zero.
    for (size_t at = 0; at < bytes.size();) {
        std::span<const uint8_t> rest(reinterpret_cast<const uint8_t*>(bytes.data()) + at, bytes.size() - at);
        size_t length = chunkLength(rest);
        auto chunk = rest.first(length);
        expected.push_back({int64_t(at), length, even(length) ? std::optional(hasher(chunk)) : std::nullopt});
        at += length;
    }
    std::vector<Cut> walked;
    auto done = chunkFile(
        dir / "f",
        [&](int64_t offset, std::span<const uint8_t> chunk, const ChunkHash* hash) -> Status {
            // A null hash pointer stands for a chunk the filter refused. The hash is copied out,
            // so the comparison does not depend on how long the pointer stays valid.
            walked.push_back({offset, chunk.size(), hash ? std::optional(*hash) : std::nullopt});
            return {};
        },
        even);
    ASSERT_TRUE(done) << done.error();
    // Equality of the vectors also proves order: chunks must reach the visitor by rising offset
    // although hashing is spread over threads.
    EXPECT_EQ(walked, expected);
    // Without at least one odd-length chunk the filter would go untested.
    EXPECT_GT(std::ranges::count_if(expected, [](const Cut& c) { return !c.hash; }), 0);

    // A visitor's failure ends the walk with that failure.
    int seen = 0;
    // 21 MiB at about 64 KiB gives some 336 chunks, so the 200th visit falls inside the walk. The
    // exact count checked below shows that no further chunk is delivered after the failure.
    auto stopped = chunkFile(dir / "f", [&](int64_t, std::span<const uint8_t>, const ChunkHash*) -> Status {
        return ++seen == 200 ? fail("enough") : Status{};
    });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "enough");
    EXPECT_EQ(seen, 200);
}

namespace {

// Puts a fresh trailer on a hand-made index, so only the fault under test is left in it.
std::string reseal(std::string bytes) {
    // The old four-byte trailer is dropped before the CRC is taken, since it covers only what
    // precedes it. The input must hold at least four bytes, or the subtraction wraps around.
    bytes.resize(bytes.size() - 4);
    uint32_t crc = crc32Update(0, bytes.data(), bytes.size());
    // Low byte first: a CRC of 0x12345678 is appended as 78 56 34 12.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(crc >> (8 * i)));
    return bytes;
}

}  // namespace

TEST(ChunkIndex, ReadsBackAndRefusesEveryFault) {
    TempDir dir;
    std::string content = patternedContent(1 << 20, 5);
    writeText(dir / "f.pak", content);
    auto index = indexFile(dir / "f.pak");
    ASSERT_TRUE(index);
    uint32_t crc = crc32Update(0, content.data(), content.size());
    EXPECT_EQ(index->fileCrc, crc);
    EXPECT_EQ(index->fileSize, int64_t(content.size()));
    std::string good = encodeChunkIndex(*index);
    // 40 bytes of header, 20 for each chunk and 4 of trailer: 16 chunks make 364 bytes. The
    // offsets patched further down rely on this layout.
    EXPECT_EQ(int64_t(good.size()), 44 + 20 * int64_t(index->chunks.size()));
    EXPECT_LE(int64_t(good.size()), chunkIndexBytesAtMost(index->fileSize));

    // The caller passes the size and CRC it expects, which lets the reader refuse a sound index
    // that belongs to another file.
    auto back = readChunkIndex(good, index->fileSize, crc);
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->chunks.size(), index->chunks.size());
    for (size_t i = 0; i < index->chunks.size(); ++i) {
        EXPECT_EQ(back->chunks[i].offset, index->chunks[i].offset);
        EXPECT_EQ(back->chunks[i].length, index->chunks[i].length);
        EXPECT_EQ(back->chunks[i].hash, index->chunks[i].hash);
    }
    EXPECT_EQ(chunkIndexName("Game/Content/Paks/a.pak"), "Game/Content/Paks/a.pak.chunks");

    // Changes one byte in a copy and reseals it, so the reader gets past the trailer check and has
    // to notice the field itself.
    auto with = [&](size_t at, uint8_t value) {
        std::string bytes = good;
        bytes[at] = static_cast<char>(value);
        return reseal(bytes);
    };
    std::string lengthsOff = good;  // the last chunk one byte longer: the sum no longer fits
    // Each entry begins with its four-byte length, low byte first; with 16 chunks the last entry
    // starts at byte 340.
    size_t last = 40 + 20 * (index->chunks.size() - 1);
    uint32_t longer = index->chunks.back().length + 1;
    for (int i = 0; i < 4; ++i) lengthsOff[last + i] = static_cast<char>(longer >> (8 * i));
    // Size and crc are what the reader is told to expect, and says is a piece of the message it
    // must give. The cut and flipped cases are deliberately not resealed, because the trailer is
    // what should catch them. The count case writes a single byte, so the content must stay small
    // enough for the chunk count plus one to fit below 256; 1 MiB gives around 16.
    struct Case {
        const char* what;
        std::string bytes;
        int64_t size;
        uint32_t crc;
        const char* says;
    } cases[] = {
        {"empty", "", index->fileSize, crc, "too short"},
        {"not an index", std::string(100, 'x'), index->fileSize, crc, "not a chunk index"},
        {"cut short", good.substr(0, good.size() - 1), index->fileSize, crc, "damaged"},
        {"a flipped hash bit", [&] { auto b = good; b[50] ^= 1; return b; }(), index->fileSize, crc, "damaged"},
        {"other chunk sizes", with(14, 2), index->fileSize, crc, "other chunk sizes"},
        {"another hash", with(20, 2), index->fileSize, crc, "another hash"},
        {"another file's size", good, index->fileSize + 1, crc, "another file"},
        {"another file's CRC", good, index->fileSize, crc + 1, "another file"},
        {"count off", with(36, static_cast<uint8_t>(index->chunks.size() + 1)), index->fileSize, crc, "chunk count"},
        {"lengths off", reseal(lengthsOff), index->fileSize, crc, "add up"},
        {"a zero length", reseal([&] { auto b = good; b[40] = b[41] = b[42] = b[43] = 0; return b; }()), index->fileSize,
         crc, "impossible length"},
    };
    for (const auto& c : cases) {
        auto read = readChunkIndex(c.bytes, c.size, c.crc);
        ASSERT_FALSE(read) << c.what;
        // Matching the message and not just the refusal shows that the intended check fired, and
        // not an earlier one.
        EXPECT_NE(read.error().find(c.says), std::string::npos) << c.what << ": " << read.error();
    }
}
