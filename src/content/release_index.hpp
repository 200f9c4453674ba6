#pragma once
// The signed release index: published beside manifest.json as release.json, it vouches for one
// content version: every file's name, size and content hash (SHA-256 of its blocks' SHA-256,
// content/file_hash.hpp), the version, a release number that only grows and an expiry time,
// signed by one or more publisher keys (Ed25519). The document is
//   {"signed":"<the index as JSON text>","signatures":[{"key":"<public key, hex>","sig":"<hex>"}]}
// and each signature covers exactly the bytes of "signed", which are read only once one of them
// is found good.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json_record.hpp"
#include "base/result.hpp"
#include "content/delta/chunk_hash.hpp"
#include "content/manifest.hpp"

inline constexpr const char* kReleaseIndexName = "release.json";
// As long as the longest manifest may be, with a hash per entry.
inline constexpr uint64_t kMaxReleaseIndexBytes = 96 << 20;

inline constexpr size_t kPublisherKeyBytes = 32;
using PublisherKey = std::array<uint8_t, kPublisherKeyBytes>;

struct ReleaseFile {
    std::string Name;
    int64_t SizeInBytes = -1;
    std::string Hash;  // the file's content hash (content/file_hash.hpp), lower-case hex
};
inline auto jsonFields(std::type_identity<ReleaseFile>) {
    return std::tuple{
        field("name", &ReleaseFile::Name),
        field("sizeInBytes", &ReleaseFile::SizeInBytes),
        field("hash", &ReleaseFile::Hash),
    };
}

// What the publisher signs.
struct ReleaseBody {
    std::string Version;
    int64_t Release = -1;  // grows with every publication
    int64_t Expires = -1;  // seconds since the epoch; the index is refused after it
    std::vector<ReleaseFile> Files;
};
inline auto jsonFields(std::type_identity<ReleaseBody>) {
    return std::tuple{
        field("version", &ReleaseBody::Version),
        field("release", &ReleaseBody::Release),
        field("expires", &ReleaseBody::Expires),
        field("files", &ReleaseBody::Files),
    };
}

struct ReleaseSignature {
    std::string Key;  // the raw public key, hex
    std::string Sig;  // hex
};
inline auto jsonFields(std::type_identity<ReleaseSignature>) {
    return std::tuple{field("key", &ReleaseSignature::Key), field("sig", &ReleaseSignature::Sig)};
}

struct SignedRelease {
    std::string Signed;
    std::vector<ReleaseSignature> Signatures;
};
inline auto jsonFields(std::type_identity<SignedRelease>) {
    return std::tuple{field("signed", &SignedRelease::Signed), field("signatures", &SignedRelease::Signatures)};
}

// A verified index, its files by name.
struct ReleaseIndex {
    std::string version;
    int64_t release = 0;
    int64_t expires = 0;
    std::string signer;  // the key (hex) whose signature was found good
    std::unordered_map<std::string, ReleaseFile> files;
    const ReleaseFile* find(const std::string& name) const;
};

// The publisher keys a launcher trusts. required: the configuration named keys (verification is
// on even when none of them could be read: then nothing is accepted).
struct PublisherTrust {
    bool required = false;
    std::vector<PublisherKey> keys;
};

// Reads a list of hex public keys separated by spaces, commas or semicolons; an entry that is not
// 64 hex digits is skipped and named in bad.
PublisherTrust readPublisherTrust(std::string_view list, std::vector<std::string>& bad);
Result<PublisherKey> readPublisherKey(std::string_view hex);

// Verifies the document against trust and reads it. The failure says which rule refused it:
// "unreadable ...", "no good signature ...", "expired ..." (nowSeconds past its expiry).
Result<ReleaseIndex> verifyReleaseIndex(std::string_view document, const PublisherTrust& trust, int64_t nowSeconds);

// The manifest must list exactly the index's files with the index's sizes, for the index's
// version; the failure names the first difference.
Status matchManifest(const GameManifest& manifest, const ReleaseIndex& index);

// The highest release number the launcher has accepted, kept in the data folder (0: none yet).
std::filesystem::path acceptedReleaseFile(const std::filesystem::path& dataFolder);
int64_t acceptedRelease(const std::filesystem::path& dataFolder);
Status noteAcceptedRelease(const std::filesystem::path& dataFolder, int64_t release);

// Publishing. A new key pair: the private key as PEM (PKCS#8) and the public key.
struct PublisherKeyPair {
    std::string privatePem;
    PublisherKey publicKey{};
};
Result<PublisherKeyPair> makePublisherKey();
// The key pair of a private key in PEM.
Result<PublisherKeyPair> readPrivateKey(std::string_view pem);
// The release.json document of body, signed by every key.
Result<std::string> signReleaseIndex(const ReleaseBody& body, const std::vector<PublisherKeyPair>& keys);
