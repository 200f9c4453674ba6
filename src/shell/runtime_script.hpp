#pragma once
#include <string>
#include <vector>

// The script added to the head of every page before its own scripts: it defines window.launcher
// with one promise-returning function per host operation and the shell's page-side facilities,
// and `window.launcher.language`, the page language at start (the preference `lang`), so that the
// document's first view is drawn in the right language before any of the page's scripts runs.
// `automation` (window automation, which only the test build allows) becomes
// window.launcher.automation: the page shows its state to the window tests only then.
// `printMarks` (test builds) writes every performance mark of the page to the console with its
// wall-clock time in milliseconds, for the start-up benchmark.
std::string runtimeScript(const std::vector<std::string>& operationNames, const std::string& language,
                          bool automation = false, bool printMarks = false);
