#pragma once
// What the helper programs share: start and end of the process, the server
// on the helper's service name, the common message keys, the signal
// handlers, whether the program runs, and its launch.
#include <signal.h>

#include "base/gen/ptr.h"
#include "helpers/dbus/xpcserver.h"
#include "helpers/xpckeys.h"

// The running server, or null; what it holds goes at process exit.
extern LPtr<LXPCMachServer> pXPCServer;

class LHelperDelegate {
 public:
  virtual ~LHelperDelegate() = default;

  // The helper's own: its service name, keys (in registration order) and handler.
  virtual const char* ServiceName() const = 0;
  virtual const LXPCKeySpec* Keys() const = 0;
  virtual LXPCServerEventNotify* Notifyee() = 0;
  // Runs once the helper owns its name; the main loop runs after it.
  virtual void applicationDidFinishLaunching() = 0;
  // After the main loop ended: the server goes.
  virtual void applicationWillTerminate();

  LXPCMachServer* getXPCServer() { return pXPCServer.get(); }
  // A new server replaces the old one, registers the keys and starts; false
  // when it could not start (the helper then runs on without a server).
  bool startXPCServer();
  // Deletes the server and ends the process with code 0.
  [[noreturn]] void shutdownHelper();
  // The program's first copy owns its session-bus name.
  static bool isMainAppRunning();
};

// The handler slots every helper shares; slot 1 is each helper's own.
class LHelperNotify : public LXPCServerEventNotify {
 public:
  LHelperDelegate* delegate;

  explicit LHelperNotify(LHelperDelegate* d) : delegate(d) {}
  // Closes the connection unless it was only interrupted.
  void EvConnectionError(long connection, LXPCErrorType kind) override;
  void EvReplyReceived(long, const LList<LXPCDataListable>&) override {}
  void EvMessageSent(long) override {}
  // A refused peer ends the helper.
  void EvInvalidConnectionAttempt() override;
  // XPC_TEST_CONNECTION is answered with XPC_TEST_CONNECTION_REPLY = true
  // (true: stop walking the items); XPC_SHUTDOWN_HELPER ends the helper.
  bool HandleCommonKey(long connection, long message, const LXPCDataListable& item);

 protected:
  ~LHelperNotify() = default;
};

// The helper's process: signal handlers, the application, the name on the
// session bus (another copy owns it: 0 at once; no bus: a message and 1),
// the delegate's start, the main loop until SIGINT, SIGTERM or the end.
int LHelperMain(int argc, char** argv, LHelperDelegate& delegate);

// SIGPIPE ignored, SIGINT and SIGTERM to the event loop's pipe, the crash
// signals to LHelperSignalHandler.
void LHelperInstallSignalHandlers();
// Silent: SIGILL, SIGFPE, SIGSEGV and SIGBUS end the process with code 666;
// others (SIGQUIT) return.
void LHelperSignalHandler(int signal, siginfo_t* info, void* context);

// The program's installed folder (prefix): its version is the first line of
// share/tavio/version, its program bin/tavio.
class LHelperBundle {
 public:
  char szPath[260] = {};

  // False when the path is no folder.
  bool Open(const char* prefix);
  // Empty or missing: false, numbers left alone. "V" at the start: the part
  // after the first blank counts (none: 0 and 0). Digits before the first
  // "." and after it; a missing number is 0.
  bool GetVersionNumber(int& major, int& minor) const;
};

// Starts the program of the prefix when its version reads "2.14"; the child
// is reaped. True when it was started.
bool LHelperLaunchMainApp(const char* prefix);
