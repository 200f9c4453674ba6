#include "content/delta/delta_update.hpp"

#include <mutex>

#include "app/app.hpp"
#include "base/log.hpp"
#include "content/delta/engine_fetch.hpp"
#include "content/delta/index_fetch.hpp"
#include "content/partial.hpp"
#include "content/release_trust.hpp"
#include "content/update.hpp"
#include "platform/disk.hpp"
#include "platform/files.hpp"

int64_t planListedPatches(App& app, const std::string& gamePrefix, const std::string& pathOffset,
                          const std::deque<std::shared_ptr<GameAsset>>& jobs) {
    std::unordered_map<std::string, DeltaJob> planned;
    int64_t total = 0;
    for (const auto& entry : jobs) {
        total += entry->SizeInBytes;
        if (entry->SizeInBytes < kChunkIndexMinFileSize) continue;
        const std::string local = gamePrefix + entry->Name;
        if (!platform::pathExists(local).value_or(false)) continue;
        auto index = fetchChunkIndex(contentFileAddress(app.config.GameUpdateURL, pathOffset, chunkIndexName(entry->Name)),
                                     entry->SizeInBytes, entry->CRC);
        if (!index.index) continue;
        auto plan = planPatch(local, *index.index);
        // A plan that copies nothing is the whole file with extra requests.
        if (!plan || plan->copyBytes == 0) continue;
        DeltaJob job{std::move(*plan), index.bytes};
        logLine("[CheckGameUpdate]patch " + entry->Name + ": " + std::to_string(job.counted()) + " of " +
                std::to_string(entry->SizeInBytes) + " bytes to fetch");
        total += job.counted() - entry->SizeInBytes;
        planned.emplace(entry->Name, std::move(job));
    }
    std::lock_guard lock(app.stateLock);
    app.deltaJobs = std::move(planned);
    return total;
}

namespace {

// The patch could not be made: the bytes it fetched are spent, and the file now costs its whole
// size on top. The total grows by the difference and the page is told at once.
void fallBackToWhole(App& app, const GameAsset& entry, const DeltaJob& job, int64_t fetched, const std::string& why) {
    logLine("[UpdateGame]patch of " + entry.Name + " falls back to the whole file: " + why);
    const int64_t spent = job.indexBytes + fetched;
    app.totalUpdateSize += spent + entry.SizeInBytes - job.counted();
    app.downloaded += spent;
    app.lastNotifyProgress = 0;
    updateGameProgress(app);
}

}  // namespace

PatchedFile patchListedFile(App& app, TransferPool& pool, const TransferRules& rules, const GameAsset& entry,
                            const std::string& pathOffset, const std::filesystem::path& game,
                            const std::filesystem::path& data) {
    PatchedFile out;
    DeltaJob job;
    {
        std::lock_guard lock(app.stateLock);
        auto found = app.deltaJobs.find(entry.Name);
        if (found == app.deltaJobs.end()) return out;
        if (found->second.plan.fileCrc != entry.CRC || found->second.plan.fileSize != entry.SizeInBytes) {
            app.deltaJobs.erase(found);
            return out;
        }
        job = found->second;
    }
    auto consumed = [&](PatchRun end) {
        std::lock_guard lock(app.stateLock);
        app.deltaJobs.erase(entry.Name);
        out.end = end;
        return out;
    };
    const std::string address = contentFileAddress(app.config.GameUpdateURL, pathOffset, entry.Name);
    const auto target = game / std::u8string(entry.Name.begin(), entry.Name.end());  // the name is UTF-8
    // The patch is built in the engine's partial file of this name, reached without following
    // links and emptied. Its record says it cannot be resumed: no later run takes its bytes for the
    // beginning of the whole file, and after a kill the next check removes it.
    auto partial = openPartial(game, data, entry.Name, entry.CRC, entry.SizeInBytes);
    if (!partial) {
        fallBackToWhole(app, entry, job, 0, partial.error());
        return consumed(PatchRun::Whole);
    }
    (void)noteNotResumable(*partial);
    (void)platform::closeFile(partial->file);
    const PatchTarget where{partial->folder, partial->partName, partial->finalName};

    int64_t fetched = 0;
    bool rangeFailed = false;
    auto ranges = engineRangeFetch(pool, rules, address, [&](int64_t n) {
        app.downloading += n;
        fetched += n;
    });
    RangeFetch fetch = [&](const std::vector<ByteRange>& wanted, const RangeSink& sink) {
        auto answer = ranges(wanted, sink);
        if (!answer) rangeFailed = true;
        return answer;
    };
    // With a release index the patched file must have the hash it lists.
    const auto release = currentRelease(app);
    const ReleaseFile* vouched = release ? release->find(entry.Name) : nullptr;
    const std::string unlisted;
    auto built = buildPatch(job.plan, target, where, fetch, release ? (vouched ? &vouched->Hash : &unlisted) : nullptr);
    dropRecord(*partial);
    app.downloading -= fetched;
    if (!built && rangeFailed) {
        logLine("download", address, built.error());
        out.end = PatchRun::Failed;
        return out;
    }
    if (!built || built->end != PatchEnd::Replaced) {
        fallBackToWhole(app, entry, job, fetched, built ? built->why : built.error());
        return consumed(PatchRun::Whole);
    }
    // Every fetched piece arrived whole (else the build fails), so the file cost what was counted.
    out.counted = job.counted();
    out.mtime = platform::modifiedTimeSeconds(target).value_or(-1);
    if (out.mtime < 0) printLine("save err");
    return consumed(PatchRun::Installed);
}
