/*
 * Checks the record of finished downloads at two levels: single lines are encoded and decoded in
 * memory, then a record file is appended to, damaged by hand and replayed over a manifest. A
 * replay counts the lines it applied and changes the manifest in place, so the second test reads
 * both the count and the resulting list.
 */
#include <gtest/gtest.h>

#include "content/progress_record.hpp"
#include "support/temp_dir.hpp"
#include "support/patterned_content.hpp"

namespace {
GameAsset asset(const std::string& name, uint32_t crc) { return GameAsset{name, crc, 10, 1700000000}; }
}  // namespace

TEST(ProgressRecord, LinesRoundTripAndDamagedOnesAreIgnored) {
    auto line = encodeRecordLine(asset("sub/a&b.pak", 42));
    ASSERT_EQ(line.back(), '\n');
    auto body = line.substr(0, line.size() - 1);
    auto back = decodeRecordLine(body);
    ASSERT_TRUE(back);
    EXPECT_EQ(writeJson(*back), writeJson(asset("sub/a&b.pak", 42)));

    std::string flipped = body;
    // Index 20 lies past the nine-character prefix that the next case swaps out, so the prefix
    // stays intact and no longer matches the rest.
    flipped[20] ^= 1;
    // The last entry is encoded properly and is refused for its name alone, which climbs out of
    // the folder.
    const std::string bad[] = {
        "", body.substr(0, body.size() - 3), flipped, "zzzzzzzz " + body.substr(9),
        encodeRecordLine(asset("../outside.pak", 1)).substr(0, encodeRecordLine(asset("../outside.pak", 1)).size() - 1),
    };
    for (const auto& l : bad) EXPECT_FALSE(decodeRecordLine(l)) << l;
}

TEST(ProgressRecord, ReplayOverTheManifestSkipsTornAndDamagedLines) {
    TempDir dir;
    GameManifest m;
    m.Version = "1.0";
    m.Paks = {std::make_shared<GameAsset>(asset("a.pak", 1)), std::make_shared<GameAsset>(asset("b.pak", 2))};
    // With no record file yet, nothing is applied and the version stays; only the later replay
    // turns it into "--".
    EXPECT_EQ(replayProgressRecord(dir.path, m), 0u);
    EXPECT_EQ(m.Version, "1.0");

    auto record = progressRecord(dir.path);
    ASSERT_TRUE(recordCompleted(record, asset("b.pak", 20)));
    ASSERT_TRUE(recordCompleted(record, asset("c.pak", 3)));
    ASSERT_TRUE(recordCompleted(record, asset("a.pak", 10)));
    // A damaged line in the middle and a torn one at the end, as a kill leaves it.
    std::string text = readText(progressRecordFile(dir.path));
    auto damaged = encodeRecordLine(asset("d.pak", 4));
    damaged[12] ^= 1;
    auto torn = encodeRecordLine(asset("e.pak", 5));
    writeText(progressRecordFile(dir.path), text + damaged + torn.substr(0, torn.size() - 1));

    // Three of five lines count: a.pak goes from CRC 1 to 10, b.pak from 2 to 20, and the unlisted
    // c.pak is appended.
    EXPECT_EQ(replayProgressRecord(dir.path, m), 3u);
    EXPECT_EQ(m.Version, "--");
    ASSERT_EQ(m.Paks.size(), 3u);
    EXPECT_EQ(m.Paks[0]->Name, "a.pak");
    EXPECT_EQ(m.Paks[0]->CRC, 10u);
    EXPECT_EQ(m.Paks[1]->CRC, 20u);
    EXPECT_EQ(m.Paks[2]->Name, "c.pak");

    clearProgressRecord(record);
    EXPECT_FALSE(std::filesystem::exists(progressRecordFile(dir.path)));
}
