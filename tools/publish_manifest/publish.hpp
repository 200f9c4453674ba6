#pragma once
// Builds the content manifest of a store: one entry (name, size, CRC-32) per file below
// store / pathOffset, names relative to that folder with "/" separators, in name order. Each file of
// at least kChunkIndexMinFileSize also gets its chunk index beside it (name + ".chunks"); names
// with that suffix are the store's own and are never content files.
#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "content/manifest.hpp"

Result<GameManifest> buildManifest(const std::filesystem::path& store, const std::string& version,
                                   const std::string& pathOffset);
// Builds it (writing the chunk indexes) and writes store / "manifest.json".
Status publishManifest(const std::filesystem::path& store, const std::string& version, const std::string& pathOffset);
