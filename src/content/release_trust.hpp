#pragma once
// The launcher's use of the signed release index. With trusted publisher keys (the build setting
// LAUNCHER_PUBLISHER_KEYS; in a build that reads debug.json, its "publisherKeys" replaces them)
// the check fetches release.json beside the remote manifest and accepts the manifest only as far
// as a good index vouches for it; the update then installs a file only when its content hash is
// the index's. Without keys nothing changes.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "content/delta/chunk_hash.hpp"
#include "content/release_index.hpp"

struct App;

PublisherTrust builtinPublisherTrust();
// debug.json's "publisherKeys" (a list of hex keys), when it has one, replaces trust.
void overlayPublisherTrust(PublisherTrust& trust, std::string_view debugJson);

// In the check, once the remote manifest is read: with keys, fetches the index, verifies it
// (signature, expiry, release number not below the highest accepted, agreement with the manifest),
// logs the rule that refused it and answers the failure key ("Tip_Error2" not fetched,
// "Tip_Error0" refused); "" when accepted or not asked for. The accepted index is kept for the
// update run and its release number noted in the data folder.
std::string trustRemoteManifest(App& app, const GameManifest& remote, const std::filesystem::path& data);

// The index the last check accepted (null: files are not hashed).
std::shared_ptr<const ReleaseIndex> currentRelease(const App& app);

// Where a file is finished: true when there is no index, or it lists name with this digest; a
// refusal is logged.
bool vouchedFor(const ReleaseIndex* index, const std::string& name, const Sha256Digest& digest);
