#pragma once
// A small WebDriver client for driving the real launcher window through WebKitWebDriver.
#include <filesystem>
#include <string>
#include <vector>

#include "base/json_record.hpp"
#include "support/child_process.hpp"

struct WebDriver {
    ChildProcess driver;
    int port = 0;
    std::string session;

    // Starts WebKitWebDriver and a session whose browser is the launcher at binary, started in cwd
    // with args. Throws when the session cannot be created.
    WebDriver(const std::filesystem::path& binary, const std::vector<std::string>& args,
              const std::filesystem::path& logFile);
    ~WebDriver();

    // Runs a script in the page and answers its return value.
    json execute(const std::string& script);
    // Runs an async script: the script calls `done(value)` (arguments[0]).
    json executeAsync(const std::string& script);
    // Performs input actions (the "actions" list of the WebDriver command); true when accepted.
    bool actions(const json& inputSources);
    // Performs W3C input actions ({"actions": [...]}) through actions() and releases what they
    // pressed; a refusal throws.
    void perform(const json& inputs);
    // Ends the session (the launcher's view is closed).
    void close();

private:
    json command(const std::string& method, const std::string& path, const json& body);
};
