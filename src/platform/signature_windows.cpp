/*
 * Checks the Authenticode signature of a Windows file and answers who signed it, or whether two
 * files have the same signer. The public checks go through verifiedSigner, which runs three steps
 * in order: the file's digest and signature, reading the signer's certificate out of the file, and
 * building that certificate's chain to an anchor. A failing step ends the check, and its message
 * travels up as the error. The anchors come from the PEM bundle named in SignatureTrust, or from
 * the system when that path is empty. CryptoAPI handles are held in owning pointers, so early
 * returns release them.
 */
#include <windows.h>
// After windows.h:
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstddef>
#include <memory>

#include "platform/platform.hpp"
#include "platform/signature.hpp"
#include "platform/windows_text.hpp"

// The build may pin the trust anchors to one CA bundle (see cmake/SignLauncher.cmake).
#ifndef LAUNCHER_SIGNING_CA_BUNDLE
#define LAUNCHER_SIGNING_CA_BUNDLE ""
#endif

namespace platform {

using win::errorText;

namespace {

// The flag 0 lets certificate contexts still held elsewhere stay valid after the store closes; the
// memory goes when the last of them is freed. unique_ptr does not call a deleter for a null
// handle, so none of these deleters tests for one.
struct StoreCloser {
    void operator()(void* store) const { CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
using StorePtr = std::unique_ptr<void, StoreCloser>;
struct CertFreer {
    void operator()(const CERT_CONTEXT* cert) const { CertFreeCertificateContext(cert); }
};
using CertPtr = std::unique_ptr<const CERT_CONTEXT, CertFreer>;
struct MsgCloser {
    void operator()(void* msg) const { CryptMsgClose(msg); }
};
using MsgPtr = std::unique_ptr<void, MsgCloser>;
struct ChainFreer {
    void operator()(const CERT_CHAIN_CONTEXT* chain) const { CertFreeCertificateChain(chain); }
};
using ChainPtr = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFreer>;
struct EngineFreer {
    void operator()(void* engine) const { CertFreeCertificateChainEngine(static_cast<HCERTCHAINENGINE>(engine)); }
};
using EnginePtr = std::unique_ptr<void, EngineFreer>;

// Trust statuses are negative as LONG; the cast keeps the bits, so -2146762495 becomes 0x800B0101.
std::string hresultText(const std::string& what, LONG status) { return errorText(what, static_cast<DWORD>(status)); }

// The Authenticode check of the file's bytes against its signature (the digest and the signature
// itself). A signer that chains to no root the system trusts is no failure here: the chain is
// built against the launcher's own anchors below.
Status verifyDigest(const std::filesystem::path& file) {
    // WINTRUST_FILE_INFO keeps only a pointer to this text, so the string must outlive both
    // WinVerifyTrust calls.
    std::wstring name = std::filesystem::absolute(file).make_preferred().wstring();
    WINTRUST_FILE_INFO info{};
    info.cbStruct = sizeof info;
    info.pcwszFilePath = name.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    // No revocation lookup, and URL retrieval from the local cache only, so this step does not
    // wait on the network.
    data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // The verify call leaves state allocated in data. A second call with the same structure and
    // the close action frees it, whatever the first one answered; its own result is not needed, as
    // status already holds the verdict.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    switch (status) {
        case ERROR_SUCCESS:
        case CERT_E_UNTRUSTEDROOT:
        case CERT_E_CHAINING:
        case CERT_E_UNTRUSTEDTESTROOT:
            return {};
        default:
            return fail(hresultText(file.string() + ": signature", status));
    }
}

// The anchors: the certificates of the PEM file.
Result<StorePtr> anchorStore(const std::filesystem::path& bundle) {
    auto text = readFile(bundle);
    if (!text) return fail("cannot read the trust anchors: " + text.error());
    StorePtr store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
    if (!store) return fail(errorText("certificate store"));
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    int added = 0;
    // Walks the BEGIN/END pairs, so text between certificates is ignored. The search resumes one
    // character past the last BEGIN, which is enough not to find it again. A BEGIN without an END
    // after it stops the walk but keeps the certificates already added.
    for (size_t at = text->find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
         at = text->find("-----BEGIN CERTIFICATE-----", at + 1)) {
        size_t end = text->find(kEnd, at);
        if (end == std::string::npos) break;
        // Includes the END line itself: with BEGIN at 0 and END at 1200, the 25 characters of the
        // marker make a block of 1225.
        std::string pem = text->substr(at, end + kEnd.size() - at);
        DWORD size = 0;
        // The first call only asks for the decoded size; a block that is not valid base64 is
        // skipped, not treated as a failure of the whole bundle.
        if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                                  nullptr, nullptr))
            continue;
        std::string der(size, '\0');
        CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                             reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
        if (CertAddEncodedCertificateToStore(static_cast<HCERTSTORE>(store.get()), X509_ASN_ENCODING,
                                             reinterpret_cast<const BYTE*>(der.data()), size, CERT_STORE_ADD_ALWAYS, nullptr))
            ++added;
    }
    // An empty anchor set is an error here, so a bundle without usable certificates is reported as
    // such and not as an untrusted signer.
    if (added == 0) return fail("no certificate in " + bundle.string());
    return store;
}

// Owns what verifyChain needs. Members are destroyed in reverse order, so the certificate is
// released before the store it was found in.
struct Signer {
    StorePtr certificates;  // those the signature carries (the signer's and intermediates)
    CertPtr cert;
};

// The signer's certificate, found by the issuer and serial number the signature names.
Result<Signer> signerOf(const std::filesystem::path& file) {
    std::wstring name = std::filesystem::absolute(file).make_preferred().wstring();
    HCERTSTORE store = nullptr;
    HCRYPTMSG msg = nullptr;
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, name.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &store, &msg, nullptr))
        return fail(errorText(file.string() + ": no signature"));
    // Takes ownership of both handles before the first early return below, which would otherwise
    // leak them.
    Signer signer{StorePtr(store), {}};
    MsgPtr message(msg);
    DWORD size = 0;
    if (!CryptMsgGetParam(msg, CMSG_SIGNER_CERT_INFO_PARAM, 0, nullptr, &size)) return fail(errorText(file.string() + ": signer"));
    // Holds a CERT_INFO whose pointers lead into this same buffer, so it has to stay alive and
    // unmoved until the store search is done. Index 0 in the calls means the first signer of the
    // message.
    std::string info(size, '\0');
    if (!CryptMsgGetParam(msg, CMSG_SIGNER_CERT_INFO_PARAM, 0, info.data(), &size)) return fail(errorText(file.string() + ": signer"));
    signer.cert.reset(CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT,
                                                 info.data(), nullptr));
    if (!signer.cert) return fail(errorText(file.string() + ": the signer's certificate is missing"));
    return signer;
}

