/*
 * Tests moving, erasing and opening the data folder on real files in a temporary directory. The
 * fixture builds an installation, the recording shell plays the folder picker, and the operations
 * run through the operation table as a page would call them. A move has to copy everything before
 * it removes the old manifest and game folder, so the failure tests check that the old
 * installation and the DataPath preference are unchanged. Operations that touch the content share
 * app->contentLock, which two tests probe.
 */
#include "launch/datadir.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <thread>

#include "app/app.hpp"
#include "app/operations.hpp"
#include "launch/fake_programs.hpp"
#include "support/recording_shell.hpp"
#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

// Lies well in the past, so a copy that stamped its files with the current time would be noticed.
constexpr int64_t kInstallTime = 1600000000;  // file times of the installed files

// The file clock may count from another epoch than Unix time, so the value is converted to system
// time before the seconds are taken. Fractions of a second are dropped.
int64_t fileSeconds(const fs::path& file) {
    auto t = fs::last_write_time(file);
    return std::chrono::duration_cast<std::chrono::seconds>(
               fs::file_time_type::clock::to_sys(t).time_since_epoch())
        .count();
}

// The reverse of fileSeconds: a whole number of seconds set here is read back unchanged there.
void setFileSeconds(const fs::path& file, int64_t seconds) {
    auto t = std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
    fs::last_write_time(file, fs::file_time_type::clock::from_sys(t));
}

// A launcher with an installation in "old data": manifest.json, two game files stamped in the
// manifest, and one file of the user's that the launcher must leave alone.
struct DataFolderFixture {
    TempDir dir;
    std::unique_ptr<App> app = buildApp(dir / "launcher" / "launcher", {});
    OperationTable table = buildOperationTable(*app);
    RecordingShell shellRecorder{*app};
    // The space in the name also checks that paths reach the cp and xdg-open commands as one
    // argument.
    fs::path oldFolder = dir / "old data";
    // The exact text written to manifest.json, kept so that tests can compare the file byte for
    // byte after a move, an erase or a failure.
    std::string manifestText;

    DataFolderFixture() {
        app->preference.DataPath = oldFolder.string();
        writeText(oldFolder / "game" / "a.pak", "alpha");
        writeText(oldFolder / "game" / "sub" / "b.pak", "bravo bravo");
        writeText(oldFolder / "notes.txt", "mine");
        GameManifest manifest;
        manifest.Version = "1.0.7";
        for (const char* name : {"a.pak", "sub/b.pak"}) {
            // The file gets the same time that its manifest entry records, which lets the move
            // test compare the two after the copy.
            setFileSeconds(oldFolder / "game" / name, kInstallTime);
            manifest.Paks.push_back(std::make_shared<GameAsset>(GameAsset{name, 1, 5, kInstallTime}));
        }
        manifestText = writeJson(manifest);
        writeText(oldFolder / "manifest.json", manifestText);
    }

    // The argument is the picker's title and comes back in the recorded "pick" call. The picked
    // folder must be set with answerFolder beforehand.
    std::string changeDataDir() {
        auto result = callOperation(table, "ChangeDataDir", json::array({"pick a folder"}));
        return result ? dumpJson(result->value) : "rejected";
    }
    // The expected answer in the operation's own JSON form. On failure, cancel or no change, path
    // is the folder still in use.
    static std::string answer(bool ok, const fs::path& path) {
        return writeJson(ChangeDataDirResult{ok, path.string()});
    }
    std::string dataPath() { return preferenceSnapshot(*app).DataPath; }
    // Covers the manifest and both game files by content. It looks neither at notes.txt nor at
    // file times.
    bool oldInstallationIntact() {
        return readText(oldFolder / "manifest.json") == manifestText && readText(oldFolder / "game" / "a.pak") == "alpha" &&
               readText(oldFolder / "game" / "sub" / "b.pak") == "bravo bravo";
    }
};
}  // namespace

