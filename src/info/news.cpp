#include <mutex>

#include "app/app.hpp"
#include "base/http.hpp"
#include "info/services.hpp"

namespace {
constexpr int64_t kInformationRetryMs = 10000;
// A news document is a few kilobytes of lists and addresses; anything longer is not one.
constexpr uint64_t kMaxNewsBytes = 16 << 20;
}  // namespace

std::optional<DynamicInformations> pickNewsRecord(const std::string& body, const std::string& key) {
    // Only the first JSON value counts; whatever follows it is ignored.
    auto document = parseJson(body, Trailing::Ignore);
    if (!document) return std::nullopt;
    std::map<std::string, DynamicInformations> records;
    if (!readValue(records, *document, JsonMode::Strict)) return std::nullopt;
    if (auto it = records.find(key); it != records.end()) return it->second;
    if (auto it = records.find("default"); it != records.end()) return it->second;
    return std::nullopt;
}

std::optional<DynamicInformations> fetchDynamicInformations(App& app, const std::string& key) {
    {
        std::lock_guard lock(app.informationsLock);
        if (app.informations) return app.informations;
    }
    // The request runs outside the lock: calls that find the cache empty each fetch and answer their
    // own record, and the cache keeps the record of the first that finishes.
    auto response = httpGet(app.config.DynamicInformationURL, kMaxNewsBytes);
    if (!response || response->status != 200) return std::nullopt;
    auto record = pickNewsRecord(response->body, key);
    if (!record) return std::nullopt;
    std::lock_guard lock(app.informationsLock);
    if (!app.informations) app.informations = record;
    return record;
}

void runInformationTask(App& app) {
    while (!fetchDynamicInformations(app, preferenceSnapshot(app).Lang)) app.clock.sleepMs(kInformationRetryMs);
    emitEvent(app, "fetch-dynamic-information");
}
