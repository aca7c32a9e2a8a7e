#pragma once
// Helper programs kept as login items: an autostart entry
// ($XDG_CONFIG_HOME/autostart/<service>.desktop) starts the helper at login,
// and the session-bus name of its service tells whether it runs.
#include <cstdint>

// The helper program's path: a name without "/" is a file of lib/tavio/ in
// the program's prefix; a path is taken as it is. False when it is too long.
bool LLoginItemProgramPath(const char* program, char* out, uint32_t size);

// On: writes the autostart entry for the program and starts it when the
// service has no owner. False when the program is missing or not executable,
// the entry cannot be written, there is no session bus or the start fails.
// Off: removes the entry and sends SIGTERM to the service's owner when it is
// this user's process of that program; false only without a session bus.
bool LLoginItemSetEnabled(const char* service, const char* program, bool on);

// The service's name has an owner on the session bus.
bool LLoginItemIsRunning(const char* service);

// A process that this program started for the service has not ended yet
// (it may still be starting and not own its name).
bool LLoginItemIsStarting(const char* service);

// Where the entry of the service lives (no check that it exists).
bool LLoginItemEntryPath(const char* service, char* out, uint32_t size);

// How the service's last process ended, as far as this program knows it.
enum LLoginItemEnd {
  // Neither started nor stopped here, or still running after the wait.
  LLoginItemEndUnknown,
  // Ended on its own: an exit, or a signal that is no fault (SIGTERM,
  // SIGINT, SIGHUP, SIGKILL, ...).
  LLoginItemEndQuit,
  // A fault: killed by SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGQUIT,
  // SIGTRAP or SIGSYS, or the exit code of the helpers' crash handler.
  LLoginItemEndCrash,
  // Sent SIGTERM by LLoginItemSetEnabled(off) of this program.
  LLoginItemEndStoppedHere,
};
// A process started here is waited for up to waitMs after it left the bus.
LLoginItemEnd LLoginItemHowEnded(const char* service, unsigned waitMs);