TEST(ChangeDataDir, MovesInstallationKeepingFileTimes) {
    DataFolderFixture f;
    // Neither "other disk" nor "new data" exists yet.
    auto newFolder = f.dir / "other disk" / "new data";  // parents created on the way
    f.shellRecorder.answerFolder(newFolder.string());
    bool lockedDuringPick = false;
    // Runs while the picker is open. If the probe cannot get the lock, the operation already holds
    // it, so the content cannot change between the choice of a folder and the move.
    f.shellRecorder.state->onPick = [&] {
        std::unique_lock probe(f.app->contentLock, std::try_to_lock);
        lockedDuringPick = !probe.owns_lock();
    };
    LogCapture log;

    EXPECT_EQ(f.changeDataDir(), f.answer(true, newFolder));
    EXPECT_TRUE(lockedDuringPick);
    // The picker opens at the data folder in use.
    EXPECT_EQ(f.shellRecorder.calls(), (std::vector<std::string>{"pick pick a folder at " + f.oldFolder.string()}));
    EXPECT_EQ(f.dataPath(), newFolder.string());
    EXPECT_EQ(readText(newFolder / "manifest.json"), f.manifestText);
    EXPECT_EQ(readText(newFolder / "game" / "a.pak"), "alpha");
    EXPECT_EQ(readText(newFolder / "game" / "sub" / "b.pak"), "bravo bravo");
    // Each moved file still matches the time its manifest entry records, so it passes a quick check.
    GameManifest moved;
    ASSERT_TRUE(readJsonText(moved, readText(newFolder / "manifest.json"), JsonMode::Strict));
    // Both entries record 1600000000, so a copy that did not keep times would differ here by
    // years.
    for (const auto& entry : moved.Paks) EXPECT_EQ(fileSeconds(newFolder / "game" / entry->Name), entry->FastVerify) << entry->Name;

    EXPECT_FALSE(fs::exists(f.oldFolder / "manifest.json"));
    EXPECT_FALSE(fs::exists(f.oldFolder / "game"));
    EXPECT_EQ(readText(f.oldFolder / "notes.txt"), "mine");
    // The tree copy is the one step that logs a command; copying manifest.json leaves no line.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("run cmd: cp [", 0), 0u) << log.lines()[0];
}

TEST(ChangeDataDir, WithoutManifestOnlyTheFolderChanges) {
    DataFolderFixture f;
    // The manifest is what marks an installation as present. Without it there is nothing to move,
    // even though the game folder still has files.
    fs::remove(f.oldFolder / "manifest.json");
    auto newFolder = f.dir / "new data";
    f.shellRecorder.answerFolder(newFolder.string());
    EXPECT_EQ(f.changeDataDir(), f.answer(true, newFolder));
    EXPECT_EQ(f.dataPath(), newFolder.string());
    EXPECT_TRUE(fs::is_directory(newFolder));
    EXPECT_FALSE(fs::exists(newFolder / "game"));
    EXPECT_EQ(readText(f.oldFolder / "game" / "a.pak"), "alpha");  // neither moved nor removed
}

TEST(ChangeDataDir, MergesIntoExistingGameFolder) {
    DataFolderFixture f;
    auto newFolder = f.dir / "new data";
    // Longer than the five bytes of "alpha", so an overwrite that did not shorten the file would
    // leave a tail of the old text.
    writeText(newFolder / "game" / "a.pak", "stale content, longer than the new one");
    writeText(newFolder / "game" / "keep.pak", "kept");
    f.shellRecorder.answerFolder(newFolder.string());
    EXPECT_EQ(f.changeDataDir(), f.answer(true, newFolder));
    EXPECT_EQ(readText(newFolder / "game" / "a.pak"), "alpha");
    EXPECT_EQ(readText(newFolder / "game" / "keep.pak"), "kept");
    EXPECT_EQ(readText(newFolder / "game" / "sub" / "b.pak"), "bravo bravo");
}

TEST(ChangeDataDir, ErasedGameFolderMovesTheManifestAlone) {
    DataFolderFixture f;
    // The state after ClearData: the manifest is still there but the game folder is gone, and the
    // move must not fail for lack of a source.
    fs::remove_all(f.oldFolder / "game");
    auto newFolder = f.dir / "new data";
    f.shellRecorder.answerFolder(newFolder.string());
    EXPECT_EQ(f.changeDataDir(), f.answer(true, newFolder));
    EXPECT_EQ(readText(newFolder / "manifest.json"), f.manifestText);
    EXPECT_FALSE(fs::exists(f.oldFolder / "manifest.json"));
}

