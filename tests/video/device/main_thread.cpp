// Qt's keyword macros clash with names of the sound headers: Qt stays here.
#include <QCoreApplication>

#include "base/linux/mainthread.h"

namespace tavio_test {

void InitMainThread() {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "tavio_video_device_tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);  // lives for the whole test program
  }
  LThreadRunOnMainThread::Init();
}

}  // namespace tavio_test
