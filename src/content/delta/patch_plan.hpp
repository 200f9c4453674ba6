#pragma once
// Patch planning: which parts of a new file can be copied from the old copy on disk and which byte
// ranges must be fetched. The old copy is chunked with the same rules as the published file and
// its chunks are matched to the index by strong hash, so edits, insertions, deletions and moved
// blocks all keep every chunk they did not touch.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/result.hpp"
#include "content/delta/chunk_index.hpp"
#include "platform/file_ranges.hpp"

// One piece of the new file, in file order: copied from the old copy at source, or fetched
// (source -1). Neighbouring fetched pieces are one piece (one range request); so are copies whose
// sources follow each other.
struct PatchPiece {
    int64_t offset = 0;
    int64_t length = 0;
    int64_t source = -1;
    uint32_t crc = 0;  // copied: the CRC-32 of the old copy's bytes as they were read when planning
    bool fetched() const { return source < 0; }
};

struct PatchPlan {
    int64_t fileSize = 0;
    uint32_t fileCrc = 0;
    std::vector<PatchPiece> pieces;
    int64_t fetchBytes = 0;    // bytes of the new file that must be fetched
    int64_t copyBytes = 0;     // bytes taken from the old copy
    int64_t fetchRanges = 0;   // fetched pieces (range requests)
    // The old copy as it was read. While it still has this stamp, the copied pieces hold the bytes
    // whose CRC-32 the plan took; a stamp of another state (size -1) makes the build read them.
    platform::FileStamp oldStamp;
};

// Plans the new file that index describes from the old copy at oldFile. A failure (the old copy
// cannot be read) means the whole file is to be fetched.
Result<PatchPlan> planPatch(const std::filesystem::path& oldFile, const ChunkIndex& index);
