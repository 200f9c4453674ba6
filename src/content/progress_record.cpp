/*
 * Turns completed manifest entries into checksummed journal lines and back. recordCompleted
 * gathers encoded lines in the ProgressRecord, and writeHeldLines appends them to the file,
 * opening it on first need. replayProgressRecord reads that file later and merges every line that
 * decodes into a manifest held in memory.
 */
#include "content/progress_record.hpp"


#include <charconv>
#include <cstdio>
#include <unordered_map>

#include "base/crc32.hpp"

std::filesystem::path progressRecordFile(const std::filesystem::path& dataFolder) { return dataFolder / "manifest.journal"; }

std::string encodeRecordLine(const GameAsset& entry) {
    std::string text = writeJson(entry);
    char crc[12];
    std::snprintf(crc, sizeof crc, "%08x ", crc32Update(0, text.data(), text.size()));
    return crc + text + "\n";
}

std::optional<GameAsset> decodeRecordLine(std::string_view line) {
    // Eight digits, the space and at least one byte of JSON make ten; the fixed offsets 8 and 9
    // follow the "%08x " that encodeRecordLine writes.
    if (line.size() < 10 || line[8] != ' ') return std::nullopt;
    uint32_t crc = 0;
    if (std::from_chars(line.data(), line.data() + 8, crc, 16).ec != std::errc{}) return std::nullopt;
    auto text = line.substr(9);
    if (crc32Update(0, text.data(), text.size()) != crc) return std::nullopt;
    GameAsset entry;
    if (!readJsonText(entry, text, JsonMode::Strict) || !isContainedName(entry.Name)) return std::nullopt;
    return entry;
}

ProgressRecord progressRecord(const std::filesystem::path& dataFolder) { return {progressRecordFile(dataFolder), {}}; }

Status recordCompleted(ProgressRecord& record, const GameAsset& entry, bool more) {
    record.held += encodeRecordLine(entry);
    // With more set throughout, calls one to three return with their lines held and the fourth
    // writes all four.
    if (more && ++record.heldLines < kMostLinesHeld) return {};
    return writeHeldLines(record);
}

Status writeHeldLines(ProgressRecord& record) {
    record.heldLines = 0;
    if (record.held.empty()) return {};
    if (!record.out.isOpen()) {
        auto out = platform::openForAppending(record.file, 0644);
        // A failed open keeps the held text for a later call; once a write is tried, the text is
        // dropped whatever the result.
        if (!out) return fail(out.error());
        record.out = std::move(*out);
    }
    auto written = platform::writeAll(record.out, record.held.data(), record.held.size());
    record.held.clear();
    return written;
}

void clearProgressRecord(ProgressRecord& record) {
    record.held.clear();
    record.heldLines = 0;
    (void)platform::closeFile(record.out);
    std::error_code ec;
    std::filesystem::remove(record.file, ec);
}

size_t replayProgressRecord(const std::filesystem::path& dataFolder, GameManifest& manifest) {
    auto in = platform::openForReading(progressRecordFile(dataFolder));
    if (!in) return 0;
    std::string text;
    char buffer[65536];
    for (;;) {
        auto n = platform::readSome(*in, buffer, sizeof buffer);
        if (!n || *n == 0) break;
        text.append(buffer, *n);
    }
    std::unordered_map<std::string, size_t> at;
    // Maps a name to its slot. Added entries are entered too, so a later line of the same name
    // replaces the earlier one instead of adding a second.
    for (size_t i = 0; i < manifest.Paks.size(); ++i) at[manifest.Paks[i]->Name] = i;
    size_t applied = 0;
    // Only whole lines count: a last line without its line break was torn by a kill.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        auto entry = decodeRecordLine(std::string_view(text).substr(start, end - start));
        if (!entry) continue;
        auto shared = std::make_shared<GameAsset>(std::move(*entry));
        if (auto found = at.find(shared->Name); found != at.end()) {
            manifest.Paks[found->second] = shared;
        } else {
            at[shared->Name] = manifest.Paks.size();
            manifest.Paks.push_back(shared);
        }
        // Counts lines, not names: two lines for one file count as two.
        ++applied;
    }
    if (applied) manifest.Version = "--";
    return applied;
}
