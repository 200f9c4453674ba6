#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/platform.hpp"
#include "platform/signature.hpp"

// The build may pin the trust anchors to one CA bundle (see cmake/SignLauncher.cmake).
#ifndef LAUNCHER_SIGNING_CA_BUNDLE
#define LAUNCHER_SIGNING_CA_BUNDLE ""
#endif

namespace platform {

namespace {

constexpr std::string_view kMagic{"LNSIGv01", 8};
constexpr size_t kTrailerSize = 16;          // length + magic
constexpr uint64_t kMaxSignatureSize = 1 << 20;  // a certificate chain and a signature, with room

template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;

void freeCertList(STACK_OF(X509) * list) { sk_X509_pop_free(list, X509_free); }
void freeCertListShallow(STACK_OF(X509) * list) { sk_X509_free(list); }
using CertListPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertList>>;
using CertRefsPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertListShallow>>;

// The reason OpenSSL gave for the last failure, and an empty error queue afterwards.
std::string sslError(const std::string& what) {
    std::string text = what;
    unsigned long code = ERR_get_error();
    if (code != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        text += ": ";
        text += buf;
    }
    ERR_clear_error();
    return text;
}

uint64_t readLength(std::string_view bytes) {
    uint64_t n = 0;
    for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
    return n;
}

std::string writeLength(uint64_t n) {
    std::string out(8, '\0');
    for (size_t i = 0; i < 8; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    return out;
}

struct SignedParts {
    std::string_view content;    // the bytes the signature covers
    std::string_view signature;  // DER SignedData
};

Result<SignedParts> splitSigned(std::string_view data) {
    if (data.size() < kTrailerSize || data.substr(data.size() - kMagic.size()) != kMagic) return fail("not signed");
    uint64_t length = readLength(data.substr(data.size() - kTrailerSize, 8));
    if (length == 0 || length > kMaxSignatureSize || length > data.size() - kTrailerSize)
        return fail("signature trailer is damaged");
    size_t contentSize = data.size() - kTrailerSize - static_cast<size_t>(length);
    return SignedParts{data.substr(0, contentSize), data.substr(contentSize, static_cast<size_t>(length))};
}

Result<StorePtr> trustStore(const SignatureTrust& trust) {
    StorePtr store(X509_STORE_new());
    if (!store) return fail(sslError("X509_STORE_new"));
    if (trust.caBundle.empty()) {
        // The compiled-in default locations, not the ones environment variables may name.
        X509_STORE_load_file(store.get(), X509_get_default_cert_file());
        X509_STORE_load_path(store.get(), X509_get_default_cert_dir());
        ERR_clear_error();
    } else if (X509_STORE_load_file(store.get(), trust.caBundle.c_str()) != 1) {
        return fail(sslError("cannot load trust anchors " + trust.caBundle.string()));
    }
    return store;
}

std::string subjectText(X509* cert) {
    BioPtr out(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(out.get(), X509_get_subject_name(cert), 0, XN_FLAG_RFC2253);
    char* data = nullptr;
    long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

// Every check but the comparison of signers: the signature matches the bytes, the signer chains to
// the anchors at the present time, and its certificate is meant for code signing.
Result<X509Ptr> verifiedSigner(const std::filesystem::path& file, const SignatureTrust& trust) {
    auto data = readFile(file);
    if (!data) return fail(data.error());
    auto parts = splitSigned(*data);
    if (!parts) return fail(file.string() + ": " + parts.error());

    const auto* der = reinterpret_cast<const unsigned char*>(parts->signature.data());
    const unsigned char* cursor = der;
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(parts->signature.size())));
    if (!cms || cursor != der + parts->signature.size())
        return fail(sslError(file.string() + ": signature is not a CMS structure"));
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || !CMS_is_detached(cms.get()))
        return fail(file.string() + ": signature is not detached signed data");
    if (sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1)
        return fail(file.string() + ": signature must have exactly one signer");

    BioPtr content(BIO_new_mem_buf(parts->content.data(), static_cast<int>(parts->content.size())));
    if (!content) return fail(sslError("BIO_new_mem_buf"));
    // The certificate chain is verified below, for code signing rather than for e-mail.
    if (CMS_verify(cms.get(), nullptr, nullptr, content.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1)
        return fail(sslError(file.string() + ": signature does not match the file"));

    CertRefsPtr signers(CMS_get0_signers(cms.get()));
    if (!signers || sk_X509_num(signers.get()) != 1) return fail(file.string() + ": signer certificate missing");
    X509* signer = sk_X509_value(signers.get(), 0);

    auto store = trustStore(trust);
    if (!store) return fail(store.error());
    CertListPtr carried(CMS_get1_certs(cms.get()));
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store->get(), signer, carried.get()) != 1)
        return fail(sslError("X509_STORE_CTX_init"));
    if (X509_verify_cert(ctx.get()) != 1) {
        int err = X509_STORE_CTX_get_error(ctx.get());
        ERR_clear_error();
        return fail(file.string() + ": signer " + subjectText(signer) + " not trusted: " +
                    X509_verify_cert_error_string(err));
    }

