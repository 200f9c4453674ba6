/*
 * Splits a test build's command line into the shell's own switches and the arguments left for the
 * app; in other builds the list stays untouched and the options keep their defaults.
 */
#include "shell/shell.hpp"

ShellOptions takeShellOptions(std::vector<std::string>& args) {
    ShellOptions options;
#ifdef LAUNCHER_TEST_BUILD
    std::vector<std::string> rest;
    for (const auto& arg : args) {
        // The numbers given to substr are the prefix lengths: 12 for "--page-root=" and 14 for
        // "--pick-folder=".
        if (arg == "--automation")
            options.automation = true;
        else if (arg.rfind("--page-root=", 0) == 0)
            options.pageRoot = arg.substr(12);
        else if (arg.rfind("--pick-folder=", 0) == 0)
            options.pickFolderAnswer = arg.substr(14);
        else if (arg == "--force-main-failure")
            options.forceMainFailure = true;
        else
            rest.push_back(arg);
    }
    args = std::move(rest);
#else
    (void)args;
#endif
    return options;
}
