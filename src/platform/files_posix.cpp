/*
 * Queries, makes, copies and removes files and folders with POSIX calls, and builds the command
 * lines for copying a tree and opening a folder without running them. Whether a link is followed
 * differs by purpose: pathExists and sameFile use stat and look at the target, while ownFolder and
 * removeTree use lstat and act on the link itself. copyFileContents keeps both descriptors in Fd
 * guards, so its many failure returns close them.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.hpp"

namespace platform {

namespace {
std::string errnoText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Closes the descriptor when the scope ends, on every path.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};
}  // namespace

Result<bool> pathExists(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return true;
    // A link whose target is missing also ends here, because stat follows it.
    if (errno == ENOENT) return false;
    return fail(errnoText("stat " + path.string(), errno));
}

Status ownFolder(const std::filesystem::path& path, unsigned mode) {
    // Three rounds cover the longest ordinary case: with a file in the way, the first removes it,
    // the second makes the folder and the third finds it. Success is answered only after lstat has
    // seen a real folder.
    for (int round = 0; round < 3; ++round) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return {};
            if (::unlink(path.c_str()) != 0) return fail(errnoText("remove " + path.string(), errno));
            continue;
        }
        if (errno != ENOENT) return fail(errnoText("stat " + path.string(), errno));
        std::error_code ec;
        // The error is not looked at: if the parents could not be made, the mkdir below fails and
        // reports it.
        std::filesystem::create_directories(path.parent_path(), ec);
        // EEXIST means something appeared since the lstat; the next round looks at what it is.
        if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return fail(errnoText("make " + path.string(), errno));
    }
    return fail("cannot make the folder " + path.string());
}

Result<bool> sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa {}, sb {};
    for (auto [path, st] : {std::pair{&a, &sa}, std::pair{&b, &sb}}) {
        if (::stat(path->c_str(), st) == 0) continue;
        if (errno == ENOENT || errno == ENOTDIR) return false;
        return fail(errnoText("stat " + path->string(), errno));
    }
    // An inode number is unique only within its device, so both must agree.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Status copyFileContents(const std::filesystem::path& source, const std::filesystem::path& destination, unsigned mode) {
    Fd in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return fail(errnoText("open " + source.string(), errno));
    // Emptied only once it is known to be another file than the source.
    Fd out{::open(destination.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode)};
    if (out.fd < 0) return fail(errnoText("open " + destination.string(), errno));
    struct stat si {}, so {};
    // Both files are compared through their open descriptors, so a name that changes in the
    // meantime cannot mislead the check.
    if (::fstat(in.fd, &si) != 0 || ::fstat(out.fd, &so) != 0) return fail(errnoText("stat " + destination.string(), errno));
    if (si.st_dev == so.st_dev && si.st_ino == so.st_ino)
        return fail(destination.string() + " is the file " + source.string() + " itself");
    // From here on the old content is gone; a later failure leaves the destination with only the
    // bytes written so far.
    if (::ftruncate(out.fd, 0) != 0) return fail(errnoText("truncate " + destination.string(), errno));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(in.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errnoText("read " + source.string(), errno));
        }
        if (n == 0) break;
        // write may take less than asked: with 40000 of 65536 bytes taken, the next round sends
        // the other 25536.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out.fd, buf + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return fail(errnoText("write " + destination.string(), errno));
            }
            done += w;
        }
    }
    return {};
}

Status removeTree(const std::filesystem::path& path) {
    std::string first;
    // Keeps the first failure only. If one file cannot be deleted, the rmdir of its folder fails
    // as well, and the caller should hear of the file, not of that consequence.
    auto note = [&](const std::string& text) {
        if (first.empty()) first = text;
    };
    struct stat st {};
    // lstat, so a link to a folder is unlinked as a link and the folder behind it is not emptied.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return fail(errnoText("lstat " + path.string(), errno));
    }
    if (S_ISDIR(st.st_mode)) {
        std::error_code ec;
        std::filesystem::directory_iterator it(path, ec), end;
        if (ec) note("read " + path.string() + ": " + ec.message());
        for (; !ec && it != end; it.increment(ec)) {
            // A failure inside is noted and the loop goes on, so the remaining entries are still
            // removed.
            if (auto s = removeTree(it->path()); !s) note(s.error());
        }
        // A failed increment ends the loop like a normal end, so the error code tells them apart.
        // After a failed open this repeats the note, which changes nothing.
        if (ec) note("read " + path.string() + ": " + ec.message());
        if (::rmdir(path.c_str()) != 0) note(errnoText("rmdir " + path.string(), errno));
    } else if (::unlink(path.c_str()) != 0) {
        note(errnoText("unlink " + path.string(), errno));
    }
    if (!first.empty()) return fail(first);
    return {};
}

Command copyTreeCommand(const std::filesystem::path& source, const std::filesystem::path& destination) {
    // -T: the destination is the folder itself, so the source's content is merged into it.
    // -H: a source given as a link to a folder is copied as the folder; links inside stay links.
    return {"cp", {"-R", "-H", "-T", "--preserve=timestamps", "--", source.string(), destination.string()}};
}

Command openFolderCommand(const std::filesystem::path& folder) { return {"xdg-open", {folder.string()}}; }

}  // namespace platform
