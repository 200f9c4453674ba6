#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.hpp"
#include "platform/user_folders.hpp"

namespace platform {

namespace {
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }
}  // namespace

Result<std::filesystem::path> executablePath() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("cannot determine the executable path: " + ec.message());
    return path;
}

std::tm localTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

std::string userLocaleName() {
    // The user's message locale as POSIX resolves it: LC_ALL, then LC_MESSAGES, then LANG. Read
    // directly rather than through setlocale, which fails for locales not generated on this machine.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        if (value && *value) {
            std::string name = value;
            if (name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) return "";
            return name;
        }
    }
    return "";
}

namespace {
// A folder that only this user can create files in: the user's runtime folder when it is a folder of
// this user closed to everyone else, otherwise the user's cache folder in the home folder.
std::filesystem::path privateFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        struct stat st {};
        if (::lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0)
            return runtime;
    }
    std::filesystem::path cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
        cache = xdg;
    } else {
        cache = homeFolder() / ".cache";
    }
    ::mkdir(cache.c_str(), 0700);  // a failure shows when the lock file cannot be opened
    return cache;
}
}  // namespace

bool acquireSingleInstance(const std::string& name) {
    // A lock on a file in a folder only this user can write: no other user can take it first, and the
    // kernel releases it when the process ends, however it ends.
    auto file = privateFolder() / (name + ".lock");
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return true;  // no guard to be had: run rather than refuse to start
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        return err != EWOULDBLOCK;
    }
    return true;  // fd stays open for the life of the process
}

Status createFolders(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path current;
    for (const auto& part : folder) {
        current /= part;
        if (std::filesystem::is_directory(current, ec)) continue;
        if (::mkdir(current.c_str(), 0755) != 0 && errno != EEXIST) return fail(errnoText("mkdir " + current.string()));
    }
    return {};
}

Status writeFile(const std::filesystem::path& file, std::string_view data, unsigned mode, Links links) {
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
    int fd = ::open(file.c_str(), flags, mode);
    if (fd < 0) return fail(errnoText("open " + file.string()));
    ::fchmod(fd, mode);
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto err = errnoText("write " + file.string());
            ::close(fd);
            return fail(err);
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) return fail(errnoText("close " + file.string()));
    return {};
}

Status syncToDisk(const std::filesystem::path& fileOrFolder) {
    int fd = ::open(fileOrFolder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errnoText("open " + fileOrFolder.string()));
    int rc = ::fsync(fd);
    auto err = rc != 0 ? errnoText("fsync " + fileOrFolder.string()) : std::string();
    ::close(fd);
    if (rc != 0) return fail(err);
    return {};
}

Result<std::string> readFile(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errnoText("open " + file.string()));
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto err = errnoText("read " + file.string());
            ::close(fd);
            return fail(err);
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

}  // namespace platform
