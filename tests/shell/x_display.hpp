#pragma once
// The test's view of the X display: one connection, opened once and kept for the test process, so
// polling the window many times a second does not open a connection each time.
#include <string>

// A window with this UTF-8 title is mapped and viewable.
bool windowViewableByTitle(const std::string& title);
