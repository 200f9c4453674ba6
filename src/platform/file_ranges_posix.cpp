#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/file_ranges.hpp"

namespace platform {

namespace {
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }
int fd(const File& file) { return static_cast<int>(file.handle); }
}  // namespace

Status readAt(File& file, char* data, size_t size, int64_t offset) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd(file), data + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errnoText("read"));
        }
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

Status copyRange(File& from, int64_t fromOffset, File& to, int64_t toOffset, int64_t length) {
    off_t in = fromOffset, out = toOffset;
    int64_t left = length;
    while (left > 0) {
        ssize_t n = ::copy_file_range(fd(from), &in, fd(to), &out, static_cast<size_t>(left), 0);
        if (n > 0) {
            left -= n;
            continue;
        }
        if (n == 0) return fail("copy: the source ends before " + std::to_string(fromOffset + length));
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return fail(errnoText("copy"));
        // No in-kernel copy between these files: through a buffer.
        constexpr size_t kBlock = 1 << 20;
        auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);
        while (left > 0) {
            size_t piece = static_cast<size_t>(std::min<int64_t>(left, kBlock));
            if (auto r = readAt(from, buffer.get(), piece, in); !r) return r;
            if (auto w = writeAt(to, buffer.get(), piece, out); !w) return w;
            in += static_cast<off_t>(piece), out += static_cast<off_t>(piece), left -= static_cast<int64_t>(piece);
        }
    }
    return {};
}

Status setLength(File& file, int64_t length) {
    if (::ftruncate(fd(file), static_cast<off_t>(length)) != 0) return fail(errnoText("truncate"));
    return {};
}

Result<int64_t> fileLength(File& file) {
    struct stat st {};
    if (::fstat(fd(file), &st) != 0) return fail(errnoText("stat"));
    return static_cast<int64_t>(st.st_size);
}

Status renameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(errnoText("rename " + from.string()));
    return {};
}

Status removeFile(const std::filesystem::path& file) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return fail(errnoText("remove " + file.string()));
    return {};
}

}  // namespace platform
