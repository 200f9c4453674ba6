/*
 * Reads, writes, sizes, stamps and copies open files at explicit offsets with POSIX and Linux
 * calls. pread and pwrite leave the descriptor's own position alone, so pieces can be handled in
 * any order. copyRange first asks the kernel through kernelCopy and gives whatever remains to
 * copyRangeThroughBuffer when the kernel cannot serve the two files. The two atomics at namespace
 * scope let refuseKernelCopies force that change of way for the whole process.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/file_ranges.hpp"

namespace platform {

namespace {
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }
int fd(const File& file) { return static_cast<int>(file.handle); }
// Times become one count of nanoseconds: 5 s and 7 ns give 5000000007, so times within the same
// second still differ where the file system records them.
FileStamp stampOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}
}  // namespace

Status readExactlyAt(File& file, char* data, size_t size, int64_t offset) {
    size_t done = 0;
    while (done < size) {
        // Each round continues behind what has arrived: for 50 bytes at offset 100, a first read
        // of 30 leaves 20 to read at offset 130.
        ssize_t n = ::pread(fd(file), data + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errnoText("read"));
        }
        // pread answers 0 only at the end here, since done < size keeps the request above zero;
        // without this return the loop would never finish.
        if (n == 0) return fail("read: the file ends before " + std::to_string(offset + static_cast<int64_t>(size)));
        done += static_cast<size_t>(n);
    }
    return {};
}

Status writeAt(File& file, const char* data, size_t size, int64_t offset) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd(file), data + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errnoText("write"));
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

Status setLength(File& file, int64_t length) {
    // The length is set first, so it holds even where the reservation below is not supported. The
    // reservation leaves existing bytes as they are.
    if (::ftruncate(fd(file), static_cast<off_t>(length)) != 0) return fail(errnoText("truncate"));
    // Blocks reserved now are not "delayed allocation": ext4 (auto_da_alloc) otherwise places and
    // starts writing every block of the new file when it is renamed over the old one (about a
    // second for 1 GiB here). File systems without reservations keep the sparse file.
    if (length > 0 && ::fallocate(fd(file), 0, 0, static_cast<off_t>(length)) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS && errno != EINVAL)
        return fail(errnoText("reserve"));
    return {};
}

Status renameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Both names must be on one file system; rename fails across two rather than copying.
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(errnoText("rename " + from.string()));
    return {};
}

Status removeFile(const std::filesystem::path& file) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return fail(errnoText("remove " + file.string()));
    return {};
}

Result<FileStamp> fileStamp(File& file) {
    struct stat st {};
    // Asks the open descriptor, so the answer stays with this file even after its name was given
    // to another; the path overload below stats whatever the name leads to now.
    if (::fstat(fd(file), &st) != 0) return fail(errnoText("stat"));
    return stampOf(st);
}

Result<FileStamp> fileStamp(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return fail(errnoText("stat " + file.string()));
    return stampOf(st);
}

namespace {
std::atomic<int> refusal = 0;
std::atomic<int64_t> refusalAfter = 0;

// copy_file_range, or the refusal a test set.
ssize_t kernelCopy(int from, loff_t* in, int to, loff_t* out, int64_t size, int64_t copied) {
    // Read once, so that the test for 0 and the errno set below use the same value.
    const int refuse = refusal;
    if (refuse == 0) return ::copy_file_range(from, in, to, out, static_cast<size_t>(size), 0);
    // With a limit of 40 and a range of 100, the first call may copy at most 40; once 40 are
    // copied, nothing is allowed and the call is refused.
    const int64_t allowed = refusalAfter - copied;
    if (allowed <= 0) {
        errno = refuse;
        return -1;
    }
    return ::copy_file_range(from, in, to, out, static_cast<size_t>(std::min(size, allowed)), 0);
}
}  // namespace

void refuseKernelCopies(int error, int64_t after) {
    // The limit is stored before the error, and kernelCopy reads them the other way round, so a
    // thread that sees the new error also sees its limit.
    refusalAfter = after;
    refusal = error;
}

Status copyRange(File& from, int64_t fromOffset, File& to, int64_t toOffset, int64_t size) {
    auto in = static_cast<loff_t>(fromOffset), out = static_cast<loff_t>(toOffset);
    int64_t left = size;
    while (left > 0) {
        // The kernel advances in and out by the bytes it copied, so together with left they always
        // describe the part still to do, also for the buffered copy after the loop.
        ssize_t n = kernelCopy(fd(from), &in, fd(to), &out, left, size - left);
        if (n < 0 && errno == EINTR) continue;
        // These errors mean the kernel cannot copy between such files; others, a full disk for
        // example, would not be cured by a buffer and are returned.
        if (n < 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)) break;
        if (n < 0) return fail(errnoText("copy"));
        if (n == 0) return fail("copy: the file ends before " + std::to_string(in + left));
        left -= n;
    }
    // Files the kernel cannot copy between: the rest through a buffer.
    return copyRangeThroughBuffer(from, in, to, out, left);
}

// Offset 0 with length 0 covers the whole file. The result is dropped because reading works
// without the hint.
void adviseSequential(File& file) { (void)::posix_fadvise(fd(file), 0, 0, POSIX_FADV_SEQUENTIAL); }

}  // namespace platform
