// The download engine: fetches the listed files several at a time, each into a partial file that
// a later run can resume; verifies each one, installs it and records it at once. The transfer
// thread only fetches: each file's last write, its read-back and CRC check, its move to the final
// name and its journal line are done on a finishing thread meanwhile, and what they found is taken
// up on the transfer thread (the in-memory manifest, the list, the progress, a retry or a failure).
#include <algorithm>
#include <memory>
#include <optional>

#include "app/app.hpp"
#include "base/http.hpp"
#include "base/log.hpp"
#include "base/task_thread.hpp"
#include "content/delta/delta_update.hpp"
#include "content/partial.hpp"
#include "content/progress_record.hpp"
#include "content/release_trust.hpp"
#include "content/transfers.hpp"
#include "content/update.hpp"
#include "platform/disk.hpp"

namespace {

// One file in work.
struct Job {
    std::shared_ptr<GameAsset> entry;
    std::string address;
    // A file without a resume record is opened only when its bytes are written: mostly at its end,
    // on the finishing thread, the whole body in one write.
    bool opened = false;
    PartialFile partial;
    int64_t resumedFrom = 0;  // bytes kept from an earlier attempt (0: a whole request)
    bool freshStart = false;  // a resumed file failed its CRC: this attempt asks for it whole
    bool wholeAgain = false;  // the answer does not fit the bytes kept: to be asked for whole
    bool tooLong = false;     // the answer went on past the listed size
    std::vector<char> gathered;  // body bytes not yet written (capacity: the block size)
    bool hashed = false;  // the read-back takes the file's content hash for the release index
};

// curl hands the body over 16 KiB at a time; it is written in blocks of up to 1 MiB (a small file
// in one write). What a kill loses of a partial file is at most one block.
constexpr size_t kWriteBlock = 1 << 20;

// What the finishing thread works with; the transfer thread touches it only while no finishing
// task is given (before the first, or after drain).
struct Finishing {
    FolderCache folders;
    std::vector<char> crcBuffer;  // the read-back's, kept from file to file
    ProgressRecord record;
    std::shared_ptr<const ReleaseIndex> release;  // null: files are not hashed
};

// Files finished on the finishing thread at once (waiting or in work); they count towards the
// transfers in flight. Each holds at most one write block of memory. A run of one transfer at a
// time finishes each file on its own thread before the next starts.
constexpr int kFinishingDepth = 4;
int finishingDepth(int inFlight) { return inFlight > 1 ? kFinishingDepth : 0; }

struct RunState {
    App& app;
    std::filesystem::path data, game;
    std::string pathOffset;
    std::deque<std::shared_ptr<GameAsset>> queue;  // not yet started, in list order
    std::deque<std::shared_ptr<GameAsset>> again;  // to send again first (a long pause, a bad resume)
    std::vector<std::shared_ptr<GameAsset>> wholeAgain;  // of those, the ones to ask for whole
    FolderCache folders;
    std::vector<char> crcBuffer;                  // the read-back's, kept from file to file
    std::vector<std::vector<char>> spareBlocks;  // write blocks of ended files, for the next
    const char* failure = nullptr;
    Finishing finishing;
    TaskThread finisher;  // last: ends before what its tasks use
};

// Opens the job's partial file; unnamed: a file written whole at once (a small file at its end),
// named only when installed.
Status openJob(FolderCache& folders, const std::filesystem::path& data, Job& job, bool unnamed = false) {
    if (job.opened) return {};
    auto partial = unnamed ? openUnnamedPartial(folders, data, job.entry->Name, job.entry->CRC, job.entry->SizeInBytes)
                           : openPartial(folders, data, job.entry->Name, job.entry->CRC, job.entry->SizeInBytes);
    if (!partial) return fail(partial.error());
    job.partial = std::move(*partial);
    if (job.hashed) job.partial.sha = std::make_shared<FileHash>();
    job.opened = true;
    return {};
}

// Writes a block and reads it back for the file's CRC while it is fresh in the caches.
Status writeBlock(std::vector<char>& crcBuffer, Job& job, const char* data, size_t size) {
    if (auto written = appendPartial(job.partial, data, size); !written) return written;
    return readBackRecent(job.partial, crcBuffer);
}

Status writeGathered(std::vector<char>& crcBuffer, Job& job) {
    if (job.gathered.empty() || !job.opened) return {};
    auto written = writeBlock(crcBuffer, job, job.gathered.data(), job.gathered.size());
    job.gathered.clear();
    return written;
}

Status gather(RunState& run, Job& job, const char* data, size_t size) {
    if (job.gathered.size() + size > job.gathered.capacity()) {
        // More than the block holds (a big file, or one longer than listed): written as it comes.
        if (auto opened = openJob(run.folders, run.data, job); !opened) return opened;
        if (auto written = writeGathered(run.crcBuffer, job); !written) return written;
        if (size >= job.gathered.capacity()) return writeBlock(run.crcBuffer, job, data, size);
    }
    job.gathered.insert(job.gathered.end(), data, data + size);
    return {};
}

// The bytes of a file in work count towards the progress; bytes kept from an earlier run are no
// speed of this one.
void countKept(App& app, int64_t bytes) {
    app.downloading += bytes;
    app.lastCheckSize += bytes;
}

// manifest.json takes in what the journal holds; the journal goes only once that is saved (a full
// disk keeps it, so the next check still knows every file recorded).
bool saveAndForgetJournal(RunState& run, bool final) {
    (void)writeHeldLines(run.finishing.record);
    auto saved = saveManifest(run.app, final);
    if (!saved) {
        logLine("[UpdateGame]manifest not saved, its journal kept:", saved.error());
        return false;
    }
    clearProgressRecord(run.finishing.record);
    return true;
}

void fold(RunState& run) {
    run.finisher.drain();
    (void)saveAndForgetJournal(run, false);
}

void failRun(RunState& run, const char* code) {
    if (!run.failure) run.failure = code;
}

// The file is in place, verified and recorded: it joins the manifest and leaves the list.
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
}

