#pragma once
// The content update: the check that builds the download list, the download engine, and the
// records they answer and emit.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/json_record.hpp"
#include "base/result.hpp"

struct App;

struct CheckGameUpdateResult {
    std::string CurrentVersion = "--";
    std::string Error;
    bool IsFirstFetch = false;
    int64_t TotalUpdateSize = 0;
};
inline auto jsonFields(std::type_identity<CheckGameUpdateResult>) {
    return std::tuple{
        field("currentVersion", &CheckGameUpdateResult::CurrentVersion),
        field("error", &CheckGameUpdateResult::Error),
        field("isFirstFetch", &CheckGameUpdateResult::IsFirstFetch),
        field("totalUpdateSize", &CheckGameUpdateResult::TotalUpdateSize),
    };
}

struct UpdateGameResult {
    bool IsFailed = true;
    std::string Data;
};
inline auto jsonFields(std::type_identity<UpdateGameResult>) {
    return std::tuple{field("isFailed", &UpdateGameResult::IsFailed), field("data", &UpdateGameResult::Data)};
}

struct CheckGameProgress {
    int64_t Total = 0;
    int64_t Verified = 0;
};
inline auto jsonFields(std::type_identity<CheckGameProgress>) {
    return std::tuple{field("total", &CheckGameProgress::Total), field("verified", &CheckGameProgress::Verified)};
}

struct UpdateGameProgress {
    int64_t Total = 0;
    int64_t Downloaded = 0;
    int64_t Speed = 0;
};
inline auto jsonFields(std::type_identity<UpdateGameProgress>) {
    return std::tuple{
        field("total", &UpdateGameProgress::Total),
        field("downloaded", &UpdateGameProgress::Downloaded),
        field("speed", &UpdateGameProgress::Speed),
    };
}

// The longest remote manifest: a manifest of 100,000 entries is about 11 MB.
inline constexpr uint64_t kMaxRemoteManifestBytes = 64 << 20;

inline constexpr int64_t kFreeSpaceMargin = 2097152;

// Data folder, game folder and local manifest as the preferences hold them now.
std::filesystem::path dataFolder(const App& app);
std::filesystem::path gameFolder(const App& app);

// Writes the in-memory manifest to manifest.json of the data folder (final: with nextVersion as its
// version first). The file is replaced whole, never left half written.
Status saveManifest(App& app, bool final);

std::string GetGameVersion(const App& app);
CheckGameUpdateResult CheckGameUpdate(App& app, bool fullcheck);
UpdateGameResult UpdateGame(App& app);
bool PauseOrResumeUpdateGame(App& app);

// The address of one content file: base + pathOffset + "/" + name, pathOffset and name
// percent-encoded except for their "/".
std::string contentFileAddress(const std::string& base, const std::string& pathOffset, const std::string& name);
// Measures the speed and emits the progress event; run after every chunk.
void updateGameProgress(App& app);
Result<uint64_t> getDataDirFreeSpace2(const App& app);
// The free-space test of a run: free bytes (compared unsigned) against the bytes still to
// download plus the margin.
bool freeSpaceSuffices(uint64_t freeBytes, int64_t totalUpdateSize, int64_t downloaded);
