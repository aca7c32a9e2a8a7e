#pragma once
// The application and its main loop.

#include <cstddef>

// Whether the application has a display to open: an X display (on Wayland,
// XWayland's), unless QT_QPA_PLATFORM names a platform that needs none. When
// not, `why` gets one line for the user.
bool LApplicationHasDisplay(char* why, size_t size);

// Hands the process over to the Qt application run: makes the application
// object, watches SIGINT and SIGTERM, and calls run (the main window's whole
// life), whose answer is the exit code. Without run it returns 0 at once.
typedef int (*LApplicationRunProc)(void* context);
int LApplicationRun(int argc, char** argv, LApplicationRunProc run = nullptr, void* context = nullptr);

// Puts the window-system library's item (its version as loaded, licence and
// source) on the licence and credits list; once a process. LApplicationRun
// calls it.
void LQtInstallLicenseAndCredits();

// Main thread. Runs the application's event loop until LQtQuitApplicationEventLoop.
int LQtRunApplicationEventLoop();
void LQtQuitApplicationEventLoop();
// Whether one of the program's windows has the input focus.
bool LQtIsApplicationActive();
