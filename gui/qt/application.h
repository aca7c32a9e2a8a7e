#pragma once
// The application and its main loop.

// Hands the process over to the Qt application run: makes the application
// object, watches SIGINT and SIGTERM, and calls run (the main window's whole
// life), whose answer is the exit code. Without run it returns 0 at once.
typedef int (*LApplicationRunProc)(void* context);
int LApplicationRun(int argc, char** argv, LApplicationRunProc run = nullptr, void* context = nullptr);

// Main thread. Runs the application's event loop until LQtQuitApplicationEventLoop.
int LQtRunApplicationEventLoop();
void LQtQuitApplicationEventLoop();
// Whether one of the program's windows has the input focus.
bool LQtIsApplicationActive();
