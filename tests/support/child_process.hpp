#pragma once
// Starting real programs from tests: a child with its output in a file, waited for with a limit.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct ChildProcess {
    pid_t pid = -1;
    intptr_t handle = -1;  // Windows: the process handle
    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept : pid(other.pid), handle(other.handle) {
        other.pid = -1;
        other.handle = -1;
    }
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();  // kills a child still running
    // The exit code, or nullopt when it has not ended within the limit (or died from a signal: -signal).
    std::optional<int> wait(std::chrono::milliseconds limit);
    bool running();
    void kill(int signal);
};

// Starts program with args in folder cwd; standard output and error go to outputFile.
ChildProcess startProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd, const std::filesystem::path& outputFile);

// A TCP port on 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();

// Polls check every 50 ms until it is true or the limit passes.
bool waitUntil(const std::function<bool()>& check, std::chrono::milliseconds limit);
