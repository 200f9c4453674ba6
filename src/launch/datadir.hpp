#pragma once
// The data folder: moving the installation elsewhere, opening it, erasing the game files.
#include <filesystem>
#include <string>

#include "base/json_record.hpp"
#include "base/result.hpp"

struct App;

struct ChangeDataDirResult {
    bool IsSuccess = false;
    std::string NewPath;  // the data folder after the call
};
inline auto jsonFields(std::type_identity<ChangeDataDirResult>) {
    return std::tuple{field("isSuccess", &ChangeDataDirResult::IsSuccess),
                      field("newPath", &ChangeDataDirResult::NewPath)};
}

// Whether two paths (full paths cleaned of "." and ".." parts) name the same existing folder, by
// the folder's identity rather than the spelling: "/x/Data" and "/x/data" are two folders on most
// Linux file systems, while a link or a bind mount of a folder is that folder.
bool sameFolder(const std::string& a, const std::string& b);

// Lets the user pick a new data folder and moves the installation there.
ChangeDataDirResult changeDataDir(App& app, const std::string& title);

// Moves manifest.json and the game folder from oldFolder to newFolder. The old files are removed
// only after everything was copied.
Status moveDataDir(const std::filesystem::path& oldFolder, const std::filesystem::path& newFolder);

// Copies a file's bytes, creating or emptying the destination.
Status copyFile(const std::filesystem::path& source, const std::filesystem::path& destination);

// Opens the data folder in the user's file manager.
void exploreDataDir(App& app);

// Erases the game folder of the data folder; manifest.json stays.
void clearData(App& app);
