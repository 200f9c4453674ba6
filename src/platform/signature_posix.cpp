#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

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

// The length of the signature that the trailer of a file of size bytes (its last kTrailerSize
// bytes, or fewer when the file is shorter) announces; 0 when the file carries no signature.
Result<uint64_t> announcedSignatureLength(std::string_view trailer, uint64_t size) {
    if (size < kTrailerSize || trailer.size() != kTrailerSize || trailer.substr(8) != kMagic) return 0;
    uint64_t length = readLength(trailer);
    if (length == 0 || length > kMaxSignatureBytes || length > size - kTrailerSize)
        return fail("signature trailer is damaged");
    return length;
}

Result<SignedParts> splitSigned(std::string_view data) {
    auto length = announcedSignatureLength(data.substr(data.size() - std::min(data.size(), kTrailerSize)), data.size());
    if (!length) return fail(length.error());
    if (*length == 0) return fail("not signed");
    size_t contentSize = data.size() - kTrailerSize - static_cast<size_t>(*length);
    return SignedParts{data.substr(0, contentSize), data.substr(contentSize, static_cast<size_t>(*length))};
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

// An open file, closed at the end of the scope.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Reads exactly size bytes at offset; a file that ends earlier is a failure.
Status readAt(int fd, char* data, size_t size, uint64_t offset, const std::filesystem::path& file) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errnoText("read " + file.string()));
        if (n == 0) return fail(file.string() + ": the file ended early");
        done += static_cast<size_t>(n);
    }
    return {};
}

// Where the bytes a signature covers end in a file, and the signature after them.
struct SignedLayout {
    uint64_t contentSize = 0;
    std::string signature;  // DER SignedData; empty when the file carries none
};

// Reads the trailer of an open file without reading its content. A file without a trailer has
// only content, unless requireSigned. Content beyond kMaxExecutableBytes is refused: it is never
// held, signed or accepted, whatever follows it.
Result<SignedLayout> readLayout(int fd, const std::filesystem::path& file, bool requireSigned) {
    struct stat info{};
    if (::fstat(fd, &info) != 0) return fail(errnoText("stat " + file.string()));
    const auto size = static_cast<uint64_t>(info.st_size);
    SignedLayout layout{size, {}};
    std::string trailer(std::min<uint64_t>(size, kTrailerSize), '\0');
    if (auto read = readAt(fd, trailer.data(), trailer.size(), size - trailer.size(), file); !read) return fail(read.error());
    auto length = announcedSignatureLength(trailer, size);
    if (!length) return fail(file.string() + ": " + length.error());
    if (*length > 0) {
        layout.contentSize = size - kTrailerSize - *length;
        layout.signature.resize(static_cast<size_t>(*length));
        if (auto read = readAt(fd, layout.signature.data(), layout.signature.size(), layout.contentSize, file); !read)
            return fail(read.error());
    }
    if (requireSigned && layout.signature.empty()) return fail(file.string() + ": not signed");
    if (layout.contentSize > kMaxExecutableBytes)
        return fail(file.string() + ": " + std::to_string(layout.contentSize) + " bytes, more than an executable may have (" +
                    std::to_string(kMaxExecutableBytes) + ")");
    return layout;
}

// A read-only BIO over the first `end` bytes of an open file, so that OpenSSL digests the content
// as it streams by instead of a copy in memory.
struct FilePrefix {
    int fd = -1;
    uint64_t at = 0;
    uint64_t end = 0;
    std::string error;  // set when reading failed or the file ended early
};

int filePrefixRead(BIO* bio, char* data, size_t size, size_t* readBytes) {
    auto* p = static_cast<FilePrefix*>(BIO_get_data(bio));
    *readBytes = 0;
    size_t want = static_cast<size_t>(std::min<uint64_t>(size, p->end - p->at));
    if (want == 0) return 0;
    ssize_t n;
    do {
        n = ::pread(p->fd, data, want, static_cast<off_t>(p->at));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        p->error = n < 0 ? std::strerror(errno) : "the file ended early";
        return 0;
    }
    p->at += static_cast<uint64_t>(n);
    *readBytes = static_cast<size_t>(n);
    return 1;
}

long filePrefixCtrl(BIO* bio, int cmd, long, void*) {
    auto* p = static_cast<FilePrefix*>(BIO_get_data(bio));
    if (cmd == BIO_CTRL_EOF) return p->at >= p->end ? 1 : 0;
    if (cmd == BIO_CTRL_FLUSH) return 1;
    return 0;
}

BioPtr filePrefixBio(FilePrefix& prefix) {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "file prefix");
        BIO_meth_set_read_ex(m, filePrefixRead);
        BIO_meth_set_ctrl(m, filePrefixCtrl);
        return m;  // kept for the life of the process
    }();
    BioPtr bio(BIO_new(method));
    if (bio) {
        BIO_set_data(bio.get(), &prefix);
        BIO_set_init(bio.get(), 1);
    }
    return bio;
}

