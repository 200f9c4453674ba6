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
