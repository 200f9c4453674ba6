#pragma once
// What the host uses of the desktop shell: the facilities behind the context handle that the
// start-up hook stores. The GTK shell fills it in; tests fill it with recorders.
#include <functional>
#include <string>
#include <vector>

#include "base/json_record.hpp"
#include "base/result.hpp"

struct ShellContext {
    // Sends an event with its values (a JSON array) to every page subscription; lost without one.
    std::function<void(const std::string& name, const json& values)> emit;
    // Restores a minimised window (or shows a hidden one), raises it and gives it the focus.
    std::function<void()> show;
    std::function<void()> hide;
    // A folder picker opened at start (or the nearest folder above it that exists): the chosen
    // folder, an empty text when the user cancels, or a failure.
    std::function<Result<std::string>(const std::string& title, const std::string& start)> pickFolder;
    // A message box; answers the label of the button pressed.
    std::function<std::string(const std::string& kind, const std::string& title, const std::string& message,
                              const std::vector<std::string>& buttons)>
        messageDialog;
    std::function<void(const std::string& text)> errorLog;
    // Ends the window loop (the page's quit).
    std::function<void()> quit;
};
