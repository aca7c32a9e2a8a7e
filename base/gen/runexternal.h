#pragma once
// Starting other programs: a command as an argument list (never through a
// shell), a user-chosen application with its configured arguments, and a
// document in its default application.
#include <sys/types.h>

#include "base/gen/process.h"
#include "base/gen/stringlong.h"

// A "%name%" placeholder and its value; a list ends with an empty name.
struct LRunExternalApplicationArgumentPair {
  char szName[260];
  char szValue[260];

  LRunExternalApplicationArgumentPair() { szName[0] = szValue[0] = 0; }
  // Each text cut at 259 bytes.
  LRunExternalApplicationArgumentPair(const char* name, const char* value);
};

// The job of Process: the executable's path, optionally in double quotes, then
// the arguments; placeholders of the pairs (may be null) are filled into each
// argument after the line is split, so a value with spaces stays one argument.
struct LProcessRunExternalExeData {
  const char* szCommandLine;
  bool bWaitForExit;
  const LRunExternalApplicationArgumentPair* pPairs = nullptr;
};

// Runs argv[0] (a path, no search) with the arguments and waits; true when it
// exits normally with status 0.
bool RunCommandLineProcess(const char* const* argv);
// Opens the file or folder with its default application (xdg-open).
bool LOpenFile(const char* path);
// out (260 bytes) is the template with each placeholder replaced; one without
// a pair is left out. True when out is not empty.
bool LRunExternalApplicationExpandArguments(char* out, const char* text,
                                            const LRunExternalApplicationArgumentPair* pairs);
// Splits off the executable (260 bytes, optionally quoted) from the argument text.
bool LSplitExecutableAndArguments(char* exe, LStringLongTemplate<char>& args, const char* line);
// The first running process whose program is the file at path; 0 and false when none.
bool LGetProcessSerialNumber(pid_t& pid, const char* path);
// Waits for a child of this process off the calling thread, so it leaves no zombie.
void LReapChildInBackground(pid_t pid);

// Starts the application with the arguments; when wait is set, waits (keeping
// the event loop turning) until it ends: 0 it ended, 1 stopped, 2 failed.
LProcessResult RunWithLaunchServices(LProcessInterface& process, const char* appPath, const char* args, bool wait,
                                     const LRunExternalApplicationArgumentPair* pairs = nullptr);
LProcessResult Process(LProcessInterface& process, const LProcessRunExternalExeData& job);
LProcessResult ProcessRunExternalApplication(LProcessInterface& process, const char* commandLine,
                                             const LRunExternalApplicationArgumentPair* pairs = nullptr);
// Silent: the caller sees only false. The window is not used.
bool LRunExternalApplication(void* window, const char* commandLine,
                             const LRunExternalApplicationArgumentPair* pairs = nullptr);