// The chain from the signer to an anchor, every certificate meant for code signing.
Status verifyChain(const std::filesystem::path& file, const Signer& signer, const SignatureTrust& trust) {
    // Declared before the engine, so that the engine, which uses this store as its roots, is freed
    // first. Without a bundle both stay null, and a null engine means the current user's default
    // one with the system's roots.
    StorePtr anchors;
    EnginePtr engine;
    if (!trust.caBundle.empty()) {
        auto store = anchorStore(trust.caBundle);
        if (!store) return fail(store.error());
        anchors = std::move(*store);
        CERT_CHAIN_ENGINE_CONFIG config{};
        // The size Windows 7 knows: later fields are unknown to older systems (and to Wine).
        config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);
        // The exclusive root store replaces the system's roots: a chain ending in a root that only
        // Windows trusts fails with this engine.
        config.hExclusiveRoot = static_cast<HCERTSTORE>(anchors.get());
        HCERTCHAINENGINE made = nullptr;
        if (!CertCreateCertificateChainEngine(&config, &made)) return fail(errorText("certificate chain engine"));
        engine.reset(made);
    }
    // para points to this array, so it must live until the chain has been built.
    LPSTR usage[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usage;
    const CERT_CHAIN_CONTEXT* made = nullptr;
    // The null time judges validity at the present moment. The signature's own certificates are
    // passed as an extra store, so intermediates that are not installed on the machine can still
    // be found.
    if (!CertGetCertificateChain(static_cast<HCERTCHAINENGINE>(engine.get()), signer.cert.get(), nullptr,
                                 static_cast<HCERTSTORE>(signer.certificates.get()), &para, 0, nullptr, &made))
        return fail(errorText(file.string() + ": certificate chain"));
    ChainPtr chain(made);
    // Read the status itself: a policy check may answer success for a chain that ends short of an
    // anchor.
    DWORD errors = chain->TrustStatus.dwErrorStatus;
    // Success needs a status with no error bit at all as well as at least one chain.
    if (errors == CERT_TRUST_NO_ERROR && chain->cChain > 0) return {};
    std::string why = "the signer's certificate chain is not valid (status 0x";
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // Goes from the highest four bits to the lowest, always giving eight digits: status 0x21
    // prints as 00000021.
    for (int shift = 28; shift >= 0; shift -= 4) hex += digits[(errors >> shift) & 0xf];
    why += hex + ")";
    // Several bits can be set, but one reason is named, the validity period first. Status 0x21
    // (time 0x1, untrusted root 0x20) reads as expired or not yet valid, while the hex number
    // still shows both.
    if (errors & CERT_TRUST_IS_NOT_TIME_VALID) why += ": expired or not yet valid";
    else if (errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) why += ": no trusted root";
    else if (errors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) why += ": not meant for code signing";
    return fail(file.string() + ": " + why);
}

