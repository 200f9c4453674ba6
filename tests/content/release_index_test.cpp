// The signed release index against a signing content server: what a publisher signs installs
// (patched and whole); every way of answering for the server without the publisher's key is
// refused with nothing installed and the installation as it was. And the content hash, the same
// however the bytes arrive.
#include <gtest/gtest.h>

#include <functional>

#include "base/crc32.hpp"
#include "content/file_hash.hpp"
#include "content/release_index.hpp"
#include "content/release_trust.hpp"
#include "content_fixture.hpp"

namespace fs = std::filesystem;

namespace {

constexpr size_t kSmall = 2000;
constexpr size_t kBig = 5 << 20;  // patched: it has a chunk index

struct SignedStore : ContentFixture {
    PublisherKeyPair key = *makePublisherKey();
    PublisherKeyPair stranger = *makePublisherKey();
    int64_t nowSeconds() const { return *manual.now / 1000; }

    SignedStore() { app.publisherTrust = PublisherTrust{true, {key.publicKey}}; }

    // Publishes the files below folder as version, signed as given.
    void publishSigned(const std::string& folder, const std::string& version, int64_t release,
                       const PublisherKeyPair* by = nullptr, int64_t expires = 0) {
        ReleaseSigning signing{{by ? *by : key}, release, expires ? expires : nowSeconds() + 86400};
        ASSERT_TRUE(publishManifest(store, version, folder, &signing));
    }
    // Two small files and a big one, which releases change in one place only.
    void writeRelease(const std::string& folder, unsigned smallSeed, unsigned editSeed) {
        writeText(store / folder / "a.bin", patternedContent(kSmall, smallSeed));
        writeText(store / folder / "b.bin", patternedContent(kSmall, smallSeed + 1));
        std::string big = patternedContent(kBig, 1);
        big.replace(3 << 20, 100, patternedContent(100, editSeed));
        writeText(store / folder / "big.pak", big);
    }
    // What the attacker does with the server: change the store's files and publish the manifest
    // (and chunk indexes) again without the key, keeping the publisher's release.json.
    void republishUnsigned(const std::string& folder, const std::string& version) {
        std::string index = readText(store / kReleaseIndexName);
        ASSERT_TRUE(publishManifest(store, version, folder));
        writeText(store / kReleaseIndexName, index);
    }
    // The installed files (partial files aside) with the CRC-32 of their content.
    std::map<std::string, uint32_t> installedFiles() {
        std::map<std::string, uint32_t> out;
        for (const auto& e : fs::recursive_directory_iterator(game))
            if (e.is_regular_file() && !e.path().string().ends_with(".partial"))
                out[e.path().lexically_relative(game).generic_string()] = calcCRC32(e.path()).value_or(0);
        return out;
    }
};

}  // namespace

