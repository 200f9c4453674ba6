// A slow line (1 Mbit/s, 60 ms round trip, through the far-link stand-in): every file arrives at
// the link's own pace, each fetched once; no stall is seen where bytes keep coming.
#include <gtest/gtest.h>

#include "content_fixture.hpp"
#include "support/far_link.hpp"

TEST(SlowLink, AOneMegabitLineCompletesWithEveryFileFetchedOnce) {
    ContentFixture f;
    std::map<std::string, std::string> files;
    for (int i = 0; i < 6; ++i) files["s" + std::to_string(i) + ".pak"] = patternedContent(60000 + static_cast<size_t>(i), static_cast<unsigned>(i));
    files["big.pak"] = patternedContent((1 << 20) + 100000, 77);
    for (const auto& [name, content] : files) f.storeFile(name, content);
    f.publish("3.0");
    FarLink link(serverPort(*f.server), 60, 1);
    f.app.clock = systemClock();
    f.app.config.GameUpdateURL = link.url("/");
    f.install();
    for (const auto& [name, content] : files) {
        EXPECT_EQ(readText(f.game / name), content) << name;
        EXPECT_EQ(f.requests(name), 1) << name;
    }
    EXPECT_TRUE(f.logsContaining("stalled").empty());
}
