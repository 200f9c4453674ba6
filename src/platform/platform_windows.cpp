#include <algorithm>

#include "platform/platform.hpp"
#include "platform/windows_text.hpp"

namespace platform {

using win::errorText;

Result<std::filesystem::path> executablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return fail(errorText("cannot determine the executable path"));
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::tm localTime(std::time_t t) {
    std::tm local{};
    localtime_s(&local, &t);
    return local;
}

std::string userLocaleName() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) <= 0) return "";
    return win::narrow(name);
}

bool acquireSingleInstance(const std::string& name) {
    // A named mutex without a namespace prefix lives in the logon session's namespace: the guard
    // holds per logon session. Its handle stays open for the life of the process; Windows releases
    // the mutex when the process ends, however it ends.
    std::wstring mutexName = win::wide(name);
    HANDLE existing = OpenMutexW(SYNCHRONIZE, TRUE, mutexName.c_str());
    if (existing) {
        CloseHandle(existing);
        return false;
    }
    CreateMutexW(nullptr, TRUE, mutexName.c_str());
    return true;
}

Status createFolders(const std::filesystem::path& folder) {
    std::wstring full = win::longPath(folder);
    // Every prefix after the "\\?\X:\" or "\\?\UNC\server\share\" part, one separator at a time.
    size_t start = full.rfind(L"\\\\?\\UNC\\", 0) == 0 ? full.find(L'\\', full.find(L'\\', 8) + 1) : 7;
    if (start == std::wstring::npos) return {};
    for (size_t at = full.find(L'\\', start);; at = full.find(L'\\', at + 1)) {
        std::wstring part = full.substr(0, at);
        DWORD attributes = GetFileAttributesW(part.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                return fail(errorText("mkdir " + win::narrow(part.substr(4))));
        }
        if (at == std::wstring::npos) break;
    }
    return {};
}

Status writeFile(const std::filesystem::path& file, std::string_view data, unsigned, Links links) {
    DWORD flags = FILE_ATTRIBUTE_NORMAL | (links == Links::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE h = win::openHandle(file, GENERIC_WRITE, OPEN_ALWAYS, flags);
    if (h == INVALID_HANDLE_VALUE) return fail(errorText("open " + file.string()));
    File out = win::fileOf(h);
    if (links == Links::Refuse && win::handleIsReparse(h)) return fail("open " + file.string() + ": a link is in its place");
    if (!SetEndOfFile(h)) return fail(errorText("truncate " + file.string()));
    if (auto written = writeAll(out, data.data(), data.size()); !written) return fail(written.error() + " " + file.string());
    if (auto closed = closeFile(out); !closed) return fail(closed.error() + " " + file.string());
    return {};
}

Status syncToDisk(const std::filesystem::path& fileOrFolder) {
    HANDLE h = win::openHandle(fileOrFolder, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) {
        // A folder cannot be opened for writing everywhere; its entries are in the file system's
        // journal once the call that made them returned.
        DWORD attributes = GetFileAttributesW(win::longPath(fileOrFolder).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
        return fail(errorText("open " + fileOrFolder.string()));
    }
    File held = win::fileOf(h);
    if (win::handleIsFolder(h)) return {};
    if (!FlushFileBuffers(h)) return fail(errorText("fsync " + fileOrFolder.string()));
    return {};
}

Result<std::string> readFile(const std::filesystem::path& file) {
    auto in = openForReading(file);
    if (!in) return fail(in.error());
    std::string data;
    char buf[65536];
    for (;;) {
        auto n = readSome(*in, buf, sizeof buf);
        if (!n) return fail(n.error() + " " + file.string());
        if (*n == 0) break;
        data.append(buf, *n);
    }
    return data;
}

}  // namespace platform