TEST(ChangeDataDir, CancelFailureOrSameFolderChangeNothing) {
    // Each entry is a function of the old folder, because every case gets a fixture with a new
    // temporary directory and some must create a link inside it first.
    const std::vector<std::pair<std::string, std::function<Result<std::string>(const fs::path&)>>> answers = {
        {"cancelled", [](const fs::path&) -> Result<std::string> { return std::string(); }},
        {"picker failed", [](const fs::path&) -> Result<std::string> { return fail("no display"); }},
        {"same path", [](const fs::path& old) -> Result<std::string> { return old.string(); }},
        {"trailing separator", [](const fs::path& old) -> Result<std::string> { return old.string() + "/"; }},
        {"a link to it", [](const fs::path& old) -> Result<std::string> {
             fs::create_directory_symlink(old, old.parent_path() / "alias");
             return (old.parent_path() / "alias").string();
         }},
        {"dot parts", [](const fs::path& old) -> Result<std::string> {
             // Gives a path like /tmp/t/./x/../old data//, where x does not exist. It still has to
             // be recognised as the old folder.
             return (old.parent_path() / "." / "x" / ".." / old.filename()).string() + "//";
         }},
    };
    for (const auto& [name, answer] : answers) {
        DataFolderFixture f;
        f.shellRecorder.answerFolder(answer(f.oldFolder));
        LogCapture log;
        // The answer is a success and names the folder as the preference spells it, not as the
        // picker did. The empty log shows that no copy was started.
        EXPECT_EQ(f.changeDataDir(), f.answer(true, f.oldFolder)) << name;
        EXPECT_EQ(f.dataPath(), f.oldFolder.string()) << name;
        EXPECT_TRUE(f.oldInstallationIntact()) << name;
        EXPECT_TRUE(log.lines().empty()) << name;
    }
}

// Folders are told apart by what they are, not by how they are spelled: on Linux "OLD DATA" beside
// "old data" is another folder, and the installation moves there.
TEST(ChangeDataDir, OtherLetterCaseIsAnotherFolder) {
    DataFolderFixture f;
    auto other = f.dir / "OLD DATA";
    // Made before the pick, so both folders exist side by side when they are compared and the move
    // goes into an existing empty folder.
    fs::create_directories(other);
    f.shellRecorder.answerFolder(other.string());
    EXPECT_EQ(f.changeDataDir(), f.answer(true, other));
    EXPECT_EQ(readText(other / "manifest.json"), f.manifestText);
    EXPECT_EQ(readText(other / "game" / "a.pak"), "alpha");
    EXPECT_FALSE(fs::exists(f.oldFolder / "manifest.json"));
}

// A bind mount of the old folder is the old folder: the move writes nothing (before, manifest.json was
// emptied by copying it onto itself, and the next check downloaded the whole game again).
TEST(ChangeDataDir, BindMountOfTheOldFolderWritesNothing) {
    DataFolderFixture f;
    auto alias = f.dir / "mounted";
    // A bind mount needs an existing directory to be mounted on.
    fs::create_directories(alias);
    // In a mount namespace of this test process only, so nothing outlives it.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(f.oldFolder.c_str(), alias.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mounts need a private mount namespace: " << std::strerror(errno);
    // Called directly first, so the check is shown to be in the move itself and not just in the
    // operation around it.
    EXPECT_TRUE(moveDataDir(f.oldFolder, alias));
    EXPECT_TRUE(f.oldInstallationIntact());
    f.shellRecorder.answerFolder(alias.string());
    // Picking the mounted path counts as no change, so the answer keeps the old spelling.
    EXPECT_EQ(f.changeDataDir(), f.answer(true, f.oldFolder));
    EXPECT_TRUE(f.oldInstallationIntact());
    ::umount(alias.c_str());
}

