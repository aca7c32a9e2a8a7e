#include "base/linux/signalwatch.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "base/gen/debug.h"

namespace {

QSocketNotifier* gNotifier = nullptr;
LIntTermSignalProc gProc = nullptr;
void* gContext = nullptr;

void Drain(int fd) {
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

// A signal that came before a handler was set: the handler takes it from the
// event loop's next turn, as if it came then.
void DeliverPending() {
  if (gProc && LIntTermSignalTakePending()) gProc(gContext);
}

}  // namespace

bool LIntTermSignalWatchStart() {
  const int fd = LIntTermSignalPipeReadFd();
  if (fd == -1 || !QCoreApplication::instance()) return false;
  if (gNotifier) return true;
  Drain(fd);
  LIntTermSignalTakePending();
  gNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
  QObject::connect(gNotifier, &QSocketNotifier::activated, [fd] {
    Drain(fd);
    if (gProc) {
      DeliverPending();
      return;
    }
    // A normal end: the loops return and the program cleans up after them.
    // exit, not quit: it also ends a dialog's loop run before the main loop.
    // With no loop running it does nothing; the signal stays pending for a
    // handler set later (LIntTermSignalPending).
    QCoreApplication::exit(0);
  });
  LIntTermSetWatched(true);
  return true;
}

void LIntTermSignalWatchStop() {
  LIntTermSetWatched(false);
  delete gNotifier;
  gNotifier = nullptr;
  LIntTermSignalTakePending();
}

void LIntTermSignalWatchSetHandler(LIntTermSignalProc proc, void* context) {
  gProc = proc;
  gContext = context;
  if (proc && gNotifier && LIntTermSignalPending())
    QMetaObject::invokeMethod(gNotifier, &DeliverPending, Qt::QueuedConnection);
}
