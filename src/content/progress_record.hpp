#pragma once
// What survives a kill: every file completed by a run is appended at once as one line to
// "manifest.journal" beside manifest.json. A line is the CRC-32 of its entry's JSON in eight hex
// digits, a space, the JSON and a line break, so a torn or damaged line is recognised and ignored.
// Readers of manifest.json replay the journal over it; a run folds the journal into manifest.json
// (rewrites it, then removes the journal) at its end, at a pause and before a failure answer. The
// cost is one short append per file, so saving stays linear in the file count.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "content/manifest.hpp"
#include "platform/disk.hpp"

std::filesystem::path progressRecordFile(const std::filesystem::path& dataFolder);

std::string encodeRecordLine(const GameAsset& entry);
// The entry of one line (without its line break), or nothing when the line is torn or damaged.
std::optional<GameAsset> decodeRecordLine(std::string_view line);

struct ProgressRecord {
    std::filesystem::path file;
    platform::File out;  // opened on the first append
    std::string held;    // lines of entries given with more to come, not yet written
    size_t heldLines = 0;
};

// Lines held at most: a kill costs the journal no more than these (their files are installed but
// fetched again by the next run), however long more keeps coming.
inline constexpr size_t kMostLinesHeld = 4;

ProgressRecord progressRecord(const std::filesystem::path& dataFolder);
// Appends one completed entry: one write of whole lines, this one's and those held before. With
// more (the caller has further entries at hand), the line is held until the next call without or
// until kMostLinesHeld are held.
Status recordCompleted(ProgressRecord& record, const GameAsset& entry, bool more = false);
// Writes the lines held, if any.
Status writeHeldLines(ProgressRecord& record);
// Forgets the journal once its entries are in manifest.json.
void clearProgressRecord(ProgressRecord& record);

// Applies the journal of the data folder to a manifest read from its manifest.json: each entry
// replaces the one of its name or is added; any entry makes the version "--" (a run was under
// way). Answers the number of entries applied.
size_t replayProgressRecord(const std::filesystem::path& dataFolder, GameManifest& manifest);
