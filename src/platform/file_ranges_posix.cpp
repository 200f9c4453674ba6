#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_ranges.hpp"

namespace platform {

namespace {
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }
int fd(const File& file) { return static_cast<int>(file.handle); }
}  // namespace

Status readExactlyAt(File& file, char* data, size_t size, int64_t offset) {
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

Status setLength(File& file, int64_t length) {
    if (::ftruncate(fd(file), static_cast<off_t>(length)) != 0) return fail(errnoText("truncate"));
    return {};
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
