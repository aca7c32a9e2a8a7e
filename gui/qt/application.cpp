#include "gui/qt/application.h"

#include <QApplication>

#include "base/linux/signalwatch.h"
#include "gui/qt/qtlayer_p.h"

int LApplicationRun(int argc, char** argv, LApplicationRunProc run, void* context) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavio"));
  QApplication::setOrganizationName(QStringLiteral("Tavio"));
  LQtAppObjectGet();
  // SIGINT and SIGTERM end the event loop like a quit.
  LIntTermSignalWatchStart();
  const int result = run ? run(context) : 0;
  LIntTermSignalWatchStop();
  return result;
}

int LQtRunApplicationEventLoop() {
  if (!QCoreApplication::instance()) return -1;
  return QCoreApplication::exec();
}

void LQtQuitApplicationEventLoop() { QCoreApplication::quit(); }

bool LQtIsApplicationActive() {
  return QGuiApplication::applicationState() == Qt::ApplicationActive;
}
