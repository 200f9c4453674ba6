#pragma once
// The content hash of a file as the release index lists it: the SHA-256 of the file's size (8 bytes,
// little-endian) followed by the SHA-256 of each of its blocks of kHashBlockBytes (the last one
// shorter), in order. Blocks are independent, so they are hashed on several cores at once: one
// SHA-256 stream over a whole file is no faster than a loopback download of it.
//
// A FileHash takes the bytes the CRC-32 read-back already reads. The first kInlineHashBytes of a
// file are hashed at once; after that the read-back's buffers are handed (by a buffer swap, no
// copy) to two threads of the file's own, which hash them while the next ones arrive.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/result.hpp"
#include "content/delta/chunk_hash.hpp"

inline constexpr int64_t kHashBlockBytes = 1 << 20;
inline constexpr int64_t kInlineHashBytes = 8 << 20;

class FileHash {
public:
    FileHash();
    ~FileHash();  // waits for the threads
    FileHash(const FileHash&) = delete;
    FileHash& operator=(const FileHash&) = delete;

    // Starts over at the file's first byte.
    void reset();
    // The next size bytes of the file, at the front of buffer; buffer may come back as another
    // vector of the same size.
    void add(std::vector<char>& buffer, size_t size);
    // The same from memory the caller keeps: hashed before it answers.
    void add(const char* data, size_t size);
    // The hash of everything added since the last reset.
    Sha256Digest digest();

private:
    struct Pipe;
    struct Piece;
    // Hashes bytes at file offset at on this thread.
    void hashHere(const char* data, size_t size, int64_t at);
    void hashInBlock(const char* data, size_t size, int64_t block, bool ends);
    void drain();
    Sha256& contextOf(int64_t block);
    Sha256 here_;               // blocks hashed on the caller's thread, one after another
    std::vector<Sha256> lane_;  // with the threads: block k is hashed in lane k % lanes
    std::vector<Sha256Digest> blocks_;
    int64_t added_ = 0;
    std::unique_ptr<Pipe> pipe_;
};

// The same hash of a file on disk (for publishing).
Result<Sha256Digest> hashFile(const std::filesystem::path& file);
