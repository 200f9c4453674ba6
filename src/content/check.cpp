// The update check: which remote files the installation can trust, and which to download.
#include <unordered_map>
#include <unordered_set>

#include "app/app.hpp"
#include "base/crc32.hpp"
#include "base/http.hpp"
#include "base/log.hpp"
#include "content/update.hpp"
#include "platform/files.hpp"

namespace {

void emitCheckProgress(App& app, int64_t total, int64_t verified) {
    int64_t now = app.clock.nowMs();
    if (now - app.lastNotifyProgress < 200) return;
    app.lastNotifyProgress = now;
    emitEvent(app, "game-check-progress", json::array({toJson(CheckGameProgress{total, verified})}));
}

// Empties the update state; the check then fills it again.
void resetUpdateState(App& app) {
    std::lock_guard lock(app.stateLock);
    app.manifest = std::make_shared<GameManifest>();
    app.downloadJobs.clear();
    app.checkSucceeded = false;
    app.totalUpdateSize = 0;
    app.downloaded = 0;
    app.downloading = 0;
    app.lastCheckSpeedTime = 0;
    app.lastCheckSize = 0;
    app.lastCheckSpeed = 0;
}

}  // namespace

std::filesystem::path dataFolder(const App& app) { return preferenceSnapshot(app).DataPath; }
std::filesystem::path gameFolder(const App& app) { return dataFolder(app) / "game"; }

std::string GetGameVersion(const App& app) {
    std::lock_guard lock(app.stateLock);
    return app.manifest->Version;
}

CheckGameUpdateResult CheckGameUpdate(App& app, bool fullcheck) {
    std::lock_guard content(app.contentLock);
    logLine(std::string("[CheckGameUpdate]Start with fullcheck:") + (fullcheck ? "true" : "false"));
    CheckGameUpdateResult result;
    if (!app.config.EnableGameUpdate) return result;
    resetUpdateState(app);

    auto data = dataFolder(app);
    auto game = data / "game";
    auto local = readManifestFile(data / "manifest.json");
    if (!local) {
        result.IsFirstFetch = true;
        local = GameManifest{};
    }
    result.CurrentVersion = local->Version;

    auto response = httpGet(app.config.GameUpdateURL + "manifest.json");
    if (!response) {
        printLine(response.error());
        result.Error = "Tip_Error2";
        return result;
    }
    if (response->status != 200) {
        printLine(std::to_string(response->status));
        result.Error = "Tip_Error2";
        return result;
    }
    auto remote = readManifest(response->body);
    response->body.clear();
    if (!remote) {
        result.Error = "Tip_Error0";
        return result;
    }
    logLine("[CheckGameUpdate]local: " + local->Version + ", remote: " + remote->Version);

    std::shared_ptr<GameManifest> manifest;
    {
        std::lock_guard lock(app.stateLock);
        app.nextVersion = remote->Version;
        app.manifest->PathOffset = remote->PathOffset;
        manifest = app.manifest;
    }
    app.lastNotifyProgress = 0;

    std::unordered_map<std::string_view, std::shared_ptr<GameAsset>> localByName;
    localByName.reserve(local->Paks.size());
    for (const auto& asset : local->Paks) localByName[asset->Name] = asset;
    std::unordered_set<std::string_view> remoteNames;
    remoteNames.reserve(remote->Paks.size());

    std::vector<std::shared_ptr<GameAsset>> verified, jobs;
    int64_t totalSize = 0;
    const auto total = static_cast<int64_t>(remote->Paks.size());
    for (int64_t i = 0; i < total; ++i) {
        const auto& entry = remote->Paks[static_cast<size_t>(i)];
        remoteNames.insert(entry->Name);
        emitCheckProgress(app, total, i + 1);
        auto path = game / entry->Name;
        auto found = localByName.find(entry->Name);
        bool download = true;
        if (found == localByName.end()) {
            logLine("[CheckGameUpdate]add to downloadlist by exists: " + entry->Name);
        } else if (found->second->CRC == entry->CRC && found->second->SizeInBytes == entry->SizeInBytes) {
            auto mtime = platform::modifiedTimeSeconds(path);
            if (!mtime || *mtime != found->second->FastVerify) {
                logLine("[CheckGameUpdate]add to downloadlist by fast_verify: " + entry->Name);
            } else if (!fullcheck) {
                download = false;
            } else if (auto crc = calcCRC32(path); crc && *crc == entry->CRC) {
                download = false;
            } else {
                logLine("[CheckGameUpdate]add to downloadlist by full_crc: " + entry->Name);
            }
        } else {
            logLine("[CheckGameUpdate]add to downloadlist by size or crc: " + entry->Name);
        }
        if (download) {
            jobs.push_back(entry);
            totalSize += entry->SizeInBytes;
        } else {
            verified.push_back(found->second);
        }
    }

    // Files the remote manifest no longer lists; folders stay.
    for (const auto& asset : local->Paks) {
        if (remoteNames.contains(asset->Name)) continue;
        std::error_code ec;
        if (!std::filesystem::is_directory(game / asset->Name, ec)) std::filesystem::remove(game / asset->Name, ec);
    }

    {
        std::lock_guard lock(app.stateLock);
        manifest->Paks = std::move(verified);
        app.downloadJobs = std::move(jobs);
        app.checkSucceeded = true;
    }
    app.totalUpdateSize = totalSize;
    result.TotalUpdateSize = totalSize;
    return result;
}