enum class FinishEnd { Installed, OpenFailed, WriteFailed, BadCRC, InstallFailed };

struct Finished {
    FinishEnd end = FinishEnd::Installed;
    int64_t mtime = -1;  // -1: no file time, so the next quick check fetches the file again
    std::string error;
};

// On the finishing thread: the file is written, read back and checked; then it takes its final
// name and is recorded in the journal (its line held while more files wait behind it).
Finished finishFile(Finishing& f, const std::filesystem::path& data, Job& job, bool more) {
    if (!more) {
        // Whatever happens to this one, the lines held for the files before it go out now.
        Finished done = finishFile(f, data, job, true);
        (void)writeHeldLines(f.record);
        return done;
    }
    if (auto opened = openJob(f.folders, data, job, true); !opened) return {FinishEnd::OpenFailed, -1, opened.error()};
    if (auto written = writeGathered(f.crcBuffer, job); !written) return {FinishEnd::WriteFailed, -1, written.error()};
    auto crc = partialCRC(job.partial, f.crcBuffer);
    if (!crc || *crc != job.entry->CRC ||
        (f.release && !vouchedFor(f.release.get(), job.entry->Name, job.partial.sha ? job.partial.sha->digest() : Sha256Digest{}))) {
        (void)startOver(job.partial);
        return {FinishEnd::BadCRC, -1, {}};
    }
    Finished done;
    auto mtime = installPartial(job.partial);
    if (!mtime) return {FinishEnd::InstallFailed, -1, mtime.error()};
    done.mtime = *mtime;
    if (done.mtime < 0) done.error = "save err";
    GameAsset recorded = *job.entry;
    recorded.FastVerify = done.mtime;
    (void)recordCompleted(f.record, recorded, true);
    return done;
}

// A job's file is closed and its write block kept for the next file.
void releaseJob(RunState& run, Job& job) {
    (void)platform::closeFile(job.partial.file);
    job.gathered.clear();
    run.spareBlocks.push_back(std::move(job.gathered));
}

// Sent again first, asked for from its first byte.
void againWhole(RunState& run, const std::shared_ptr<GameAsset>& entry) {
    run.again.push_front(entry);
    run.wholeAgain.push_back(entry);
}

// A request or open that failed, and a body that could not be written: logged, and the run fails.
void failRequest(RunState& run, const Job& job, const std::string& error) {
    logLine("download", job.address, error);
    failRun(run, "Tip_Error3");
}

void failWrite(RunState& run, const Job& job, const std::string& error) {
    logLine("Write failed", (run.game / job.entry->Name).string(), error);
    failRun(run, "Tip_Error3");
}

