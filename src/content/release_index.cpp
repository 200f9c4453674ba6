/*
 * Builds, signs and verifies release indexes with OpenSSL's Ed25519, and stores the highest
 * release number accepted. The index travels as JSON text inside an outer JSON document, so
 * signing and verifying work on the same bytes and no second serialisation has to reproduce them.
 * A caller on the accepting side runs verifyReleaseIndex first, then matchManifest on its result,
 * and notes the release number last. The publishing side makes or reads a key pair and hands it to
 * signReleaseIndex.
 */
#include "content/release_index.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <unordered_set>

#include "platform/disk.hpp"
#include "platform/platform.hpp"

namespace {

constexpr size_t kSignatureBytes = 64;

// These deleters let unique_ptr free the OpenSSL objects on every return path, including the early
// failures below.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly out.size() bytes of hex.
bool fromHex(std::string_view hex, std::span<uint8_t> out) {
    // Checking the length first keeps 2 * i + 1 in range. A bad digit found later answers false
    // with the earlier bytes already written to out.
    if (hex.size() != 2 * out.size()) return false;
    for (size_t i = 0; i < out.size(); ++i) {
        int hi = hexDigit(hex[2 * i]), lo = hexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // For example "a3" gives 10 << 4 | 3, which is 0xa3.
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

// The hash is encoded again and compared as text because vouchedFor compares hash strings
// directly: an upper-case hash would pass as hex but never match there.
bool isSha256Hex(const std::string& hex) {
    Sha256Digest ignored;
    return fromHex(hex, ignored) && hex == toHex(ignored);  // lower case only
}

bool goodSignature(const PublisherKey& key, std::string_view message, const std::array<uint8_t, kSignatureBytes>& sig) {
    Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    MdCtx ctx(EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing and takes the whole message in one
    // call.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

Result<PublisherKeyPair> pairOf(EVP_PKEY* pkey) {
    PublisherKeyPair pair;
    size_t size = pair.publicKey.size();
    // size goes in as the room available and comes back as the length written.
    if (EVP_PKEY_get_raw_public_key(pkey, pair.publicKey.data(), &size) != 1 || size != pair.publicKey.size())
        return fail("not an Ed25519 key");
    Bio bio(BIO_new(BIO_s_mem()));
    // Without a cipher or passphrase the PEM is written unencrypted.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), pkey, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return fail("cannot write the private key");
    char* data = nullptr;
    // data points into the BIO's own memory, so the text has to be copied before bio is freed.
    long length = BIO_get_mem_data(bio.get(), &data);
    pair.privatePem.assign(data, static_cast<size_t>(length));
    return pair;
}

// The stored form of the accepted release number; its default of 0 is the answer when there is no
// file yet.
struct AcceptedRelease {
    int64_t Release = 0;
};
inline auto jsonFields(std::type_identity<AcceptedRelease>) { return std::tuple{field("release", &AcceptedRelease::Release)}; }

}  // namespace

// The pointer leads into files, so it is good only while the index lives and its map keeps that
// entry.
const ReleaseFile* ReleaseIndex::find(const std::string& name) const {
    auto it = files.find(name);
    return it == files.end() ? nullptr : &it->second;
}

Result<PublisherKey> readPublisherKey(std::string_view hex) {
    PublisherKey key{};
    if (!fromHex(hex, key)) return fail("not a publisher key (64 hex digits): " + std::string(hex));
    return key;
}

PublisherTrust readPublisherTrust(std::string_view list, std::vector<std::string>& bad) {
    PublisherTrust trust;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find_first_of(" \t\n,;", at);
        if (end == std::string_view::npos) end = list.size();
        // Neighbouring separators, as in "k1, k2", give an empty piece, which is skipped without
        // setting required. A list of separators alone therefore names no keys.
        if (end > at) {
            trust.required = true;
            if (auto key = readPublisherKey(list.substr(at, end - at))) trust.keys.push_back(*key);
            else bad.emplace_back(list.substr(at, end - at));
        }
        at = end + 1;
    }
    return trust;
}

Result<ReleaseIndex> verifyReleaseIndex(std::string_view document, const PublisherTrust& trust, int64_t nowSeconds) {
    SignedRelease envelope;
    if (!readJsonText(envelope, document, JsonMode::Strict)) return fail("unreadable: not a signed release index");
    // The signed bytes are read only once a trusted key has signed them.
    std::string signer;
    for (const auto& s : envelope.Signatures) {
        PublisherKey key{};
        std::array<uint8_t, kSignatureBytes> sig{};
        // A malformed signature entry is passed over rather than failing the document, so another
        // entry can still be the good one.
        if (!fromHex(s.Key, key) || !fromHex(s.Sig, sig)) continue;
        bool trusted = false;
        // Keys are compared as bytes, so the case of their hex digits does not matter.
        for (const auto& k : trust.keys) trusted = trusted || k == key;
        if (trusted && goodSignature(key, envelope.Signed, sig)) {
            signer = toHex(key);
            break;
        }
    }
    if (signer.empty()) return fail("no good signature by a trusted publisher key");
    ReleaseBody body;
    // Release and Expires start at -1, so a body that leaves them at their defaults is refused
    // here.
    if (!readJsonText(body, envelope.Signed, JsonMode::Strict) || body.Release < 0 || body.Expires < 0)
        return fail("unreadable: signed, but not a release index");
    // The second named by Expires itself is still accepted.
    if (nowSeconds > body.Expires) return fail("expired at " + std::to_string(body.Expires));
    ReleaseIndex index{body.Version, body.Release, body.Expires, signer, {}};
    index.files.reserve(body.Files.size());
    for (auto& file : body.Files) {
        if (file.SizeInBytes < 0 || !isSha256Hex(file.Hash)) return fail("unreadable: a bad entry for " + file.Name);
        // The map key is copied out first because file is moved from in the emplace. For the same
        // reason the duplicate message does not quote the name.
        std::string name = file.Name;
        if (!index.files.emplace(std::move(name), std::move(file)).second) return fail("unreadable: a name listed twice");
    }
    return index;
}

// Every manifest entry must be in the index and none may repeat, so equal counts at the end prove
// both hold the same names. With a, b and c in the index and a and b in the manifest, the loop
// passes and 2 != 3 refuses it.
Status matchManifest(const GameManifest& manifest, const ReleaseIndex& index) {
    if (manifest.Version != index.version)
        return fail("the manifest's version " + manifest.Version + " is not the index's " + index.version);
    // The views point at names owned by the manifest's entries, which outlive this set.
    std::unordered_set<std::string_view> seen;
    seen.reserve(manifest.Paks.size());
    for (const auto& entry : manifest.Paks) {
        const auto* vouched = index.find(entry->Name);
        if (!vouched) return fail("the index does not list " + entry->Name);
        if (vouched->SizeInBytes != entry->SizeInBytes)
            return fail("the index lists " + entry->Name + " with " + std::to_string(vouched->SizeInBytes) + " bytes, the manifest with " +
                        std::to_string(entry->SizeInBytes));
        if (!seen.insert(entry->Name).second) return fail("the manifest lists " + entry->Name + " twice");
    }
    if (seen.size() != index.files.size()) return fail("the manifest leaves out files of the index");
    return {};
}

std::filesystem::path acceptedReleaseFile(const std::filesystem::path& dataFolder) {
    return dataFolder / "accepted-release.json";
}

int64_t acceptedRelease(const std::filesystem::path& dataFolder) {
    AcceptedRelease accepted;
    if (auto text = platform::readFile(acceptedReleaseFile(dataFolder))) (void)readJsonText(accepted, *text, JsonMode::Strict);
    return accepted.Release;
}

Status noteAcceptedRelease(const std::filesystem::path& dataFolder, int64_t release) {
    // The stored number never goes down through here, and accepting the same release again writes
    // nothing.
    if (release <= acceptedRelease(dataFolder)) return {};
    if (auto made = platform::createFolders(dataFolder); !made) return made;
    return platform::replaceFile(acceptedReleaseFile(dataFolder), writeJson(AcceptedRelease{release}), 0644);
}

Result<PublisherKeyPair> makePublisherKey() {
    Pkey pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!pkey) return fail("cannot make an Ed25519 key");
    return pairOf(pkey.get());
}

Result<PublisherKeyPair> readPrivateKey(std::string_view pem) {
    // The BIO reads pem in place without copying, so the caller's text must stay alive until the
    // key is parsed.
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Pkey pkey(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!pkey || EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519) return fail("not an Ed25519 private key in PEM");
    return pairOf(pkey.get());
}

Result<std::string> signReleaseIndex(const ReleaseBody& body, const std::vector<PublisherKeyPair>& keys) {
    // The body is serialised once, and every signature below covers this one string.
    SignedRelease envelope{writeJson(body), {}};
    for (const auto& pair : keys) {
        Bio bio(BIO_new_mem_buf(pair.privatePem.data(), static_cast<int>(pair.privatePem.size())));
        Pkey pkey(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
        MdCtx ctx(EVP_MD_CTX_new());
        std::array<uint8_t, kSignatureBytes> sig{};
        size_t size = sig.size();
        // One key that cannot sign fails the whole document; no partly signed one is returned.
        if (!pkey || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
            EVP_DigestSign(ctx.get(), sig.data(), &size, reinterpret_cast<const unsigned char*>(envelope.Signed.data()),
                           envelope.Signed.size()) != 1 ||
            size != sig.size())
            return fail("cannot sign with the key " + toHex(pair.publicKey));
        // The public key written here comes from the pair, not from the PEM, so the two must
        // belong together or verification with it fails.
        envelope.Signatures.push_back({toHex(pair.publicKey), toHex(sig)});
    }
    return writeJson(envelope);
}
