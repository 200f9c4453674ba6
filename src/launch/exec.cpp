/*
 * Logs a command and passes it to the platform's process runner; the two starters differ only in
 * the last argument.
 */
#include "launch/exec.hpp"

#include "base/log.hpp"
#include "platform/process.hpp"

Status exec(const std::string& program, const std::vector<std::string>& args) {
    logLine("run cmd:", program, args);
    return platform::runProgram(program, args, false);
}

Status exec_winhide(const std::string& program, const std::vector<std::string>& args) {
    logLine("run cmd:", program, args);
    return platform::runProgram(program, args, true);
}

void stopProtectionService(const platform::Command& stop) {
    // The status ends here, so startGame goes on to the launch even when the stop failed.
    if (auto stopped = exec(stop.program, stop.args); !stopped) {
        logLine("for promise gameprocess already close:");
        logLine("stop norvane protect service", stopped.error());
    }
}
