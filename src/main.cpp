// Process entry: crash log, single-instance check, the App, the shell.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/app.hpp"
#include "app/folders.hpp"
#include "app/hooks.hpp"
#include "app/operations.hpp"
#include "base/log.hpp"
#include "platform/platform.hpp"
#include "shell/shell.hpp"

namespace {
// An unexpected failure of the main flow leaves its description in crash.log: in the working folder,
// or in the user's state folder when the launcher's own folder is not writable.
void writeCrashLog(const std::string& description) {
    std::filesystem::path file = "crash.log";
    if (auto executable = platform::executablePath()) file = launcherFoldersFor(executable->parent_path()).crashLog;
    if (file.has_parent_path()) (void)platform::createFolders(file.parent_path());
    (void)platform::writeFile(file, description, 0777);
}

void runLauncher(std::vector<std::string> args) {
    ShellOptions options = takeShellOptions(args);
    execCheck();
    if (options.forceMainFailure) throw std::runtime_error("forced failure of the main flow (test build)");
    // The App and the operation table are never destroyed: threads still running when the window
    // closes (a download, the listener, page calls) use them until the process ends.
    App& app = *NewApp(args).release();
    const OperationTable& operations = *new OperationTable(buildOperationTable(app));
    auto started = runShell(app, operations, options);
    if (!started) logFatal(started.error());
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        runLauncher(std::move(args));
    } catch (const std::exception& e) {
        writeCrashLog(std::string(typeid(e).name()) + ": " + e.what());
    } catch (...) {
        writeCrashLog("unknown failure of the main flow");
    }
    // Operations still running are abandoned, not waited for.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
