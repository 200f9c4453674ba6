/*
 * Builds a small set of certificates with the openssl command in a temporary folder and signs test
 * content with them. The first call to testCertificates makes two authorities and then the signers
 * under them; later calls return the same object. The helpers find each other's files by base name
 * (name.key, name.pem), so an authority has to exist in the folder before anything is signed in
 * its name. signedBytes then takes one of these signers and passes the content through a temporary
 * file.
 */
#include "support/code_signing.hpp"

#include <memory>
#include <stdexcept>

#include "platform/process.hpp"
#include "platform/signature.hpp"

namespace {

// Turns a failed run into an exception, so no later step works with a file that was never written.
// args must not be empty: its first entry, such as "req", names the step in the message.
void openssl(const std::vector<std::string>& args) {
    if (auto ran = platform::runProgram("openssl", args, false); !ran)
        throw std::runtime_error("openssl " + args.front() + ": " + ran.error());
}

std::filesystem::path makeCa(const std::filesystem::path& folder, const std::string& name) {
    // -nodes leaves the key without a passphrase, so the later signing runs never stop to ask for
    // one.
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
             (folder / (name + ".key")).string(), "-out", (folder / (name + ".pem")).string(), "-days", "2", "-subj",
             "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"});
    return folder / (name + ".pem");
}

// A certificate for subject with the given extensions, signed by the authority ca (the base name of
// its files in folder).
TestSigner makeCertificate(const std::filesystem::path& folder, const std::string& name, const std::string& subject,
                           const std::string& ca, const std::string& extensions) {
    auto base = folder / name;
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
             base.string() + ".key", "-out", base.string() + ".csr", "-subj", subject});
    // The extensions go through a file of their own because x509 -req takes them from -extfile;
    // those of a request are not copied by default.
    writeText(base.string() + ".ext", extensions);
    openssl({"x509", "-req", "-in", base.string() + ".csr", "-CA", (folder / (ca + ".pem")).string(), "-CAkey",
             (folder / (ca + ".key")).string(), "-CAcreateserial", "-days", "2", "-extfile", base.string() + ".ext",
             "-out", base.string() + ".pem"});
    return TestSigner{base.string() + ".pem", base.string() + ".key"};
}

TestSigner makeSigner(const std::filesystem::path& folder, const std::string& name, const std::string& subject,
                      const std::string& ca, const std::string& extendedKeyUsage) {
    return makeCertificate(folder, name, subject, ca,
                           "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=" +
                               extendedKeyUsage + "\n");
}

// A code-signing publisher under an intermediate of the authority ca; extendedKeyUsage (empty:
// none) restricts the intermediate.
TestSigner makeSignerViaIntermediate(const std::filesystem::path& folder, const std::string& name,
                                     const std::string& subject, const std::string& ca,
                                     const std::string& extendedKeyUsage) {
    std::string extensions = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n";
    if (!extendedKeyUsage.empty()) extensions += "extendedKeyUsage=" + extendedKeyUsage + "\n";
    // The intermediate gets the base name name + "-ca" to keep its files apart from the signer's:
    // "code" gives code-ca.pem and code.pem. The same name then serves as the authority for
    // makeSigner.
    auto intermediate = makeCertificate(folder, name + "-ca", "/CN=" + name + " intermediate", ca, extensions);
    auto signer = makeSigner(folder, name, subject, name + "-ca", "codeSigning");
    // The bundle holds only the root, so the signature has to bring the intermediate along for a
    // verifier to link the two.
    signer.chain = intermediate.cert;
    return signer;
}

}  // namespace

const TestCertificates& testCertificates() {
    // Removed with its folder when the test program ends.
    static const auto made = [] {
        // If a step throws, the static stays unset and the next call starts again in a new folder.
        auto c = std::make_unique<TestCertificates>();
        const auto& f = c->dir.path;
        c->caBundle = makeCa(f, "Trusted Test CA");
        // The returned path is dropped on purpose of the set: this authority stays out of
        // caBundle, and makeSigner finds its files by name.
        makeCa(f, "Stranger CA");
        // kPublisherSubject holds the same two parts in the opposite order, O before CN; change
        // both together.
        const std::string publisher = "/CN=Launcher Test Publisher/O=Test";
        c->publisher = makeSigner(f, "publisher", publisher, "Trusted Test CA", "codeSigning");
        c->otherPublisher = makeSigner(f, "other", "/CN=Another Publisher/O=Test", "Trusted Test CA", "codeSigning");
        // Same subject and usage as publisher, so the issuer is the only thing a check can tell
        // them apart by.
        c->untrusted = makeSigner(f, "untrusted", publisher, "Stranger CA", "codeSigning");
        c->serverOnly = makeSigner(f, "server", publisher, "Trusted Test CA", "serverAuth");
        c->viaCodeSigningIntermediate = makeSignerViaIntermediate(f, "code", publisher, "Trusted Test CA", "codeSigning");
        c->viaServerIntermediate = makeSignerViaIntermediate(f, "tls", publisher, "Trusted Test CA", "serverAuth");
        c->viaUnrestrictedIntermediate = makeSignerViaIntermediate(f, "open", publisher, "Trusted Test CA", "");
        return c;
    }();
    return *made;
}

std::string signedBytes(const std::string& content, const TestSigner& signer) {
    TempDir dir;
    writeText(dir / "file", content);
    if (auto s = platform::appendCodeSignature(dir / "file", signer.cert, signer.key, signer.chain); !s)
        throw std::runtime_error(s.error());
    return readText(dir / "file");
}
