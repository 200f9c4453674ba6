#pragma once
// Builds the content manifest of a store: one entry (name, size, CRC-32) per file below
// store / pathOffset, names relative to that folder with "/" separators, in name order.
#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "content/manifest.hpp"

Result<GameManifest> buildManifest(const std::filesystem::path& store, const std::string& version,
                                   const std::string& pathOffset);
// Builds it and writes store / "manifest.json".
Status publishManifest(const std::filesystem::path& store, const std::string& version, const std::string& pathOffset);
