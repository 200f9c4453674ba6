#pragma once
// Driving the page in the real window over a WebDriver session: scripts, host calls, clicks, waits
// on the major button and the message dialog, progress and screenshots.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "support/pattern.hpp"
#include "webdriver.hpp"

// A text as a JavaScript string literal.
std::string jsString(const std::string& text);

struct PageWindow {
    std::unique_ptr<WebDriver> wd;
    std::filesystem::path logFile;  // the launcher's output

    std::string log() const;
    json js(const std::string& script);
    // Calls a host operation, e.g. "GetPreference()", and answers its result.
    json call(const std::string& operation);
    bool waitFor(const std::string& condition, std::chrono::milliseconds limit = std::chrono::seconds(15));
    void click(const std::string& css);
    std::string majorText();
    bool waitMajor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // The text of the message dialog on top, or empty.
    std::string topDialog();
    bool waitDialog(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(15));
    void confirmTopDialog();
    // Bytes downloaded so far, from the page's record of the host's progress events.
    int64_t downloaded();
    // Saves the window as screenshots/NAME.png beside the launcher binary.
    void screenshot(const std::string& name);
};
