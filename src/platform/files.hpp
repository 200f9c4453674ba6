#pragma once
// Files and folders of the data folder: existence queries, byte copies, best-effort removal, and
// the system programs (run with exec / exec_winhide) that copy a folder tree or open a folder.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/service.hpp"

namespace platform {

// False when the path does not exist; a failure for any other trouble querying it.
Result<bool> pathExists(const std::filesystem::path& path);

// Makes path a real folder of its own (made with mode when absent): a link or a file in its place
// is removed, never followed, so what is written into the folder stays in it.
Status ownFolder(const std::filesystem::path& path, unsigned mode);

// True when both paths exist and name the same file or folder (links followed, bind mounts and other
// aliases included), however they are spelled; false when they differ or one does not exist.
Result<bool> sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The path made absolute against the working folder; links are not followed.
std::filesystem::path fullPath(const std::filesystem::path& path);

// The absolute path with links resolved in the part that exists, cleaned of "." and "..".
std::filesystem::path resolvedPath(const std::filesystem::path& path);

// Copies the bytes of source into destination (created with the permission bits mode, or emptied).
// A destination that is a symbolic link, or the source file itself, fails before anything is written.
Status copyFileContents(const std::filesystem::path& source, const std::filesystem::path& destination, unsigned mode);

// Removes a file, or a folder with everything in it, going on past entries that cannot be removed.
// Answers the first failure; a path that does not exist is no failure.
Status removeTree(const std::filesystem::path& path);

// Copies every file of the folder source with its subfolders into destination (created if
// missing), overwriting files already there and keeping modification times. A source that is a
// link to a folder is copied as that folder.
Command copyTreeCommand(const std::filesystem::path& source, const std::filesystem::path& destination);

// Opens a folder in the user's file manager.
Command openFolderCommand(const std::filesystem::path& folder);

}  // namespace platform
