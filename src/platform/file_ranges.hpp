#pragma once
// Positioned reads, writes and in-kernel copies between open files, for building a file out of
// order from pieces (a patched file made of an old copy's bytes and fetched ranges).
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "base/result.hpp"
#include "platform/disk.hpp"

namespace platform {

// Reads exactly size bytes at offset; a file that ends first is a failure.
Status readAt(File& file, char* data, size_t size, int64_t offset);
Status writeAt(File& file, const char* data, size_t size, int64_t offset);
// Copies length bytes from one file's offset to another's, inside the kernel where it can (and
// sharing the blocks where the file system allows); a source that ends first is a failure.
Status copyRange(File& from, int64_t fromOffset, File& to, int64_t toOffset, int64_t length);
// Sets the file's length (a longer file reads zeros past its old end).
Status setLength(File& file, int64_t length);
// Size in bytes of an open file.
Result<int64_t> fileLength(File& file);
// Renames from over to in one step: to is either its old content or from's.
Status renameOver(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file; one that does not exist is no failure.
Status removeFile(const std::filesystem::path& file);

}  // namespace platform
