/*
 * Watches one process through a pidfd that is both hooked into the Qt event loop and polled
 * directly. Init opens the descriptor and attaches a notifier that sets bExited;
 * IsProcessEventHandlerToStop reads that flag, and WaitForApplicationToExitWaitForever turns the
 * outcome into a result code. Init begins with Release, so one observer can be pointed at another
 * process.
 */
#include "base/linux/appobserver.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

#include "base/gen/file.h"
#include "base/gen/runexternal.h"

// The pidfd becomes readable when the process ends.
class LMacApplicationObserverNotifier : public QSocketNotifier {
 public:
  LMacApplicationObserverNotifier(int fd, bool& exited) : QSocketNotifier(fd, QSocketNotifier::Read) {
    connect(this, &QSocketNotifier::activated, [this, &exited] {
      exited = true;
      // A pidfd stays readable once the process has ended, so an enabled notifier would fire again
      // and again.
      setEnabled(false);
    });
  }
};

LMacApplicationObserver::LMacApplicationObserver(LProcessInterface& p, const char* appPath) : process(p) {
  LFile::_GetFileNameFromPath(szName, appPath);
  pid_t found;
  LGetProcessSerialNumber(found, appPath);
  Init(found);
}

LMacApplicationObserver::LMacApplicationObserver(LProcessInterface& p, const char* appPath, pid_t watched)
    : process(p) {
  LFile::_GetFileNameFromPath(szName, appPath);
  Init(watched);
}

LMacApplicationObserver::~LMacApplicationObserver() { Release(); }

void LMacApplicationObserver::Release() {
  // The notifier goes before the descriptor is closed, so it never watches a closed or reused
  // number.
  delete pNotifier;
  pNotifier = nullptr;
  if (iPidFd != -1) close(iPidFd);
  iPidFd = -1;
  // A child that is still running is reaped when it ends; one that ended now.
  if (pid > 0) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == 0) LReapChildInBackground(pid);
  }
  pid = 0;
}

void LMacApplicationObserver::Init(pid_t watched) {
  Release();
  bExited = bFailed = false;
  int fd = watched > 0 ? static_cast<int>(syscall(SYS_pidfd_open, watched, 0)) : -1;
  if (fd == -1) {
    process.SetErrorF("%s is not running.", szName);
    bFailed = true;
    return;
  }
  LFile::SetNonInheritable(fd);
  // Set only after the pidfd was opened, so Release never waits for a process that Init refused.
  pid = watched;
  iPidFd = fd;
  pNotifier = new LMacApplicationObserverNotifier(fd, bExited);
}

bool LMacApplicationObserver::IsProcessEventHandlerToStop() const {
  if (bFailed || bExited) return true;
  // Without an event loop the notifier never fires: look at the pidfd itself.
  if (iPidFd != -1) {
    // The zero timeout makes this a mere look that never blocks.
    pollfd p = {iPidFd, POLLIN, 0};
    if (poll(&p, 1, 0) == 1) bExited = true;
  }
  return bExited || process.IsToStop();
}

LProcessResult LMacApplicationObserver::WaitForApplicationToExitWaitForever() {
  if (bFailed) return 2;
  ProcessWaitForeverAndProcessEvents();
  return bExited ? 0 : 1;
}