// Links in and around the data folder: a game folder that is a link is copied as the folder it
// points to; links inside stay links; nothing a link points to outside the data folder is removed,
// neither by the move nor by the erase.
TEST(DataFolderLinks, MoveAndEraseKeepWhatLinksPointTo) {
    // Runs four combinations, move or erase with the game folder real or a link, each on a new
    // fixture.
    for (bool move : {true, false}) {
        for (bool gameIsLink : {false, true}) {
            SCOPED_TRACE(std::string(move ? "move" : "erase") + (gameIsLink ? ", game is a link" : ", links inside game"));
            DataFolderFixture f;
            auto outside = f.dir / "outside";
            writeText(outside / "kept.txt", "not the launcher's");
            writeText(outside / "folder" / "inner.txt", "nor this");
            if (gameIsLink) {
                auto real = f.dir / "real game";
                fs::rename(f.oldFolder / "game", real);
                fs::create_directory_symlink("../real game", f.oldFolder / "game");  // relative: dangles elsewhere
            }
            // Goes through "game", so when that is itself a link both new links land in the folder
            // it points to.
            fs::create_symlink(outside / "kept.txt", f.oldFolder / "game" / "file link");
            fs::create_directory_symlink(outside / "folder", f.oldFolder / "game" / "folder link");
            auto newFolder = f.dir / "new data";
            if (move) {
                f.shellRecorder.answerFolder(newFolder.string());
                EXPECT_EQ(f.changeDataDir(), f.answer(true, newFolder));
                // The link is followed at the top level, giving a real folder with the files in
                // it, whereas the links below it are copied as links.
                EXPECT_FALSE(fs::is_symlink(newFolder / "game"));
                EXPECT_EQ(readText(newFolder / "game" / "a.pak"), "alpha");
                EXPECT_EQ(readText(newFolder / "game" / "sub" / "b.pak"), "bravo bravo");
                EXPECT_TRUE(fs::is_symlink(newFolder / "game" / "file link"));
                EXPECT_EQ(readText(newFolder / "game" / "file link"), "not the launcher's");
            } else {
                ASSERT_TRUE(callOperation(f.table, "ClearData", json::array()));
                EXPECT_EQ(readText(f.oldFolder / "manifest.json"), f.manifestText);
            }
            // symlink_status looks at the link itself. A plain exists() follows links, so it would
            // report a leftover link with a missing target as gone.
            EXPECT_FALSE(fs::exists(fs::symlink_status(f.oldFolder / "game")));
            EXPECT_EQ(readText(outside / "kept.txt"), "not the launcher's");
            EXPECT_EQ(readText(outside / "folder" / "inner.txt"), "nor this");
        }
    }
}

// A link planted where the move creates manifest.json is not written through.
TEST(ChangeDataDir, PlantedManifestLinkIsNotWrittenThrough) {
    DataFolderFixture f;
    auto newFolder = f.dir / "new data";
    writeText(f.dir / "victim", "precious");
    fs::create_directories(newFolder);
    fs::create_symlink(f.dir / "victim", newFolder / "manifest.json");
    f.shellRecorder.answerFolder(newFolder.string());
    // The move fails at the manifest, so the answer carries the old folder and nothing of the old
    // installation may have been removed.
    EXPECT_EQ(f.changeDataDir(), f.answer(false, f.oldFolder));
    EXPECT_EQ(readText(f.dir / "victim"), "precious");
    EXPECT_TRUE(f.oldInstallationIntact());
}

TEST(ChangeDataDir, FailedCopyLeavesOldInstallationIntact) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& dir, const fs::path& old)> prepare;  // answers the picked folder
        const char* failure;  // part of the logged failure text
    };
    // The rows stop the move at different points. Below a plain file no folder can be created, so
    // the manifest copy fails first. Where "game" is a file, the manifest copy succeeds and cp
    // fails afterwards, which is why the old manifest may go just after both copies are done. The
    // last target would have the game folder copied into itself.
    const Case cases[] = {
        {"target below a file: manifest copy fails",
         [](const fs::path& dir, const fs::path&) {
             writeText(dir / "plain file", "x");
             return dir / "plain file" / "data";
         },
         "Not a directory"},
        {"game is a file there: tree copy fails",
         [](const fs::path& dir, const fs::path&) {
             writeText(dir / "new data" / "game", "x");
             return dir / "new data";
         },
         "exit status"},
        {"inside the old game folder",
         [](const fs::path&, const fs::path& old) { return old / "game" / "inner"; },
         "inside the old game folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataFolderFixture f;
        // Needs the fixture's folders, and runs before the call since it sets up the obstacle that
        // makes the move fail.
        auto picked = c.prepare(f.dir.path, f.oldFolder);
        f.shellRecorder.answerFolder(picked.string());
        LogCapture log;
        EXPECT_EQ(f.changeDataDir(), f.answer(false, f.oldFolder));
        EXPECT_EQ(f.dataPath(), f.oldFolder.string());
        EXPECT_TRUE(f.oldInstallationIntact());
        // The failure is the last line, because a cp command may have been logged before it.
        auto last = log.lines().back();
        // rfind with position 0 tests for a prefix: the text before the reason names the old
        // folder and then the picked one.
        EXPECT_EQ(last.rfind("ChangeDataDir Failed " + f.oldFolder.string() + " " + picked.string() + " ", 0), 0u) << last;
        EXPECT_NE(last.find(c.failure), std::string::npos) << last;
    }
}

