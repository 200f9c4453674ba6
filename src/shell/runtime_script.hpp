#pragma once
#include <string>
#include <vector>

// The script added to the head of every page before its own scripts: it defines window.launcher
// with one promise-returning function per host operation and the shell's page-side facilities.
// `automation` (window automation, which only the test build allows) becomes
// window.launcher.automation: the page keeps its look for the window tests only then.
std::string runtimeScript(const std::vector<std::string>& operationNames, bool automation);
