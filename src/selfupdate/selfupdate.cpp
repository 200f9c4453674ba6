#include "selfupdate/selfupdate.hpp"

#include <memory>
#include <mutex>

#include "app/app.hpp"
#include "app/operations.hpp"
#include "base/log.hpp"
#include "base/url.hpp"
#include "launch/exec.hpp"
#include "platform/platform.hpp"
#include "platform/user_folders.hpp"

namespace {
// The launcher executable is one per process: so is the self-update that replaces it.
std::mutex& selfUpdateLock() {
    static std::mutex lock;
    return lock;
}

// The time value as a query value, percent-encoded throughout (a space as %20, not "+").
std::string timeQuery() {
    std::string escaped = queryEscape(requestTimeValue());
    std::string out;
    for (char c : escaped) out += c == '+' ? std::string("%20") : std::string(1, c);
    return "?t=" + out;
}
}  // namespace

SelfUpdateSetup processSelfUpdateSetup() {
    return SelfUpdateSetup{platform::executablePath(), platform::builtinSignatureTrust(),
                           platform::stopServiceCommand(kProtectionService)};
}

std::string getLatestVersion(const App& app, const HttpResponse& response) {
    // The body has been read whole by the HTTP client; a body that broke off is a failed request.
    logLine("localversion:", app.config.AppVersion);
    std::string latest = trimUnicodeSpace(response.body);
    logLine("already got latest version:", latest);
    return latest;
}

int64_t CheckAppUpdate(App& app, const SelfUpdateSetup& setup) {
    logLine("start check appupdate");
    if (!app.config.EnableAppUpdate) return 0;
    // An installed package: the launcher cannot replace a file it may not write, and the package
    // manager updates it instead, so the check answers as switched off and fetches nothing.
    if (setup.runningExe && !platform::folderWritable(setup.runningExe->parent_path())) {
        logLine("self-update off: the launcher folder is not writable (the package manager updates it):",
                setup.runningExe->parent_path().string());
        return 0;
    }
    std::lock_guard lock(selfUpdateLock());

    auto address = parseUrl(app.config.AppUpdateURL + "latest");
    if (!address) {
        logLine("查看解析的Url", app.config.AppUpdateURL + "latest");
        logLine("url解析失败", address.error());
        return 2;
    }
    logLine("查看解析的Url", *address);
    auto response = httpGet(*address + timeQuery(), kMaxVersionAnswerBytes, app.clock);
    if (!response) {
        logLine("check appupdate", response.error());
        return 2;
    }
    if (response->status != 200) {
        printLine("状态码不正确 " + std::to_string(response->status));
        return 2;
    }
    std::string latest = getLatestVersion(app, *response);
    if (latest == app.config.AppVersion) return 3;
    if (updateApp(app, latest, setup)) return 1;
    logLine("check appupdate", "latest response:", response->status, latest);
    return 2;
}

bool updateApp(App& app, const std::string& version, const SelfUpdateSetup& setup) {
    logLine("ready to download latest app");
    auto address = [&] { return app.config.AppUpdateURL + version + ".exe" + timeQuery(); };
    // No longer than the longest file the signature check accepts (just over 1 GiB).
    auto response = httpGet(address(), platform::kMaxSignedFileBytes, app.clock);
    if (!response) {
        logLine("update app", address(), response.error());
        return false;
    }
    if (response->status != 200) {
        logLine("update app", address(), "http code", response->status);
        return false;
    }
    logLine("download over, ready to create lonization process, when main process exit, it will be work to update "
            "appversion");
    if (auto placed = placeExecutable(std::move(response->body), setup); !placed) {
        logLine("update app", placed.error());
        return false;
    }
    stopProtectionService(setup.stopService);
    return true;
}

void registerSelfUpdateOperations(OperationTable& table, App& app) {
    // Taken once, now: after a replacement the system names the moved-aside file as the running
    // process's executable, and a second update must still work on the launcher's own name.
    auto setup = std::make_shared<const SelfUpdateSetup>(processSelfUpdateSetup());
    addOperation(table, "CheckAppUpdate", [&app, setup]() -> int64_t { return CheckAppUpdate(app, *setup); });
}
