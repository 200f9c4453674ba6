/*
 * Turns a store folder into a published release: chunk indexes for large files, a manifest of all
 * content files and, with signing keys, a signed release index. publishManifest drives it:
 * buildManifest lists and checksums the files, releaseBodyOf hashes the same entries, and the
 * manifest is written last. The first error stops the run and is returned, while chunk indexes
 * written by then stay in place.
 */
#include "publish.hpp"

#include <algorithm>

#include "base/crc32.hpp"
#include "content/delta/chunk_index.hpp"
#include "content/file_hash.hpp"
#include "platform/platform.hpp"
#include "platform/disk.hpp"
#include "platform/file_ranges.hpp"

namespace {

// The CRC-32 of a file; a large file is indexed on the same read and its index written beside it.
Result<uint32_t> publishFile(const std::filesystem::path& file, int64_t size) {
    auto indexPath = std::filesystem::path(chunkIndexName(file.string()));
    if (size < kChunkIndexMinFileSize) {
        // An index left from a larger version of the file would only be refused: remove it.
        if (auto removed = platform::removeFile(indexPath); !removed) return fail(removed.error());
        return calcCRC32(file);
    }
    // One read yields both the index and the checksum returned below.
    auto index = indexFile(file);
    if (!index) return fail(index.error());
    if (auto written = platform::replaceFile(indexPath, encodeChunkIndex(*index), 0644); !written)
        return fail(written.error());
    return index->fileCrc;
}

}  // namespace

Result<GameManifest> buildManifest(const std::filesystem::path& store, const std::string& version,
                                   const std::string& pathOffset) {
    GameManifest manifest;
    manifest.Version = version;
    manifest.PathOffset = pathOffset;
    auto folder = store / pathOffset;
    std::error_code ec;
    // The list is completed before any file is processed, because publishFile adds and removes
    // index files in the same tree.
    std::vector<std::filesystem::path> files;
    // Errors land in ec instead of being thrown. A missing folder sets it at once, so the loop is
    // skipped and the check below reports a failure rather than an empty manifest.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Skips indexes of earlier runs, which would otherwise be published as content and could
        // get indexes of their own.
        if (it->is_regular_file(ec) && !it->path().string().ends_with(kChunkIndexSuffix)) files.push_back(it->path());
    }
    if (ec) return fail("cannot list " + folder.string() + ": " + ec.message());
    // Directory order is unspecified; sorting gives the same manifest order for the same files.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        auto size = static_cast<int64_t>(std::filesystem::file_size(file, ec));
        if (ec) return fail("cannot stat " + file.string());
        auto crc = publishFile(file, size);
        if (!crc) return fail(crc.error());
        auto asset = std::make_shared<GameAsset>();
        // A file sub/a.pak below the folder is named "sub/a.pak", with forward slashes on Windows
        // too.
        asset->Name = file.lexically_relative(folder).generic_string();
        asset->CRC = *crc;
        asset->SizeInBytes = size;
        manifest.Paks.push_back(std::move(asset));
    }
    return manifest;
}

// Reads each file a second time for its hash, finding it through the manifest's own offset and
// names, so both documents list the same files in the same order.
Result<ReleaseBody> releaseBodyOf(const std::filesystem::path& store, const GameManifest& manifest, int64_t release,
                                  int64_t expires) {
    ReleaseBody body{manifest.Version, release, expires, {}};
    for (const auto& entry : manifest.Paks) {
        auto hash = hashFile(store / manifest.PathOffset / entry->Name);
        if (!hash) return fail(hash.error());
        body.Files.push_back({entry->Name, entry->SizeInBytes, toHex(*hash)});
    }
    return body;
}

// The release number sits in a second JSON text held inside the envelope, hence the two parses. A
// missing or unreadable index gives 0, so the next release is 1.
int64_t publishedRelease(const std::filesystem::path& store) {
    SignedRelease envelope;
    ReleaseBody body;
    auto text = platform::readFile(store / kReleaseIndexName);
    if (!text || !readJsonText(envelope, *text, JsonMode::Strict) || !readJsonText(body, envelope.Signed, JsonMode::Strict))
        return 0;
    // A negative stored number counts as 0, so numbering restarts at 1.
    return std::max<int64_t>(body.Release, 0);
}

Status publishManifest(const std::filesystem::path& store, const std::string& version, const std::string& pathOffset,
                       const ReleaseSigning* signing) {
    auto manifest = buildManifest(store, version, pathOffset);
    if (!manifest) return fail(manifest.error());
    if (!signing) {
        // An index left from an earlier signed publication would describe other content than the
        // new manifest.
        if (auto removed = platform::removeFile(store / kReleaseIndexName); !removed) return removed;
    } else {
        // An explicit number wins; otherwise a store at release 7 gets 8.
        auto body = releaseBodyOf(store, *manifest, signing->release > 0 ? signing->release : publishedRelease(store) + 1,
                                  signing->expires);
        if (!body) return fail(body.error());
        // Hashing and signing finish before either document is replaced, so a failure up to here
        // leaves the published manifest and index as they were.
        auto document = signReleaseIndex(*body, signing->keys);
        if (!document) return fail(document.error());
        // A launcher that reads the manifest and the index of different publications between
        // these two writes finds them disagreeing and refuses both until its next check.
        if (auto written = platform::replaceFile(store / kReleaseIndexName, *document, 0644); !written) return written;
    }
    return platform::replaceFile(store / "manifest.json", encodeManifest(*manifest), 0644);
}
