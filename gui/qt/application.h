#pragma once
// The application and its main loop.

#include <cstddef>

// Whether the application has a display to open: an X display (on Wayland,
// XWayland's), unless QT_QPA_PLATFORM names a platform that needs none. When
// not, `why` gets one line for the user.
bool LApplicationHasDisplay(char* why, size_t size);

// Hands the process over to the Qt application run. Until the main window
// exists this only creates the application object and returns its exit code.
int LApplicationRun(int argc, char** argv);

// Main thread. Runs the application's event loop until LQtQuitApplicationEventLoop.
int LQtRunApplicationEventLoop();
void LQtQuitApplicationEventLoop();
// Whether one of the program's windows has the input focus.
bool LQtIsApplicationActive();
