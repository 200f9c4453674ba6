#include "platform/windows_text.hpp"

namespace platform::win {

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring longPath(const std::filesystem::path& path) {
    std::wstring given = path.wstring();
    if (given.rfind(L"\\\\?\\", 0) == 0) return given;
    std::error_code ec;
    auto full = std::filesystem::absolute(path.empty() ? std::filesystem::path(L".") : path, ec);
    if (ec) full = path;
    std::wstring text = full.lexically_normal().make_preferred().wstring();
    // A folder's trailing separator is dropped ("C:\" keeps its own).
    while (text.size() > 3 && text.back() == L'\\') text.pop_back();
    if (text.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + text.substr(2);
    return L"\\\\?\\" + text;
}

std::string errorText(const std::string& what, DWORD error) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    if (message.empty()) message = L"error " + std::to_wstring(error);
    return what + ": " + narrow(message);
}

HANDLE openHandle(const std::filesystem::path& path, DWORD access, DWORD disposition, DWORD flags) {
    return CreateFileW(longPath(path).c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
}

bool handleIsReparse(HANDLE handle) {
    FILE_BASIC_INFO info{};
    return GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) &&
           (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool handleIsFolder(HANDLE handle) {
    FILE_BASIC_INFO info{};
    return GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) &&
           (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool removeEntry(const std::wstring& longName) {
    DWORD attributes = GetFileAttributesW(longName.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !isReparse(attributes)) {
        SetLastError(ERROR_DIRECTORY);  // a real folder is no entry to remove here
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(longName.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    // A link to a folder is itself a folder entry: RemoveDirectoryW takes the link away, never the
    // folder it names.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(longName.c_str());
    return DeleteFileW(longName.c_str());
}

}  // namespace platform::win
