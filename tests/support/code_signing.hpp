#pragma once
// Throwaway certificates for signature tests, made once per test program with the openssl command.
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

struct TestSigner {
    std::filesystem::path cert;
    std::filesystem::path key;
    std::filesystem::path chain{};  // intermediate authorities carried along, if any
};

struct TestCertificates {
    TempDir dir;
    std::filesystem::path caBundle;  // the trusted CA
    TestSigner publisher;            // kPublisherSubject, by the trusted CA, for code signing
    TestSigner otherPublisher;       // another subject, by the trusted CA, for code signing
    TestSigner untrusted;            // kPublisherSubject, for code signing, by a CA outside the bundle
    TestSigner serverOnly;           // kPublisherSubject, by the trusted CA, for TLS servers only
    // kPublisherSubject, for code signing, by an intermediate of the trusted CA whose extended key
    // usage allows code signing / TLS servers only / anything (no such extension).
    TestSigner viaCodeSigningIntermediate;
    TestSigner viaServerIntermediate;
    TestSigner viaUnrestrictedIntermediate;
};

inline constexpr const char* kPublisherSubject = "O=Test,CN=Launcher Test Publisher";

const TestCertificates& testCertificates();

// content with a signature by signer appended.
std::string signedBytes(const std::string& content, const TestSigner& signer);
