#pragma once
// The application and its main loop.

// Hands the process over to the Qt application run. Until the main window
// exists this only creates the application object and returns its exit code.
int LApplicationRun(int argc, char** argv);

// Main thread. Runs the application's event loop until LQtQuitApplicationEventLoop.
int LQtRunApplicationEventLoop();
void LQtQuitApplicationEventLoop();
// Whether one of the program's windows has the input focus.
bool LQtIsApplicationActive();
