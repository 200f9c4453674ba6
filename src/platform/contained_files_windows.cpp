#include <algorithm>
#include <vector>

#include "platform/contained_files.hpp"
#include "platform/platform.hpp"
#include "platform/windows_text.hpp"

namespace platform {

using win::errorText;
using win::handleOf;

namespace {

constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// The extended-length path of an open folder, as the system names it now.
std::wstring pathOf(const FolderHandle& folder) {
    std::wstring buffer(512, L'\0');
    for (;;) {
        DWORD n = GetFinalPathNameByHandleW(handleOf(*folder), buffer.data(), static_cast<DWORD>(buffer.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            if (buffer.rfind(L"\\\\?\\", 0) != 0) buffer = L"\\\\?\\" + buffer;
            return buffer;
        }
        buffer.resize(n + 1);
    }
}

std::wstring childOf(const FolderHandle& folder, const std::string& relative) {
    std::wstring name = win::wide(relative);
    for (auto& c : name)
        if (c == L'/') c = L'\\';
    return pathOf(folder) + L"\\" + name;
}

// The parts of a relative UTF-8 path, split at either separator (kept as UTF-8: a path object
// made from narrow text would read it in the code page).
std::vector<std::string> partsOf(const std::string& relative) {
    std::vector<std::string> parts(1);
    for (char c : relative) {
        if (c == '/' || c == '\\')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

HANDLE openFolderHandle(const std::wstring& longName, DWORD flags) {
    return CreateFileW(longName.c_str(), kFolderAccess, win::kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Opens the folder longName, making it when absent. A link to a folder is followed (the player
// may keep part of the game on another disk); a file, or a link to one, where a folder belongs is
// removed and replaced. A link to nothing (a disk not there) is left as it is and fails.
HANDLE openChildFolder(const std::wstring& longName) {
    for (int round = 0; round < 3; ++round) {
        HANDLE h = openFolderHandle(longName, FILE_FLAG_BACKUP_SEMANTICS);
        if (h != INVALID_HANDLE_VALUE) {
            if (win::handleIsFolder(h)) return h;
            CloseHandle(h);
            if (!win::removeEntry(longName)) return INVALID_HANDLE_VALUE;
            continue;
        }
        if (!win::isAbsent(GetLastError())) return INVALID_HANDLE_VALUE;
        if (GetFileAttributesW(longName.c_str()) != INVALID_FILE_ATTRIBUTES) {
            SetLastError(ERROR_PATH_NOT_FOUND);  // a dangling link
            return INVALID_HANDLE_VALUE;
        }
        if (!CreateDirectoryW(longName.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

Result<FolderHandle> openFolderBelow(const std::filesystem::path& root, const std::string& relative, unsigned) {
    (void)createFolders(root);
    HANDLE h = openFolderHandle(win::longPath(root), FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return fail(errorText("open " + root.string()));
    auto folder = std::make_shared<File>(win::fileOf(h));
    for (const auto& name : partsOf(relative)) {
        if (name.empty() || name == ".") continue;
        if (name == "..") return fail("folder outside " + root.string() + ": " + relative);
        HANDLE child = openChildFolder(childOf(folder, name));
        if (child == INVALID_HANDLE_VALUE) return fail(errorText("open " + root.string() + "\\" + relative));
        folder = std::make_shared<File>(win::fileOf(child));
    }
    return folder;
}

Result<FolderHandle> openExistingFolder(const std::filesystem::path& folder) {
    HANDLE h = openFolderHandle(win::longPath(folder), FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return fail(errorText("open " + folder.string()));
    auto held = std::make_shared<File>(win::fileOf(h));
    if (!win::handleIsFolder(h)) return fail("open " + folder.string() + ": not a folder");
    return held;
}

Result<int64_t> modifiedSecondsBelow(const FolderHandle& folder, const std::string& relative) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(childOf(folder, relative).c_str(), GetFileExInfoStandard, &data))
        return fail(errorText("stat " + relative));
    return win::unixSeconds(data.ftLastWriteTime);
}

Result<File> openFileIn(const FolderHandle& folder, const std::string& name, bool truncate, unsigned) {
    std::wstring longName = childOf(folder, name);
    for (int round = 0; round < 2; ++round) {
        HANDLE h = CreateFileW(longName.c_str(), GENERIC_READ | GENERIC_WRITE, win::kShareAll, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            // A folder link in its place cannot be opened as a file: replaced, not followed.
            if (error == ERROR_ACCESS_DENIED && win::isReparse(GetFileAttributesW(longName.c_str())) &&
                win::removeEntry(longName))
                continue;
            return fail(errorText("open " + name, error));
        }
        File file = win::fileOf(h);
        if (win::handleIsReparse(h)) {
            (void)closeFile(file);
            win::removeEntry(longName);  // a link in its place: replaced, not followed
            continue;
        }
        if (win::handleIsFolder(h)) return fail(errorText("open " + name, ERROR_DIRECTORY));
        if (truncate && !SetEndOfFile(h)) return fail(errorText("truncate " + name));
        return file;
    }
    return fail(errorText("open " + name, ERROR_CANT_RESOLVE_FILENAME));
}

// NTFS has no files without a name; the caller names its file from the start instead.
Result<File> openUnnamedIn(const FolderHandle&, unsigned) { return fail("open unnamed: no such files on Windows"); }

Result<bool> linkIn(const FolderHandle&, File&, const std::string& name) {
    return fail("link " + name + ": no unnamed files on Windows");
}

Status renameIn(const FolderHandle& folder, const std::string& from, const std::string& to) {
    if (!MoveFileExW(childOf(folder, from).c_str(), childOf(folder, to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return fail(errorText("rename " + from));
    return {};
}

Status removeIn(const FolderHandle& folder, const std::string& name) {
    if (!win::removeEntry(childOf(folder, name)) && !win::isAbsent(GetLastError())) return fail(errorText("remove " + name));
    return {};
}

Status removeBelow(const std::filesystem::path& root, const std::string& relative) {
    HANDLE h = openFolderHandle(win::longPath(root), FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE)
        return win::isAbsent(GetLastError()) ? Status{} : Status(fail(errorText("open " + root.string())));
    auto holder = std::make_shared<File>(win::fileOf(h));
    auto parts = partsOf(relative);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].empty() || parts[i] == ".") continue;
        HANDLE child = openFolderHandle(childOf(holder, parts[i]), FILE_FLAG_BACKUP_SEMANTICS);
        if (child == INVALID_HANDLE_VALUE) return {};  // absent: nothing of ours lies there
        auto next = std::make_shared<File>(win::fileOf(child));
        if (!win::handleIsFolder(child)) return {};  // no folder: nothing of ours lies there
        holder = std::move(next);
    }
    if (parts.empty()) return {};
    std::wstring last = childOf(holder, parts.back());
    DWORD attributes = GetFileAttributesW(last.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {};
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !win::isReparse(attributes)) return {};  // folders are never removed
    if (!win::removeEntry(last) && !win::isAbsent(GetLastError())) return fail(errorText("remove " + root.string() + "\\" + relative));
    return {};
}

Result<int64_t> fileSize(File& file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handleOf(file), &size)) return fail(errorText("stat"));
    return static_cast<int64_t>(size.QuadPart);
}

Result<FileState> fileState(File& file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handleOf(file), &info)) return fail(errorText("stat"));
    return FileState{static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow),
                     win::unixSeconds(info.ftLastWriteTime)};
}

Result<int64_t> fileModifiedSeconds(File& file) {
    auto state = fileState(file);
    if (!state) return fail(state.error());
    return state->modifiedSeconds;
}

Status resizeFile(File& file, int64_t size) {
    LARGE_INTEGER at{};
    at.QuadPart = size;
    if (!SetFilePointerEx(handleOf(file), at, nullptr, FILE_BEGIN) || !SetEndOfFile(handleOf(file)))
        return fail(errorText("truncate"));
    return {};
}

Result<size_t> readAt(File& file, char* data, size_t size, int64_t offset) {
    OVERLAPPED o = win::overlappedAt(offset);
    DWORD n = 0;
    DWORD ask = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!ReadFile(handleOf(file), data, ask, &n, &o)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return size_t{0};
        return fail(errorText("read"));
    }
    return static_cast<size_t>(n);
}

}  // namespace platform
