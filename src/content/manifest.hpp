#pragma once
// The content manifest: a version name, the server path of its files and one entry per file.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.hpp"
#include "base/result.hpp"

struct GameAsset {
    std::string Name;          // relative path below the game folder
    uint32_t CRC = 0;          // CRC-32 of the whole file
    int64_t SizeInBytes = 0;
    int64_t FastVerify = 0;    // modification time of the installed file, seconds since the epoch
};
inline auto jsonFields(std::type_identity<GameAsset>) {
    return std::tuple{
        field("name", &GameAsset::Name),
        field("cRC", &GameAsset::CRC),
        field("sizeInBytes", &GameAsset::SizeInBytes),
        field("fastVerify", &GameAsset::FastVerify),
    };
}

struct GameManifest {
    std::string Version = "--";
    std::string PathOffset;
    // Entries are shared: the download list and the in-memory manifest hold the same objects.
    std::vector<std::shared_ptr<GameAsset>> Paks;
};
inline auto jsonFields(std::type_identity<GameManifest>) {
    return std::tuple{
        field("version", &GameManifest::Version),
        field("pathOffset", &GameManifest::PathOffset),
        field("paks", &GameManifest::Paks),
    };
}

// Decodes one manifest document by the strict rules: keys in any letter case, integers only, a cRC
// within 32 bits, every paks element an object, every name a relative path that stays inside the
// game folder, no size negative and the sum of all sizes within a signed 64-bit integer. Any violation makes the whole document unreadable; there is no partial result.
Result<GameManifest> readManifest(std::string_view text);
// A published release, by the same rules, which must also give a text for the version and a list
// (an array) for paks: what a server in trouble answers with status 200 (an error object, an empty
// one) is not a release listing no files, which would remove every installed file.
Result<GameManifest> readRemoteManifest(std::string_view text);
// The same for a file (the local manifest).
Result<GameManifest> readManifestFile(const std::filesystem::path& file);

// True when name, joined to the game folder and normalised, names something inside it. Both "/"
// and "\" count as separators, so a name means the same on every system.
bool isContainedName(std::string_view name);

// Compact one-line encoding, keys in field order, paks always an array.
std::string encodeManifest(const GameManifest& manifest);
