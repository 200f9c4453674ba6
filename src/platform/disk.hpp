#pragma once
// Disk files for the content update: streamed reading and writing, file times, free space,
// atomic replacement.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace platform {

// An open file; closed when it goes out of scope unless closed before.
struct File {
    intptr_t handle = -1;
    File() = default;
    explicit File(intptr_t h) : handle(h) {}
    File(File&& other) noexcept : handle(other.handle) { other.handle = -1; }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();
    bool isOpen() const { return handle >= 0; }
};

Result<File> openForReading(const std::filesystem::path& file);
// Opens for reading and writing, creating it with the given permission bits, truncated to zero.
Result<File> openTruncated(const std::filesystem::path& file, unsigned mode);
// Opens for appending, creating it with the given permission bits; a link in its place is not
// followed (the open fails).
Result<File> openForAppending(const std::filesystem::path& file, unsigned mode);
// Reads up to size bytes; 0 at the end of the file.
Result<size_t> readSome(File& file, char* data, size_t size);
Status writeAll(File& file, const char* data, size_t size);
// Closes the file (once; later calls do nothing).
Status closeFile(File& file);

// std::fopen for a path: the path's own characters reach the system (on Windows through the
// wide-character call, never the code page).
std::FILE* openStdioFile(const std::filesystem::path& file, const char* mode);

// Modification time in whole seconds since the Unix epoch.
Result<int64_t> modifiedTimeSeconds(const std::filesystem::path& file);
// The same for a path given as text, without building a path object (for long lists of files).
Result<int64_t> modifiedTimeSeconds(const std::string& file);

// Bytes available to the caller on the file system of folder, or of its nearest existing parent.
Result<uint64_t> freeSpace(const std::filesystem::path& folder);

// Replaces file with data so that the file is always either the old or the new content: the data
// goes to a temporary file beside it, which is then renamed over it.
Status replaceFile(const std::filesystem::path& file, std::string_view data, unsigned mode);

}  // namespace platform
