#pragma once
// Files below one root folder (the game folder). Links to folders are followed, as every reader
// of the game folder follows them (a player may move a big folder to another disk and leave a
// link); a link where a file belongs, or at a file's partial name, is removed and replaced by a
// real file, never written through.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/disk.hpp"

namespace platform {

// An open folder below the root; files are opened, renamed and removed relative to it.
using FolderHandle = std::shared_ptr<File>;

// Opens root / relative (a relative folder path in UTF-8, "" for the root itself), creating missing
// folders with the permission bits mode. A part that is a link to a folder is followed; one that
// is a file or a link to a file is removed first and made a folder; a link to nothing fails (what
// it pointed at may come back). The root itself is taken as it is.
Result<FolderHandle> openFolderBelow(const std::filesystem::path& root, const std::string& relative, unsigned mode);

// Opens name inside folder for reading and writing, created with mode when absent; truncated when
// truncate is set. A link in its place is removed, never followed.
Result<File> openFileIn(const FolderHandle& folder, const std::string& name, bool truncate, unsigned mode);

// Opens a new file without a name inside folder, for reading and writing, with mode; linkIn gives
// it its name once written. Fails where the file system has no such files.
Result<File> openUnnamedIn(const FolderHandle& folder, unsigned mode);

// Gives the unnamed file (from openUnnamedIn) the name inside folder: true when done, false when
// the name is taken (by anything: a file, a folder, a link; nothing there is touched).
Result<bool> linkIn(const FolderHandle& folder, File& file, const std::string& name);

// Replaces to by from inside folder (a link at to is replaced, not followed).
Status renameIn(const FolderHandle& folder, const std::string& from, const std::string& to);

// Removes the entry name (a file or a link, never what a link points at); absent is no failure.
Status removeIn(const FolderHandle& folder, const std::string& name);

// Removes root / relative when it is a file or a link (never what a link at that name points
// at), walking the folders as openFolderBelow does; absent is no failure.
Status removeBelow(const std::filesystem::path& root, const std::string& relative);

// Opens the folder itself (no folder is made; a link to a folder is followed, as for the root
// above), to look up many files below it by their relative names.
Result<FolderHandle> openExistingFolder(const std::filesystem::path& folder);

// Modification time (whole seconds) of folder / relative as stat answers it (links followed);
// only the time is asked for, and the path is walked from the open folder, not from the root of
// the file system.
Result<int64_t> modifiedSecondsBelow(const FolderHandle& folder, const std::string& relative);

// Size and modification time (whole seconds since the epoch) of an open file.
Result<int64_t> fileSize(File& file);
Result<int64_t> fileModifiedSeconds(File& file);
struct FileState {
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
};
Result<FileState> fileState(File& file);
// Cuts or extends the file to size bytes and puts its position there.
Status resizeFile(File& file, int64_t size);
// Reads up to size bytes at offset; 0 at the end.
Result<size_t> readAt(File& file, char* data, size_t size, int64_t offset);

}  // namespace platform
