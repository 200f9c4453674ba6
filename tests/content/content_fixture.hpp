#pragma once
// A content store served by the test content server, a data folder and an App wired to both, with
// a drivable clock and recorders for events and log lines.
#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "base/log.hpp"
#include "content/update.hpp"
#include "content_server.hpp"
#include "publish.hpp"
#include "support/patterned_content.hpp"
#include "support/temp_dir.hpp"


// Names that only download when the address carries them escaped, under a path offset that needs
// escaping too.
inline const std::string kAwkwardPathOffset = "v 1#";
inline const std::vector<std::string> kAwkwardNames = {
    "sub/my file.pak", "hash#1.pak",   "what?.pak",      "100%.pak",          "a+b.pak", "lit%20eral.pak",
    "ünï/文件.pak",    "[x]{y}@!$.pak", "semi;c,o=&'().pak", "plain-._~.pak",
};

struct ContentFixture {
    TempDir dir;
    std::filesystem::path store = dir / "store";
    std::filesystem::path data = dir / "data";
    std::filesystem::path game = data / "game";
    ContentServerPtr server;
    ManualClock manual;
    App app;
    std::mutex lock;
    std::vector<std::string> logs;
    std::vector<std::pair<std::string, json>> events;
    std::vector<std::string> errorLogs;
    // Runs on every "game-update-progress" event with its 1-based number.
    std::function<void(int)> onUpdateProgress;
    int updateEvents = 0;
    LogSink previousSink;

    ContentFixture() {
        std::filesystem::create_directories(store / "v1");
        std::filesystem::create_directories(data);
        server = startContentServer(store);
        *manual.now = 1'700'000'000'000;
        app.clock = manual.clock();
        app.config.EnableGameUpdate = true;
        app.config.GameUpdateURL = serverUrl(*server, "/");
        app.preference.DataPath = data.string();
        auto ctx = std::make_shared<ShellContext>();
        ctx->emit = [this](const std::string& name, const json& values) {
            int number = 0;
            {
                std::lock_guard guard(lock);
                events.emplace_back(name, values);
                if (name == "game-update-progress") number = ++updateEvents;
            }
            if (number && onUpdateProgress) onUpdateProgress(number);
        };
        ctx->errorLog = [this](const std::string& text) {
            std::lock_guard guard(lock);
            errorLogs.push_back(text);
        };
        setShellContext(app, ctx);
        previousSink = setLogSink([this](const std::string& line) {
            std::lock_guard guard(lock);
            logs.push_back(line.substr(20, line.size() - 21));  // without time stamp and line break
        });
    }
    ~ContentFixture() {
        setLogSink(std::move(previousSink));
        server.reset();
    }

    void storeFile(const std::string& name, const std::string& content) { writeText(store / "v1" / name, content); }
    void publish(const std::string& version = "1.0") { ASSERT_TRUE(publishManifest(store, version, "v1")); }
    // The awkward names, each holding its own name, published under the awkward path offset.
    void publishAwkwardNames() {
        for (const auto& name : kAwkwardNames) writeText(store / kAwkwardPathOffset / name, "content of " + name);
        ASSERT_TRUE(publishManifest(store, "1.0", kAwkwardPathOffset));
    }

    std::vector<std::string> logsContaining(const std::string& text) {
        std::lock_guard guard(lock);
        std::vector<std::string> out;
        for (const auto& l : logs)
            if (l.find(text) != std::string::npos) out.push_back(l);
        return out;
    }
    std::vector<json> eventsNamed(const std::string& name) {
        std::lock_guard guard(lock);
        std::vector<json> out;
        for (const auto& [n, v] : events)
            if (n == name) out.push_back(v.at(0));
        return out;
    }
    void clearRecords() {
        std::lock_guard guard(lock);
        logs.clear();
        events.clear();
        updateEvents = 0;
    }
    std::vector<std::string> jobNames() {
        std::lock_guard guard(app.stateLock);
        std::vector<std::string> out;
        for (const auto& j : app.downloadJobs) out.push_back(j->Name);
        return out;
    }
    std::vector<std::string> manifestNames() {
        std::lock_guard guard(app.stateLock);
        std::vector<std::string> out;
        for (const auto& j : app.manifest->Paks) out.push_back(j->Name);
        return out;
    }
    int requests(const std::string& name) { return serverStats(*server).requests["/v1/" + name]; }
    // Check then update; both must succeed.
    void install() {
        auto check = CheckGameUpdate(app, false);
        ASSERT_EQ(check.Error, "");
        auto update = UpdateGame(app);
        ASSERT_FALSE(update.IsFailed) << update.Data;
    }
};

// Waits (really) until cond holds; for events of another thread, never for measuring time.
inline bool waitUntil(const std::function<bool()>& cond, int seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
