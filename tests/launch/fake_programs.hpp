#pragma once
// Shell scripts that stand in for system programs (systemctl, xdg-open) during one test: they are
// put first on PATH, append their arguments to <name>.calls in the same folder and exit with a
// chosen code. Also installs the stand-in game executable into a data folder.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "launch/game.hpp"
#include "support/temp_dir.hpp"

struct FakePrograms {
    TempDir bin;
    std::string savedPath;

    FakePrograms() {
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
        setenv("PATH", (bin.path.string() + ":" + savedPath).c_str(), 1);
    }
    ~FakePrograms() { setenv("PATH", savedPath.c_str(), 1); }

    void add(const std::string& name, int exitCode) {
        auto script = bin / name;
        writeText(script, "#!/bin/sh\necho \"$@\" >> \"" + (bin / (name + ".calls")).string() + "\"\nexit " +
                              std::to_string(exitCode) + "\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    std::string calls(const std::string& name) const { return readText(bin / (name + ".calls")); }
};

// Copies the stand-in game to Game.exe below dataFolder; answers the folder it records into.
inline std::filesystem::path installFakeGame(const std::filesystem::path& dataFolder) {
    auto exe = gameExecutable(dataFolder);
    std::filesystem::create_directories(exe.parent_path());
    std::filesystem::copy_file(FAKE_GAME_PATH, exe, std::filesystem::copy_options::overwrite_existing);
    return exe.parent_path();
}
