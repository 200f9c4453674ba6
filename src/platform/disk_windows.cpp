/*
 * Does the same file work through Win32 handles: opening, reading, writing, file times, free space
 * and replacement. A valid handle is put into a File straight after the open, so a later failure
 * return closes it. The permission bits that callers pass are not used here. Where a failure needs
 * cleaning up, its text is built first, because the clean-up calls can change the system's last
 * error.
 */
#include <algorithm>

#include "platform/disk.hpp"
#include "platform/windows_text.hpp"

namespace platform {

using win::errorText;
using win::handleOf;

Result<File> openForReading(const std::filesystem::path& file) {
    HANDLE h = win::openHandle(file, GENERIC_READ, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return fail(errorText("open " + file.string()));
    return win::fileOf(h);
}

Result<File> openTruncated(const std::filesystem::path& file, unsigned) {
    // CREATE_ALWAYS makes the file when it is absent and empties it when it exists.
    HANDLE h = win::openHandle(file, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    if (h == INVALID_HANDLE_VALUE) return fail(errorText("open " + file.string()));
    return win::fileOf(h);
}

Result<File> openForAppending(const std::filesystem::path& file, unsigned) {
    // Append access only (no write at other places), and a link in the file's place is refused.
    HANDLE h = win::openHandle(file, FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) return fail(errorText("open " + file.string()));
    // The File takes the handle before the link check, so that refusing a link also closes it.
    File out = win::fileOf(h);
    if (win::handleIsReparse(h)) return fail("open " + file.string() + ": a link is in its place");
    return out;
}

Result<size_t> readSome(File& file, char* data, size_t size) {
    DWORD n = 0;
    // The system takes a 32-bit count. Without the limit of 1 GiB, a size of exactly 4 GiB would
    // be cut to 0, and the empty read would look like the end of the file.
    DWORD ask = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!ReadFile(handleOf(file), data, ask, &n, nullptr)) {
        // A pipe whose writing end has been closed reports a broken pipe; for the reader that is
        // the end of the data, not a failure.
        if (GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE) return size_t{0};
        return fail(errorText("read"));
    }
    return static_cast<size_t>(n);
}

Status writeAll(File& file, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        DWORD n = 0;
        // Large data goes out in pieces of at most 1 GiB: 2.5 GiB takes three calls of 1, 1 and
        // 0.5 GiB when each is written in full.
        DWORD ask = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
        if (!WriteFile(handleOf(file), data + done, ask, &n, nullptr)) return fail(errorText("write"));
        done += n;
    }
    return {};
}

Status closeFile(File& file) {
    if (file.handle == -1) return {};
    HANDLE h = handleOf(file);
    // The handle is copied out first and the field then cleared, so that the destructor does not
    // close it a second time, even when CloseHandle fails.
    file.handle = -1;
    if (!CloseHandle(h)) return fail(errorText("close"));
    return {};
}

std::FILE* openStdioFile(const std::filesystem::path& file, const char* mode) {
    return _wfopen(win::longPath(file).c_str(), win::wide(mode).c_str());
}

Result<int64_t> modifiedTimeSeconds(const std::filesystem::path& file) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(win::longPath(file).c_str(), GetFileExInfoStandard, &data))
        return fail(errorText("stat " + file.string()));
    return win::unixSeconds(data.ftLastWriteTime);
}

Result<int64_t> modifiedTimeSeconds(const std::string& file) {
    // Widens the text and hands it to the path overload, so both forms give the same times and
    // errors.
    return modifiedTimeSeconds(std::filesystem::path(win::wide(file)));
}

Result<uint64_t> freeSpace(const std::filesystem::path& folder) {
    // The drive (or share) the folder is on, whether or not the folder exists yet.
    std::error_code ec;
    auto full = std::filesystem::absolute(folder.empty() ? std::filesystem::path(L".") : folder, ec);
    if (ec) return fail("free space of " + folder.string() + ": " + ec.message());
    std::wstring root = full.root_path().make_preferred().wstring();
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr))
        return fail(errorText("free space of " + win::narrow(root)));
    // The count available to the calling user, which a disk quota can make smaller than the free
    // space of the drive.
    return static_cast<uint64_t>(available.QuadPart);
}

Status replaceFile(const std::filesystem::path& file, std::string_view data, unsigned) {
    auto temp = file;
    temp += ".tmp";
    std::wstring tempName = win::longPath(temp);
    // Always a new file: whatever is left in its place (a planted link too) is removed first.
    win::removeEntry(tempName);
    // CREATE_NEW fails if the name exists, so an entry that could not be removed above ends the
    // replacement here instead of being written into.
    HANDLE h = CreateFileW(tempName.c_str(), GENERIC_WRITE, win::kShareAll, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(errorText("open " + temp.string()));
    File out = win::fileOf(h);
    if (auto written = writeAll(out, data.data(), data.size()); !written) {
        (void)closeFile(out);
        DeleteFileW(tempName.c_str());
        return fail(written.error() + " " + temp.string());
    }
    // Closed before the rename: our own handle must not stand in the way of the move, and a close
    // that fails must leave the old file in place.
    if (auto closed = closeFile(out); !closed) {
        DeleteFileW(tempName.c_str());
        return fail(closed.error() + " " + temp.string());
    }
    if (!MoveFileExW(tempName.c_str(), win::longPath(file).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        // Built before DeleteFileW, which may set another last error.
        auto err = errorText("rename " + temp.string());
        DeleteFileW(tempName.c_str());
        return fail(err);
    }
    return {};
}

}  // namespace platform
