/*
 * Builds, writes and strictly reads the chunk list of a file. indexFile gathers chunks and a
 * running CRC-32 in one pass of chunkFile, encodeChunkIndex writes a header, an entry per chunk
 * and a closing checksum, and readChunkIndex checks that layout before returning it. Offsets are
 * not stored; the reader rebuilds them by adding up the lengths.
 */
#include "content/delta/chunk_index.hpp"

#include <cstring>

#include "base/crc32.hpp"
#include "content/delta/chunker.hpp"

namespace {

constexpr char kMagic[8] = {'C', 'H', 'U', 'N', 'K', 'I', 'X', '1'};
constexpr uint8_t kHashSha256 = 1;
// Comes to 40 bytes. readChunkIndex reads the fields at literal positions (8, 20, 24, 32, 36), so
// a change of layout must be made there and in encodeChunkIndex together.
constexpr size_t kHeaderBytes = 8 + 4 * 3 + 4 + 8 + 4 + 4;  // magic, sizes, hash, file size, crc, count
constexpr size_t kEntryBytes = 4 + kChunkHashBytes;
constexpr size_t kTrailerBytes = 4;

void put32(std::string& out, uint32_t v) {
    // Low byte first whatever the machine's own order: 0x0102 is written as 02 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void put64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
uint64_t get(std::string_view in, size_t at, int bytes) {
    uint64_t v = 0;
    // The cast to uint8_t keeps a negative char from filling the higher bytes with ones. Bounds
    // are the caller's duty.
    for (int i = 0; i < bytes; ++i) v |= uint64_t(static_cast<uint8_t>(in[at + i])) << (8 * i);
    return v;
}

}  // namespace

std::string chunkIndexName(std::string_view fileName) { return std::string(fileName) + std::string(kChunkIndexSuffix); }

Result<ChunkIndex> indexFile(const std::filesystem::path& file) {
    ChunkIndex index;
    uint32_t crc = 0;
    auto walked = chunkFile(file, [&](int64_t offset, std::span<const uint8_t> bytes, const ChunkHash* hash) -> Status {
        crc = crc32Update(crc, bytes.data(), bytes.size());
        index.chunks.push_back({offset, static_cast<uint32_t>(bytes.size()), *hash});
        return {};
    });
    if (!walked) return fail(walked.error());
    index.fileCrc = crc;
    // Chunks follow each other from offset 0, so the last one's end is the file size; an empty
    // file has no chunks and keeps 0.
    if (!index.chunks.empty()) index.fileSize = index.chunks.back().offset + index.chunks.back().length;
    return index;
}

std::string encodeChunkIndex(const ChunkIndex& index) {
    std::string out;
    out.reserve(kHeaderBytes + index.chunks.size() * kEntryBytes + kTrailerBytes);
    out.append(kMagic, sizeof kMagic);
    put32(out, kChunkMin);
    put32(out, kChunkAverage);
    put32(out, kChunkMax);
    out.push_back(static_cast<char>(kHashSha256));
    out.push_back(static_cast<char>(kChunkHashBytes));
    out.append(2, '\0');
    put64(out, static_cast<uint64_t>(index.fileSize));
    put32(out, index.fileCrc);
    put32(out, static_cast<uint32_t>(index.chunks.size()));
    for (const auto& chunk : index.chunks) {
        put32(out, chunk.length);
        out.append(reinterpret_cast<const char*>(chunk.hash.data()), chunk.hash.size());
    }
    put32(out, crc32Update(0, out.data(), out.size()));
    return out;
}

int64_t chunkIndexBytesAtMost(int64_t fileSize) {
    // Every chunk but the last is at least the least length.
    return static_cast<int64_t>(kHeaderBytes + kTrailerBytes) + (fileSize / kChunkMin + 1) * static_cast<int64_t>(kEntryBytes);
}

Result<ChunkIndex> readChunkIndex(std::string_view in, int64_t fileSize, uint32_t fileCrc) {
    if (in.size() < kHeaderBytes + kTrailerBytes) return fail("chunk index: too short");
    if (std::memcmp(in.data(), kMagic, sizeof kMagic) != 0) return fail("chunk index: not a chunk index");
    size_t body = in.size() - kTrailerBytes;
    // Checked before the other fields, so that their messages report a real mismatch and not
    // damage.
    if (get(in, body, 4) != crc32Update(0, in.data(), body)) return fail("chunk index: damaged (checksum)");
    if (get(in, 8, 4) != kChunkMin || get(in, 12, 4) != kChunkAverage || get(in, 16, 4) != kChunkMax)
        return fail("chunk index: made with other chunk sizes");
    if (get(in, 20, 1) != kHashSha256 || get(in, 21, 1) != kChunkHashBytes || get(in, 22, 2) != 0)
        return fail("chunk index: made with another hash");
    ChunkIndex index;
    index.fileSize = static_cast<int64_t>(get(in, 24, 8));
    index.fileCrc = static_cast<uint32_t>(get(in, 32, 4));
    uint64_t count = get(in, 36, 4);
    if (index.fileSize != fileSize || index.fileCrc != fileCrc) return fail("chunk index: describes another file");
    // Bounds both the reserve and the reads below by the input's real length: 3 chunks need 60
    // bytes of entries. A 32-bit count times 20 cannot overflow 64 bits.
    if (count * kEntryBytes != body - kHeaderBytes) return fail("chunk index: wrong length for its chunk count");
    index.chunks.reserve(count);
    int64_t offset = 0;
    for (uint64_t i = 0; i < count; ++i) {
        size_t at = kHeaderBytes + i * kEntryBytes;
        auto length = static_cast<uint32_t>(get(in, at, 4));
        // chunkLength cuts below kChunkMin only where the data ends, so just the last chunk may be
        // that short.
        bool last = i + 1 == count;
        if (length == 0 || length > kChunkMax || (!last && length < kChunkMin))
            return fail("chunk index: chunk " + std::to_string(i) + " has an impossible length");
        IndexedChunk chunk{offset, length, {}};
        std::memcpy(chunk.hash.data(), in.data() + at + 4, kChunkHashBytes);
        index.chunks.push_back(chunk);
        offset += length;
    }
    // Lengths can each be possible and still sum wrongly; a count of 0 passes only for an empty
    // file.
    if (offset != fileSize) return fail("chunk index: chunk lengths do not add up to the file size");
    return index;
}
