/*
 * Opens, reads, writes and replaces files through POSIX descriptors, and asks the system for file
 * times and free space. An opened descriptor travels inside a File, which closes it at the end of
 * its scope. A failed system call becomes a text made from errno, so the text has to be built
 * before another call can change errno. replaceFile ties the parts together: it fills a new file
 * through writeAll, closes it, then renames it into place.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/disk.hpp"

namespace platform {

namespace {
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }
}  // namespace

Result<File> openForReading(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errnoText("open " + file.string()));
    return File(fd);
}

Result<File> openTruncated(const std::filesystem::path& file, unsigned mode) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return fail(errnoText("open " + file.string()));
    return File(fd);
}

Result<File> openForAppending(const std::filesystem::path& file, unsigned mode) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return fail(errnoText("open " + file.string()));
    return File(fd);
}

Result<size_t> readSome(File& file, char* data, size_t size) {
    for (;;) {
        ssize_t n = ::read(static_cast<int>(file.handle), data, size);
        if (n >= 0) return static_cast<size_t>(n);
        // A signal that arrives before any byte was read gives EINTR; that is no failure, so the
        // read is asked again.
        if (errno != EINTR) return fail(errnoText("read"));
    }
}

Status writeAll(File& file, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(static_cast<int>(file.handle), data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errnoText("write"));
        }
        // write may take fewer bytes than asked: with 60 of 100 taken, the next round sends the 40
        // bytes from data + 60.
        done += static_cast<size_t>(n);
    }
    return {};
}

Status closeFile(File& file) {
    if (file.handle < 0) return {};
    int fd = static_cast<int>(file.handle);
    // Cleared before the close: were a failed close repeated, by the destructor for instance, the
    // number could already belong to another open file.
    file.handle = -1;
    if (::close(fd) != 0) return fail(errnoText("close"));
    return {};
}

std::FILE* openStdioFile(const std::filesystem::path& file, const char* mode) { return std::fopen(file.c_str(), mode); }

Result<int64_t> modifiedTimeSeconds(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return fail(errnoText("stat " + file.string()));
    return static_cast<int64_t>(st.st_mtim.tv_sec);
}

Result<int64_t> modifiedTimeSeconds(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return fail(errnoText("stat " + file));
    return static_cast<int64_t>(st.st_mtim.tv_sec);
}

Result<uint64_t> freeSpace(const std::filesystem::path& folder) {
    std::filesystem::path probe = folder.empty() ? std::filesystem::path(".") : folder;
    // Climbs until a folder answers: for /a/b/c where only /a exists, the probes are /a/b/c, /a/b
    // and /a.
    for (;;) {
        struct statvfs vfs {};
        // Widened before multiplying, so the product is computed in 64 bits: 1000 free blocks of
        // 4096 bytes give 4096000.
        if (::statvfs(probe.c_str(), &vfs) == 0) return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
        if (errno != ENOENT && errno != ENOTDIR) return fail(errnoText("statvfs " + probe.string()));
        auto parent = probe.parent_path();
        if (parent.empty() || parent == probe) {
            // A relative path runs out of parents at its first name, so the working folder is
            // asked last; if "." fails as well, the search ends.
            if (probe.is_relative() && probe != ".") {
                probe = ".";
                continue;
            }
            return fail("no existing folder above " + folder.string());
        }
        probe = parent;
    }
}

Status replaceFile(const std::filesystem::path& file, std::string_view data, unsigned mode) {
    auto temp = file;
    temp += ".tmp";
    // Always a new file: whatever is left in its place (a planted link too) is removed, not written
    // through.
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return fail(errnoText("open " + temp.string()));
    // out owns fd from here on. The fchmod sets the exact mode, since the umask may have removed
    // bits at the open.
    File out(fd);
    ::fchmod(fd, mode);
    if (auto written = writeAll(out, data.data(), data.size()); !written) {
        (void)closeFile(out);
        ::unlink(temp.c_str());
        return fail(written.error() + " " + temp.string());
    }
    // A close can still report a failed write, so the rename waits for its result.
    if (auto closed = closeFile(out); !closed) {
        ::unlink(temp.c_str());
        return fail(closed.error() + " " + temp.string());
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        // Built before the unlink, which may overwrite errno.
        auto err = errnoText("rename " + temp.string());
        ::unlink(temp.c_str());
        return fail(err);
    }
    return {};
}

}  // namespace platform
