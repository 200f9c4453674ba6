#include "content/partial.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/crc32.hpp"
#include "content/manifest.hpp"
#include "platform/disk.hpp"
#include "platform/files.hpp"

namespace {

// A short stable file name for a record: the FNV-1a hash of the name (the record holds the name
// itself, so a collision only costs a resume).
std::string recordName(const std::string& name) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    char buf[24];
    // Sixteen hex digits, ".json" and the terminator take 22 of the 24 bytes.
    std::snprintf(buf, sizeof buf, "%016llx.json", static_cast<unsigned long long>(h));
    return buf;
}

// A record or the list is far smaller than this; anything longer is not one of ours.
constexpr size_t kMostRecordBytes = 1 << 20;

Result<std::string> readWhole(const std::filesystem::path& file) {
    auto in = platform::openForReading(file);
    if (!in) return fail(in.error());
    std::string text(4096, '\0');
    size_t filled = 0;
    for (;;) {
        if (filled == text.size()) {
            if (text.size() >= kMostRecordBytes) return fail("longer than a record: " + file.string());
            text.resize(text.size() * 2);
        }
        auto n = platform::readSome(*in, text.data() + filled, text.size() - filled);
        if (!n) return fail(n.error());
        if (*n == 0) break;
        filled += *n;
    }
    text.resize(filled);
    return text;
}

// A record names a file inside the game folder, and is kept under that name's own record name.
Result<ResumeData> readRecord(const std::filesystem::path& file) {
    auto text = readWhole(file);
    if (!text) return fail(text.error());
    ResumeData r;
    if (!readJsonText(r, *text, JsonMode::Strict)) return fail("unreadable resume record");
    if (!isContainedName(r.Name) || file.filename() != recordName(r.Name)) return fail("a record of another name");
    return r;
}

