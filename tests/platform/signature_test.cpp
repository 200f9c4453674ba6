#include "platform/signature.hpp"

#include <gtest/gtest.h>

#include <fstream>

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

namespace {
// program, then gap bytes that read as zeros (a hole: no disk space used), then tail.
void writeWithHole(const std::filesystem::path& file, const std::string& program, uint64_t gap, const std::string& tail) {
    writeText(file, program);
    std::filesystem::resize_file(file, program.size() + gap);
    std::ofstream(file, std::ios::binary | std::ios::app) << tail;
}
}  // namespace

TEST(Signature, EveryByteBeforeTheSignatureCounts) {
    // A program signed alone, its signature moved behind gigabytes of other bytes: the signature
    // covers the program only, never what now stands between. Beyond the executable size cap the
    // file is refused by its length, before any byte is read; the sparse files cost nothing.
    const auto& certs = testCertificates();
    const std::string program = "program bytes";
    const std::string signature = signedBytes(program, certs.publisher).substr(program.size());
    constexpr uint64_t GiB = uint64_t{1} << 30;
    struct Case {
        const char* name;
        uint64_t gap;
        const char* why;
    } cases[] = {
        {"4 GiB more (the length wraps to the program's in 32 bits)", 4 * GiB, "more than an executable may have"},
        {"3 GiB more (a negative length in 32 bits)", 3 * GiB, "more than an executable may have"},
        {"one byte over the cap", platform::kMaxExecutableBytes - program.size() + 1, "more than an executable may have"},
        {"8 MiB more, within the cap", 8 << 20, "signature does not match the file"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeWithHole(dir / "exe", program, c.gap, signature);
        auto subject = platform::verifiedSignerSubject(dir / "exe", testTrust());
        ASSERT_FALSE(subject) << c.name;
        EXPECT_NE(subject.error().find(c.why), std::string::npos) << c.name << ": " << subject.error();
    }

    // Signing streams the file too, and refuses what the check would refuse.
    TempDir dir;
    writeWithHole(dir / "exe", program, 8 << 20, "end");
    ASSERT_TRUE(platform::appendCodeSignature(dir / "exe", certs.publisher.cert, certs.publisher.key));
    auto subject = platform::verifiedSignerSubject(dir / "exe", testTrust());
    ASSERT_TRUE(subject) << subject.error();
    {
        std::fstream patch(dir / "exe", std::ios::binary | std::ios::in | std::ios::out);
        patch.seekp(static_cast<std::streamoff>(program.size() + (8 << 20) + 1));
        patch.put('E');  // "end" -> "eEd"
    }
    EXPECT_FALSE(platform::verifiedSignerSubject(dir / "exe", testTrust()));

    writeWithHole(dir / "big", program, 4 * GiB, "");
    auto refused = platform::appendCodeSignature(dir / "big", certs.publisher.cert, certs.publisher.key);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("more than an executable may have"), std::string::npos) << refused.error();
    EXPECT_EQ(std::filesystem::file_size(dir / "big"), program.size() + 4 * GiB);
    EXPECT_FALSE(std::filesystem::exists(dir / "big.signing"));
}
