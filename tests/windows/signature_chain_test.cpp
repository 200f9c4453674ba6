// The code-signature check of the Windows layer on executables signed with Authenticode by
// tests/windows/signing-fixture (run by tests/windows/run-tests, which names its folder in
// LAUNCHER_SIGNING_FIXTURE): the digest, the chain to the launcher's own root, the code-signing
// usage, the validity period and the signer's subject each decide.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/signature.hpp"

namespace fs = std::filesystem;

namespace {
fs::path fixture() {
    const char* dir = std::getenv("LAUNCHER_SIGNING_FIXTURE");
    return dir ? fs::path(dir) : fs::path();
}
}  // namespace

TEST(WindowsSignature, TheChainToTheLaunchersOwnRootDecides) {
    const fs::path dir = fixture();
    if (dir.empty()) GTEST_SKIP() << "LAUNCHER_SIGNING_FIXTURE names no folder (tests/windows/run-tests makes one)";
    const platform::SignatureTrust trust{dir / "ca.pem"};

    auto subject = platform::verifiedSignerSubject(dir / "signed.exe", trust);
    ASSERT_TRUE(subject) << subject.error();
    EXPECT_NE(subject->find("CN=Launcher Test Signer"), std::string::npos) << *subject;
    EXPECT_TRUE(platform::verifySameSigner(dir / "signed-again.exe", dir / "signed.exe", trust));

    struct Case {
        const char* file;
        const char* why;  // part of the failure's text
    } refused[] = {
        {"unsigned.exe", "signature"},
        {"tampered.exe", "signature"},
        {"untrusted.exe", "no trusted root"},
        {"expired.exe", "expired"},
        {"wrong-usage.exe", "code signing"},
    };
    for (const auto& c : refused) {
        auto checked = platform::verifiedSignerSubject(dir / c.file, trust);
        ASSERT_FALSE(checked) << c.file << " accepted";
        EXPECT_NE(checked.error().find(c.why), std::string::npos) << c.file << ": " << checked.error();
        EXPECT_FALSE(platform::verifySameSigner(dir / c.file, dir / "signed.exe", trust)) << c.file;
    }
    // Another subject under the same root is another publisher.
    auto other = platform::verifySameSigner(dir / "other-signer.exe", dir / "signed.exe", trust);
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().find("Another Signer"), std::string::npos) << other.error();
    // A running executable without a valid signature accepts nothing.
    auto unsignedRunning = platform::verifySameSigner(dir / "signed.exe", dir / "unsigned.exe", trust);
    ASSERT_FALSE(unsignedRunning);
    EXPECT_NE(unsignedRunning.error().find("the running executable"), std::string::npos);
}
