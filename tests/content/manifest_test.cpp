/*
 * Checks how a manifest travels between JSON text, GameManifest and manifest.json on disk, and how
 * file checksums are computed. readManifest turns text into a manifest or refuses it whole,
 * encodeManifest gives the exact bytes back, and saveManifest writes the manifest held by an App
 * into its DataPath folder. The expected texts are compared byte for byte, so key order, key
 * casing and escaping are all part of what is fixed here. Tests that touch the disk each work in
 * their own TempDir.
 */
#include "content/manifest.hpp"

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "base/crc32.hpp"
#include "content/update.hpp"
#include "support/temp_dir.hpp"

TEST(Manifest, ReadingRules) {
    struct Case {
        const char* text;
        bool readable;
        // Refused rows leave version and paks at these defaults, because the loop moves on before
        // comparing them.
        const char* version = "";
        size_t paks = 0;
    };
    // The two sizes 4611686018427387904 and 4611686018427387903 add up to exactly
    // 9223372036854775807, the int64_t maximum, and pass; 9223372036854775807 plus 1 does not. The
    // row starting at -9223372036854775808 sums to -1, which would fit, but a negative size is
    // refused by itself.
    const Case cases[] = {
        {R"({})", true, "--", 0},
        {R"({"pathOffset":"v1"})", true, "--", 0},
        {R"({"Version":"2.1","PAKS":null})", true, "2.1", 0},
        {R"({"version":null,"paks":[]})", true, "--", 0},
        {R"({"version":"1","paks":[{"name":"a","CRC":4294967295,"SizeInBytes":1}],"extra":[1.5]})", true, "1", 1},
        {R"({"paks":[{"name":"a/./b/../c","crc":0}]})", true, "--", 1},
        {R"({"paks":[null]})", false},
        {R"({"paks":[{"name":"a"},null]})", false},
        {R"({"paks":[1]})", false},
        {R"({"paks":{}})", false},
        {R"({"paks":[{"name":"a","cRC":4294967296}]})", false},
        {R"({"paks":[{"name":"a","cRC":-1}]})", false},
        {R"({"paks":[{"name":"a","cRC":1.0}]})", false},
        {R"({"paks":[{"name":"a","sizeInBytes":1e3}]})", false},
        {R"({"paks":[{"name":"a","sizeInBytes":"1"}]})", false},
        {R"({"paks":[{"name":"a","fastVerify":true}]})", false},
        {R"({"version":1})", false},
        {R"({"paks":[{"name":"../a"}]})", false},
        {R"({"paks":[{"name":"a/../../b"}]})", false},
        {R"({"paks":[{"name":"/etc/passwd"}]})", false},
        {R"({"paks":[{"name":"..\\a"}]})", false},
        {R"({"paks":[{"name":"C:\\a"}]})", false},
        {R"({"paks":[{"name":""}]})", false},
        {R"({"paks":[{"name":"a/.."}]})", false},
        // Sizes are added up into an update's size: each and their sum must fit.
        {R"({"paks":[{"name":"a","sizeInBytes":-1}]})", false},
        {R"({"paks":[{"name":"a","sizeInBytes":9223372036854775807}]})", true, "--", 1},
        {R"({"paks":[{"name":"a","sizeInBytes":4611686018427387904},{"name":"b","sizeInBytes":4611686018427387903}]})",
         true, "--", 2},
        {R"({"paks":[{"name":"a","sizeInBytes":9223372036854775807},{"name":"b","sizeInBytes":1}]})", false},
        {R"({"paks":[{"name":"a","sizeInBytes":-9223372036854775808},{"name":"b","sizeInBytes":9223372036854775807}]})",
         false},
        {R"([])", false},
        {R"({"version":"1"} x)", false},
        {R"(not json)", false},
    };
    for (const auto& c : cases) {
        auto m = readManifest(c.text);
        ASSERT_EQ(m.has_value(), c.readable) << c.text;
        if (!m) continue;
        EXPECT_EQ(m->Version, c.version) << c.text;
        EXPECT_EQ(m->Paks.size(), c.paks) << c.text;
    }
    // Keys match in any letter case. 9007199254740993 is 2^53 + 1, which a double cannot hold, so
    // a reader going through floating point would return a neighbouring number.
    auto m = readManifest(R"({"paks":[{"NAME":"x","cRC":4294967295,"sizeinbytes":9007199254740993,"fastverify":-2}]})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Paks[0]->Name, "x");
    EXPECT_EQ(m->Paks[0]->CRC, 4294967295u);
    EXPECT_EQ(m->Paks[0]->SizeInBytes, 9007199254740993);
    EXPECT_EQ(m->Paks[0]->FastVerify, -2);
}

TEST(Manifest, WritingRules) {
    GameManifest empty;
    EXPECT_EQ(encodeManifest(empty), R"({"version":"--","pathOffset":"","paks":[]})");
    GameManifest m;
    m.Version = "1<2>";
    m.PathOffset = "v1";
    m.Paks.push_back(std::make_shared<GameAsset>(GameAsset{"a&b\u2028\u2029.pak", 4294967295u, 12, 1700000000}));
    auto text = encodeManifest(m);
    EXPECT_EQ(text, R"({"version":"1\u003c2\u003e","pathOffset":"v1","paks":[{"name":"a\u0026b\u2028\u2029.pak",)"
                    R"("cRC":4294967295,"sizeInBytes":12,"fastVerify":1700000000}]})");
    auto back = readManifest(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Paks[0]->Name, "a&b\u2028\u2029.pak");
    EXPECT_EQ(encodeManifest(*back), text);
}

TEST(Manifest, SaveReplacesTheFileWhole) {
    TempDir dir;
    App app;
    app.preference.DataPath = dir.path.string();
    app.nextVersion = "3.0";
    app.manifest->Paks.push_back(std::make_shared<GameAsset>(GameAsset{"a", 1, 2, 3}));
    // With false the file keeps the manifest's own version "--"; the save with true further down
    // writes nextVersion, "3.0".
    ASSERT_TRUE(saveManifest(app, false));
    EXPECT_EQ(readText(dir / "manifest.json"),
              R"({"version":"--","pathOffset":"","paks":[{"name":"a","cRC":1,"sizeInBytes":2,"fastVerify":3}]})");
    EXPECT_EQ(std::filesystem::status(dir / "manifest.json").permissions() & std::filesystem::perms::all,
              static_cast<std::filesystem::perms>(0755));
    // A save that cannot write leaves the previous file as it was.
    std::filesystem::create_directory(dir / "manifest.json.tmp");
    // The folder just created occupies the temporary name, so the save cannot open it as a file.
    // Emptying the list first makes the old file, with one entry, distinguishable from a new one.
    app.manifest->Paks.clear();
    EXPECT_FALSE(saveManifest(app, true));
    EXPECT_EQ(readManifestFile(dir / "manifest.json")->Paks.size(), 1u);
    std::filesystem::remove(dir / "manifest.json.tmp");
    ASSERT_TRUE(saveManifest(app, true));
    EXPECT_EQ(readText(dir / "manifest.json"), R"({"version":"3.0","pathOffset":"","paks":[]})");
    EXPECT_FALSE(std::filesystem::exists(dir / "manifest.json.tmp"));
}

TEST(Crc32, StreamedFileMatchesKnownValues) {
    TempDir dir;
    writeText(dir / "check", "123456789");
    writeText(dir / "empty", "");
    // 0xCBF43926 is the standard CRC-32 check value for these nine digits.
    EXPECT_EQ(*calcCRC32(dir / "check"), 0xCBF43926u);
    // An empty file has the checksum 0, which is distinct from the missing result of an unreadable
    // path.
    EXPECT_EQ(*calcCRC32(dir / "empty"), 0u);
    EXPECT_FALSE(calcCRC32(dir / "missing"));
    EXPECT_FALSE(calcCRC32(dir.path));  // a folder cannot be read
    // Several blocks give the same as one pass over the whole.
    std::string big((3 << 20) + 7, '\0');
    // i * 131 alone repeats every 256 bytes; adding i >> 9 stretches the pattern to 128 KiB. The 7
    // extra bytes keep the size off a round block boundary.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 9));
    writeText(dir / "big", big);
    EXPECT_EQ(*calcCRC32(dir / "big"), crc32Update(0, big.data(), big.size()));
}

TEST(Manifest, EncodingMatchesTheGeneralWriter) {
    GameManifest m;
    m.Version = "v\"1\"\\\n\t\x01";
    m.PathOffset = "\xE2\x80\xA8/\u00e9/\xF0\x9F\x98\x80";
    for (int i = 0; i < 3; ++i)
        m.Paks.push_back(std::make_shared<GameAsset>(GameAsset{"dir/<" + std::to_string(i) + ">.pak", 4294967295u - i, int64_t{1} << 40, -i}));
    // encodeManifest must agree with writeJson on quotes, control characters, multi-byte UTF-8,
    // sizes beyond 32 bits and negative FastVerify values, so a change to either one's escaping
    // shows up here.
    EXPECT_EQ(encodeManifest(m), writeJson(m));
}
