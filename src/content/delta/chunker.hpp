#pragma once
// Content-defined chunking (a gear hash with normalised cut points): the cuts depend only on the
// bytes around them, so an insertion or a deletion moves the cuts near it and leaves every other
// chunk as it was. Publishing and patching chunk with exactly these rules; the index carries the
// sizes so a reader can refuse an index made with others.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "base/result.hpp"
#include "content/delta/chunk_hash.hpp"

inline constexpr uint32_t kChunkMin = 16 * 1024;
inline constexpr uint32_t kChunkAverage = 64 * 1024;
inline constexpr uint32_t kChunkMax = 256 * 1024;

// The length of the first chunk of data. data must hold kChunkMax bytes, or be the rest of the file.
size_t chunkLength(std::span<const uint8_t> data);

// Chunks a whole file, streamed: chunk(offset, bytes, hash) for each chunk in order, with the
// chunk's strong hash, or null for a chunk whose length wantsHash refuses (no filter: every chunk
// is hashed). Hashing is shared between two threads, so wantsHash must be safe to call from both;
// chunk runs on the caller's thread. A failure of chunk stops the walk and is answered.
using ChunkVisitor = std::function<Status(int64_t offset, std::span<const uint8_t> bytes, const ChunkHash* hash)>;
using ChunkLengthFilter = std::function<bool(size_t length)>;
Status chunkFile(const std::filesystem::path& file, const ChunkVisitor& chunk, const ChunkLengthFilter& wantsHash = {});