TEST(CopyFile, CopiesBytesAndEmptiesExistingTarget) {
    {
        TempDir dir;
        writeText(dir / "src", "keep me");
        // Two names for one file, which comparing paths would not reveal. Emptying the target
        // before reading would destroy the source, so the copy must refuse.
        fs::create_hard_link(dir / "src", dir / "same");
        EXPECT_FALSE(copyFile(dir / "src", dir / "same")) << "the source itself";
        EXPECT_EQ(readText(dir / "src"), "keep me");
    }
    TempDir dir;
    writeText(dir / "src", std::string(200000, 'z'));
    // The target is 100000 bytes longer than the source, so without emptying it first a tail of
    // "o" would remain.
    writeText(dir / "dst", std::string(300000, 'o'));
    ASSERT_TRUE(copyFile(dir / "src", dir / "dst"));
    EXPECT_EQ(readText(dir / "dst"), std::string(200000, 'z'));
    ASSERT_TRUE(copyFile(dir / "src", dir / "new"));
    // A newly created target is executable by its owner, whatever mode the source has.
    EXPECT_EQ(fs::status(dir / "new").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // With a missing source no empty target may be left behind, so the source has to be opened
    // before the target is created.
    EXPECT_FALSE(copyFile(dir / "missing", dir / "other"));
    EXPECT_FALSE(fs::exists(dir / "other"));
}

TEST(ClearData, RemovesGameFolderOnlyAndWaitsForTheContentLock) {
    DataFolderFixture f;
    // Set in memory so that the last check can show the erase leaves the loaded manifest alone as
    // well as the file.
    f.app->manifest->Version = "1.0.7";
    // Taken before the thread starts, so the erase cannot get ahead of it.
    std::unique_lock content(f.app->contentLock);
    std::thread clear([&] { ASSERT_TRUE(callOperation(f.table, "ClearData", json::array())); });
    // Gives the thread time to reach the lock. On a slow machine it may not have got there, and
    // the check below then still passes, so the pause cannot cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(fs::exists(f.oldFolder / "game" / "a.pak"));  // still waiting for the lock
    // Must come before join(), since the thread cannot finish until it gets the lock.
    content.unlock();
    clear.join();
    EXPECT_FALSE(fs::exists(f.oldFolder / "game"));
    EXPECT_EQ(readText(f.oldFolder / "manifest.json"), f.manifestText);
    EXPECT_EQ(readText(f.oldFolder / "notes.txt"), "mine");
    EXPECT_EQ(f.app->manifest->Version, "1.0.7");
}

TEST(ExploreDataDir, OpensTheDataFolder) {
    DataFolderFixture f;
    FakePrograms programs;
    // Stands in for the real xdg-open, so it has to be added before the operation runs. It exits
    // with status 3, yet the call still succeeds.
    programs.add("xdg-open", 3);  // the outcome is ignored
    LogCapture log;
    ASSERT_TRUE(callOperation(f.table, "ExploreDataDir", json::array()));
    // The path has a space and is recorded as one line, followed by the line end that closes each
    // recorded call.
    EXPECT_EQ(programs.calls("xdg-open"), f.oldFolder.string() + "\n");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"run cmd: xdg-open [" + f.oldFolder.string() + "]"});
}