    uint32_t flags = X509_get_extension_flags(signer);
    if (!(flags & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(signer) & XKU_CODE_SIGN))
        return fail(file.string() + ": signer " + subjectText(signer) + " is not meant for code signing");
    if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(signer) & KU_DIGITAL_SIGNATURE))
        return fail(file.string() + ": signer " + subjectText(signer) + " may not make digital signatures");

    X509_up_ref(signer);
    return X509Ptr(signer);
}

Result<std::string> readPem(const std::filesystem::path& file) {
    auto text = readFile(file);
    if (!text) return fail(text.error());
    return text;
}

}  // namespace

SignatureTrust builtinSignatureTrust() { return SignatureTrust{LAUNCHER_SIGNING_CA_BUNDLE}; }

std::string_view unsignedBytes(std::string_view data) {
    auto parts = splitSigned(data);
    return parts ? parts->content : data;
}

Result<std::string> verifiedSignerSubject(const std::filesystem::path& file, const SignatureTrust& trust) {
    auto signer = verifiedSigner(file, trust);
    if (!signer) return fail(signer.error());
    return subjectText(signer->get());
}

Status verifySameSigner(const std::filesystem::path& candidate, const std::filesystem::path& running,
                        const SignatureTrust& trust) {
    auto own = verifiedSigner(running, trust);
    if (!own) return fail("the running executable has no valid signature: " + own.error());
    auto other = verifiedSigner(candidate, trust);
    if (!other) return fail(other.error());
    if (X509_NAME_cmp(X509_get_subject_name(own->get()), X509_get_subject_name(other->get())) != 0)
        return fail(candidate.string() + ": signed by " + subjectText(other->get()) + ", not by " +
                    subjectText(own->get()));
    return {};
}

Status appendCodeSignature(const std::filesystem::path& file, const std::filesystem::path& certificate,
                           const std::filesystem::path& key, const std::filesystem::path& chain) {
    auto certText = readPem(certificate);
    if (!certText) return fail(certText.error());
    auto keyText = readPem(key);
    if (!keyText) return fail(keyText.error());

    BioPtr certBio(BIO_new_mem_buf(certText->data(), static_cast<int>(certText->size())));
    X509Ptr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    if (!cert) return fail(sslError("cannot read certificate " + certificate.string()));
    BioPtr keyBio(BIO_new_mem_buf(keyText->data(), static_cast<int>(keyText->size())));
    KeyPtr pkey(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    if (!pkey) return fail(sslError("cannot read private key " + key.string()));

    CertListPtr extra(sk_X509_new_null());
    if (!chain.empty()) {
        auto chainText = readPem(chain);
        if (!chainText) return fail(chainText.error());
        BioPtr chainBio(BIO_new_mem_buf(chainText->data(), static_cast<int>(chainText->size())));
        while (X509* c = PEM_read_bio_X509(chainBio.get(), nullptr, nullptr, nullptr)) sk_X509_push(extra.get(), c);
        ERR_clear_error();  // the end of the file
        if (sk_X509_num(extra.get()) == 0) return fail("no certificate in " + chain.string());
    }

    auto data = readFile(file);
    if (!data) return fail(data.error());
    std::string_view content = unsignedBytes(*data);

    BioPtr in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    CmsPtr cms(CMS_sign(cert.get(), pkey.get(), extra.get(), in.get(), CMS_DETACHED | CMS_BINARY));
    if (!cms) return fail(sslError("cannot sign " + file.string()));
    unsigned char* der = nullptr;
    int derSize = i2d_CMS_ContentInfo(cms.get(), &der);
    if (derSize <= 0) return fail(sslError("cannot encode the signature"));
    std::string signedData(content);
    signedData.append(reinterpret_cast<const char*>(der), static_cast<size_t>(derSize));
    OPENSSL_free(der);
    signedData += writeLength(static_cast<uint64_t>(derSize));
    signedData += kMagic;

    // Written beside the file and renamed over it, keeping its permission bits.
    struct stat info{};
    unsigned mode = ::stat(file.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0755;
    auto temporary = file;
    temporary += ".signing";
    if (auto written = writeFile(temporary, signedData, mode); !written) {
        std::error_code ec;
        std::filesystem::remove(temporary, ec);
        return written;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        std::string why = "rename " + temporary.string() + " " + file.string() + ": " + ec.message();
        std::filesystem::remove(temporary, ec);
        return fail(why);
    }
    return {};
}

}  // namespace platform
