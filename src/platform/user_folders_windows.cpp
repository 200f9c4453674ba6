#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "platform/user_folders.hpp"
#include "platform/windows_text.hpp"

namespace platform {

namespace {
std::filesystem::path knownFolder(REFKNOWNFOLDERID id, const std::filesystem::path& fallback) {
    wchar_t* path = nullptr;
    std::filesystem::path out = fallback;
    if (SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path) == S_OK && path) out = path;
    CoTaskMemFree(path);
    return out;
}
}  // namespace

bool folderWritable(const std::filesystem::path& folder) {
    // Windows answers only by trying: a hidden file that is removed when it is closed.
    DWORD attributes = GetFileAttributesW(win::longPath(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    std::wstring probe = win::longPath(folder) + L"\\.write-probe-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                         std::to_wstring(GetTickCount64());
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

std::filesystem::path homeFolder() {
    wchar_t profile[MAX_PATH * 4] = {};
    DWORD n = GetEnvironmentVariableW(L"USERPROFILE", profile, static_cast<DWORD>(std::size(profile)));
    if (n > 0 && n < std::size(profile)) return std::filesystem::path(profile);
    return knownFolder(FOLDERID_Profile, L"C:\\");
}

// Windows' own folders: settings roam with the user (AppData\Roaming); state and data stay on this
// machine (AppData\Local).
UserFolders userFolders() {
    auto home = homeFolder();
    auto local = knownFolder(FOLDERID_LocalAppData, home / "AppData" / "Local");
    return UserFolders{knownFolder(FOLDERID_RoamingAppData, home / "AppData" / "Roaming"), local, local};
}

}  // namespace platform
