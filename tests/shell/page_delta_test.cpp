// A delta update in the real window, as a player meets it: the game is installed, the store gets a
// next version that changes a few parts of a large pak, and the update's confirm dialog asks for
// what the patch fetches (not the pak's size); progress counts the same bytes and ends at the
// confirmed total, which is what the server sent. Screenshots of the dialog and the progress.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "page_driver.hpp"
#include "publish.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using namespace en_US;
const std::string kPak = "Game/Content/Paks/pakchunk0.pak";
constexpr int64_t kPakSize = 48 << 20;

int64_t bytesSent(ContentServer& server) {
    int64_t total = 0;
    for (const auto& [path, bytes] : serverStats(server).bytesSent)
        if (!path.ends_with("/manifest.json")) total += bytes;
    return total;
}

std::string formatted(int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, bytes < (1 << 20) ? "%.2fKB" : "%.2fMB",
                  double(bytes) / (bytes < (1 << 20) ? 1024 : 1 << 20));
    return text;
}

}  // namespace

TEST(PageDelta, TheConfirmedTotalOfAPatchIsWhatCrossesTheNetwork) {
    PageWindow w;
    fs::path v1 = w.store / "v1";
    fs::create_directories(v1 / "Game/Binaries/Win64");
    fs::copy_file(FAKE_GAME_PATH, v1 / "Game/Binaries/Win64/Game.exe");
    std::string pak = patternedContent(kPakSize, 3);
    writeText(v1 / kPak, pak);
    writeText(v1 / "Engine/Config/DefaultGame.ini", "[Game]\nVersion=1.0\n");
    ASSERT_TRUE(publishManifest(w.store, "1.0", "v1"));
    writeText(w.dir / "preference.json", R"({"lang":"en_US"})");
    w.start();

    ASSERT_TRUE(w.waitMajor(kDownloadGame)) << w.majorText() << w.log();
    ASSERT_TRUE(w.pointerClick(".app-game-entry-btn"));
    ASSERT_TRUE(w.waitFor("document.querySelector('.app-dialog-content')"));
    w.pressTopDialog("confirm");
    ASSERT_TRUE(w.waitMajor(kLaunch, 60s)) << w.majorText() << w.log();

    // The next version: eight 4 KiB edits spread over the pak, and a changed ini.
    for (int i = 0; i < 8; ++i) pak.replace(size_t(kPakSize) / 8 * i + 5000, 4096, patternedContent(4096, 40 + i));
    writeText(v1 / kPak, pak);
    writeText(v1 / "Engine/Config/DefaultGame.ini", "[Game]\nVersion=1.1\n");
    ASSERT_TRUE(publishManifest(w.store, "1.1", "v1"));
    const int64_t sentBefore = bytesSent(*w.server);

    ASSERT_TRUE(w.pointerClick(".app-game-entry-btn"));  // Launch: the check before it finds the update
    ASSERT_TRUE(w.waitMajor(kDownloadUpdates)) << w.majorText() << w.log();
    ASSERT_TRUE(w.pointerClick(".app-game-entry-btn"));
    ASSERT_TRUE(w.waitFor("document.querySelector('.app-dialog-content')"));
    const std::string question = w.topDialog();
    w.screenshot("delta-1-confirm");

    // Slow enough to watch the progress.
    addFault(*w.server, Fault{.rate = 256 << 10, .times = 0});
    w.pressTopDialog("confirm");
    ASSERT_TRUE(w.waitFor("(document.querySelector('.app-game-update-speed') || {}).textContent?.match(/[0-9.]+(MB|KB)/)"))
        << w.text(".app-game-update-progress") << w.log();
    std::this_thread::sleep_for(1500ms);
    w.screenshot("delta-2-progress");
    ASSERT_TRUE(w.waitMajor(kLaunch, 60s)) << w.majorText() << w.log();

    const int64_t sent = bytesSent(*w.server) - sentBefore;
    json last = w.js("const e = window.__pageState.events.filter((e) => e.name === 'game-update-progress');"
                     "return e[e.length - 1].values[0]");
    EXPECT_EQ(last["downloaded"].get<int64_t>(), last["total"].get<int64_t>());
    EXPECT_EQ(last["total"].get<int64_t>(), sent);
    EXPECT_LT(sent, kPakSize / 10);
    EXPECT_EQ(question, "This update contains " + formatted(sent) + " of content, update now?");
    EXPECT_TRUE(readText(w.dir / "data" / "game" / kPak) == pak);
}
