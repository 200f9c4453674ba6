#pragma once
// Where the launcher keeps the files it writes: beside its executable when that folder is writable
// (a copy unpacked by the player), otherwise in the user's own folders (an installed package, whose
// folder belongs to the system).
#include <filesystem>

#include "platform/user_folders.hpp"

// The folder under each of the user's base folders that holds the launcher's files.
inline constexpr const char* kUserFolderName = "veldrin";

struct LauncherFolders {
    std::filesystem::path settings;  // holds preference.json
    std::filesystem::path data;      // the default data folder, made at every start
    std::filesystem::path crashLog;  // the crash log file; relative: in the working folder
    bool besideExecutable = true;
};

// Beside the executable: preference.json and data/ in the launcher folder, crash.log in the working
// folder. Not writable: preference.json in <config>/veldrin, the data folder <data>/veldrin/data and
// <state>/veldrin/crash.log.
LauncherFolders chooseLauncherFolders(const std::filesystem::path& launcherFolder, bool launcherFolderWritable,
                                      const platform::UserFolders& user);

// The choice for the launcher folder of this process.
LauncherFolders launcherFoldersFor(const std::filesystem::path& launcherFolder);
