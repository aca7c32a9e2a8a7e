#pragma once
// Crash and hang reporting. A crash signal writes a report code to a file and
// ends the process; the next start asks whether to open the bug-report page.
// The hang detector keeps a run-lock file while the main window exists; one
// left behind leads to a question at the next start. SIGINT and SIGTERM end
// the event loop through a pipe that the loop watches.
#include <signal.h>

#include <atomic>
#include <cstdint>

#include "base/gen/file.h"

// Command bookkeeping read by the crash and hang reports: the command being
// run now (0 idle in the event loop, 1 global start-up, 2 window start-up,
// 3 window tear-down, 4 global shut-down, else a command id) and the last
// command that ran at top level. Atomic, so a report taken on another thread
// or in a signal handler reads a whole value.
extern std::atomic<uint32_t> gwDebugCurrentCommand;
extern std::atomic<uint32_t> gwDebugLastCommand;
// Set by the first crash signal; later ones report nothing.
extern std::atomic<bool> bLLibExceptionAlreadyTrapped;

// Installs the handlers and prepares the report paths from the environment.
void LExceptionHandlerInstaller();
void LDebugSignalHandler(int signal, siginfo_t* info, void* context);
void LIntTermSignalHandler(int signal, siginfo_t* info, void* context);
// Read end of the pipe that SIGINT and SIGTERM write to (-1 before the
// installer ran), and whether an event loop watches it: unwatched, the
// signal ends the process at once with code 0.
int LIntTermSignalPipeReadFd();
void LIntTermSetWatched(bool watched);

// Enters the calling thread in the thread table (64 entries) under the first
// four characters of name, or its thread id modulo 10000 without one.
void LDebugThreadDataStartThread(const char* name);
// "code-system-module-threadcommand", at most 259 characters; out holds 260 bytes.
void LDebugGenerateXIString(char* out, const char* code, const char* module);

// The questions are asked through the window framework's yes/no alert, which
// it registers at start-up; without one every question answers no.
typedef bool (*LDebugYesNoFunction)(const char* message, const char* title, const char* yesText,
                                    const char* noText);
void LDebugSetYesNoFunction(LDebugYesNoFunction function);
// Opens an address; LCFURL::GotoURL unless replaced (null restores it).
typedef bool (*LDebugOpenURLFunction)(const char* url);
void LDebugSetOpenURLFunction(LDebugOpenURLFunction function);
// Opens an address through the function above.
bool LDebugOpenURL(const char* url);

// The bug-report page with the query: the address of the setting
// "BugReportAddress" of "Settings" (scheme and host) and "/software/bug.html".
// False when out (n bytes) cannot hold it.
bool LDebugMakeBugReportURL(char* out, uint32_t n, const char* query);
// Files in the temporary folder: the run-lock file "_tavio_rl_<login>" and the
// crash report "_tavio_cr_<login>"; out holds 260 bytes.
void LDebugGetRunLockPath(char* out);
void LDebugGetCrashReportPath(char* out);
// Asks about a crash report left by an earlier run and deletes it; true
// when there was one to ask about.
bool LDebugCrashReportTest();

class LHangDetector {
 public:
  char szPath[260];
  LWriteFile file;

  LHangDetector() { szPath[0] = 0; }
  ~LHangDetector() { Reset(); }
  LHangDetector(const LHangDetector&) = delete;
  LHangDetector& operator=(const LHangDetector&) = delete;

  // Creates the run-lock file, or asks about the earlier run that left it.
  void InitAndTest();
  // Closes and deletes the run-lock file.
  void Reset();
};

extern LHangDetector gLHangDetector;

// Main-window set-up and tear-down: the crash-report question, then the
// hang detector's test; Reset at the end.
void LDebugHangDetectorInit();
void LDebugHangDetectorDestroy();
