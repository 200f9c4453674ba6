#include "content/partial.hpp"

#include <cstdio>
#include <memory>

#include "base/crc32.hpp"
#include "platform/disk.hpp"
#include "platform/files.hpp"

namespace {

// A short stable file name for a record: the FNV-1a hash of the name (the record holds the name
// itself, so a collision only costs a resume).
std::string recordName(const std::string& name) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx.json", static_cast<unsigned long long>(h));
    return buf;
}

Result<ResumeData> readRecord(const std::filesystem::path& file) {
    auto in = platform::openForReading(file);
    if (!in) return fail(in.error());
    std::string text(4096, '\0');
    size_t filled = 0;
    for (;;) {
        if (filled == text.size()) text.resize(text.size() * 2);
        auto n = platform::readSome(*in, text.data() + filled, text.size() - filled);
        if (!n) return fail(n.error());
        if (*n == 0) break;
        filled += *n;
    }
    text.resize(filled);
    ResumeData r;
    if (!readJsonText(r, text, JsonMode::Strict)) return fail("unreadable resume record");
    return r;
}

Status writeRecord(const PartialFile& p) {
    std::error_code ec;
    std::filesystem::create_directories(p.recordFile.parent_path(), ec);
    return platform::replaceFile(p.recordFile, writeJson(p.resume), 0644);
}

}  // namespace

std::filesystem::path partialRecordFolder(const std::filesystem::path& dataFolder) { return dataFolder / "partial"; }

Result<PartialFile> openPartial(const std::filesystem::path& gameFolder, const std::filesystem::path& dataFolder,
                                const std::string& name, uint32_t crc, int64_t size) {
    PartialFile p;
    std::filesystem::path rel(name);
    auto folder = platform::openFolderBelow(gameFolder, rel.parent_path(), 0755);
    if (!folder) return fail(folder.error());
    p.folder = std::move(*folder);
    p.finalName = rel.filename().string();
    p.partName = p.finalName + kPartialSuffix;
    p.recordFile = partialRecordFolder(dataFolder) / recordName(name);
    auto file = platform::openFileIn(p.folder, p.partName, false, 0755);
    if (!file) return fail(file.error() + " " + (gameFolder / rel.parent_path() / p.partName).string());
    p.file = std::move(*file);
    auto record = readRecord(p.recordFile);
    bool resumable = record && record->Name == name && record->CRC == crc && record->SizeInBytes == size && !record->Validator.empty();
    auto length = platform::fileSize(p.file);
    if (resumable && length && *length > 0 && *length <= size) {
        p.resume = *record;
        p.have = *length;
        if (auto at = platform::resizeFile(p.file, p.have); !at) return fail(at.error());
        return p;
    }
    p.resume = ResumeData{name, crc, size, {}};
    if (auto emptied = startOver(p); !emptied) return fail(emptied.error());
    return p;
}

Status startOver(PartialFile& p) {
    dropRecord(p);
    p.resume.Validator.clear();
    p.have = 0;
    return platform::resizeFile(p.file, 0);
}

Status noteValidator(PartialFile& p, const std::string& etag, const std::string& lastModified) {
    // A weak ETag may not guard a range; Last-Modified may.
    p.resume.Validator = !etag.empty() && !etag.starts_with("W/") ? etag : lastModified;
    if (p.resume.Validator.empty()) return {};
    return writeRecord(p);
}

Status noteNotResumable(PartialFile& p) {
    p.resume.Validator.clear();
    return writeRecord(p);
}

void dropRecord(PartialFile& p) {
    std::error_code ec;
    std::filesystem::remove(p.recordFile, ec);
}

Status appendPartial(PartialFile& p, const char* data, size_t size) {
    if (auto written = platform::writeAll(p.file, data, size); !written) return written;
    p.have += static_cast<int64_t>(size);
    return {};
}

Result<uint32_t> partialCRC(PartialFile& p) {
    constexpr size_t kBlock = 1 << 20;
    auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);
    uint32_t crc = 0;
    for (int64_t at = 0;;) {
        auto n = platform::readAt(p.file, buffer.get(), kBlock, at);
        if (!n) return fail(n.error());
        if (*n == 0) break;
        crc = crc32Update(crc, buffer.get(), *n);
        at += static_cast<int64_t>(*n);
    }
    return crc;
}

Result<int64_t> installPartial(PartialFile& p) {
    auto mtime = platform::fileModifiedSeconds(p.file);
    if (auto closed = platform::closeFile(p.file); !closed) return fail(closed.error());
    if (auto moved = platform::renameIn(p.folder, p.partName, p.finalName); !moved) return fail(moved.error());
    dropRecord(p);
    if (!mtime) return fail(mtime.error());
    return *mtime;
}

void removeStalePartials(const std::filesystem::path& gameFolder, const std::filesystem::path& dataFolder,
                         const std::function<bool(const ResumeData&)>& keep) {
    std::error_code ec;
    std::filesystem::directory_iterator it(partialRecordFolder(dataFolder), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        auto record = readRecord(it->path());
        bool present = record && platform::pathExists(gameFolder / (record->Name + kPartialSuffix)).value_or(false);
        if (record && present && !record->Validator.empty() && keep(*record)) continue;
        if (record) (void)platform::removeBelow(gameFolder, record->Name + kPartialSuffix);
        std::error_code rm;
        std::filesystem::remove(it->path(), rm);
    }
}
