#pragma once
// Starts tools/update_driver (a quick check and an update run, headless) on a data folder and a
// store, its output discarded, so a test can end it outright in the middle of its run; optionally
// with disk faults (tests/support/disk_faults_preload.c) given as "NAME=value" settings.
#include <fcntl.h>
#include <spawn.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

inline pid_t startDriver(const std::filesystem::path& data, const std::string& url, const std::vector<std::string>& diskFaults = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = UPDATE_DRIVER_PATH, dataArg = data.string(), urlArg = url;
    char* argv[] = {program.data(), dataArg.data(), urlArg.data(), nullptr};
    std::vector<std::string> settings;
    if (!diskFaults.empty()) {
        settings = diskFaults;
        settings.push_back(std::string("LD_PRELOAD=") + DISK_FAULTS_PRELOAD);
        // A sanitizer build's runtime would refuse to come second.
        settings.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    }
    std::vector<char*> env;
    for (auto& s : settings) env.push_back(s.data());
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        if (!diskFaults.empty() && (v.starts_with("LD_PRELOAD=") || v.starts_with("ASAN_OPTIONS="))) continue;
        env.push_back(*e);
    }
    env.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}