// True when cert may take part in code signing: a certificate that restricts its extended key
// usage must allow code signing (a certificate authority may also allow any usage).
bool meantForCodeSigning(X509* cert, bool authority) {
    if (!(X509_get_extension_flags(cert) & EXFLAG_XKUSAGE)) return authority;
    uint32_t usage = X509_get_extended_key_usage(cert);
    return (usage & XKU_CODE_SIGN) || (authority && (usage & XKU_ANYEKU));
}

// Every check but the comparison of signers: the signature matches the bytes, the signer chains to
// the anchors at the present time, and every certificate of the chain is meant for code signing.
Result<X509Ptr> verifiedSigner(const std::filesystem::path& file, const SignatureTrust& trust) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) return fail(errnoText("open " + file.string()));
    auto layout = readLayout(fd.fd, file, true);
    if (!layout) return fail(layout.error());

    const auto* der = reinterpret_cast<const unsigned char*>(layout->signature.data());
    const unsigned char* cursor = der;
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(layout->signature.size())));
    if (!cms || cursor != der + layout->signature.size())
        return fail(sslError(file.string() + ": signature is not a CMS structure"));
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || !CMS_is_detached(cms.get()))
        return fail(file.string() + ": signature is not detached signed data");
    if (sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1)
        return fail(file.string() + ": signature must have exactly one signer");

    FilePrefix prefix{fd.fd, 0, layout->contentSize, {}};
    BioPtr content(filePrefixBio(prefix));
    if (!content) return fail(sslError("BIO_new"));
    // The certificate chain is verified below, for code signing rather than for e-mail.
    bool matches = CMS_verify(cms.get(), nullptr, nullptr, content.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1;
    if (!prefix.error.empty()) return fail("read " + file.string() + ": " + prefix.error);
    if (!matches || prefix.at != prefix.end) return fail(sslError(file.string() + ": signature does not match the file"));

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

    if (!meantForCodeSigning(signer, false))
        return fail(file.string() + ": signer " + subjectText(signer) + " is not meant for code signing");
    if ((X509_get_extension_flags(signer) & EXFLAG_KUSAGE) && !(X509_get_key_usage(signer) & KU_DIGITAL_SIGNATURE))
        return fail(file.string() + ": signer " + subjectText(signer) + " may not make digital signatures");
    // The authorities above the signer, up to the anchor: one restricted to other usages (say TLS
    // servers) cannot vouch for code.
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
    for (int i = 1; i < sk_X509_num(chain); ++i) {
        X509* authority = sk_X509_value(chain, i);
        if (!meantForCodeSigning(authority, true))
            return fail(file.string() + ": certificate authority " + subjectText(authority) +
                        " is not meant for code signing");
    }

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

    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) return fail(errnoText("open " + file.string()));
    auto layout = readLayout(fd.fd, file, false);
    if (!layout) return fail(layout.error());

    FilePrefix prefix{fd.fd, 0, layout->contentSize, {}};
    BioPtr in(filePrefixBio(prefix));
    if (!in) return fail(sslError("BIO_new"));
    CmsPtr cms(CMS_sign(cert.get(), pkey.get(), extra.get(), in.get(), CMS_DETACHED | CMS_BINARY));
    if (!prefix.error.empty()) return fail("read " + file.string() + ": " + prefix.error);
    if (!cms || prefix.at != prefix.end) return fail(sslError("cannot sign " + file.string()));
    unsigned char* der = nullptr;
    int derSize = i2d_CMS_ContentInfo(cms.get(), &der);
    if (derSize <= 0) return fail(sslError("cannot encode the signature"));
    std::string signature(reinterpret_cast<const char*>(der), static_cast<size_t>(derSize));
    OPENSSL_free(der);
    if (signature.size() > kMaxSignatureBytes) return fail("the signature is too large");
    signature += writeLength(signature.size());
    signature += kMagic;

    // Written beside the file and renamed over it, keeping its permission bits: the content is
    // copied over in pieces, then the signature follows.
    struct stat info{};
    unsigned mode = ::fstat(fd.fd, &info) == 0 ? (info.st_mode & 07777) : 0755;
    auto temporary = file;
    temporary += ".signing";
    auto written = [&]() -> Status {
        Fd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
        if (out.fd < 0) return fail(errnoText("open " + temporary.string()));
        ::fchmod(out.fd, mode);
        auto writeAll = [&](const char* data, size_t size) -> Status {
            while (size > 0) {
                ssize_t n = ::write(out.fd, data, size);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return fail(errnoText("write " + temporary.string()));
                data += n;
                size -= static_cast<size_t>(n);
            }
            return {};
        };
        std::vector<char> buffer(1 << 20);
        for (uint64_t at = 0; at < layout->contentSize;) {
            size_t piece = static_cast<size_t>(std::min<uint64_t>(buffer.size(), layout->contentSize - at));
            if (auto read = readAt(fd.fd, buffer.data(), piece, at, file); !read) return read;
            if (auto w = writeAll(buffer.data(), piece); !w) return w;
            at += piece;
        }
        if (auto w = writeAll(signature.data(), signature.size()); !w) return w;
        int closed = ::close(out.fd);
        out.fd = -1;
        if (closed != 0) return fail(errnoText("close " + temporary.string()));
        return {};
    }();
    if (!written) {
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
