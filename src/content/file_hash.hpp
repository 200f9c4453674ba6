#pragma once
// The SHA-256 of a file in work, taken over the bytes its CRC-32 read-back already reads. The first
// kInlineHashBytes of a file are hashed at once; a larger file's further blocks are handed (by a
// buffer swap, no copy) to a thread of the file's own, which hashes them while the next ones
// arrive, so a large download pays the hash on another core.
#include <cstdint>
#include <memory>
#include <vector>

#include "content/delta/chunk_hash.hpp"

inline constexpr int64_t kInlineHashBytes = 8 << 20;

class FileHash {
public:
    FileHash();
    ~FileHash();  // waits for the thread
    FileHash(const FileHash&) = delete;
    FileHash& operator=(const FileHash&) = delete;

    // Starts over at the file's first byte.
    void reset();
    // The next size bytes of the file, at the front of buffer; buffer may come back as another
    // vector of the same size.
    void add(std::vector<char>& buffer, size_t size);
    // The hash of everything added since the last reset.
    Sha256Digest digest();

private:
    struct Pipe;
    Sha256 sha_;
    int64_t added_ = 0;
    std::unique_ptr<Pipe> pipe_;
    void drain();
};
