/*
 * Decides which publisher keys count and applies them to a remote manifest during the check.
 * trustRemoteManifest leaves the accepted index in app.release, guarded by app.stateLock;
 * currentRelease hands it out, and vouchedFor tests finished files against such an index.
 */
#include "content/release_trust.hpp"

#include <mutex>

#include "app/app.hpp"
#include "base/http.hpp"
#include "base/log.hpp"
#include "content/publisher_keys.hpp"

namespace {

PublisherTrust trustOf(std::string_view list, const char* where) {
    std::vector<std::string> bad;
    auto trust = readPublisherTrust(list, bad);
    for (const auto& key : bad) logLine(std::string("[PublisherKeys]not a publisher key in ") + where + ": " + key);
    return trust;
}

struct DebugKeys {
    std::vector<std::string> PublisherKeys;
};
inline auto jsonFields(std::type_identity<DebugKeys>) { return std::tuple{field("publisherKeys", &DebugKeys::PublisherKeys)}; }

void keep(App& app, std::shared_ptr<const ReleaseIndex> index) {
    std::lock_guard lock(app.stateLock);
    app.release = std::move(index);
}

// The detailed rule goes to the log, while the caller gets only the message key.
std::string refuse(const std::string& rule, const char* key) {
    logLine("[CheckGameUpdate]release index refused: " + rule);
    return key;
}

}  // namespace

PublisherTrust builtinPublisherTrust() { return trustOf(kBuiltinPublisherKeys, "the build"); }

void overlayPublisherTrust(PublisherTrust& trust, std::string_view debugJson) {
    auto parsed = parseJson(debugJson);
    if (!parsed || !parsed->is_object()) return;
    for (const auto& [key, value] : parsed->items()) {
        if (!keyEqualsFold("publisherKeys", key)) continue;
        DebugKeys keys;
        // The value is wrapped again under the exact field name, since the key in debug.json may
        // differ in case. A value of the wrong shape leaves trust as it was.
        if (!readRecord(keys, json::object({{"publisherKeys", value}}), JsonMode::Strict)) return;
        std::string list;
        for (const auto& k : keys.PublisherKeys) list += k + " ";
        trust = trustOf(list, "debug.json");
    }
}

std::string trustRemoteManifest(App& app, const GameManifest& remote, const std::filesystem::path& data) {
    // Dropping the previous index first means that no refusal below can leave an older one in
    // force.
    keep(app, nullptr);
    if (!app.publisherTrust.required) return "";
    // The name is appended as it stands, so GameUpdateURL has to end with its slash.
    auto response = httpGet(app.config.GameUpdateURL + kReleaseIndexName, kMaxReleaseIndexBytes, app.clock);
    if (!response) return refuse("not fetched: " + response.error(), "Tip_Error2");
    if (response->status != 200) return refuse("not fetched: HTTP " + std::to_string(response->status), "Tip_Error2");
    auto index = verifyReleaseIndex(response->body, app.publisherTrust, app.clock.nowMs() / 1000);
    if (!index) return refuse(index.error(), "Tip_Error0");
    // An equal number passes, so the current release can be checked again.
    if (int64_t highest = acceptedRelease(data); index->release < highest)
        return refuse("release " + std::to_string(index->release) + " is older than the accepted " + std::to_string(highest),
                      "Tip_Error0");
    if (auto agrees = matchManifest(remote, *index); !agrees) return refuse(agrees.error(), "Tip_Error0");
    // Noted only after every other rule has passed, so a refused index cannot raise the number
    // that later ones must reach.
    if (auto noted = noteAcceptedRelease(data, index->release); !noted)
        return refuse("cannot note the release number: " + noted.error(), "Tip_Error0");
    logLine("[CheckGameUpdate]release index " + std::to_string(index->release) + " of " + index->version + " signed by " +
            index->signer);
    keep(app, std::make_shared<const ReleaseIndex>(std::move(*index)));
    return "";
}

// The caller shares ownership, so its index stays alive even if a later check replaces
// app.release.
std::shared_ptr<const ReleaseIndex> currentRelease(const App& app) {
    std::lock_guard lock(app.stateLock);
    return app.release;
}

bool vouchedFor(const ReleaseIndex* index, const std::string& name, const Sha256Digest& digest) {
    if (!index) return true;
    const auto* file = index->find(name);
    if (file && file->Hash == toHex(digest)) return true;
    logLine("[UpdateGame]release index refused " + name + ": " + (file ? "its hash differs" : "not listed"));
    return false;
}
