#pragma once
// Runs an outside program and waits for it, logging "run cmd:" first.
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/service.hpp"

Status exec(const std::string& program, const std::vector<std::string>& args);
// The same with the program's window hidden.
Status exec_winhide(const std::string& program, const std::vector<std::string>& args);

// The game's protection service, stopped before every launch and after a self-update.
inline constexpr const char* kProtectionService = "NorvaneProtect";

// Runs the service stop and waits for it; a failure is logged and otherwise ignored.
void stopProtectionService(const platform::Command& stop);
