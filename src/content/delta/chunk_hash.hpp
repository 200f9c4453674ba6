#pragma once
// The strong hash of a chunk: SHA-256 (OpenSSL), its first 16 bytes.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

inline constexpr size_t kChunkHashBytes = 16;
using ChunkHash = std::array<uint8_t, kChunkHashBytes>;

// One hashing context, reused for every chunk of a walk.
struct ChunkHasher {
    ChunkHasher();
    ~ChunkHasher();
    ChunkHasher(const ChunkHasher&) = delete;
    ChunkHasher& operator=(const ChunkHasher&) = delete;
    ChunkHash operator()(std::span<const uint8_t> bytes);

private:
    struct State;
    std::unique_ptr<State> state;
};
