#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.hpp"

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

bool acquireSingleInstance(const std::string& name) {
    // An abstract Unix socket bound under a per-user name: the kernel releases it when the process
    // ends, however it ends.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string abstractName = name + "." + std::to_string(::getuid());
    size_t len = std::min(abstractName.size(), sizeof(addr.sun_path) - 2);
    std::memcpy(addr.sun_path + 1, abstractName.data(), len);
    socklen_t addrLen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), addrLen) != 0) {
        ::close(fd);
        return errno != EADDRINUSE;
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

Status writeFile(const std::filesystem::path& file, std::string_view data, unsigned mode) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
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
