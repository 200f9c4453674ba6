#pragma once
// Helpers of the Windows layer only: UTF-8 and UTF-16 text, extended-length paths, error texts,
// file times and handles.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/disk.hpp"

namespace platform::win {

std::wstring wide(const std::string& utf8);
std::string narrow(const std::wstring& text);

// The absolute, cleaned path with the "\\?\" prefix, so that no length limit applies and no
// name is changed (trailing dots and spaces stay as they are).
std::wstring longPath(const std::filesystem::path& path);

// "what: <system message>" for the error code (GetLastError() by default).
std::string errorText(const std::string& what, DWORD error = GetLastError());

inline bool isAbsent(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// 100-nanosecond intervals since 1601 to the Unix epoch.
inline int64_t unixNanoseconds(int64_t fileTime) { return (fileTime - 116444736000000000LL) * 100; }
inline int64_t unixNanoseconds(const FILETIME& t) {
    return unixNanoseconds(static_cast<int64_t>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime));
}
inline int64_t unixSeconds(const FILETIME& t) {
    int64_t ns = unixNanoseconds(t);
    return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
}

// The position of a read or write at offset, for a handle opened without overlapped I/O.
inline OVERLAPPED overlappedAt(int64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xffffffffu);
    o.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return o;
}

inline HANDLE handleOf(const File& file) { return reinterpret_cast<HANDLE>(file.handle); }
inline File fileOf(HANDLE handle) { return File(reinterpret_cast<intptr_t>(handle)); }

// Every open file shares reading, writing and deletion, as POSIX files do: an open file can be
// renamed or removed.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// CreateFileW on the long path; INVALID_HANDLE_VALUE with GetLastError() set on failure.
HANDLE openHandle(const std::filesystem::path& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL);

// Whether attributes (or an open handle's) mark a reparse point: a symbolic link or a junction,
// which this layer treats as the POSIX side treats links.
inline bool isReparse(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
bool handleIsReparse(HANDLE handle);
bool handleIsFolder(HANDLE handle);

// Removes a file or a link (a folder link too, never what it points at), clearing a read-only
// attribute that would refuse it; a real folder is left alone. False with GetLastError() set on
// failure.
bool removeEntry(const std::wstring& longName);

}  // namespace platform::win
