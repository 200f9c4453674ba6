#pragma once
// Runs an outside program and waits for it, logging "run cmd:" first.
#include <string>
#include <vector>

#include "base/result.hpp"

Status exec(const std::string& program, const std::vector<std::string>& args);
// The same with the program's window hidden.
Status exec_winhide(const std::string& program, const std::vector<std::string>& args);
