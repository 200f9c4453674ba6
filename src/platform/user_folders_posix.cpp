#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/user_folders.hpp"

namespace platform {

namespace {
// The variable's value when it is an absolute path, else home / fallback.
std::filesystem::path baseFolder(const char* variable, const std::filesystem::path& home, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    return home / fallback;
}
}  // namespace

bool folderWritable(const std::filesystem::path& folder) {
    // The kernel's own answer for this process's user, read-only mounts included; nothing is made.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::filesystem::path homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    const passwd* user = ::getpwuid(::getuid());
    return user && user->pw_dir ? user->pw_dir : "/";
}

UserFolders userFolders() {
    auto home = homeFolder();
    return UserFolders{baseFolder("XDG_CONFIG_HOME", home, ".config"), baseFolder("XDG_STATE_HOME", home, ".local/state"),
                       baseFolder("XDG_DATA_HOME", home, ".local/share")};
}

}  // namespace platform
