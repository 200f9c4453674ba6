#pragma once
// The folders a program may write in: whether a given folder is writable to this process, and the
// user's own base folders for settings, state and data.
#include <filesystem>

namespace platform {

// True when this process may create and remove entries in folder: false for a folder its
// permissions close to this user, on a read-only file system, or that does not exist.
bool folderWritable(const std::filesystem::path& folder);

// The user's home folder: HOME when it holds an absolute path, else the user database's entry
// ("/" when there is none).
std::filesystem::path homeFolder();

// The user's base folders as the desktop's base-directory rules give them: each from its variable
// (XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_DATA_HOME) when that holds an absolute path, otherwise
// ~/.config, ~/.local/state and ~/.local/share.
struct UserFolders {
    std::filesystem::path config;
    std::filesystem::path state;
    std::filesystem::path data;
};
UserFolders userFolders();

}  // namespace platform
