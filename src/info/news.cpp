#include <mutex>

#include "app/app.hpp"
#include "base/http.hpp"
#include "info/services.hpp"

namespace {
constexpr int64_t kInformationRetryMs = 10000;
}  // namespace

std::optional<std::map<std::string, DynamicInformations>> readNewsDocument(const std::string& body) {
    // Only the first JSON value counts; whatever follows it is ignored.
    auto document = parseJson(body, Trailing::Ignore);
    if (!document) return std::nullopt;
    std::map<std::string, DynamicInformations> records;
    if (!readValue(records, *document, JsonMode::Strict)) return std::nullopt;
    return records;
}

namespace {
const DynamicInformations* recordFor(const std::map<std::string, DynamicInformations>& records, const std::string& key) {
    if (auto it = records.find(key); it != records.end()) return &it->second;
    if (auto it = records.find("default"); it != records.end()) return &it->second;
    return nullptr;
}
}  // namespace

std::optional<DynamicInformations> pickNewsRecord(const std::string& body, const std::string& key) {
    auto records = readNewsDocument(body);
    if (!records) return std::nullopt;
    const DynamicInformations* record = recordFor(*records, key);
    return record ? std::optional(*record) : std::nullopt;
}

std::optional<DynamicInformations> fetchDynamicInformations(App& app, const std::string& key) {
    {
        std::lock_guard lock(app.informationsLock);
        if (const auto& kept = app.informations) {
            const DynamicInformations* record = recordFor(kept->records, key);
            return record ? *record : kept->first;
        }
    }
    // The request runs outside the lock: calls that find nothing kept each fetch and answer their
    // own record, and the document of the first that finishes is kept.
    auto response = httpGet(app.config.DynamicInformationURL, kMaxNewsBytes, app.clock);
    if (!response || response->status != 200) return std::nullopt;
    auto records = readNewsDocument(response->body);
    if (!records) return std::nullopt;
    const DynamicInformations* found = recordFor(*records, key);
    if (!found) return std::nullopt;
    DynamicInformations record = *found;
    std::lock_guard lock(app.informationsLock);
    if (!app.informations) app.informations = std::make_shared<const NewsDocument>(NewsDocument{std::move(*records), record});
    return record;
}

void runInformationTask(App& app) {
    while (!fetchDynamicInformations(app, preferenceSnapshot(app).Lang)) app.clock.sleepMs(kInformationRetryMs);
    emitEvent(app, "fetch-dynamic-information");
}
