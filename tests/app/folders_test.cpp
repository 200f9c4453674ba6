#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "app/folders.hpp"

namespace {
// Sets or (nullopt) removes an environment variable for one case.
void setVariable(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
}
}  // namespace

// Where preferences, the default data folder and the crash log go, for a launcher folder that is
// writable (a copy the player unpacked) or not (an installed package), and how the user's folders
// come from the environment.
TEST(LauncherFolders, BesideAWritableExecutableElseInTheUsersFolders) {
    struct Case {
        const char* name;
        bool writable;
        std::optional<std::string> config, state, data;  // XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_DATA_HOME
        const char *settings, *dataFolder, *crashLog;
    };
    const Case cases[] = {
        {"writable: everything as before, the variables unread", true, "/x/config", "/x/state", "/x/data",
         "/opt/game", "/opt/game/data", "crash.log"},
        {"read-only, variables set", false, "/x/config", "/x/state", "/x/data", "/x/config/veldrin",
         "/x/data/veldrin/data", "/x/state/veldrin/crash.log"},
        {"read-only, variables unset: under the home folder", false, std::nullopt, std::nullopt, std::nullopt,
         "/home/p/.config/veldrin", "/home/p/.local/share/veldrin/data", "/home/p/.local/state/veldrin/crash.log"},
        {"read-only, empty and relative variables count as unset", false, "", "state", "./data",
         "/home/p/.config/veldrin", "/home/p/.local/share/veldrin/data", "/home/p/.local/state/veldrin/crash.log"},
    };
    ::setenv("HOME", "/home/p", 1);
    for (const auto& c : cases) {
        setVariable("XDG_CONFIG_HOME", c.config);
        setVariable("XDG_STATE_HOME", c.state);
        setVariable("XDG_DATA_HOME", c.data);
        auto folders = chooseLauncherFolders("/opt/game", c.writable, platform::userFolders());
        EXPECT_EQ(folders.besideExecutable, c.writable) << c.name;
        EXPECT_EQ(folders.settings, c.settings) << c.name;
        EXPECT_EQ(folders.data, c.dataFolder) << c.name;
        EXPECT_EQ(folders.crashLog, c.crashLog) << c.name;
    }
}
