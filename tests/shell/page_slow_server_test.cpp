// The page in the real window against a content server that holds its answer back: the host's
// request ends after its stall limit and the player gets the failure dialog with a way out, never
// a check that runs for ever.
#include <gtest/gtest.h>

#include "base/http.hpp"
#include "page_driver.hpp"
#include "publish.hpp"
#include "support/child_process.hpp"

using namespace std::chrono_literals;

namespace {

const std::string kChecking = "校验本地资源";
const std::string kManifestFailed = "下载更新列表失败，请检测网络连接";
const std::string kDownloadGame = "获取游戏";

}  // namespace

TEST(PageSlowServer, HeldManifestEndsCheckingWithTheFailureDialogWithinTheStallLimit) {
    PageWindow w;
    writeText(w.store / "v1" / "a.pak", patternedContent(1000, 1));
    ASSERT_TRUE(publishManifest(w.store, "1.0", "v1"));
    writeText(w.dir / "preference.json", R"({"lang":"zh_CN"})");
    w.serveStore();
    // The start-up check gets the manifest's status line and headers, then nothing.
    addFault(*w.server, Fault{.path = "/manifest.json", .stallAfter = 0, .stallMs = 120000});
    w.start();
    ASSERT_TRUE(waitUntil(launcherWindowViewable, 15s)) << w.log();
    ASSERT_TRUE(waitUntil([&] { return serverStats(*w.server).stallsStarted == 1; }, 15s)) << w.log();
    ASSERT_TRUE(w.waitFor("document.querySelector('.app-game-update-progress-title')?.textContent.startsWith(" +
                          jsString(kChecking) + ")"))
        << w.majorText();
    w.screenshot("slow-server-1-checking");

    // Within the stall limit (with a margin for a loaded machine) the failure dialog offers Retry.
    ASSERT_TRUE(w.waitDialog(kManifestFailed, std::chrono::milliseconds(kStallLimitMs) + 10s)) << w.topDialog() << w.log();
    EXPECT_NE(w.log().find("no byte moved for " + std::to_string(kStallLimitMs) + " ms"), std::string::npos) << w.log();
    w.screenshot("slow-server-2-failed");

    // Retry, clicked where the button is, once the server answers again: the check completes.
    clearFaults(*w.server);
    w.pressTopDialog("confirm");
    ASSERT_TRUE(w.waitMajor(kDownloadGame)) << w.majorText() << w.log();
    EXPECT_EQ(w.js("return document.querySelectorAll('.app-dialog').length"), 0);
}
