#pragma once
// The desktop shell: one frameless 1300 x 778 window whose whole content is the embedded page.
#include <filesystem>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/operations.hpp"
#include "base/result.hpp"

struct ShellOptions {
    // Test builds only: the window is driven by WebKitWebDriver.
    bool automation = false;
    // Test builds only: serve the page from this folder instead of the embedded files.
    std::filesystem::path pageRoot;
    // Test builds only: the main flow fails on purpose after the single-instance check.
    bool forceMainFailure = false;
    // Test builds only: the folder picker shows nothing and answers this folder at once (an empty
    // text answers like a cancelled picker).
    std::optional<std::string> pickFolderAnswer;
};

// Takes the shell's own arguments out of the command line (only test builds have any).
ShellOptions takeShellOptions(std::vector<std::string>& args);

// Creates the hidden window, serves the page, calls the hooks and returns when the window has
// closed and the shutdown hook has returned. A failure when the shell cannot start.
Status runShell(App& app, const OperationTable& operations, const ShellOptions& options);
