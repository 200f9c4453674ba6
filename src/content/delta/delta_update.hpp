#pragma once
// Delta updates in the check and the update run. The check plans a patch for each listed file of
// at least kChunkIndexMinFileSize whose older copy is on disk and whose chunk index the store
// offers, and counts what must cross the network (the index and the missing ranges) instead of the
// whole file. The update run patches those files first, on its own transfer scheduler, each file's
// ranges in flight together; a file whose patch cannot be made (a range answered other than as
// asked, a wrong CRC-32) falls back to the whole file once, and the total grows by the bytes that
// adds.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "content/delta/patch_plan.hpp"
#include "content/manifest.hpp"
#include "content/transfers.hpp"

struct App;

// A listed file that is to be patched: its plan and what it counts in the confirmed total.
struct DeltaJob {
    PatchPlan plan;
    int64_t indexBytes = 0;
    int64_t counted() const { return indexBytes + plan.fetchBytes; }
};

// Plans the patches of the listed files (kept in app.deltaJobs by name, replacing the last
// check's) and answers the confirmed total: each planned file counts its index and fetched ranges,
// every other file its size.
int64_t planListedPatches(App& app, const std::string& gamePrefix, const std::string& pathOffset,
                          const std::deque<std::shared_ptr<GameAsset>>& jobs);

enum class PatchRun {
    NotPlanned,  // no plan: the file is fetched whole
    Installed,   // the verified new file replaced the old one
    Whole,       // the patch could not be made: the file is fetched whole (the total has grown)
    Failed,      // a range request failed in transport or time: the run fails with "Tip_Error3"
};
struct PatchedFile {
    PatchRun end = PatchRun::NotPlanned;
    int64_t mtime = -1;   // Installed: the new file's modification time (-1: unknown)
    int64_t counted = 0;  // Installed: the bytes the file adds to downloaded
};

// Patches entry if the check planned it, in the game folder, with range requests on pool under
// rules. Its bytes count into app.downloading as they arrive and leave it again at the end.
PatchedFile patchListedFile(App& app, TransferPool& pool, const TransferRules& rules, const GameAsset& entry,
                            const std::string& pathOffset, const std::filesystem::path& game,
                            const std::filesystem::path& data);
