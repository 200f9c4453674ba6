#pragma once
// Shared helpers of the page's window tests: a private launcher copy with its own content store
// on loopback, driven by WebKitWebDriver, with small readers of the page and screenshots.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content_server.hpp"
#include "support/patterned_content.hpp"
#include "support/temp_dir.hpp"
#include "webdriver.hpp"

// WebDriver key values of the keys the tests press.
inline const std::string kEscape = "\uE00C";
inline const std::string kTab = "\uE004";
inline const std::string kEnter = "\uE007";
inline const std::string kControl = "\uE009";

// Texts of the page's language tables that the tests wait for.
namespace en_US {
inline const std::string kDownloadGame = "Download Game";
inline const std::string kDownloadUpdates = "Download Updates";
inline const std::string kLaunch = "Launch";
inline const std::string kPaused = "Paused";
inline const std::string kDownloadFailed =
    "Update contents failed to download. Please check your network connection, confirm you have sufficient disk "
    "space, then try again";
inline const std::string kPathChanged = "Path change successful";
inline const std::string kEraseQuestion = "Are you sure you wish to erase this data?";
inline const std::string kErased = "All game data has been erased";
}  // namespace en_US
namespace zh_CN {
inline const std::string kDownloadGame = "获取游戏";
inline const std::string kDownloadUpdates = "获取更新";
inline const std::string kLaunch = "开始游戏";
inline const std::string kPaused = "已暂停";
inline const std::string kDownloadFailed = "下载更新资源失败，请检查网络或磁盘空间后重试";
inline const std::string kChangeLabel = "更改位置";
inline const std::string kPathChanged = "修改游戏内容存放路径成功";
inline const std::string kEraseQuestion = "请确认清除资源";
inline const std::string kErased = "游戏数据已全部清空";
}  // namespace zh_CN

// A text as a JavaScript string literal.
std::string jsString(const std::string& text);
// The launcher window is mapped and viewable (by its title).
bool launcherWindowViewable();
// Screenshots of the page tests go beside the test build's launcher.
std::filesystem::path screenshotFolder();

struct PageWindow {
    TempDir dir;
    std::filesystem::path exe = dir / "launcher";
    std::filesystem::path store = dir / "store";
    ContentServerPtr server;
    std::unique_ptr<WebDriver> wd;
    std::optional<std::string> savedRuntime;  // XDG_RUNTIME_DIR before this window

    // Copies the launcher, serves `store` (fill it before start()) and writes debug.json: the
    // content and news addresses on the store, launcher updates off, then the keys of `config`.
    PageWindow();
    ~PageWindow();
    void start(const json& config = json::object(), const std::vector<std::string>& args = {});
    // Starts serving `store` before start() (which otherwise does it), so the store's own
    // documents can name the server's address; gives that address, ending in "/".
    std::string serveStore();

    std::string log() const;
    json js(const std::string& script);
    json call(const std::string& operation);  // e.g. "GameRunCheck()": its answer
    bool waitFor(const std::string& condition, std::chrono::milliseconds limit = std::chrono::seconds(15));
    // Input as a player gives it. Clicks are real pointer clicks (move, press, release) at the
    // middle of the element's place on screen, made once the element has come to rest (drawers
    // slide, menus and dialogs grow): whatever is drawn on top there takes the click.
    // click() fails the test when nothing matches `css`; the others answer false then.
    void click(const std::string& css);
    bool pointerClick(const std::string& css);
    // The same for the element a script expression answers.
    bool pointerClickOn(const std::string& expression);
    // The pointer rests over the middle of the first match (hover menus open).
    bool pointerHover(const std::string& css);
    // Keys pressed and released one after the other on whatever has the focus; WebDriver key
    // values, e.g. kEscape.
    void pressKeys(const std::vector<std::string>& keys);
    // Clicks into the field, replaces its text by typing `text` and leaves it with Tab.
    void typeInto(const std::string& css, const std::string& text);
    std::string text(const std::string& css);  // textContent of the first match, or empty
    std::string majorText();
    bool waitMajor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30));
    std::string topDialog();  // text of the message dialog on top, or empty
    bool waitDialog(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(15));
    void pressTopDialog(const std::string& which);  // clicks "confirm" or "cancel" of the top dialog
    // Saves a PNG of the window under screenshotFolder().
    void screenshot(const std::string& name);
};
