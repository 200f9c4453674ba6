#pragma once
// Everything the host asks of the operating system. POSIX now (platform_posix.cpp); a Windows
// backend implements the same functions. Further facilities live in their own headers here.
#include <ctime>
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace platform {

// Full path of the running executable.
Result<std::filesystem::path> executablePath();

// Local calendar time of t.
std::tm localTime(std::time_t t);

// The user's locale name, e.g. "en_US.UTF-8" or "en-US"; empty when none is known.
std::string userLocaleName();

// The per-user single-instance guard. True when this process now holds it (the only copy);
// false when another copy of the same user holds it. Held until the process ends. Only this user can
// create it (on POSIX a locked file "<name>.lock" in the user's runtime folder, XDG_RUNTIME_DIR, or
// failing that in the user's cache folder), so another user cannot keep this one's launcher out.
bool acquireSingleInstance(const std::string& name);

// Creates a folder and its missing parents with permission bits 0755.
Status createFolders(const std::filesystem::path& folder);

// Whether a file that is opened for writing may be a symbolic link to the file really written.
enum class Links { Follow, Refuse };

// Writes a whole file, creating or replacing it, with the given permission bits. With Links::Refuse
// a symbolic link in the file's place fails instead of being written through.
Status writeFile(const std::filesystem::path& file, std::string_view data, unsigned mode, Links links = Links::Follow);

// Flushes what was written to a file, or the entries of a folder (names made, renamed or removed
// in it), to the disk, so that it survives a power cut.
Status syncToDisk(const std::filesystem::path& fileOrFolder);

// Reads a whole (small) file.
Result<std::string> readFile(const std::filesystem::path& file);

}  // namespace platform
