/*
 * Assembles the App in a fixed order and gives locked access to the parts that change later.
 * NewApp finds the executable's path and hands it to buildApp, which settles the folders, then the
 * configuration, then the preferences, because later steps read what earlier ones stored.
 * Afterwards the preferences are read under preferenceLock and the shell handle under ctxLock;
 * both are copied out, so neither lock is held during a file write or an event callback.
 */
#include "app/app.hpp"

#include "base/log.hpp"
#include "content/release_trust.hpp"
#include "platform/disk.hpp"
#include "platform/platform.hpp"

namespace {
constexpr const char* kPreferenceFile = "preference.json";

// A missing file and a failed status call both leave winOption empty; the error code overload
// keeps a failure from throwing during start-up.
void chooseWebviewRuntime(App& app) {
    auto runtime = app.exePath / "webview2" / "msedgewebview2.exe";
    std::error_code ec;
    auto status = std::filesystem::status(runtime, ec);
    if (ec || !std::filesystem::exists(status)) {
        logLine("Use build-in webview2 runtime");
        return;
    }
    logLine("Use fixed version of webview2 runtime", runtime.string());
    app.winOption = WinOption{runtime.parent_path()};
}
}  // namespace

std::unique_ptr<App> buildApp(const std::filesystem::path& executable, const std::vector<std::string>& args) {
    auto app = std::make_unique<App>();
    app->exePath = executable.parent_path();
    app->folders = launcherFoldersFor(app->exePath);
    if (!app->folders.besideExecutable) {
        // An installed copy: its folder belongs to the system, so what the launcher writes goes to
        // the user's own folders.
        logLine("launcher folder not writable:", app->exePath.string(), "preferences in",
                app->folders.settings.string(), "data in", app->folders.data.string(), "crash log",
                app->folders.crashLog.string());
        (void)platform::createFolders(app->folders.settings);
    }
    (void)platform::createFolders(app->folders.data);
    app->extendArgs = extraLaunchArguments(args);

    logLine("load config");
    if (!readJsonText(app->config, builtinConfigJson(), JsonMode::Lenient)) {
        logLine("读取本地config失败");
        logFatal("the built-in configuration is not a JSON object");
    }
    // Must come before the debug.json step, which changes this value in place.
    app->publisherTrust = builtinPublisherTrust();
    if (app->config.EnableDebug) {
        if (auto text = platform::readFile(app->exePath / "debug.json")) {
            logLine("use debug.json");
            readJsonText(app->config, *text, JsonMode::Lenient);
            overlayPublisherTrust(app->publisherTrust, *text);
        }
    }

    // Read only after debug.json, which may have changed IsMainland.
    std::string lang = app->config.IsMainland ? "zh_CN" : DefaultLang();
    app->TitleName = app->config.IsMainland ? "Veldrin启动器" : "Veldrin";

    logLine("load user setting");
    // Defaults go in first and the saved file is read over them, so without a file they stand.
    app->preference = Preference{app->folders.data.string(), false, lang, false, 1024};
    if (auto text = platform::readFile(app->folders.settings / kPreferenceFile))
        readJsonText(app->preference, *text, JsonMode::Lenient);

    chooseWebviewRuntime(*app);
    return app;
}

std::unique_ptr<App> NewApp(const std::vector<std::string>& args) {
    logLine("start create launcher app");
    auto executable = platform::executablePath();
    if (!executable) {
        logLine("创建应用失败");
        logFatal(executable.error());
    }
    return buildApp(*executable, args);
}

Preference preferenceSnapshot(const App& app) {
    std::lock_guard lock(app.preferenceLock);
    return app.preference;
}

void savePreference(const App& app) {
    std::string text = writeJson(preferenceSnapshot(app));
    // Written beside and renamed over, so a kill or a full disk mid-write keeps the last preferences.
    (void)platform::replaceFile(app.folders.settings / kPreferenceFile, text, 0755);
}

void setShellContext(App& app, std::shared_ptr<const ShellContext> ctx) {
    std::lock_guard lock(app.ctxLock);
    app.ctx = std::move(ctx);
}

std::shared_ptr<const ShellContext> shell(const App& app) {
    std::lock_guard lock(app.ctxLock);
    return app.ctx;
}

void emitEvent(const App& app, const std::string& name, const json& values) {
    // The copied pointer keeps the context alive through the call even if setShellContext replaces
    // it meanwhile, and ctxLock is already free, so the callback may itself call shell().
    auto ctx = shell(app);
    if (ctx && ctx->emit) ctx->emit(name, values);
}
