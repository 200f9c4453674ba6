#pragma once
// The three lifecycle hooks the shell calls, the show-window listener and the single-instance check.
#include <memory>

#include "app/app.hpp"
#include "base/clock.hpp"
#include "base/result.hpp"

// Start-up hook: stores the shell's context handle before the page can need it.
void startup(App& app, std::shared_ptr<const ShellContext> ctx);
// DOM-ready hook: starts the information task, and the show-window listener on the first call.
// Returns at once.
void domready(App& app);
// Shutdown hook: writes the preferences.
void shutdown(App& app);

inline constexpr int kShowWindowPort = 1426;
inline constexpr const char* kSingleInstanceName = "Veldrin_Launcher_H7W4T8CJ3K";

// The show-window listener's handler: shows the window while the host has hidden it for a game.
void WindowShow(App& app);

// Serves every request on 127.0.0.1:port with WindowShow until the process ends. Returns false when
// it cannot listen (nothing is logged then).
bool runShowWindowListener(App& app, int port);

// The second copy's request to the running copy's listener on port: answers the status. Only the
// answer's headers are read (a body of any length is left unread), under the host's time limits.
Result<long> askRunningCopyToShow(int port, const Clock& clock = systemClock());

// Returns when this is the only copy; otherwise asks the running copy to show its window and ends
// the process with exit code 5.
void execCheck();
