#pragma once
// Positioned reads and writes of open files, for building a file out of order from pieces (a
// patched file made of an old copy's bytes and fetched ranges).
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "base/result.hpp"
#include "platform/disk.hpp"

namespace platform {

// Reads exactly size bytes at offset; a file that ends first is a failure.
Status readExactlyAt(File& file, char* data, size_t size, int64_t offset);
Status writeAt(File& file, const char* data, size_t size, int64_t offset);
// Sets the file's length (a longer file reads zeros past its old end).
Status setLength(File& file, int64_t length);
// Renames from over to in one step: to is either its old content or from's.
Status renameOver(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file; one that does not exist is no failure.
Status removeFile(const std::filesystem::path& file);

}  // namespace platform
