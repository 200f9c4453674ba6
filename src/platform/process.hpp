#pragma once
// Running outside programs and waiting for them.
#include <string>
#include <vector>

#include "base/result.hpp"

namespace platform {

// Starts program (a name looked up on the search path, or a path) with args, discards its output,
// and waits for it to end. Fails when it cannot start ("..."), or with "exit status N" on a
// non-zero exit code. hidden asks for no visible window where the system has such a notion.
Status runProgram(const std::string& program, const std::vector<std::string>& args, bool hidden);

// The Windows command line for program and args, so that the program's standard parsing gives back
// exactly the args: a part that is empty or holds a space, tab or quote is enclosed in quotes, each
// quote inside is preceded by a backslash, backslashes before a quote or the closing quote doubled.
// Pure; used by the Windows layer.
std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform
