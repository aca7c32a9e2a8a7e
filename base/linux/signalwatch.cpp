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

}  // namespace

bool LIntTermSignalWatchStart() {
  const int fd = LIntTermSignalPipeReadFd();
  if (fd == -1 || !QCoreApplication::instance()) return false;
  if (gNotifier) return true;
  Drain(fd);
  gNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
  QObject::connect(gNotifier, &QSocketNotifier::activated, [fd] {
    Drain(fd);
    if (gProc) {
      gProc(gContext);
      return;
    }
    // A normal end: the loops return and the program cleans up after them.
    // exit, not quit: it also ends a dialog's loop run before the main loop.
    QCoreApplication::exit(0);
  });
  LIntTermSetWatched(true);
  return true;
}

void LIntTermSignalWatchStop() {
  LIntTermSetWatched(false);
  delete gNotifier;
  gNotifier = nullptr;
}

void LIntTermSignalWatchSetHandler(LIntTermSignalProc proc, void* context) {
  gProc = proc;
  gContext = context;
}
