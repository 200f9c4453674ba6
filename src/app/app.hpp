#pragma once
// The one application object: configuration, preferences, run-state flags and the content state,
// alive for the whole process. Operations are free functions over it (see operations.hpp).
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/config.hpp"
#include "app/folders.hpp"
#include "app/shell_context.hpp"
#include "base/clock.hpp"
#include "content/delta/delta_update.hpp"
#include "content/manifest.hpp"
#include "content/release_index.hpp"
#include "content/transfers.hpp"
#include "info/records.hpp"

struct ProgressRunState {
    std::atomic<bool> AppHide{false};  // the host hid the window for a running game
    std::atomic<bool> GameExec{false};  // a game started by the host runs
};

// Settings the shell needs only on Windows: a fixed web-view runtime folder.
struct WinOption {
    std::filesystem::path browserExecutableFolder;
};

struct App {
    // Shell context handle, stored once by the start-up hook (see setShellContext / shell()).
    std::shared_ptr<const ShellContext> ctx;
    mutable std::mutex ctxLock;

    std::filesystem::path exePath;  // the launcher folder
    // Where preference.json and the default data folder are: the launcher folder when it is writable.
    LauncherFolders folders;
    ProgressRunState runState;
    Config config;

    mutable std::mutex preferenceLock;
    Preference preference;

    std::mutex informationsLock;
    std::shared_ptr<const NewsDocument> informations;

    // Held across the operations that work on the data folder, so they never overlap.
    std::mutex contentLock;
    // Short lock over the content state below; never held across I/O.
    mutable std::mutex stateLock;
    std::shared_ptr<GameManifest> manifest = std::make_shared<GameManifest>();
    std::string nextVersion = "--";
    // Taken from the front one by one, so a list of many thousand files costs no shifting.
    std::deque<std::shared_ptr<GameAsset>> downloadJobs;
    // Listed files the check planned to patch, by name (the rest are fetched whole).
    std::unordered_map<std::string, DeltaJob> deltaJobs;
    // The publisher keys the content must be signed by (none: not verified), and the release
    // index the last check accepted (null when not verified).
    PublisherTrust publisherTrust;
    std::shared_ptr<const ReleaseIndex> release;
    std::atomic<bool> pauseDownload{false};
    std::atomic<int64_t> totalUpdateSize{0};
    std::atomic<int64_t> downloaded{0};
    std::atomic<int64_t> downloading{0};
    std::atomic<int64_t> lastCheckSpeedTime{0};
    std::atomic<int64_t> lastCheckSize{0};
    std::atomic<int64_t> lastCheckSpeed{0};
    std::atomic<int64_t> lastNotifyProgress{0};
    // Files an update run keeps in flight at once (HTTP/2 streams or HTTP/1.1 connections); see
    // bench/README.md for the measurement behind the default.
    int transfersInFlight = kDefaultTransfersInFlight;
    // A check has read the remote manifest since start-up and no check has failed since; without
    // it an update run would save a manifest that forgets installed files.
    bool checkSucceeded = false;

    std::vector<std::string> extendArgs;
    std::optional<WinOption> winOption;
    std::string TitleName;

    // Time source of every throttle, speed window and pause step.
    Clock clock = systemClock();
};

// Builds the App as the process does at start, or ends the process with a fatal log line.
std::unique_ptr<App> NewApp(const std::vector<std::string>& args);
// The same for a given executable path; what NewApp runs after finding its own path.
std::unique_ptr<App> buildApp(const std::filesystem::path& executable, const std::vector<std::string>& args);

// The shutdown hook's work: writes preference.json in the settings folder (the launcher folder when
// that is writable).
void savePreference(const App& app);

// A copy of the preferences, read under the lock.
Preference preferenceSnapshot(const App& app);

void setShellContext(App& app, std::shared_ptr<const ShellContext> ctx);
std::shared_ptr<const ShellContext> shell(const App& app);

// Sends an event to the page; dropped while no shell is attached.
void emitEvent(const App& app, const std::string& name, const json& values = json::array());
