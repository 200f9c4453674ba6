#pragma once
// Stopping a system service by name, as an outside program the caller runs and awaits (exec).
#include <string>
#include <vector>

namespace platform {

// An outside program and its arguments.
struct Command {
    std::string program;
    std::vector<std::string> args;
};

// The command that stops the named service without asking anything of the user: on Windows
// "sc stop <name>", on POSIX "systemctl stop --no-ask-password --no-block <name>": both ask for the
// stop and return without waiting for the service to end. It fails (non-zero exit)
// when the service is not installed.
Command stopServiceCommand(const std::string& service);

}  // namespace platform
