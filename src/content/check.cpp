// The update check: which remote files the installation can trust, and which to download.
#include <algorithm>
#include <atomic>
#include <future>
#include <latch>
#include <optional>
#include <thread>
#include <unordered_map>

#include "app/app.hpp"
#include "base/crc32.hpp"
#include "base/http.hpp"
#include "base/log.hpp"
#include "content/delta/delta_update.hpp"
#include "content/partial.hpp"
#include "content/progress_record.hpp"
#include "content/release_trust.hpp"
#include "content/update.hpp"
#include "platform/contained_files.hpp"
#include "platform/disk.hpp"

namespace {

void emitCheckProgress(App& app, int64_t total, int64_t verified) {
    int64_t now = app.clock.nowMs();
    if (now - app.lastNotifyProgress < 200) return;
    app.lastNotifyProgress = now;
    emitEvent(app, "game-check-progress", json::array({toJson(CheckGameProgress{total, verified})}));
}

// The local manifest (an empty one when absent or unreadable) with the position of its entry for
// each name; a later duplicate replaces an earlier one.
struct LocalManifest {
    GameManifest manifest;
    bool readable = false;
    std::unordered_map<std::string_view, size_t> byName;
    std::vector<char> listed;  // by position: whether the remote manifest still lists the entry
};

constexpr size_t kNotListed = static_cast<size_t>(-1);

// The position of the local entry for the remote entry at position i, or kNotListed. Both
// manifests usually list the files in the same order, so the entry at the same position is tried
// first; when no name occurs twice it is the one the index would give.
size_t findLocal(const LocalManifest& local, size_t i, const std::string& name) {
    const auto& paks = local.manifest.Paks;
    if (i < paks.size() && local.byName.size() == paks.size() && paks[i]->Name == name) return i;
    auto found = local.byName.find(name);
    return found == local.byName.end() ? kNotListed : found->second;
}

// manifest.json with the files a run recorded since it last wrote it (a run killed outright leaves
// them in the journal only).
LocalManifest readLocal(const std::filesystem::path& data) {
    LocalManifest local;
    if (auto read = readManifestFile(data / "manifest.json")) {
        local.manifest = std::move(*read);
        local.readable = true;
    }
    if (replayProgressRecord(data, local.manifest) > 0) local.readable = true;
    local.byName.reserve(local.manifest.Paks.size());
    for (size_t i = 0; i < local.manifest.Paks.size(); ++i) local.byName[local.manifest.Paks[i]->Name] = i;
    local.listed.assign(local.manifest.Paks.size(), 0);
    return local;
}

// Empties the update state; the check then fills it again.
void resetUpdateState(App& app) {
    std::lock_guard lock(app.stateLock);
    app.manifest = std::make_shared<GameManifest>();
    app.downloadJobs.clear();
    app.deltaJobs.clear();
    app.checkSucceeded = false;
    app.totalUpdateSize = 0;
    app.downloaded = 0;
    app.downloading = 0;
    app.lastCheckSpeedTime = 0;
    app.lastCheckSize = 0;
    app.lastCheckSpeed = 0;
}

// File times of the local manifest's entries, by position, queried in blocks on several threads
// from the moment the local manifest is decoded, while the remote one is still being fetched and
// decoded (the query of a time is a system call that waits on the file system). The comparison
// loop then finds each answer ready, or works on the next block itself while it waits. Entries the
// remote manifest no longer lists are queried too: one wasted query each, against the overlap.
constexpr size_t kTimeBlock = 1024;
constexpr int64_t kNoTime = INT64_MIN;

class LocalTimes {
public:
    // Sets the entries to query (the vector stays in place until the check ends); the game
    // folder may be absent, then no file is there.
    void prepare(const std::vector<std::shared_ptr<GameAsset>>& paks, const std::filesystem::path& game) {
        paks_ = &paks;
        if (auto folder = platform::openExistingFolder(game)) game_ = std::move(*folder);
        times_.assign(paks.size(), kNoTime);
        blocks_ = (paks.size() + kTimeBlock - 1) / kTimeBlock;
        done_ = std::make_unique<std::atomic<bool>[]>(blocks_);
    }
    // Queries blocks until none is left.
    void work() {
        while (workOne()) {
        }
    }
    // No further block is started (a check that ends early).
    void stop() { next_.store(kStopped); }
    int64_t of(size_t at) {
        size_t block = at / kTimeBlock;
        while (!done_[block].load(std::memory_order_acquire))
            if (!workOne()) done_[block].wait(false, std::memory_order_acquire);
        return times_[at];
    }

private:
    static constexpr size_t kStopped = SIZE_MAX / 2;
    bool workOne() {
        size_t block = next_.fetch_add(1);
        if (block >= blocks_) return false;
        const auto& paks = *paks_;
        size_t end = std::min(paks.size(), (block + 1) * kTimeBlock);
        if (game_) {
            for (size_t k = block * kTimeBlock; k < end; ++k)
                if (auto t = platform::modifiedSecondsBelow(game_, paks[k]->Name)) times_[k] = *t;
        }
        done_[block].store(true, std::memory_order_release);
        done_[block].notify_all();
        return true;
    }
    const std::vector<std::shared_ptr<GameAsset>>* paks_ = nullptr;
    platform::FolderHandle game_;
    std::vector<int64_t> times_;
    std::unique_ptr<std::atomic<bool>[]> done_;
    size_t blocks_ = 0;
    std::atomic<size_t> next_{0};
};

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
    // Paths are built as text: a path object per entry costs more than the query of its file time.
    const std::string gamePrefix = game.string() + "/";
    // The local manifest is read and indexed on a second thread while the remote one is fetched
    // and decoded on this one; that thread then queries the local files' times (with helpers
    // where there are more cores), and this one joins in once its manifest is decoded.
    LocalManifest localState;
    LocalTimes times;
    std::latch localReady(1);
    auto localRead = std::async(std::launch::async, [&] {
        localState = readLocal(data);
        times.prepare(localState.manifest.Paks, game);
        localReady.count_down();
        unsigned helpers = std::clamp(std::thread::hardware_concurrency(), 2u, 4u) - 2;
        std::vector<std::jthread> more;
        for (unsigned k = 0; k < helpers; ++k) more.emplace_back([&] { times.work(); });
        times.work();
    });
    // Every way out stops the queries and waits for them.
    struct Join {
        LocalTimes& times;
        std::future<void>& read;
        ~Join() {
            times.stop();
            read.wait();
        }
    } join{times, localRead};
    auto response = httpGet(app.config.GameUpdateURL + "manifest.json", kMaxRemoteManifestBytes, app.clock);
    Result<GameManifest> remote = fail("not fetched");
    if (response && response->status == 200) {
        remote = readRemoteManifest(response->body);
        response->body.clear();
    }
    localReady.wait();
    const GameManifest* local = &localState.manifest;
    result.IsFirstFetch = !localState.readable;
    result.CurrentVersion = local->Version;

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
    if (!remote) {
        result.Error = "Tip_Error0";
        return result;
    }
    if (auto refused = trustRemoteManifest(app, *remote, data); !refused.empty()) {
        result.Error = refused;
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

    std::vector<std::shared_ptr<GameAsset>> verified;
    std::deque<std::shared_ptr<GameAsset>> jobs;
    const auto total = static_cast<int64_t>(remote->Paks.size());
    for (int64_t i = 0; i < total; ++i) {
        const auto& entry = remote->Paks[static_cast<size_t>(i)];
        const size_t at = findLocal(localState, static_cast<size_t>(i), entry->Name);
        if (at != kNotListed) localState.listed[at] = 1;
        emitCheckProgress(app, total, i + 1);
        bool download = true;
        if (at == kNotListed) {
            logLine("[CheckGameUpdate]add to downloadlist by exists: " + entry->Name);
        } else if (const auto& have = *local->Paks[at]; have.CRC == entry->CRC && have.SizeInBytes == entry->SizeInBytes) {
            if (const int64_t mtime = times.of(at); mtime == kNoTime || mtime != have.FastVerify) {
                logLine("[CheckGameUpdate]add to downloadlist by fast_verify: " + entry->Name);
            } else if (!fullcheck) {
                download = false;
            } else if (auto crc = calcCRC32(gamePrefix + entry->Name); crc && *crc == entry->CRC) {
                download = false;
            } else {
                logLine("[CheckGameUpdate]add to downloadlist by full_crc: " + entry->Name);
            }
        } else {
            logLine("[CheckGameUpdate]add to downloadlist by size or crc: " + entry->Name);
        }
        if (download) {
            jobs.push_back(entry);
        } else {
            verified.push_back(local->Paks[at]);
        }
    }

    // Files the remote manifest no longer lists; folders stay, and links in the way are not followed.
    for (const auto& [name, at] : localState.byName) {
        if (!localState.listed[at]) (void)platform::removeBelow(game, local->Paks[at]->Name);
    }
    // Partial files of names no longer listed, or listed with other content, go too.
    std::unordered_map<std::string_view, const GameAsset*> listedNow;
    for (const auto& job : jobs) listedNow.emplace(job->Name, job.get());
    removeStalePartials(game, data, [&](const ResumeData& r) {
        auto it = listedNow.find(r.Name);
        return it != listedNow.end() && it->second->CRC == r.CRC && it->second->SizeInBytes == r.SizeInBytes;
    });

    // Large files with an older copy on disk count only what their patch must fetch.
    const int64_t totalSize = planListedPatches(app, gamePrefix, remote->PathOffset, jobs);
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
