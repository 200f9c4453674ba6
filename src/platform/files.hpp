#pragma once
// Files and folders of the data folder: existence queries, byte copies, best-effort removal, and
// the system programs that copy a folder tree or open a folder for the user.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace platform {

// False when the path does not exist; a failure for any other trouble querying it.
Result<bool> pathExists(const std::filesystem::path& path);

// The path made absolute against the working folder; links are not followed.
std::filesystem::path fullPath(const std::filesystem::path& path);

// The absolute path with links resolved in the part that exists, cleaned of "." and "..".
std::filesystem::path resolvedPath(const std::filesystem::path& path);

// Copies the bytes of source into destination (created with the permission bits mode, or emptied).
Status copyFileContents(const std::filesystem::path& source, const std::filesystem::path& destination, unsigned mode);

// Removes a file, or a folder with everything in it, going on past entries that cannot be removed.
// Answers the first failure; a path that does not exist is no failure.
Status removeTree(const std::filesystem::path& path);

// A system program with its arguments, to be run with exec / exec_winhide.
struct SystemCommand {
    std::string program;
    std::vector<std::string> args;
};

// Copies every file of the folder source with its subfolders into destination (created if
// missing), overwriting files already there and keeping modification times.
SystemCommand copyTreeCommand(const std::filesystem::path& source, const std::filesystem::path& destination);

// Opens a folder in the user's file manager.
SystemCommand openFolderCommand(const std::filesystem::path& folder);

// Asks the system to stop a service; never prompts. Fails when the service is missing or stopped.
SystemCommand stopServiceCommand(const std::string& service);

}  // namespace platform
