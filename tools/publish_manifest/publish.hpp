#pragma once
// Builds the content manifest of a store: one entry (name, size, CRC-32) per file below
// store / pathOffset, names relative to that folder with "/" separators, in name order. Each file of
// at least kChunkIndexMinFileSize also gets its chunk index beside it (name + ".chunks"); names
// with that suffix are the store's own and are never content files.
#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "content/manifest.hpp"
#include "content/release_index.hpp"

// The signed release index written beside the manifest: release.json, signed by every key.
struct ReleaseSigning {
    std::vector<PublisherKeyPair> keys;
    int64_t release = 0;  // 0: one more than the store's current release.json (1 without one)
    int64_t expires = 0;  // seconds since the epoch
};

Result<GameManifest> buildManifest(const std::filesystem::path& store, const std::string& version,
                                   const std::string& pathOffset);
// Builds it (writing the chunk indexes) and writes store / "manifest.json"; with signing, also
// store / "release.json" with every file's content hash (else an older one is removed).
Status publishManifest(const std::filesystem::path& store, const std::string& version, const std::string& pathOffset,
                       const ReleaseSigning* signing = nullptr);
// The release index body of a built manifest (each file read for its hash).
Result<ReleaseBody> releaseBodyOf(const std::filesystem::path& store, const GameManifest& manifest, int64_t release,
                                  int64_t expires);
// The release number of the store's release.json as it stands (its signature not checked; 0: none).
int64_t publishedRelease(const std::filesystem::path& store);
