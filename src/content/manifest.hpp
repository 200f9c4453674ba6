#pragma once
// The content manifest: a version name, the server path of its files and one entry per file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/json_record.hpp"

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
