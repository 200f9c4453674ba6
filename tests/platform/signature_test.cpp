#include "platform/signature.hpp"

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/code_signing.hpp"
#include "support/temp_dir.hpp"

namespace {
platform::SignatureTrust testTrust() { return {testCertificates().caBundle}; }
}  // namespace

TEST(Signature, SignedProgramStillRunsAndNamesItsSigner) {
    const auto& certs = testCertificates();
    TempDir dir;
    auto program = dir / "true";
    std::filesystem::copy_file("/bin/true", program);
    std::string original = readText(program);
    ASSERT_TRUE(platform::appendCodeSignature(program, certs.publisher.cert, certs.publisher.key));
    EXPECT_TRUE(platform::runProgram(program.string(), {}, false));  // the loader ignores the trailer
    auto subject = platform::verifiedSignerSubject(program, testTrust());
    ASSERT_TRUE(subject) << subject.error();
    EXPECT_EQ(*subject, kPublisherSubject);

    // Signing again replaces the signature rather than signing the old one.
    size_t onceSigned = readText(program).size();
    ASSERT_TRUE(platform::appendCodeSignature(program, certs.otherPublisher.cert, certs.otherPublisher.key));
    std::string twice = readText(program);
    EXPECT_EQ(platform::unsignedBytes(twice), original);
    EXPECT_NEAR(static_cast<double>(twice.size()), static_cast<double>(onceSigned), 64);
    EXPECT_EQ(platform::verifiedSignerSubject(program, testTrust()).value_or("?"), "O=Test,CN=Another Publisher");
    EXPECT_TRUE(std::filesystem::status(program).permissions() == std::filesystem::status("/bin/true").permissions());
}

TEST(Signature, TrustAnchorsDecide) {
    const auto& certs = testCertificates();
    TempDir dir;
    writeText(dir / "exe", signedBytes("program bytes", certs.publisher));
    // The throwaway CA is not in the system's store.
    auto system = platform::verifiedSignerSubject(dir / "exe", platform::SignatureTrust{});
    ASSERT_FALSE(system);
    EXPECT_NE(system.error().find("not trusted"), std::string::npos) << system.error();
    // A bundle that cannot be read trusts nothing.
    EXPECT_FALSE(platform::verifiedSignerSubject(dir / "exe", platform::SignatureTrust{dir / "missing.pem"}));
}

TEST(Signature, DamagedTrailers) {
    const auto& certs = testCertificates();
    std::string good = signedBytes("program bytes", certs.publisher);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string hugeLength = good;
    hugeLength[hugeLength.size() - 10] = '\x7f';  // a length beyond the file
    std::string badDer = good;
    badDer[platform::unsignedBytes(good).size() + 1] ^= 0x55;
    const Case cases[] = {
        {"empty", ""},
        {"no trailer", "program bytes"},
        {"cut in the signature", good.substr(0, good.size() - 40) + good.substr(good.size() - 16)},
        {"length beyond the file", hugeLength},
        {"signature not DER", badDer},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeText(dir / "exe", c.bytes);
        EXPECT_FALSE(platform::verifiedSignerSubject(dir / "exe", testTrust())) << c.name;
    }
}
