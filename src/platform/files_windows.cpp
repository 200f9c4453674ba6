#include <memory>

#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "platform/windows_text.hpp"

namespace platform {

using win::errorText;

Result<bool> pathExists(const std::filesystem::path& path) {
    if (GetFileAttributesW(win::longPath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    DWORD error = GetLastError();
    if (win::isAbsent(error) || error == ERROR_INVALID_NAME) return false;
    return fail(errorText("stat " + path.string(), error));
}

Status ownFolder(const std::filesystem::path& path, unsigned) {
    std::wstring name = win::longPath(path);
    for (int round = 0; round < 3; ++round) {
        DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !win::isReparse(attributes)) return {};
            // A link (to a folder or a file) or a file: removed, never followed.
            if (!win::removeEntry(name)) return fail(errorText("remove " + path.string()));
            continue;
        }
        if (!win::isAbsent(GetLastError())) return fail(errorText("stat " + path.string()));
        if (auto made = createFolders(path.parent_path()); !made) return made;
        if (!CreateDirectoryW(name.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return fail(errorText("make " + path.string()));
    }
    return fail("cannot make the folder " + path.string());
}

Result<bool> sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    BY_HANDLE_FILE_INFORMATION info[2]{};
    const std::filesystem::path* paths[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        HANDLE h = win::openHandle(*paths[i], FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (win::isAbsent(error) || error == ERROR_INVALID_NAME) return false;
            return fail(errorText("stat " + paths[i]->string(), error));
        }
        File held = win::fileOf(h);
        if (!GetFileInformationByHandle(h, &info[i])) return fail(errorText("stat " + paths[i]->string()));
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

Status copyFileContents(const std::filesystem::path& source, const std::filesystem::path& destination, unsigned) {
    HANDLE hin = win::openHandle(source, GENERIC_READ, OPEN_EXISTING);
    if (hin == INVALID_HANDLE_VALUE) return fail(errorText("open " + source.string()));
    File in = win::fileOf(hin);
    // Emptied only once it is known to be another file than the source; a link is not followed.
    HANDLE hout = win::openHandle(destination, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (hout == INVALID_HANDLE_VALUE) return fail(errorText("open " + destination.string()));
    File out = win::fileOf(hout);
    if (win::handleIsReparse(hout)) return fail("open " + destination.string() + ": a link is in its place");
    BY_HANDLE_FILE_INFORMATION si{}, so{};
    if (!GetFileInformationByHandle(hin, &si) || !GetFileInformationByHandle(hout, &so))
        return fail(errorText("stat " + destination.string()));
    if (si.dwVolumeSerialNumber == so.dwVolumeSerialNumber && si.nFileIndexHigh == so.nFileIndexHigh &&
        si.nFileIndexLow == so.nFileIndexLow)
        return fail(destination.string() + " is the file " + source.string() + " itself");
    if (!SetEndOfFile(hout)) return fail(errorText("truncate " + destination.string()));
    auto buffer = std::make_unique_for_overwrite<char[]>(1 << 16);
    for (;;) {
        auto n = readSome(in, buffer.get(), 1 << 16);
        if (!n) return fail(n.error() + " " + source.string());
        if (*n == 0) break;
        if (auto w = writeAll(out, buffer.get(), *n); !w) return fail(w.error() + " " + destination.string());
    }
    return closeFile(out);
}

namespace {
void removeTreeAt(const std::wstring& longName, std::string& first) {
    auto note = [&](const std::string& text) {
        if (first.empty()) first = text;
    };
    DWORD attributes = GetFileAttributesW(longName.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (!win::isAbsent(GetLastError())) note(errorText("stat " + win::narrow(longName.substr(4))));
        return;
    }
    // A folder that is a link (or a junction) is removed as a link: what it names stays.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !win::isReparse(attributes)) {
        WIN32_FIND_DATAW entry{};
        HANDLE find = FindFirstFileExW((longName + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                       nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE) {
            if (GetLastError() != ERROR_FILE_NOT_FOUND) note(errorText("read " + win::narrow(longName.substr(4))));
        } else {
            do {
                std::wstring name = entry.cFileName;
                if (name == L"." || name == L"..") continue;
                removeTreeAt(longName + L"\\" + name, first);
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
    }
    bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) && !win::isReparse(attributes);
    if (!(folder ? RemoveDirectoryW(longName.c_str()) : win::removeEntry(longName)) && !win::isAbsent(GetLastError()))
        note(errorText("remove " + win::narrow(longName.substr(4))));
}
}  // namespace

Status removeTree(const std::filesystem::path& path) {
    std::string first;
    removeTreeAt(win::longPath(path), first);
    if (!first.empty()) return fail(first);
    return {};
}

Command copyTreeCommand(const std::filesystem::path& source, const std::filesystem::path& destination) {
    // The folders with a trailing backslash: xcopy then takes the destination for a folder and
    // creates it without asking.
    auto folder = [](const std::filesystem::path& p) {
        std::string text = std::filesystem::path(p).make_preferred().string();
        if (text.empty() || text.back() != '\\') text += '\\';
        return text;
    };
    return {"xcopy", {"/S", "/Y", folder(source), folder(destination)}};
}

Command openFolderCommand(const std::filesystem::path& folder) {
    return {"explorer", {std::filesystem::path(folder).make_preferred().string()}};
}

}  // namespace platform
