#include "content/delta/patch_plan.hpp"

#include <algorithm>
#include <optional>

#include "base/crc32.hpp"
#include "content/delta/chunker.hpp"

namespace {

struct ByHash {
    ChunkHash hash;
    uint32_t length;
    uint32_t chunk;  // position in the index
    auto key() const { return std::tie(hash, length); }
};

void addPiece(PatchPlan& plan, int64_t offset, int64_t length, int64_t source, uint32_t crc) {
    if (!plan.pieces.empty()) {
        auto& last = plan.pieces.back();
        bool joins = (source < 0) ? last.fetched() : (!last.fetched() && last.source + last.length == source);
        if (joins) {
            if (source >= 0) last.crc = crc32Combine(last.crc, crc, length);
            last.length += length;
            return;
        }
    }
    plan.pieces.push_back({offset, length, source, source < 0 ? 0 : crc});
}

}  // namespace

Result<PatchPlan> planPatch(const std::filesystem::path& oldFile, const ChunkIndex& index) {
    // The new chunks sorted by hash and length; a chunk that occurs many times (runs of zeros) is
    // matched everywhere by one old chunk.
    std::vector<ByHash> wanted;
    wanted.reserve(index.chunks.size());
    for (uint32_t i = 0; i < index.chunks.size(); ++i) wanted.push_back({index.chunks[i].hash, index.chunks[i].length, i});
    std::sort(wanted.begin(), wanted.end(), [](const ByHash& a, const ByHash& b) { return a.key() < b.key(); });
    std::vector<int64_t> source(index.chunks.size(), -1);
    std::vector<uint32_t> crcs(index.chunks.size(), 0);
    // Only an old chunk whose length occurs in the new file can match: the others are not hashed.
    std::vector<bool> lengths(kChunkMax + 1, false);
    for (const auto& chunk : index.chunks) lengths[chunk.length] = true;

    // The old copy's stamp before and after the walk: a copy changed meanwhile gets none, and the
    // build then reads what it copies.
    auto before = platform::fileStamp(oldFile);
    auto visit = [&](int64_t offset, std::span<const uint8_t> bytes, const ChunkHash* hash) -> Status {
        if (!hash) return {};
        ByHash probe{*hash, static_cast<uint32_t>(bytes.size()), 0};
        auto [from, to] = std::equal_range(wanted.begin(), wanted.end(), probe,
                                           [](const ByHash& a, const ByHash& b) { return a.key() < b.key(); });
        std::optional<uint32_t> crc;
        for (auto it = from; it != to; ++it) {
            if (source[it->chunk] >= 0) continue;
            if (!crc) crc = crc32Update(0, bytes.data(), bytes.size());
            source[it->chunk] = offset;
            crcs[it->chunk] = *crc;
        }
        return {};
    };
    auto walked = chunkFile(oldFile, visit, [&lengths](size_t length) { return lengths[length]; });
    if (!walked) return fail(walked.error());
    auto after = platform::fileStamp(oldFile);

    PatchPlan plan;
    plan.fileSize = index.fileSize;
    plan.fileCrc = index.fileCrc;
    if (before && after && *before == *after) plan.oldStamp = *before;
    for (size_t i = 0; i < index.chunks.size(); ++i) {
        const auto& chunk = index.chunks[i];
        addPiece(plan, chunk.offset, chunk.length, source[i], crcs[i]);
        (source[i] < 0 ? plan.fetchBytes : plan.copyBytes) += chunk.length;
    }
    for (const auto& piece : plan.pieces) plan.fetchRanges += piece.fetched();
    return plan;
}
