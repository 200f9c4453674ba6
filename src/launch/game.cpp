/*
 * Runs one game at a time and keeps the launcher window hidden meanwhile. startGame claims the
 * GameExec flag, builds the arguments from the preferences, the configuration and the gclid file,
 * and blocks until the program ends before it gives the flag back. gameRunCheck reads that same
 * flag, while the notice about a running game is looked up and shown separately.
 */
#include "launch/game.hpp"

#include <map>

#include "app/app.hpp"
#include "base/log.hpp"
#include "launch/exec.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "platform/service.hpp"

namespace {
// The gclid file sits in the launcher process's working directory.
constexpr const char* kGclidFile = "gclid";

// Reads the gclid file unless it is known not to exist; an unreadable file gives an empty value.
std::optional<std::string> readGclid() {
    auto exists = platform::pathExists(kGclidFile);
    // Only a definite "no" drops the argument. When the check itself fails the read is still
    // tried, and a failed read leads to "-gclid=" with nothing after it.
    if (exists && !*exists) return std::nullopt;
    auto content = platform::readFile(kGclidFile);
    return gclidValue(content ? *content : std::string());
}

void hideWindow(App& app) {
    if (auto ctx = shell(app); ctx && ctx->hide) ctx->hide();
    app.runState.AppHide = true;
}

void showWindow(App& app) {
    if (auto ctx = shell(app); ctx && ctx->show) ctx->show();
    app.runState.AppHide = false;
}
}  // namespace

std::filesystem::path gameExecutable(const std::filesystem::path& dataFolder) {
    return dataFolder / "game" / "Game" / "Binaries" / "Win64" / "Game.exe";
}

std::string gclidValue(const std::string& content) {
    // The last dot counts: "a.b.c" gives "a.b", and ".x" gives an empty string.
    auto dot = content.rfind('.');
    return dot == std::string::npos ? content : content.substr(0, dot);
}

std::vector<std::string> launchArguments(const std::filesystem::path& dataFolder, const std::string& channel,
                                         const std::vector<std::string>& extendArgs,
                                         const std::optional<std::string>& gclid) {
    // startGame logs args[2], so the -userdir= entry must stay third.
    std::vector<std::string> args{
        "-FeatureLevelES31",
        "-ChannelID=" + channel,
        "-userdir=\"" + (dataFolder / "game").string() + "\"",
    };
    args.insert(args.end(), extendArgs.begin(), extendArgs.end());
    if (gclid) args.push_back("-gclid=" + *gclid);
    return args;
}

void startGame(App& app) {
    // exchange sets the flag and returns its old value in one step, so of two simultaneous calls
    // only one sees false and goes on.
    if (app.runState.GameExec.exchange(true)) {
        logLine("game already started");
        return;
    }
    hideWindow(app);
    stopProtectionService(platform::stopServiceCommand(kProtectionService));

    // Taken once, so -userdir= and the executable's path name the same folder even if the
    // preference changes meanwhile.
    std::filesystem::path dataFolder = preferenceSnapshot(app).DataPath;
    auto args = launchArguments(dataFolder, app.config.SDKChannel, app.extendArgs, readGclid());
    logLine(args[2]);  // the -userdir= argument

    // A failed run is only logged, so the flag is still cleared and the window comes back.
    if (auto ran = exec(gameExecutable(dataFolder).string(), args); !ran) logLine("start game err:", ran.error());

    app.runState.GameExec = false;
    showWindow(app);
}

bool gameRunCheck(const App& app) { return app.runState.GameExec; }

std::optional<std::string> gameRunningMessage(const std::string& lang, int64_t index) {
    static const std::map<std::string, std::vector<std::string>> messages = {
        {"en_US", {"The game is already running"}},
        {"zh_CN", {"游戏正在运行中"}},
        {"ja_JP", {"ゲーム実行中"}},
        {"ko_KR", {"게임 실행 중"}},
        {"zh_TW", {"遊戲執行中"}},
        {"es_ES", {"El juego está en curso."}},
        {"fr_FR", {"Jeu en cours"}},
        {"de_DE", {"Das Spiel läuft gerade."}},
        {"id_ID", {"Game sedang berlangsung"}},
        {"th_TH", {"เกมกำลังดำเนินอยู่"}},
    };
    auto it = messages.find(lang);
    // The en_US entry must stay in the table, because the result of this second lookup is used
    // unchecked.
    if (it == messages.end()) it = messages.find("en_US");
    // Each language has one text, so index 0 gives a message while -1 and 1 give nullopt.
    if (index < 0 || static_cast<size_t>(index) >= it->second.size()) return std::nullopt;
    return it->second[static_cast<size_t>(index)];
}

void debugMessage(App& app, int64_t index) {
    auto message = gameRunningMessage(preferenceSnapshot(app).Lang, index);
    if (!message) return;
    if (auto ctx = shell(app); ctx && ctx->messageDialog) ctx->messageDialog("info", "Tip", *message, {"确定"});
}
