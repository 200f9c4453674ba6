#pragma once
// Download progress on the desktop's dock or task bar: the com.canonical.Unity.LauncherEntry
// "Update" signal on the session bus, which the docks of GNOME and KDE Plasma's task manager read
// for the application of a desktop file. Where no session bus is to be had, nothing is sent.
#include <memory>
#include <string>

#include "app/operations.hpp"

struct DockProgress;

// The dock entry of the application "<desktopId>.desktop". The session bus is reached at the first
// update run, not before.
std::shared_ptr<DockProgress> openDockProgress(const std::string& desktopId);

// Every event the shell hands the page passes here: "game-update-progress" during an update run
// shows its fraction downloaded / total on the dock.
void dockPageEvent(DockProgress& dock, const std::string& name, const json& values);

// Runs a page call. While UpdateGame runs its progress is on the dock; when it answers the dock's
// progress is cleared.
Result<OpResult> callWithDockProgress(DockProgress& dock, const OperationTable& operations, const std::string& name,
                                      const json& args);
