/*
 * Keeps one fetched SHA-256 algorithm and one digest context per hasher; each call restarts the
 * context, feeds it the bytes and copies the front of the digest.
 */
#include "content/delta/chunk_hash.hpp"

#include <openssl/evp.h>

#include <cstring>

struct ChunkHasher::State {
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~State() {
        EVP_MD_CTX_free(ctx);
        EVP_MD_free(md);
    }
};

ChunkHasher::ChunkHasher() : state(std::make_unique<State>()) {}
// Defined here because deleting state needs the complete State type.
ChunkHasher::~ChunkHasher() = default;

// Calls share the context, so two threads need a hasher each.
ChunkHash ChunkHasher::operator()(std::span<const uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Only an allocation failure inside OpenSSL fails these; the zero hash then matches nothing real.
    ChunkHash out{};
    if (EVP_DigestInit_ex2(state->ctx, state->md, nullptr) && EVP_DigestUpdate(state->ctx, bytes.data(), bytes.size()) &&
        EVP_DigestFinal_ex(state->ctx, digest, &size) && size >= kChunkHashBytes)
        std::memcpy(out.data(), digest, kChunkHashBytes);
    return out;
}