TEST(ReleaseIndex, ASignedReleaseInstallsAndEveryTamperingIsRefused) {
    struct Case {
        const char* what;
        std::function<void(SignedStore&)> tamper;  // on release 3 (folder r3), published and signed
        std::string checkError;                    // "" : the check passes
        std::string updateError;                   // "" : the update succeeds (the untampered case)
        const char* logged;                        // the rule the log names
    };
    const Case cases[] = {
        {"untampered", [](SignedStore&) {}, "", "", "release index 3 of c signed by"},
        {"a changed byte, the manifest's CRC changed to match (patched, then whole)",
         [](SignedStore& s) {
             std::string big = readText(s.store / "r3/big.pak");
             big[(3 << 20) + 10] ^= 1;
             writeText(s.store / "r3/big.pak", big);
             s.republishUnsigned("r3", "c");
         },
         "", "Tip_BadData", "release index refused big.pak: its hash differs"},
        {"a file swapped with another file of the index",
         [](SignedStore& s) {
             fs::copy_file(s.store / "r3/a.bin", s.store / "r3/b.bin", fs::copy_options::overwrite_existing);
             // (the big file as installed, so nothing else is fetched)
             fs::copy_file(s.store / "r2/big.pak", s.store / "r3/big.pak", fs::copy_options::overwrite_existing);
             s.republishUnsigned("r3", "c");
         },
         "", "Tip_BadData", "release index refused b.bin: its hash differs"},
        {"an older signed release replayed",
         [](SignedStore& s) {
             fs::copy_file(s.dir / "r1-manifest.json", s.store / "manifest.json", fs::copy_options::overwrite_existing);
             fs::copy_file(s.dir / "r1-release.json", s.store / kReleaseIndexName, fs::copy_options::overwrite_existing);
         },
         "Tip_Error0", "", "release 1 is older than the accepted 2"},
        {"an expired index", [](SignedStore& s) { s.publishSigned("r3", "c", 3, nullptr, s.nowSeconds() - 1); },
         "Tip_Error0", "", "release index refused: expired"},
        {"a signature by an unknown key", [](SignedStore& s) { s.publishSigned("r3", "c", 3, &s.stranger); },
         "Tip_Error0", "", "no good signature by a trusted publisher key"},
        {"no index while keys are configured", [](SignedStore& s) { fs::remove(s.store / kReleaseIndexName); },
         "Tip_Error2", "", "release index refused: not fetched: HTTP 404"},
        {"a valid index listing a different size",
         [](SignedStore& s) {
             auto manifest = buildManifest(s.store, "c", "r3");
             ASSERT_TRUE(manifest);
             auto body = releaseBodyOf(s.store, *manifest, 3, s.nowSeconds() + 86400);
             ASSERT_TRUE(body);
             body->Files[0].SizeInBytes += 1;
             writeText(s.store / kReleaseIndexName, *signReleaseIndex(*body, {s.key}));
         },
         "Tip_Error0", "", "the index lists a.bin with 2001 bytes"},
        {"a manifest leaving out a file of the index (the check would remove it)",
         [](SignedStore& s) {
             fs::remove(s.store / "r3/b.bin");
             s.republishUnsigned("r3", "c");
         },
         "Tip_Error0", "", "the manifest leaves out files of the index"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SignedStore s;
        // Release 1, kept for the replay; release 2 installed; release 3 (the big file edited)
        // published and tampered with.
        s.writeRelease("r1", 1, 1);
        s.publishSigned("r1", "a", 1);
        fs::copy_file(s.store / "manifest.json", s.dir / "r1-manifest.json");
        fs::copy_file(s.store / kReleaseIndexName, s.dir / "r1-release.json");
        s.writeRelease("r2", 11, 11);
        s.publishSigned("r2", "b", 2);
        s.install();
        const auto before = s.installedFiles();
        const std::string manifestBefore = readText(s.data / "manifest.json");
        s.writeRelease("r3", 11, 21);
        s.publishSigned("r3", "c", 3);
        c.tamper(s);
        s.clearRecords();

        auto check = CheckGameUpdate(s.app, false);
        EXPECT_EQ(check.Error, c.checkError);
        if (check.Error.empty()) {
            auto update = UpdateGame(s.app);
            EXPECT_EQ(update.IsFailed, !c.updateError.empty());
            if (update.IsFailed) EXPECT_EQ(update.Data, c.updateError);
        }
        EXPECT_FALSE(s.logsContaining(c.logged).empty()) << c.logged;
        if (std::string(c.what) == "untampered") {
            EXPECT_EQ(readText(s.game / "big.pak"), readText(s.store / "r3/big.pak"));
            EXPECT_FALSE(s.logsContaining("[CheckGameUpdate]patch big.pak").empty()) << "not patched";
            EXPECT_TRUE(s.logsContaining("falls back").empty());
            EXPECT_EQ(acceptedRelease(s.data), 3);
            continue;
        }
        EXPECT_EQ(s.installedFiles(), before);
        if (!check.Error.empty()) EXPECT_EQ(readText(s.data / "manifest.json"), manifestBefore);
        // Whatever the failed run saved lists only files as release 2 installed them.
        auto local = readManifestFile(s.data / "manifest.json");
        ASSERT_TRUE(local);
        for (const auto& entry : local->Paks)
            EXPECT_EQ(calcCRC32(s.store / "r2" / entry->Name).value_or(0), entry->CRC) << entry->Name;
        EXPECT_EQ(acceptedRelease(s.data), check.Error.empty() ? 3 : 2);
    }
}

TEST(ReleaseIndex, SeveralTrustedKeysLetThePublisherRotate) {
    SignedStore s;
    auto next = *makePublisherKey();
    s.writeRelease("r1", 1, 1);
    s.publishSigned("r1", "a", 1);
    // The launcher trusts the old key and the new one; the store, signed by the new one, installs.
    s.app.publisherTrust.keys.push_back(next.publicKey);
    ReleaseSigning signing{{next}, 2, s.nowSeconds() + 86400};
    ASSERT_TRUE(publishManifest(s.store, "b", "r1", &signing));
    s.install();
    EXPECT_FALSE(s.logsContaining("signed by " + toHex(next.publicKey)).empty());
    // A trust list with no readable key (a mistyped setting) accepts nothing rather than everything.
    std::vector<std::string> bad;
    s.app.publisherTrust = readPublisherTrust("not-a-key", bad);
    EXPECT_TRUE(s.app.publisherTrust.required);
    EXPECT_EQ(bad, std::vector<std::string>{"not-a-key"});
    EXPECT_EQ(CheckGameUpdate(s.app, false).Error, "Tip_Error0");
}

TEST(FileHash, SameHashHoweverTheBytesArriveAndAsDefined) {
    // Past the inline part, so most of it is hashed by the lanes; irregular pieces cross blocks.
    const std::string content = patternedContent((20 << 20) + 123, 7);
    Sha256 sha, top;
    uint8_t size[8];
    for (int i = 0; i < 8; ++i) size[i] = static_cast<uint8_t>(content.size() >> (8 * i));
    top.update(size, sizeof size);
    for (size_t at = 0; at < content.size(); at += kHashBlockBytes) {
        sha.reset();
        sha.update(content.data() + at, std::min<size_t>(kHashBlockBytes, content.size() - at));
        auto block = sha.digest();
        top.update(block.data(), block.size());
    }
    const Sha256Digest want = top.digest();

    for (size_t step : {size_t(1) << 20, size_t(777'777), size_t(65'536 + 3)}) {
        FileHash hash;
        std::vector<char> buffer(step);
        for (int round = 0; round < 2; ++round) {  // a reset starts over
            for (size_t at = 0; at < content.size(); at += step) {
                const size_t n = std::min(step, content.size() - at);
                std::copy_n(content.data() + at, n, buffer.data());
                hash.add(buffer, n);
                ASSERT_EQ(buffer.size(), step);
            }
            EXPECT_EQ(toHex(hash.digest()), toHex(want)) << step;
            hash.reset();
        }
    }
    TempDir dir;
    writeText(dir / "f", content);
    EXPECT_EQ(toHex(hashFile(dir / "f").value_or(Sha256Digest{})), toHex(want));
    FileHash empty;
    Sha256 zero;
    uint8_t none[8] = {};
    zero.update(none, 8);
    EXPECT_EQ(toHex(empty.digest()), toHex(zero.digest()));
}
