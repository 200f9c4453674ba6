#include "launch/datadir.hpp"

#include <mutex>

#include "app/app.hpp"
#include "base/log.hpp"
#include "content/release_index.hpp"
#include "launch/exec.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"

namespace {
constexpr const char* kManifestFile = "manifest.json";
constexpr const char* kGameFolder = "game";

// The full path without "." and ".." parts, as a folder picker would spell it.
std::filesystem::path cleanPath(const std::filesystem::path& path) { return platform::fullPath(path).lexically_normal(); }

// Whether folder is ancestor itself or lies below it, after resolving links of the parts that exist.
bool within(const std::filesystem::path& folder, const std::filesystem::path& ancestor) {
    auto f = platform::resolvedPath(folder);
    auto a = platform::resolvedPath(ancestor);
    auto fi = f.begin();
    for (auto ai = a.begin(); ai != a.end(); ++ai, ++fi) {
        if (ai->empty()) continue;  // trailing separator
        if (fi == f.end() || *fi != *ai) return false;
    }
    return true;
}
}  // namespace

bool sameFolder(const std::string& a, const std::string& b) {
    auto same = platform::sameFile(cleanPath(a), cleanPath(b));
    return same && *same;
}

Status copyFile(const std::filesystem::path& source, const std::filesystem::path& destination) {
    return platform::copyFileContents(source, destination, 0755);
}

Status moveDataDir(const std::filesystem::path& oldFolder, const std::filesystem::path& newFolder) {
    // Another name of the old folder (a link, a bind mount, another spelling on a file system that
    // ignores letter case) holds the installation already. Nothing may be written before this is known.
    auto same = platform::sameFile(cleanPath(oldFolder), cleanPath(newFolder));
    if (!same) return fail(same.error());
    if (*same) return {};
    (void)platform::createFolders(newFolder);  // a failure shows in the copy below

    auto oldManifest = oldFolder / kManifestFile;
    auto hasManifest = platform::pathExists(oldManifest);
    if (hasManifest && !*hasManifest) return {};  // nothing installed: only the folder changes

    auto oldGame = oldFolder / kGameFolder;
    auto newGame = newFolder / kGameFolder;
    // Removing the old game folder afterwards would remove the copy too.
    if (within(newGame, oldGame)) return fail("the new folder lies inside the old game folder " + oldGame.string());

    if (auto copied = copyFile(oldManifest, newFolder / kManifestFile); !copied) return copied;
    // The highest release accepted goes along: the new folder refuses older releases too.
    if (platform::pathExists(acceptedReleaseFile(oldFolder)).value_or(false))
        (void)copyFile(acceptedReleaseFile(oldFolder), acceptedReleaseFile(newFolder));

    // A data folder whose game files were erased has no game folder to copy.
    auto hasGame = platform::pathExists(oldGame);
    if (!hasGame || *hasGame) {
        auto command = platform::copyTreeCommand(oldGame, newGame);
        if (auto copied = exec_winhide(command.program, command.args); !copied) return copied;
    }

    (void)platform::removeTree(oldManifest);
    (void)platform::removeTree(oldGame);
    return {};
}

ChangeDataDirResult changeDataDir(App& app, const std::string& title) {
    std::lock_guard content(app.contentLock);
    std::string current = preferenceSnapshot(app).DataPath;
    ChangeDataDirResult unchanged{true, current};

    auto ctx = shell(app);
    if (!ctx || !ctx->pickFolder) return unchanged;
    auto picked = ctx->pickFolder(title, current);
    if (!picked || picked->empty() || sameFolder(*picked, current)) return unchanged;

    if (auto moved = moveDataDir(current, *picked); !moved) {
        logLine("ChangeDataDir Failed", current, *picked, moved.error());
        return {false, current};
    }
    {
        std::lock_guard lock(app.preferenceLock);
        app.preference.DataPath = *picked;
    }
    return {true, *picked};
}

void exploreDataDir(App& app) {
    auto command = platform::openFolderCommand(preferenceSnapshot(app).DataPath);
    (void)exec(command.program, command.args);  // file managers often end with a non-zero code
}

void clearData(App& app) {
    std::lock_guard content(app.contentLock);
    std::filesystem::path dataFolder = preferenceSnapshot(app).DataPath;
    (void)platform::removeTree(dataFolder / kGameFolder);
}
