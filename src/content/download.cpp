// The download engine: fetches the listed files in timed chunks, verifies and records each one.
#include <functional>
#include <memory>

#include "app/app.hpp"
#include "base/crc32.hpp"
#include "base/http.hpp"
#include "base/log.hpp"
#include "content/content_client.hpp"
#include "content/update.hpp"
#include "platform/disk.hpp"
#include "platform/platform.hpp"

namespace {

enum class Attempt { Done, Failed, Restart };

// Waits as long as the speed limit asks after one chunk. The schedule advances by one budget per
// limited chunk whatever the clock says, so time spent paused, slow chunks and unlimited chunks are
// credit for the following ones.
void honourSpeedLimit(App& app, int64_t& schedule) {
    Preference pref = preferenceSnapshot(app);
    if (!pref.EnableSpeedLimit || pref.MaxDownloadSpeed == 0) return;  // 0 would divide by zero: no limit
    int64_t budget = 1024000 / pref.MaxDownloadSpeed;
    int64_t elapsed = app.clock.nowMs() - schedule;
    schedule += budget;
    if (elapsed < budget) app.clock.sleepMs(budget - elapsed);
}

// Saves of manifest.json during a run. Rewriting the whole file after every file costs time in the
// square of the file count, so completed files are recorded in memory at once and written out at
// most once per second (and whenever the run stops or waits: at a pause, before a failure answer and
// at the end). A run killed outright loses at most the last second's files, which the next check
// lists again because they are not recorded.
struct ManifestSaves {
    int64_t lastMs = 0;
    bool pending = false;  // files recorded in memory but not yet on disk
};

void savePending(App& app, ManifestSaves& saves) {
    if (!saves.pending) return;
    saves.lastMs = app.clock.nowMs();
    saves.pending = false;
    (void)saveManifest(app, false);
}

void fileRecorded(App& app, ManifestSaves& saves) {
    saves.pending = true;
    // A clock set back counts as due too, or the saves would wait until it has caught up.
    int64_t since = app.clock.nowMs() - saves.lastMs;
    if (since >= kManifestSaveIntervalMs || since < 0) savePending(app, saves);
}

Attempt downloadAttempt(App& app, ContentClient& client, const std::string& address,
                        const std::filesystem::path& path, char* buffer, const std::function<void()>& pauseBegins) {
    auto status = openResponse(client, address);
    if (!status) {
        logLine("download", address, status.error());
        return Attempt::Failed;
    }
    if (*status != 200) {
        logLine("download", address, "Bad HTTP CODE", *status);
        closeResponse(client);
        return Attempt::Failed;
    }
    auto file = platform::openTruncated(path, 0755);
    if (!file) {
        logLine("download", address, file.error());
        closeResponse(client);
        return Attempt::Failed;
    }
    // Every way out closes the response first, then the file: nothing writes to it any more.
    auto finish = [&](Attempt outcome) {
        closeResponse(client);
        (void)platform::closeFile(*file);
        return outcome;
    };
    app.downloading = 0;
    int64_t schedule = app.clock.nowMs();
    int pauseSteps = 0;
    bool paused = false;
    for (;;) {
        if (app.pauseDownload) {
            if (!paused && pauseBegins) pauseBegins();
            paused = true;
            app.clock.sleepMs(kPauseStepMs);
            ++pauseSteps;
            continue;
        }
        paused = false;
        if (pauseSteps >= kPauseStepsBeforeRestart) {
            logLine("Paused too long", path.string());
            return finish(Attempt::Restart);
        }
        int64_t started = app.clock.nowMs();
        int64_t deadline = started + kChunkTimeLimitMs;
        BodyRead chunk = readBody(client, buffer, kChunkSize, app.clock, deadline);
        if (chunk.end == BodyEnd::TimedOut) return finish(Attempt::Failed);
        if (chunk.n > 0) {
            if (auto written = platform::writeAll(*file, buffer, chunk.n); !written) {
                logLine("Write failed", path.string(), written.error());
                return finish(Attempt::Failed);
            }
        }
        if (app.clock.nowMs() >= deadline) return finish(Attempt::Failed);
        if (chunk.end == BodyEnd::Failed) {
            logLine("Write failed", path.string(), chunk.error);
            return finish(Attempt::Failed);
        }
        app.downloading += static_cast<int64_t>(chunk.n);
        updateGameProgress(app);
        if (chunk.end == BodyEnd::End) return finish(Attempt::Done);
        honourSpeedLimit(app, schedule);
    }
}

// One file, restarted with a fresh request after a pause of 10 seconds or more.
bool downloadFile(App& app, ContentClient& client, const std::string& address, const std::filesystem::path& path,
                  const std::function<void()>& pauseBegins) {
    auto buffer = std::make_unique_for_overwrite<char[]>(kChunkSize);
    for (;;) {
        switch (downloadAttempt(app, client, address, path, buffer.get(), pauseBegins)) {
            case Attempt::Done: return true;
            case Attempt::Failed: return false;
            case Attempt::Restart: break;  // a fresh request; the file is truncated again
        }
    }
}

}  // namespace

