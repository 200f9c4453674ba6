#pragma once
// Starts tools/update_driver (a quick check and an update run, headless) on a data folder and a
// store, its output discarded, so a test can end it outright in the middle of its run.
#include <fcntl.h>
#include <spawn.h>

#include <filesystem>
#include <string>

extern char** environ;

inline pid_t startDriver(const std::filesystem::path& data, const std::string& url) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = UPDATE_DRIVER_PATH, dataArg = data.string(), urlArg = url;
    char* argv[] = {program.data(), dataArg.data(), urlArg.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}
