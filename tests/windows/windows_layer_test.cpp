// What only the Windows layer has to get right: long paths and non-ASCII names through the
// wide-character calls, reparse points (symbolic links) treated as the POSIX side treats links,
// command lines as the Windows runtime splits them, the named mutex.
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <gtest/gtest.h>

#include "platform/contained_files.hpp"
#include "platform/disk.hpp"
#include "platform/file_ranges.hpp"
#include "platform/files.hpp"
#include "platform/hidden_file.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {
// A symbolic link made as a user without the privilege may (developer mode), seen as a reparse
// point. Wine answers success and makes nothing, so the test skips there.
bool link(const fs::path& target, const fs::path& at, bool folder) {
    DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (!CreateSymbolicLinkW(at.wstring().c_str(), target.wstring().c_str(), flags)) return false;
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileW(at.wstring().c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && entry.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
}

fs::path utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }
}  // namespace

TEST(WindowsPaths, LongPathsAndNamesWithNonAsciiSpacesAndHashes) {
    TempDir dir;
    // Deeper than MAX_PATH (260), every part named as players' and publishers' files are.
    fs::path deep = dir.path;
    while (deep.native().size() < 400) deep /= utf8("ünï 文件 #");
    ASSERT_TRUE(platform::createFolders(deep));
    const fs::path file = deep / utf8("läuft #1.pak");
    ASSERT_TRUE(platform::writeFile(file, "first", 0644));
    ASSERT_TRUE(platform::replaceFile(file, "second", 0644));
    EXPECT_EQ(platform::readFile(file).value_or(""), "second");
    EXPECT_TRUE(platform::pathExists(file).value_or(false));
    // Names given as UTF-8 text reach the system as they are.
    EXPECT_TRUE(platform::modifiedTimeSeconds(file.string()));
    auto folder = platform::openFolderBelow(dir.path, "a b/ünï#/文件", 0755);
    ASSERT_TRUE(folder) << folder.error();
    ASSERT_TRUE(platform::openFileIn(*folder, "名前 #.pak", true, 0644));
    EXPECT_TRUE(fs::exists(dir.path / utf8("a b/ünï#/文件/名前 #.pak")));
    EXPECT_TRUE(platform::modifiedSecondsBelow(*folder, "名前 #.pak"));
    // A data folder not made yet still has the free space of its drive.
    auto free = platform::freeSpace(deep / "not yet");
    ASSERT_TRUE(free) << free.error();
    EXPECT_GT(*free, 0u);
    EXPECT_TRUE(platform::hideFile(file));
    EXPECT_TRUE(GetFileAttributesW(file.wstring().c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(platform::removeTree(dir.path / utf8("ünï 文件 #")));
    EXPECT_FALSE(fs::exists(dir.path / utf8("ünï 文件 #")));
}

TEST(WindowsReparsePoints, AreTreatedAsLinks) {
    TempDir dir;
    writeText(dir / "outside.txt", "precious");
    fs::create_directories(dir / "elsewhere");
    writeText(dir / "elsewhere" / "kept.pak", "kept");
    if (!link(dir / "outside.txt", dir / "probe", false)) GTEST_SKIP() << "no symbolic links can be made here";

    // A link where a file is written is replaced (or refused), never written through.
    ASSERT_TRUE(link(dir / "outside.txt", dir / "manifest.json.tmp", false));
    EXPECT_TRUE(platform::replaceFile(dir / "manifest.json", "{}", 0644));
    ASSERT_TRUE(link(dir / "outside.txt", dir / ".launcher.new", false));
    EXPECT_FALSE(platform::writeFile(dir / ".launcher.new", "new", 0755, platform::Links::Refuse));
    ASSERT_TRUE(link(dir / "outside.txt", dir / "copy.pak", false));
    EXPECT_FALSE(platform::copyFileContents(dir / "manifest.json", dir / "copy.pak", 0644));

    // Below the game folder a link to a folder is followed; a file link where a file belongs is
    // replaced by a real file.
    fs::create_directories(dir / "game");
    ASSERT_TRUE(link(dir / "elsewhere", dir / "game" / "moved", true));
    auto moved = platform::openFolderBelow(dir / "game", "moved", 0755);
    ASSERT_TRUE(moved) << moved.error();
    ASSERT_TRUE(link(dir / "outside.txt", dir / "game" / "moved" / "a.pak", false));
    auto file = platform::openFileIn(*moved, "a.pak", true, 0644);
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(platform::writeAll(*file, "new", 3));
    ASSERT_TRUE(platform::closeFile(*file));
    EXPECT_EQ(readText(dir / "elsewhere" / "a.pak"), "new");
    EXPECT_FALSE(fs::is_symlink(dir / "elsewhere" / "a.pak"));
    // A link to nothing is left as it is and fails.
    ASSERT_TRUE(link(dir / "gone", dir / "game" / "dangling", true));
    EXPECT_FALSE(platform::openFolderBelow(dir / "game", "dangling", 0755));

    // Removing a tree takes a folder link away, never what it names.
    EXPECT_TRUE(platform::removeTree(dir / "game"));
    EXPECT_FALSE(fs::exists(dir / "game"));
    EXPECT_EQ(readText(dir / "elsewhere" / "kept.pak"), "kept");
    EXPECT_EQ(readText(dir / "outside.txt"), "precious");
}

TEST(WindowsCommandLine, TheRuntimeSplitsItBackIntoTheArguments) {
    const std::vector<std::string> args = {"", "plain", "with space", "tab\there", "quote\"inside", "trailing\\",
                                           "back\\\\\"slash", "C:\\Program Files\\game\\", "ünï 文件"};
    std::wstring line;
    int n = MultiByteToWideChar(CP_UTF8, 0, platform::windowsCommandLine("game.exe", args).c_str(), -1, nullptr, 0);
    line.resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, platform::windowsCommandLine("game.exe", args).c_str(), -1, line.data(), n);
    int count = 0;
    wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(count, static_cast<int>(args.size()) + 1);
    for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(fs::path(split[i + 1]).string(), args[i]) << i;
    LocalFree(split);
}

TEST(WindowsProcesses, ExitCodesStartFailuresAndTheNamedMutex) {
    EXPECT_TRUE(platform::runProgram("cmd", {"/c", "exit 0"}, true));
    auto failed = platform::runProgram("cmd", {"/c", "exit 3"}, true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "exit status 3");
    auto missing = platform::runProgram("no-such-program-here", {}, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("exec: \"no-such-program-here\"", 0), 0u) << missing.error();
    // The guard is the named mutex of the logon session: a second ask finds it held.
    const std::string name = "launcher-test-guard-" + std::to_string(GetCurrentProcessId());
    EXPECT_TRUE(platform::acquireSingleInstance(name));
    EXPECT_FALSE(platform::acquireSingleInstance(name));
}
