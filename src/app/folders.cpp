/*
 * Turns one writability probe into the launcher's write locations; the choice itself depends on
 * its arguments alone and touches no disk.
 */
#include "app/folders.hpp"

LauncherFolders chooseLauncherFolders(const std::filesystem::path& launcherFolder, bool launcherFolderWritable,
                                      const platform::UserFolders& user) {
    // One flag decides all three paths together, so the two layouts never mix.
    if (launcherFolderWritable) return LauncherFolders{launcherFolder, launcherFolder / "data", "crash.log", true};
    return LauncherFolders{user.config / kUserFolderName, user.data / kUserFolderName / "data",
                           user.state / kUserFolderName / "crash.log", false};
}

LauncherFolders launcherFoldersFor(const std::filesystem::path& launcherFolder) {
    return chooseLauncherFolders(launcherFolder, platform::folderWritable(launcherFolder), platform::userFolders());
}
