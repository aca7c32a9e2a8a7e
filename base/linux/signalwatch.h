#pragma once
// SIGINT and SIGTERM on the event loop: the handler writes a byte into a
// pipe, and a notifier on the main thread ends the application's event loop.

// Main thread, with the Qt application made and the handlers installed;
// false when there is nothing to watch.
bool LIntTermSignalWatchStart();
// Before the Qt application goes; signals end the process at once again.
void LIntTermSignalWatchStop();
// The main window's quit for a signal; without one (null) the event loop ends.
typedef void (*LIntTermSignalProc)(void* context);
void LIntTermSignalWatchSetHandler(LIntTermSignalProc proc, void* context);
