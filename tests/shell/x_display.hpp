#pragma once
// The X display of the window tests and the start-up benchmark: windows found by their title.
#include <X11/Xlib.h>

#include <string>

// One connection for the whole program (nullptr without a display). Windows come and go while
// the tree is walked: errors about vanished windows are ignored.
Display* xDisplay();

// The viewable (mapped, with mapped parents) window with this UTF-8 title, or 0.
Window viewableWindow(const std::string& title);