// Back on the transfer thread: what finishing the file found.
void finished(RunState& run, Job& job, const Finished& done, int64_t inWork) {
    run.app.downloading -= inWork;
    switch (done.end) {
        case FinishEnd::Installed:
            if (!done.error.empty()) printLine(done.error);
            installed(run, job.entry, done.mtime, job.entry->SizeInBytes);
            break;
        case FinishEnd::OpenFailed: failRequest(run, job, done.error); break;
        case FinishEnd::WriteFailed: failWrite(run, job, done.error); break;
        case FinishEnd::InstallFailed:
            // Verified but not in place (something the rename cannot replace sits at the final
            // name): not installed, so not recorded; a big file's partial stays for the next run.
            logLine("download", (run.game / job.entry->Name).string(), "install failed:", done.error);
            failRun(run, "Tip_Error3");
            break;
        case FinishEnd::BadCRC:
            // Bytes kept from an earlier attempt may be what is wrong: the file is fetched once
            // more from its first byte before the run gives up on it.
            if (job.resumedFrom > 0) {
                againWhole(run, job.entry);
                break;
            }
            failRun(run, "Tip_BadData");
            break;
    }
    releaseJob(run, job);
}

// The whole body is in: the file is finished on the finishing thread.
void complete(RunState& run, const std::shared_ptr<Job>& job, int64_t inWork) {
    run.finisher.submit([&run, job, inWork]() -> TaskThread::FollowUp {
        auto done = finishFile(run.finishing, run.data, *job, run.finisher.unfinished() > 1);
        return [&run, job, done = std::move(done), inWork] { finished(run, *job, done, inWork); };
    });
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
            // No finishing task is given yet: the journal is this thread's.
            (void)recordCompleted(run.finishing.record, *entry);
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
    if (job.resumedFrom > 0 && (head.status == 416 || head.status == 206)) {
        // The server's file does not reach the bytes kept, or it answered another range: what is
        // kept is not to be trusted, and the file is asked for whole instead.
        logLine("download", job.address, "range refused", head.status, "from", job.resumedFrom, "- fetched whole");
        job.wholeAgain = true;
        return false;
    }
    if (head.status != 200) {
        logLine("download", job.address, "Bad HTTP CODE", head.status);
        return false;
    }
    if (job.resumedFrom > 0 && head.contentLength >= 0 && head.contentLength != job.entry->SizeInBytes) {
        // A whole answer that is not this file (a server in trouble answers with a page of its
        // own): the bytes kept stay for when the server is itself again.
        logLine("download", job.address, "answered 200 with", head.contentLength, "bytes, not the listed", job.entry->SizeInBytes);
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

void ended(RunState& run, const std::shared_ptr<Job>& shared, const TransferOutcome& outcome) {
    App& app = run.app;
    Job& job = *shared;
    int64_t inWork = job.partial.have + static_cast<int64_t>(job.gathered.size());
    if (outcome.end == TransferEnd::Done) {
        complete(run, shared, inWork);
        return;
    }
    if (job.tooLong) {
        // Other content than listed: nothing of it is kept.
        job.gathered.clear();
        if (job.opened) (void)startOver(job.partial);
    } else {
        // What arrived stays for a resume, however the transfer ended (a file without a resume
        // record is opened for it now; the next check removes it, unless a run fetches it whole
        // before).
        if (!job.gathered.empty()) (void)openJob(run.folders, run.data, job);
        (void)writeGathered(run.crcBuffer, job);
    }
    switch (outcome.end) {
        case TransferEnd::Done:
            break;
        case TransferEnd::RequestFailed: failRequest(run, job, outcome.error); break;
        case TransferEnd::Refused:  // acceptHead logged why
            if (job.wholeAgain) {
                againWhole(run, job.entry);
                break;
            }
            failRun(run, "Tip_Error3");
            break;
        case TransferEnd::BodyFailed:
            if (!job.tooLong) {
                failWrite(run, job, outcome.error);
                break;
            }
            // Bytes of an earlier attempt may be what is wrong: a resumed file is asked for whole
            // once more before the run gives up on it.
            logLine("download", job.address, outcome.error);
            if (job.resumedFrom > 0)
                againWhole(run, job.entry);
            else
                failRun(run, "Tip_BadData");
            break;
        case TransferEnd::Stalled:
            // Logged, unlike the one-file engine's time limit: with many files in flight, which one
            // stopped and how is the first thing to know.
            failRequest(run, job, "stalled: " + outcome.error);
            break;
        case TransferEnd::PausedTooLong:
            logLine("Paused too long", (run.game / job.entry->Name).string());
            run.again.push_front(job.entry);
            break;
        case TransferEnd::Cancelled:
            break;
    }
    app.downloading -= inWork;
    releaseJob(run, job);  // what is written stays for a resume
}

// The next file to start, with its request made and its partial file opened (a file with a resume
// record: the record decides where the request starts).
std::optional<Transfer> nextTransfer(RunState& run) {
    App& app = run.app;
    while (!run.failure && (!run.again.empty() || !run.queue.empty())) {
        auto& from = run.again.empty() ? run.queue : run.again;
        auto entry = from.front();
        from.pop_front();
        auto job = std::make_shared<Job>();
        job->entry = entry;
        job->hashed = run.finishing.release != nullptr;
        job->address = contentFileAddress(app.config.GameUpdateURL, run.pathOffset, entry->Name);
        auto whole = std::find(run.wholeAgain.begin(), run.wholeAgain.end(), entry);
        job->freshStart = whole != run.wholeAgain.end();
        if (job->freshStart) run.wholeAgain.erase(whole);
        if (entry->SizeInBytes > kResumableFrom) {
            if (auto opened = openJob(run.folders, run.data, *job); !opened) {
                failRequest(run, *job, opened.error());
                return std::nullopt;
            }
        }
        if (job->freshStart && job->opened) (void)startOver(job->partial);
        job->resumedFrom = job->partial.have;
        if (job->opened && job->resumedFrom == entry->SizeInBytes) {
            // Every byte is there already (the last run ended before the file took its name): it is
            // checked and installed without a request; when it fails its check it is fetched whole.
            countKept(app, job->resumedFrom);
            complete(run, job, job->resumedFrom);
            continue;
        }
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
        t.request.sizeHint = entry->SizeInBytes - job->resumedFrom;
        if (job->resumedFrom > 0) {
            t.request.first = job->resumedFrom;
            t.request.ifRange = job->partial.resume.Validator;
        }
        t.onHead = [&run, job](const ResponseHead& head) { return acceptHead(run, *job, head); };
        t.onData = [&run, job](const char* data, size_t size) -> Status {
            App& app = run.app;
            // Nothing is written past the listed size: an answer that goes on is not this file.
            if (job->partial.have + static_cast<int64_t>(job->gathered.size() + size) > job->entry->SizeInBytes) {
                job->tooLong = true;
                return fail("the answer is longer than the listed " + std::to_string(job->entry->SizeInBytes) + " bytes");
            }
            if (auto written = gather(run, *job, data, size); !written) return written;
            app.downloading += static_cast<int64_t>(size);
            return {};
        };
        t.onEnd = [&run, job](const TransferOutcome& outcome) { ended(run, job, outcome); };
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
    RunState run{app, dataFolder(app), gameFolder(app), {}, {}, {}, {}, {gameFolder(app), {}, {}}, {}, {}, nullptr,
                 Finishing{{gameFolder(app), {}, {}}, {}, progressRecord(dataFolder(app)), currentRelease(app)},
                 TaskThread(finishingDepth(app.transfersInFlight))};
    {
        std::lock_guard lock(app.stateLock);
        run.pathOffset = app.manifest->PathOffset;
        run.queue = app.downloadJobs;
    }
    {
        // Files that keep no resume record are listed once, so a check after a kill finds what
        // is left of them.
        removeUnrecordedLeftovers(run.game, run.data);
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
    rules.finishing = [&run] { return run.finisher.unfinished(); };
    patchPlanned(run, **pool, rules);
    // What the finishing thread found is taken up whenever the transfer loop asks whether to stop.
    // A file whose finishing put it back on the list (a resume that failed its check) is fetched
    // in one more round.
    auto stop = [&run] {
        run.finisher.runFollowUps();
        return run.failure != nullptr;
    };
    do {
        runTransfers(**pool, rules, [&run] { return nextTransfer(run); }, stop);
        run.finisher.drain();
    } while (!run.failure && !run.again.empty());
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
    (void)saveAndForgetJournal(run, true);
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
