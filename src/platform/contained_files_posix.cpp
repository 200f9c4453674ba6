#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/contained_files.hpp"

namespace platform {

namespace {

// Reads errno when it runs, so it belongs right after the failed call, before another call can
// change the code.
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

int fdOf(const FolderHandle& folder) { return static_cast<int>(folder->handle); }

// Opens the folder name inside dir, making it when absent. A link to a folder is followed (the
// player may keep part of the game on another disk); a file, or a link to one, where a folder
// belongs is removed and replaced. A link to nothing (a disk not there) is left as it is and fails.
int openChildFolder(int dir, const std::string& name, unsigned mode) {
    for (int round = 0; round < 3; ++round) {
        int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno == ENOENT) {
            struct stat st {};
            if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return -1;  // a dangling link
            if (::mkdirat(dir, name.c_str(), mode) != 0 && errno != EEXIST) return -1;
            continue;
        }
        if (errno == ENOTDIR) {
            if (::unlinkat(dir, name.c_str(), 0) != 0) return -1;
            continue;
        }
        return -1;
    }
    errno = ELOOP;
    return -1;
}

}  // namespace

Result<FolderHandle> openFolderBelow(const std::filesystem::path& root, const std::string& relative, unsigned mode) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(errnoText("open " + root.string()));
    auto folder = std::make_shared<File>(fd);
    for (const auto& part : std::filesystem::path(relative)) {
        std::string name = part.string();
        if (name.empty() || name == ".") continue;
        if (name == "..") return fail("folder outside " + root.string() + ": " + relative);
        int child = openChildFolder(fdOf(folder), name, mode);
        if (child < 0) return fail(errnoText("open " + (root / relative).string()));
        folder = std::make_shared<File>(child);
    }
    return folder;
}

Result<FolderHandle> openExistingFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(errnoText("open " + folder.string()));
    return std::make_shared<File>(fd);
}

Result<int64_t> modifiedSecondsBelow(const FolderHandle& folder, const std::string& relative) {
    struct statx st {};
    // stx_mask tells which fields were filled in, so a time the file system did not supply counts
    // as a failure.
    if (::statx(fdOf(folder), relative.c_str(), AT_STATX_SYNC_AS_STAT, STATX_MTIME, &st) != 0 || !(st.stx_mask & STATX_MTIME))
        return fail(errnoText("stat " + relative));
    return static_cast<int64_t>(st.stx_mtime.tv_sec);
}

