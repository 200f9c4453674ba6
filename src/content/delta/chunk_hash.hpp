#pragma once
// SHA-256 (OpenSSL): streamed over a whole file, and the strong hash of a chunk (its first 16 bytes).
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

inline constexpr size_t kSha256Bytes = 32;
using Sha256Digest = std::array<uint8_t, kSha256Bytes>;

// One streaming context; reset starts a new message. Only an allocation failure inside OpenSSL
// fails it: the digest is then all zeros, which matches nothing real.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    void reset();
    void update(const void* data, size_t size);
    Sha256Digest digest();  // ends the message; reset before the next

private:
    struct State;
    std::unique_ptr<State> state;
};

// Lower-case hexadecimal of bytes.
std::string toHex(std::span<const uint8_t> bytes);

inline constexpr size_t kChunkHashBytes = 16;
using ChunkHash = std::array<uint8_t, kChunkHashBytes>;

// One hashing context, reused for every chunk of a walk.
struct ChunkHasher {
    ChunkHash operator()(std::span<const uint8_t> bytes);

private:
    Sha256 sha;
};
