/*
 * Computes SHA-256 through OpenSSL, with one success flag carried from step to step: reset sets
 * it, update and digest skip their OpenSSL call once it is false, and a failure surfaces only as
 * an all-zero digest. ChunkHasher runs this cycle once per chunk.
 */
#include "content/delta/chunk_hash.hpp"

#include <openssl/evp.h>

#include <cstring>

namespace {

// Fetched once for the process (a fetch looks the algorithm up in the providers, under a lock):
// contexts are made per file, thousands of times in a run of small files.
const EVP_MD* sha256Method() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

}  // namespace

struct Sha256::State {
    const EVP_MD* md = sha256Method();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = false;
    // The method is shared by the whole process, so only the context is freed; EVP_MD_CTX_free
    // accepts null.
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state(std::make_unique<State>()) { reset(); }
// Defaulted here because unique_ptr can delete State only where it is complete.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::reset() { state->ok = state->md && state->ctx && EVP_DigestInit_ex2(state->ctx, state->md, nullptr); }

void Sha256::update(const void* data, size_t size) {
    if (state->ok) state->ok = EVP_DigestUpdate(state->ctx, data, size);
}

Sha256Digest Sha256::digest() {
    Sha256Digest out{};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (state->ok && EVP_DigestFinal_ex(state->ctx, digest, &size) && size == kSha256Bytes)
        std::memcpy(out.data(), digest, kSha256Bytes);
    // The context is now finalised: until reset, updates are ignored and another digest gives
    // zeros.
    state->ok = false;
    return out;
}

std::string toHex(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // High half first: 0x3c gives '3', then 'c'.
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return out;
}

ChunkHash ChunkHasher::operator()(std::span<const uint8_t> bytes) {
    sha.reset();
    sha.update(bytes.data(), bytes.size());
    auto whole = sha.digest();
    ChunkHash out{};
    std::memcpy(out.data(), whole.data(), kChunkHashBytes);
    return out;
}
