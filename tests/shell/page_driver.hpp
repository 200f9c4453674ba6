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
    void click(const std::string& css);
    // A real pointer click (move, press, release) at the middle of the first match's place on
    // screen, as a player makes it: whatever is drawn on top there takes the click. Answers false
    // when there is no match.
    bool pointerClick(const std::string& css);
    // The same for the element a script expression answers.
    bool pointerClickOn(const std::string& expression);
    // The pointer rests over the middle of the first match (hover menus open).
    bool pointerHover(const std::string& css);
    std::string text(const std::string& css);  // textContent of the first match, or empty
    std::string majorText();
    bool waitMajor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30));
    std::string topDialog();  // text of the message dialog on top, or empty
    bool waitDialog(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(15));
    void pressTopDialog(const std::string& which);  // "confirm" or "cancel"
    // Saves a PNG of the window under screenshotFolder().
    void screenshot(const std::string& name);
};