bool isRecordName(const std::string& name) {
    return name.size() == 21 && name.ends_with(".json") &&
           std::all_of(name.begin(), name.begin() + 16, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Status writeRecord(const PartialFile& p) {
    if (auto owned = platform::ownFolder(p.recordFile.parent_path(), 0755); !owned) return owned;
    return platform::replaceFile(p.recordFile, writeJson(p.resume), 0644);
}

}  // namespace

std::filesystem::path partialRecordFolder(const std::filesystem::path& dataFolder) { return dataFolder / "partial"; }

namespace {

std::filesystem::path unrecordedList(const std::filesystem::path& dataFolder) {
    return partialRecordFolder(dataFolder) / "unrecorded.json";
}

// Hands out the cached folder when relative matches, else opens and caches the new one. The handle
// is tested as well because a fresh cache has an empty relative, which is also the key of the root
// itself. The root is not part of the key, so a cache must stay with one root.
Result<platform::FolderHandle> folderOf(FolderCache& folders, const std::string& relative) {
    if (folders.folder && folders.relative == relative) return folders.folder;
    auto folder = platform::openFolderBelow(folders.root, relative, 0755);
    if (!folder) return fail(folder.error());
    // Set only after the open succeeded, so a failure leaves the former pair intact.
    folders.relative = relative;
    folders.folder = *folder;
    return folders.folder;
}

}  // namespace

Result<PartialFile> openPartial(FolderCache& folders, const std::filesystem::path& dataFolder, const std::string& name,
                                uint32_t crc, int64_t size) {
    PartialFile p;
    // The name is a contained relative path ("a/b/c.pak"): its folder and its own name.
    auto slash = name.find_last_of('/');
    std::string relative = slash == std::string::npos ? std::string() : name.substr(0, slash);
    auto folder = folderOf(folders, relative);
    if (!folder) return fail(folder.error());
    p.folder = std::move(*folder);
    p.finalName = slash == std::string::npos ? name : name.substr(slash + 1);
    p.partName = p.finalName + kPartialSuffix;
    p.resume = ResumeData{name, crc, size, {}};
    // A size of exactly 1048576 still counts as small. recordFile stays empty on this path, which
    // makes dropRecord, noteValidator and noteNotResumable leave the disk alone.
    if (size <= kResumableFrom) {
        auto file = platform::openFileIn(p.folder, p.partName, true, 0755);
        if (!file) return fail(file.error() + " " + (folders.root / name).string() + kPartialSuffix);
        p.file = std::move(*file);
        return p;
    }
    p.recordFile = partialRecordFolder(dataFolder) / recordName(name);
    auto file = platform::openFileIn(p.folder, p.partName, false, 0755);
    if (!file) return fail(file.error() + " " + (folders.root / name).string() + kPartialSuffix);
    p.file = std::move(*file);
    auto record = readRecord(p.recordFile);
    // The name is compared because two names can hash to one record file. An empty validator is
    // what noteNotResumable writes, so such a file starts over.
    bool resumable = record && record->Name == name && record->CRC == crc && record->SizeInBytes == size && !record->Validator.empty();
    auto length = platform::fileSize(p.file);
    // A length equal to size is kept too, and the CRC then decides. readBack stays 0 while have
    // jumps to the length, so the kept bytes are still read into the CRC later.
    if (resumable && length && *length > 0 && *length <= size) {
        p.resume = *record;
        p.have = *length;
        if (auto at = platform::resizeFile(p.file, p.have); !at) return fail(at.error());
        return p;
    }
    if (auto emptied = startOver(p); !emptied) return fail(emptied.error());
    return p;
}

Result<PartialFile> openPartial(const std::filesystem::path& gameFolder, const std::filesystem::path& dataFolder,
                                const std::string& name, uint32_t crc, int64_t size) {
    FolderCache folders{gameFolder, {}, {}};
    return openPartial(folders, dataFolder, name, crc, size);
}

Result<PartialFile> openUnnamedPartial(FolderCache& folders, const std::filesystem::path& dataFolder, const std::string& name,
                                       uint32_t crc, int64_t size) {
    if (size > kResumableFrom) return openPartial(folders, dataFolder, name, crc, size);
    auto slash = name.find_last_of('/');
    auto folder = folderOf(folders, slash == std::string::npos ? std::string() : name.substr(0, slash));
    if (!folder) return fail(folder.error());
    auto file = platform::openUnnamedIn(*folder, 0755);
    // Any error, not just missing support, leads to the named partial file; the small size keeps
    // it on the path without a record.
    if (!file) return openPartial(folders, dataFolder, name, crc, size);
    PartialFile p;
    p.folder = std::move(*folder);
    p.finalName = slash == std::string::npos ? name : name.substr(slash + 1);
    p.partName = p.finalName + kPartialSuffix;
    p.resume = ResumeData{name, crc, size, {}};
    p.file = std::move(*file);
    p.unnamed = true;
    return p;
}

Status listUnrecorded(const std::filesystem::path& dataFolder, const std::vector<std::string>& names) {
    auto list = unrecordedList(dataFolder);
    if (names.empty()) {
        std::error_code ec;
        std::filesystem::remove(list, ec);
        return {};
    }
    if (auto owned = platform::ownFolder(list.parent_path(), 0755); !owned) return owned;
    return platform::replaceFile(list, json(names).dump(), 0644);
}

void dropUnrecordedList(const std::filesystem::path& dataFolder) {
    std::error_code ec;
    std::filesystem::remove(unrecordedList(dataFolder), ec);
}

Status startOver(PartialFile& p) {
    dropRecord(p);
    p.resume.Validator.clear();
    p.have = 0;
    p.readBack = 0;
    p.crc = 0;
    p.modifiedSeconds = -1;
    if (p.sha) p.sha->reset();
    return platform::resizeFile(p.file, 0);
}

Status noteValidator(PartialFile& p, const std::string& etag, const std::string& lastModified) {
    // A weak ETag may not guard a range; Last-Modified may. Without either the record is kept all
    // the same, not resumable: it lets a check find and remove the partial file.
    p.resume.Validator = !etag.empty() && !etag.starts_with("W/") ? etag : lastModified;
    if (p.recordFile.empty()) return {};
    return writeRecord(p);
}

// The record is written although there is nothing to resume by: removeStalePartials finds
// leftovers through their records, and both it and openPartial turn down an empty validator.
Status noteNotResumable(PartialFile& p) {
    p.resume.Validator.clear();
    if (p.recordFile.empty()) return {};  // a small file is never resumed anyway
    return writeRecord(p);
}

void dropRecord(PartialFile& p) {
    if (p.recordFile.empty()) return;
    std::error_code ec;
    std::filesystem::remove(p.recordFile, ec);
}

Status appendPartial(PartialFile& p, const char* data, size_t size) {
    if (auto written = platform::writeAll(p.file, data, size); !written) return written;
    // Counted only after the whole write succeeded. After a failed one the file may be longer than
    // have, which partialCRC covers by asking for the real length.
    p.have += static_cast<int64_t>(size);
    return {};
}

namespace {

// Reads the file from p.readBack up to end (or its end of file) into the running CRC.
Status readBackTo(PartialFile& p, std::vector<char>& buffer, int64_t end) {
    if (buffer.empty()) buffer.resize(1 << 20);
    while (p.readBack < end) {
        auto want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buffer.size()), end - p.readBack));
        auto n = platform::readAt(p.file, buffer.data(), want, p.readBack);
        if (!n) return fail(n.error());
        if (*n == 0) break;
        p.crc = crc32Update(p.crc, buffer.data(), *n);
        if (p.sha) p.sha->add(buffer, *n);
        p.readBack += static_cast<int64_t>(*n);
    }
    return {};
}

}  // namespace