Result<File> openFileIn(const FolderHandle& folder, const std::string& name, bool truncate, unsigned mode) {
    if (truncate) {
        // Mostly nothing is there yet: a file made here is a new regular file, empty, and needs no
        // further look. Anything already there takes the way below.
        int fd = ::openat(fdOf(folder), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return File(fd);
        if (errno != EEXIST) return fail(errnoText("open " + name));
    }
    int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    // The second round is for the case where the first found a link and removed it.
    for (int round = 0; round < 2; ++round) {
        int fd = ::openat(fdOf(folder), name.c_str(), flags, mode);
        if (fd >= 0) {
            struct stat st {};
            // O_NOFOLLOW turns away links only; a named pipe or a device could still open, and
            // this check refuses it.
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return File(fd);
            ::close(fd);
            // Set after close, which may itself change errno.
            errno = EISDIR;
            return fail(errnoText("open " + name));
        }
        if (errno != ELOOP) break;
        ::unlinkat(fdOf(folder), name.c_str(), 0);  // a link in its place: replaced, not followed
    }
    return fail(errnoText("open " + name));
}

Result<File> openUnnamedIn(const FolderHandle& folder, unsigned mode) {
    // linkIn names the file through /proc: without it, the file could not be named.
    static const bool canName = ::access("/proc/self/fd", X_OK) == 0;
    if (!canName) return fail("open unnamed: no /proc/self/fd");
    // O_EXCL must not be added here: with O_TMPFILE it forbids giving the file a name later.
    int fd = ::openat(fdOf(folder), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd < 0) return fail(errnoText("open unnamed"));
    return File(fd);
}

Result<bool> linkIn(const FolderHandle& folder, File& file, const std::string& name) {
    // The open file by its /proc name: a link by descriptor alone needs a privilege.
    std::string self = "/proc/self/fd/" + std::to_string(file.handle);
    // AT_SYMLINK_FOLLOW leads through the /proc entry to the open file. linkat does not overwrite,
    // so a taken name ends in EEXIST.
    if (::linkat(AT_FDCWD, self.c_str(), fdOf(folder), name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) return false;
    return fail(errnoText("link " + name));
}

Status renameIn(const FolderHandle& folder, const std::string& from, const std::string& to) {
    if (::renameat(fdOf(folder), from.c_str(), fdOf(folder), to.c_str()) != 0) return fail(errnoText("rename " + from));
    return {};
}

Status removeIn(const FolderHandle& folder, const std::string& name) {
    // With flags 0 unlinkat refuses a folder, which then comes back as a failure.
    if (::unlinkat(fdOf(folder), name.c_str(), 0) != 0 && errno != ENOENT) return fail(errnoText("remove " + name));
    return {};
}

Status removeBelow(const std::filesystem::path& root, const std::string& relative) {
    std::filesystem::path rel(relative);
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno == ENOENT ? Status{} : Status(fail(errnoText("open " + root.string())));
    File holder(dir);
    auto parts = std::vector<std::string>();
    for (const auto& p : rel) parts.push_back(p.string());
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].empty() || parts[i] == ".") continue;
        int child = ::openat(static_cast<int>(holder.handle), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (child < 0) return {};  // absent, or no folder: nothing of ours lies there
        holder = File(child);
    }
    if (parts.empty()) return {};
    struct stat st {};
    if (::fstatat(static_cast<int>(holder.handle), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    if (S_ISDIR(st.st_mode)) return {};  // folders are never removed
    if (::unlinkat(static_cast<int>(holder.handle), parts.back().c_str(), 0) != 0 && errno != ENOENT)
        return fail(errnoText("remove " + (root / rel).string()));
    return {};
}

Result<int64_t> fileSize(File& file) {
    struct stat st {};
    if (::fstat(static_cast<int>(file.handle), &st) != 0) return fail(errnoText("stat"));
    return static_cast<int64_t>(st.st_size);
}

Result<FileState> fileState(File& file) {
    struct stat st {};
    // One call supplies both values, so size and time describe the same moment.
    if (::fstat(static_cast<int>(file.handle), &st) != 0) return fail(errnoText("stat"));
    return FileState{static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec)};
}

Result<int64_t> fileModifiedSeconds(File& file) {
    struct stat st {};
    if (::fstat(static_cast<int>(file.handle), &st) != 0) return fail(errnoText("stat"));
    return static_cast<int64_t>(st.st_mtim.tv_sec);
}

Status resizeFile(File& file, int64_t size) {
    int fd = static_cast<int>(file.handle);
    if (::ftruncate(fd, size) != 0) return fail(errnoText("truncate"));
    // ftruncate leaves the position alone; after a resize to 100 bytes the next write must start
    // at offset 100.
    if (::lseek(fd, size, SEEK_SET) < 0) return fail(errnoText("seek"));
    return {};
}

Result<size_t> readAt(File& file, char* data, size_t size, int64_t offset) {
    for (;;) {
        // pread does not move the file position, so sequential writes on the same file are
        // undisturbed. It may return fewer bytes than asked before the end is reached.
        ssize_t n = ::pread(static_cast<int>(file.handle), data, size, offset);
        if (n >= 0) return static_cast<size_t>(n);
        // A signal that interrupts the read before any data arrived is no failure; the same read
        // is repeated.
        if (errno != EINTR) return fail(errnoText("read"));
    }
}

}  // namespace platform
