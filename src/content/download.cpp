// The download engine: fetches the listed files several at a time, each into a partial file that
// a later run can resume; verifies each one, installs it and records it at once.
#include <algorithm>
#include <memory>
#include <optional>

#include "app/app.hpp"
#include "base/http.hpp"
#include "base/log.hpp"
#include "content/delta/delta_update.hpp"
#include "content/partial.hpp"
#include "content/progress_record.hpp"
#include "content/transfers.hpp"
#include "content/update.hpp"
#include "platform/disk.hpp"

namespace {

// One file in work.
struct Job {
    std::shared_ptr<GameAsset> entry;
    std::string address;
    PartialFile partial;
    int64_t resumedFrom = 0;  // bytes kept from an earlier attempt (0: a whole request)
    bool freshStart = false;  // a resumed file failed its CRC: this attempt asks for it whole
    std::vector<char> gathered;  // body bytes not yet written (capacity: the block size)
};

// curl hands the body over 16 KiB at a time; it is written in blocks of up to 1 MiB (a small file
// in one write). What a kill loses of a partial file is at most one block.
constexpr size_t kWriteBlock = 1 << 20;

struct RunState {
    App& app;
    std::filesystem::path data, game;
    std::string pathOffset;
    std::deque<std::shared_ptr<GameAsset>> queue;  // not yet started, in list order
    std::deque<std::shared_ptr<GameAsset>> again;  // to send again first (a long pause, a bad resume)
    std::vector<std::shared_ptr<GameAsset>> wholeAgain;  // of those, the ones to ask for whole
    ProgressRecord record;
    FolderCache folders;
    std::vector<char> crcBuffer;                  // the read-back's, kept from file to file
    std::vector<std::vector<char>> spareBlocks;  // write blocks of ended files, for the next
    const char* failure = nullptr;
};

// Writes a block and reads it back for the file's CRC while it is fresh in the caches.
Status writeBlock(RunState& run, Job& job, const char* data, size_t size) {
    if (auto written = appendPartial(job.partial, data, size); !written) return written;
    return readBackRecent(job.partial, run.crcBuffer);
}

Status writeGathered(RunState& run, Job& job) {
    if (job.gathered.empty()) return {};
    auto written = writeBlock(run, job, job.gathered.data(), job.gathered.size());
    job.gathered.clear();
    return written;
}

Status gather(RunState& run, Job& job, const char* data, size_t size) {
    if (job.gathered.size() + size > job.gathered.capacity())
        if (auto written = writeGathered(run, job); !written) return written;
    if (size >= job.gathered.capacity()) return writeBlock(run, job, data, size);
    job.gathered.insert(job.gathered.end(), data, data + size);
    return {};
}

// The bytes of a file in work count towards the progress; bytes kept from an earlier run are no
// speed of this one.
void countKept(App& app, int64_t bytes) {
    app.downloading += bytes;
    app.lastCheckSize += bytes;
}

void fold(RunState& run) {
    (void)saveManifest(run.app, false);
    clearProgressRecord(run.record);
}

void failRun(RunState& run, const char* code) {
    if (!run.failure) run.failure = code;
}

// The file is in place and verified: it joins the manifest, leaves the list and is recorded.
void installed(RunState& run, const std::shared_ptr<GameAsset>& entry, int64_t mtime, int64_t counted) {
    App& app = run.app;
    {
        std::lock_guard lock(app.stateLock);
        entry->FastVerify = mtime;
        app.manifest->Paks.push_back(entry);
        auto& jobs = app.downloadJobs;
        for (auto it = jobs.begin(); it != jobs.end(); ++it) {
            if (*it == entry) {
                jobs.erase(it);
                break;
            }
        }
    }
    app.downloaded += counted;
    (void)recordCompleted(run.record, *entry);
}

// The file is written, read back and checked; then it takes its final name and is recorded.
void complete(RunState& run, Job& job) {
    if (auto written = writeGathered(run, job); !written) {
        logLine("Write failed", (run.game / job.entry->Name).string(), written.error());
        failRun(run, "Tip_Error3");
        return;
    }
    auto crc = partialCRC(job.partial, run.crcBuffer);
    if (!crc || *crc != job.entry->CRC) {
        // Bytes kept from an earlier attempt may be what is wrong: the file is fetched once more
        // from its first byte before the run gives up on it.
        (void)startOver(job.partial);
        if (job.resumedFrom > 0) {
            run.again.push_front(job.entry);
            run.wholeAgain.push_back(job.entry);
            return;
        }
        failRun(run, "Tip_BadData");
        return;
    }
    auto mtime = installPartial(job.partial);
    if (!mtime) printLine("save err");
    // -1 is no file time, so the next quick check fetches the file again.
    installed(run, job.entry, mtime ? *mtime : -1, job.entry->SizeInBytes);
}

// Files with a planned patch are built first, one after another; those whose patch cannot be
// made join the whole-file transfers.
void patchPlanned(RunState& run, TransferPool& pool, const TransferRules& rules) {
    std::deque<std::shared_ptr<GameAsset>> whole;
    for (auto& entry : run.queue) {
        if (run.failure) {
            whole.push_back(entry);
            continue;
        }
        auto patched = patchListedFile(run.app, pool, rules, *entry, run.pathOffset, run.game, run.data);
        if (patched.end == PatchRun::Installed) {
            // The index's bytes join the count only now: the page is told at once.
            installed(run, entry, patched.mtime, patched.counted);
            run.app.lastNotifyProgress = 0;
            updateGameProgress(run.app);
            continue;
        }
        if (patched.end == PatchRun::Failed) failRun(run, "Tip_Error3");
        whole.push_back(entry);
    }
    run.queue = std::move(whole);
}

// Decides on the answer's head: a whole answer (200), or the asked range (206 from the first byte
// kept); a whole answer to a range request starts the file over.
bool acceptHead(RunState& run, Job& job, const ResponseHead& head) {
    if (job.resumedFrom > 0 && head.status == 206 && head.rangeFirst == job.resumedFrom) return true;
    if (head.status != 200) {
        logLine("download", job.address, "Bad HTTP CODE", head.status);
        return false;
    }
    if (job.resumedFrom > 0) {
        run.app.downloading -= job.partial.have;
        (void)startOver(job.partial);
        job.resumedFrom = 0;
    }
    (void)noteValidator(job.partial, head.etag, head.lastModified);
    return true;
}

void ended(RunState& run, Job& job, const TransferOutcome& outcome) {
    App& app = run.app;
    int64_t inWork = job.partial.have + static_cast<int64_t>(job.gathered.size());
    // What arrived stays for a resume, however the transfer ended.
    if (outcome.end != TransferEnd::Done) (void)writeGathered(run, job);
    switch (outcome.end) {
        case TransferEnd::Done:
            complete(run, job);
            break;
        case TransferEnd::RequestFailed:
            logLine("download", job.address, outcome.error);
            failRun(run, "Tip_Error3");
            break;
        case TransferEnd::Refused:
            failRun(run, "Tip_Error3");
            break;
        case TransferEnd::BodyFailed:
            logLine("Write failed", (run.game / job.entry->Name).string(), outcome.error);
            failRun(run, "Tip_Error3");
            break;
        case TransferEnd::Stalled:  // the time limit is logged nowhere
            failRun(run, "Tip_Error3");
            break;
        case TransferEnd::PausedTooLong:
            logLine("Paused too long", (run.game / job.entry->Name).string());
            run.again.push_front(job.entry);
            break;
        case TransferEnd::Cancelled:
            break;
    }
    app.downloading -= inWork;
    (void)platform::closeFile(job.partial.file);  // what is written stays for a resume
    job.gathered.clear();
    run.spareBlocks.push_back(std::move(job.gathered));
}

// The next file to start, with its partial file opened and its request made.
std::optional<Transfer> nextTransfer(RunState& run) {
    App& app = run.app;
    while (!run.failure && (!run.again.empty() || !run.queue.empty())) {
        auto& from = run.again.empty() ? run.queue : run.again;
        auto entry = from.front();
        from.pop_front();
        auto job = std::make_shared<Job>();
        job->entry = entry;
        job->address = contentFileAddress(app.config.GameUpdateURL, run.pathOffset, entry->Name);
        auto whole = std::find(run.wholeAgain.begin(), run.wholeAgain.end(), entry);
        job->freshStart = whole != run.wholeAgain.end();
        if (job->freshStart) run.wholeAgain.erase(whole);
        auto partial = openPartial(run.folders, run.data, entry->Name, entry->CRC, entry->SizeInBytes);
        if (!partial) {
            logLine("download", job->address, partial.error());
            failRun(run, "Tip_Error3");
            return std::nullopt;
        }
        job->partial = std::move(*partial);
        if (job->freshStart) (void)startOver(job->partial);
        job->resumedFrom = job->partial.have;
        const auto block = static_cast<size_t>(std::clamp<int64_t>(entry->SizeInBytes - job->resumedFrom, 1, static_cast<int64_t>(kWriteBlock)));
        if (!run.spareBlocks.empty()) {
            job->gathered = std::move(run.spareBlocks.back());
            run.spareBlocks.pop_back();
        }
        // A spare block far larger than this file needs is not kept busy by it.
        if (job->gathered.capacity() > 2 * block) job->gathered = {};
        job->gathered.reserve(block);
        countKept(app, job->resumedFrom);
        Transfer t;
        t.request.url = job->address;
        if (job->resumedFrom > 0) {
            t.request.first = job->resumedFrom;
            t.request.ifRange = job->partial.resume.Validator;
        }
        t.onHead = [&run, job](const ResponseHead& head) { return acceptHead(run, *job, head); };
        t.onData = [&run, job](const char* data, size_t size) -> Status {
            App& app = run.app;
            if (auto written = gather(run, *job, data, size); !written) return written;
            app.downloading += static_cast<int64_t>(size);
            return {};
        };
        t.onEnd = [&run, job](const TransferOutcome& outcome) { ended(run, *job, outcome); };
        return t;
    }
    return std::nullopt;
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
    // 1. Start the run's progress figures.
    app.pauseDownload = false;
    app.lastCheckSpeedTime = app.clock.nowMs();
    app.lastCheckSize = app.downloaded.load();
    app.lastCheckSpeed = 0;
    app.lastNotifyProgress = 0;
    app.downloading = 0;

    // 2. Free space, once per run.
    auto free = getDataDirFreeSpace2(app);
    if (!free) {
        result.Data = "Tip_Error5";
        return result;
    }
    // Disk bytes, not network bytes: every listed file, patched ones included, is written whole
    // beside its old copy before it replaces it.
    int64_t diskBytes = 0;
    {
        std::lock_guard lock(app.stateLock);
        for (const auto& entry : app.downloadJobs) diskBytes += entry->SizeInBytes;
    }
    if (!freeSpaceSuffices(*free, diskBytes, 0)) {
        result.Data = "Tip_Error6";
        return result;
    }

    // 3. The run's own client.
    auto pool = makeTransferPool(app.transfersInFlight);
    if (!pool) {
        logLine("download", app.config.GameUpdateURL, pool.error());
        result.Data = "Tip_Error3";
        return result;
    }

    // 4. Every listed file, several at a time; each verified, installed and recorded when done.
    RunState run{app, dataFolder(app), gameFolder(app), {}, {}, {}, {}, progressRecord(dataFolder(app)), {gameFolder(app), {}, {}}, {}, {}};
    {
        std::lock_guard lock(app.stateLock);
        run.pathOffset = app.manifest->PathOffset;
        run.queue = app.downloadJobs;
    }
    {
        // Files that keep no resume record are listed once, so a check after a kill finds what
        // is left of them.
        std::vector<std::string> unrecorded;
        for (const auto& entry : run.queue)
            if (entry->SizeInBytes <= kResumableFrom) unrecorded.push_back(entry->Name);
        if (auto listed = listUnrecorded(run.data, unrecorded); !listed) {
            logLine("download", partialRecordFolder(run.data).string(), listed.error());
            result.Data = "Tip_Error3";
            return result;
        }
    }
    TransferRules rules;
    rules.clock = app.clock;
    rules.pause = &app.pauseDownload;
    rules.inFlight = app.transfersInFlight;
    rules.speedLimit = [&app] {
        // Read at every turn of the transfer loop: the two settings only, not a copy of all.
        std::lock_guard lock(app.preferenceLock);
        return std::pair{app.preference.EnableSpeedLimit, app.preference.MaxDownloadSpeed};
    };
    rules.onChunk = [&app] { updateGameProgress(app); };
    rules.onPauseBegins = [&run] { fold(run); };
    patchPlanned(run, **pool, rules);
    runTransfers(**pool, rules, [&run] { return nextTransfer(run); }, [&run] { return run.failure != nullptr; });
    app.downloading = 0;
    if (run.failure) {
        fold(run);
        result.Data = run.failure;
        return result;
    }
    // The last bytes may have come within the notice interval of the event before: the page sees
    // the run end at its total.
    app.lastNotifyProgress = 0;
    updateGameProgress(app);

    // 5. Stamp the version.
    (void)saveManifest(app, true);
    clearProgressRecord(run.record);
    dropUnrecordedList(run.data);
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