Status readBackRecent(PartialFile& p, std::vector<char>& buffer) {
    // Sized before the comparison below, since an empty buffer would make the limit 0.
    if (buffer.empty()) buffer.resize(1 << 20);
    // With a 1 MiB buffer the limit is 2097152 bytes. Once the gap exceeds it, further appending
    // only widens it, so later calls return here too and partialCRC reads the rest.
    if (p.have - p.readBack > 2 * static_cast<int64_t>(buffer.size())) return {};
    return readBackTo(p, buffer, p.have);
}

Result<uint32_t> partialCRC(PartialFile& p, std::vector<char>& buffer) {
    // The file's own length, not what this process wrote: bytes beyond are read too.
    auto state = platform::fileState(p.file);
    if (!state) return fail(state.error());
    // Size and time come from one query made before the reading. A write after this point would
    // leave both crc and modifiedSeconds out of date.
    p.modifiedSeconds = state->modifiedSeconds;
    if (auto read = readBackTo(p, buffer, state->size); !read) return fail(read.error());
    if (p.readBack != state->size) return fail("the file ended early");
    return p.crc;
}

namespace {

// Names the unnamed file: at once when its name is free, else beside it, then over what is there.
Status nameUnnamed(PartialFile& p) {
    // A false value means that the name is already taken.
    auto linked = platform::linkIn(p.folder, p.file, p.finalName);
    if (!linked) return fail(linked.error());
    if (*linked) return {};
    // A leftover of an earlier run may hold the partial name, and the link needs it free.
    if (auto removed = platform::removeIn(p.folder, p.partName); !removed) return removed;
    linked = platform::linkIn(p.folder, p.file, p.partName);
    if (!linked) return fail(linked.error());
    if (!*linked) return fail("cannot name " + p.partName);
    // Tells installPartial that a rename is still due; after the early success above, unnamed
    // stays true.
    p.unnamed = false;
    return {};
}

}  // namespace

Result<int64_t> installPartial(PartialFile& p) {
    auto asked = p.modifiedSeconds >= 0 ? Result<int64_t>(p.modifiedSeconds) : platform::fileModifiedSeconds(p.file);
    const int64_t mtime = asked.value_or(-1);
    if (p.unnamed) {
        if (auto named = nameUnnamed(p); !named) return fail(named.error());
        if (auto closed = platform::closeFile(p.file); !closed) return fail(closed.error());
        if (p.unnamed) return mtime;  // named at its final name
    }
    if (auto closed = platform::closeFile(p.file); !closed) return fail(closed.error());
    if (auto moved = platform::renameIn(p.folder, p.partName, p.finalName); !moved) return fail(moved.error());
    dropRecord(p);
    return mtime;
}

namespace {

// The folder of records is the engine's own: a link or a file in its place is replaced, what it
// points at never looked at. False when there is no such folder (nothing to look at either).
bool ownRecordFolder(const std::filesystem::path& dataFolder) {
    auto folder = partialRecordFolder(dataFolder);
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) return false;
    return platform::ownFolder(folder, 0755).has_value();
}

// What a killed or failed run left of its files without a record: the next run fetches them from
// their first byte anyway. The record folder is owned already.
void removeListedLeftovers(const std::filesystem::path& gameFolder, const std::filesystem::path& dataFolder) {
    if (auto list = readWhole(unrecordedList(dataFolder))) {
        auto names = json::parse(*list, nullptr, false);
        if (names.is_array())
            for (const auto& name : names)
                if (name.is_string() && isContainedName(name.get_ref<const std::string&>()))
                    (void)platform::removeBelow(gameFolder, name.get_ref<const std::string&>() + kPartialSuffix);
        dropUnrecordedList(dataFolder);
    }
}

}  // namespace

void removeUnrecordedLeftovers(const std::filesystem::path& gameFolder, const std::filesystem::path& dataFolder) {
    if (ownRecordFolder(dataFolder)) removeListedLeftovers(gameFolder, dataFolder);
}

void removeStalePartials(const std::filesystem::path& gameFolder, const std::filesystem::path& dataFolder,
                         const std::function<bool(const ResumeData&)>& keep) {
    // Only the names the engine gives its records are touched.
    if (!ownRecordFolder(dataFolder)) return;
    removeListedLeftovers(gameFolder, dataFolder);
    auto folder = partialRecordFolder(dataFolder);
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!isRecordName(it->path().filename().string())) continue;
        auto record = readRecord(it->path());
        bool present = record && platform::pathExists(gameFolder / (record->Name + kPartialSuffix)).value_or(false);
        if (record && present && !record->Validator.empty() && keep(*record)) continue;
        if (record) (void)platform::removeBelow(gameFolder, record->Name + kPartialSuffix);
        std::error_code rm;
        std::filesystem::remove(it->path(), rm);
    }
}
