#pragma once
// The chunk index of one content file, published beside it in the store as name + ".chunks":
// every chunk's offset, length and strong hash, in file order, with the file's size and CRC-32.
// The byte format is described in the README ("Chunk index").
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "content/delta/chunk_hash.hpp"

inline constexpr std::string_view kChunkIndexSuffix = ".chunks";
// Files of at least this size get an index when published, and only they are patched.
inline constexpr int64_t kChunkIndexMinFileSize = 4 << 20;

struct IndexedChunk {
    int64_t offset = 0;
    uint32_t length = 0;
    ChunkHash hash{};
};

struct ChunkIndex {
    int64_t fileSize = 0;
    uint32_t fileCrc = 0;
    std::vector<IndexedChunk> chunks;
};

// The name of the index of a content file (the same relative path with the suffix added).
std::string chunkIndexName(std::string_view fileName);

// Chunks and hashes the file, and takes its CRC-32 on the way.
Result<ChunkIndex> indexFile(const std::filesystem::path& file);

std::string encodeChunkIndex(const ChunkIndex& index);
// Length of the encoded index of a file of the given size, at most (the largest answer worth reading).
int64_t chunkIndexBytesAtMost(int64_t fileSize);

// Reads an index strictly: it must be whole and undamaged, made with this chunker and hash, and
// describe a file of exactly this size and CRC-32 (so an index left from another version of the
// file is refused). Any fault is a failure saying what is wrong; the caller then fetches the
// whole file.
Result<ChunkIndex> readChunkIndex(std::string_view bytes, int64_t fileSize, uint32_t fileCrc);