void updateGameProgress(App& app) {
    int64_t now = app.clock.nowMs();
    int64_t current = app.downloaded + app.downloading;
    if (now - app.lastCheckSpeedTime > 1000) {
        app.lastCheckSpeed = (current - app.lastCheckSize) * 1000 / (now - app.lastCheckSpeedTime);
        app.lastCheckSpeedTime = now;
        app.lastCheckSize = current;
    }
    if (now - app.lastNotifyProgress < 100) return;
    app.lastNotifyProgress = now;
    emitEvent(app, "game-update-progress",
              json::array({toJson(UpdateGameProgress{app.totalUpdateSize, current, app.lastCheckSpeed})}));
}

bool download(App& app, ContentClient& client, const std::string& address, const std::filesystem::path& path) {
    return downloadFile(app, client, address, path, {});
}

std::string contentFileAddress(const std::string& base, const std::string& pathOffset, const std::string& name) {
    // Names may hold anything a file name can (spaces, "#", "?", "%", non-ASCII): each goes into
    // the address escaped, so the server finds exactly that file.
    return base + pathEscape(pathOffset) + "/" + pathEscape(name);
}

Result<uint64_t> getDataDirFreeSpace2(const App& app) { return platform::freeSpace(dataFolder(app)); }

bool freeSpaceSuffices(uint64_t freeBytes, int64_t totalUpdateSize, int64_t downloaded) {
    // The total may be as large as the manifest reader allows (the largest int64): the margin is
    // added in unsigned arithmetic, which holds it.
    return freeBytes >= static_cast<uint64_t>(totalUpdateSize - downloaded) + kFreeSpaceMargin;
}

Status saveManifest(App& app, bool final) {
    std::string text;
    try {
        std::lock_guard lock(app.stateLock);
        if (final) app.manifest->Version = app.nextVersion;
        text = encodeManifest(*app.manifest);
    } catch (const std::exception& e) {
        if (auto ctx = shell(app); ctx && ctx->errorLog) ctx->errorLog(std::string("Save manifest failed: ") + e.what());
        return fail(e.what());
    }
    return platform::replaceFile(dataFolder(app) / "manifest.json", text, 0755);
}

UpdateGameResult UpdateGame(App& app) {
    std::lock_guard content(app.contentLock);
    UpdateGameResult result;
    {
        // Without a good check the list and the in-memory manifest do not describe the
        // installation: saving them would forget installed files.
        std::lock_guard lock(app.stateLock);
        if (!app.checkSucceeded) {
            result.Data = "Tip_Error2";
            return result;
        }
    }
    app.pauseDownload = false;
    app.lastCheckSpeedTime = app.clock.nowMs();
    app.lastCheckSize = app.downloaded.load();
    app.lastCheckSpeed = 0;
    app.lastNotifyProgress = 0;

    auto free = getDataDirFreeSpace2(app);
    if (!free) {
        result.Data = "Tip_Error5";
        return result;
    }
    if (!freeSpaceSuffices(*free, app.totalUpdateSize, app.downloaded)) {
        result.Data = "Tip_Error6";
        return result;
    }

    auto client = makeContentClient();
    if (!client) {
        logLine("download", app.config.GameUpdateURL, client.error());
        result.Data = "Tip_Error3";
        return result;
    }
    ManifestSaves saves{.lastMs = app.clock.nowMs()};
    auto failWith = [&](const char* code) {
        savePending(app, saves);
        result.Data = code;
        return result;
    };
    auto pauseBegins = [&] { savePending(app, saves); };
    std::filesystem::path madeFolder;  // the folder of the previous file, made or found
    for (;;) {
        std::shared_ptr<GameAsset> job;
        std::string pathOffset;
        {
            std::lock_guard lock(app.stateLock);
            if (app.downloadJobs.empty()) break;
            job = app.downloadJobs.front();
            pathOffset = app.manifest->PathOffset;
        }
        std::string address = contentFileAddress(app.config.GameUpdateURL, pathOffset, job->Name);
        auto path = gameFolder(app) / job->Name;
        // Consecutive files mostly share a folder: look it up once, not once per file.
        if (auto folder = path.parent_path(); folder != madeFolder && platform::createFolders(folder)) madeFolder = std::move(folder);
        if (!downloadFile(app, **client, address, path, pauseBegins)) return failWith("Tip_Error3");
        auto crc = calcCRC32(path);
        if (!crc || *crc != job->CRC) return failWith("Tip_BadData");
        auto mtime = platform::modifiedTimeSeconds(path);
        if (!mtime) printLine("save err");
        {
            std::lock_guard lock(app.stateLock);
            // -1 is no file time, so the next quick check fetches the file again.
            job->FastVerify = mtime ? *mtime : -1;
            app.manifest->Paks.push_back(job);
            app.downloadJobs.pop_front();
        }
        app.downloaded += job->SizeInBytes;
        app.downloading = 0;
        fileRecorded(app, saves);
    }
    (void)saveManifest(app, true);
    result.IsFailed = false;
    {
        std::lock_guard lock(app.stateLock);
        result.Data = app.nextVersion;
    }
    return result;
}

bool PauseOrResumeUpdateGame(App& app) {
    // Inverts the flag in one step, so two quick calls never both answer the same.
    bool was = app.pauseDownload.load();
    while (!app.pauseDownload.compare_exchange_weak(was, !was)) {
    }
    return !was;
}
