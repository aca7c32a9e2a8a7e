#pragma once
// Watching an application until it ends, through a pidfd on the event loop.
#include <sys/types.h>

#include "base/gen/process.h"
#include "base/linux/eventloop.h"

class LMacApplicationObserverNotifier;

class LMacApplicationObserver : public LProcessEventsHandler {
 public:
  LProcessInterface& process;
  pid_t pid = 0;
  int iPidFd = -1;
  LMacApplicationObserverNotifier* pNotifier = nullptr;
  mutable bool bExited = false;
  bool bFailed = false;
  char szName[260];  // the application's file name without extension, for messages

  // Finds the running process of the program at appPath and watches it.
  LMacApplicationObserver(LProcessInterface& p, const char* appPath);
  // Watches the given process, started as appPath.
  LMacApplicationObserver(LProcessInterface& p, const char* appPath, pid_t watched);
  ~LMacApplicationObserver();
  LMacApplicationObserver(const LMacApplicationObserver&) = delete;
  LMacApplicationObserver& operator=(const LMacApplicationObserver&) = delete;

  void Init(pid_t watched);
  bool IsProcessEventHandlerToStop() const override;
  // 0 the application ended, 1 stopped, 2 it was not running.
  LProcessResult WaitForApplicationToExitWaitForever();

 private:
  void Release();
};
