#pragma once
// Starting the installed game and stepping aside while it runs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct App;

// Game.exe below the data folder: game\Game\Binaries\Win64.
std::filesystem::path gameExecutable(const std::filesystem::path& dataFolder);

// The gclid value of the gclid file's content: the text before the last ".", or all of it.
std::string gclidValue(const std::string& content);

// The launch arguments: the fixed three, the extra arguments, then -gclid= when a value is given.
std::vector<std::string> launchArguments(const std::filesystem::path& dataFolder, const std::string& channel,
                                         const std::vector<std::string>& extendArgs,
                                         const std::optional<std::string>& gclid);

// Hides the window, stops the protection service, runs the game and waits for it, shows the window.
// Answers at once when a game started here still runs.
void startGame(App& app);

// Whether a game started here runs.
bool gameRunCheck(const App& app);

// The "game is already running" notice for a language; nullopt for an unknown index. A language
// without a message of its own gets the English one.
std::optional<std::string> gameRunningMessage(const std::string& lang, int64_t index);

// Shows that notice in the preference language and answers when the dialog is closed.
void debugMessage(App& app, int64_t index);
