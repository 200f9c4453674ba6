#pragma once
// Code signatures of executables.
//
// The update rule: a downloaded executable is accepted only when its signature is valid for its
// bytes, its signer certificate chains to the trust anchors, every certificate of that chain is
// meant for code signing, and the signer's subject equals the subject of the running executable's own (equally valid) signer.
// Windows checks this with WinVerifyTrust (Authenticode). POSIX has no system code signing, so the
// executable carries its own: a detached CMS (PKCS#7) SignedData over the bytes before it, appended
// as a trailer the program loader ignores. The signature covers every byte before it, read from the
// file as it is checked (never held whole):
//
//   [executable bytes][DER SignedData][DER length: 8 bytes, little endian]["LNSIGv01": 8 bytes]
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace platform {

// The most bytes a signature covers: a larger executable is neither signed nor accepted.
inline constexpr uint64_t kMaxExecutableBytes = uint64_t{1} << 30;
// The most bytes of a signature (a certificate chain and the signature itself, with room).
inline constexpr uint64_t kMaxSignatureBytes = uint64_t{1} << 20;
// The longest signed executable file: content, signature and trailer.
inline constexpr uint64_t kMaxSignedFileBytes = kMaxExecutableBytes + kMaxSignatureBytes + 16;

// Where the trust anchors come from: with caBundle empty, the system's default certificate file and
// folder (fixed paths; no environment variable is consulted); otherwise only the certificates of
// that PEM file, so a publisher can pin its own CA.
struct SignatureTrust {
    std::filesystem::path caBundle;
};

// The anchors the build names (CMake cache variable LAUNCHER_SIGNING_CA_BUNDLE), or the system's.
SignatureTrust builtinSignatureTrust();

// The subject (RFC 2253 text) of file's signer when its signature passes every check but the
// comparison with another signer; otherwise why not.
Result<std::string> verifiedSignerSubject(const std::filesystem::path& file, const SignatureTrust& trust);

// The update rule above for candidate against running. The failure text says what failed.
Status verifySameSigner(const std::filesystem::path& candidate, const std::filesystem::path& running,
                        const SignatureTrust& trust);

// Signs file in place: removes a signature it already carries and appends a new one made with the
// certificate and private key (PEM files, the key unencrypted or asked for on the terminal). chain
// (optional, PEM) holds intermediate certificates to carry along. POSIX only: Windows executables
// are signed with the system's signing tool.
Status appendCodeSignature(const std::filesystem::path& file, const std::filesystem::path& certificate,
                           const std::filesystem::path& key, const std::filesystem::path& chain = {});

// The bytes covered by the signature: data without its signature trailer (all of data when it
// carries none).
std::string_view unsignedBytes(std::string_view data);

}  // namespace platform