// Makes text for people to read; verifySameSigner compares the encoded names instead. The first
// conversion call returns the length with its terminating null, which is trimmed off at the end.
std::string subjectText(const CERT_CONTEXT* cert) {
    DWORD flags = CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG | CERT_NAME_STR_COMMA_FLAG | CERT_NAME_STR_NO_QUOTING_FLAG;
    DWORD n = CertNameToStrW(X509_ASN_ENCODING, &cert->pCertInfo->Subject, flags, nullptr, 0);
    std::wstring text(n, L'\0');
    CertNameToStrW(X509_ASN_ENCODING, &cert->pCertInfo->Subject, flags, text.data(), n);
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return win::narrow(text);
}

// The order matters: signerOf only reads which certificate the signature names and proves nothing
// about the file, so the digest check comes before it. The signer is handed out only once its
// chain holds too.
Result<Signer> verifiedSigner(const std::filesystem::path& file, const SignatureTrust& trust) {
    if (auto digest = verifyDigest(file); !digest) return fail(digest.error());
    auto signer = signerOf(file);
    if (!signer) return fail(signer.error());
    if (auto chain = verifyChain(file, *signer, trust); !chain) return fail(chain.error());
    return signer;
}

}  // namespace

SignatureTrust builtinSignatureTrust() { return SignatureTrust{LAUNCHER_SIGNING_CA_BUNDLE}; }

// Windows executables carry their signature inside the file (Authenticode): nothing is appended.
std::string_view unsignedBytes(std::string_view data) { return data; }

// The subject is read only after all three checks pass, so a caller never receives a name from a
// signature that failed them.
Result<std::string> verifiedSignerSubject(const std::filesystem::path& file, const SignatureTrust& trust) {
    auto signer = verifiedSigner(file, trust);
    if (!signer) return fail(signer.error());
    return subjectText(signer->cert.get());
}

// Both files must pass the full check against the same anchors before their names are compared;
// the running one goes first, so its failure gets its own message. The match is on the encoded
// subject, not on the certificate, so one renewed under an identical subject still matches.
Status verifySameSigner(const std::filesystem::path& candidate, const std::filesystem::path& running,
                        const SignatureTrust& trust) {
    auto own = verifiedSigner(running, trust);
    if (!own) return fail("the running executable has no valid signature: " + own.error());
    auto other = verifiedSigner(candidate, trust);
    if (!other) return fail(other.error());
    if (!CertCompareCertificateName(X509_ASN_ENCODING, &own->cert->pCertInfo->Subject, &other->cert->pCertInfo->Subject))
        return fail(candidate.string() + ": signed by " + subjectText(other->cert.get()) + ", not by " +
                    subjectText(own->cert.get()));
    return {};
}

// Fails on every call without touching the file; the other three paths are ignored.
Status appendCodeSignature(const std::filesystem::path& file, const std::filesystem::path&, const std::filesystem::path&,
                           const std::filesystem::path&) {
    return fail(file.string() + ": Windows executables are signed with the system's signing tool (Authenticode)");
}

}  // namespace platform
