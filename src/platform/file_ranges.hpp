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
// Sets the file's length (a longer file reads zeros past its old end) and reserves its blocks
// where the file system can: a disk too full for it fails here, not half-way, and a file built
// this way replaces another without the rename first waiting for the system to place and write
// its blocks.
Status setLength(File& file, int64_t length);
// Renames from over to in one step: to is either its old content or from's.
Status renameOver(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file; one that does not exist is no failure.
Status removeFile(const std::filesystem::path& file);

// One state of a file: the same file (device and inode) with the same size and modification and
// change times. Any write, cut or replacement gives another stamp.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
Result<FileStamp> fileStamp(File& file);
Result<FileStamp> fileStamp(const std::filesystem::path& file);

// Copies size bytes at fromOffset of from to toOffset of to, inside the kernel where the system
// can (no pass through this process's memory), else through a buffer. A source that ends first is
// a failure.
Status copyRange(File& from, int64_t fromOffset, File& to, int64_t toOffset, int64_t size);
// The same through a buffer of this process's memory: the way where the system has no copy of its
// own between two files.
Status copyRangeThroughBuffer(File& from, int64_t fromOffset, File& to, int64_t toOffset, int64_t size);
// For tests of the buffered way: from now on, each copyRange call has the system refuse its kernel
// copy with this error number once the kernel has copied `after` bytes of the call (error 0: no
// refusal, the normal state).
void refuseKernelCopies(int error, int64_t after = 0);

// Tells the system the file will be read from start to end (a hint: larger read-ahead).
void adviseSequential(File& file);

}  // namespace platform
