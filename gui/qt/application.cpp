#include "gui/qt/application.h"

#include <QApplication>

#include "base/linux/signalwatch.h"
#include "gui/qt/qtlayer_p.h"

int LApplicationRun(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavio"));
  QApplication::setOrganizationName(QStringLiteral("Tavio"));
  LQtAppObjectGet();
  // SIGINT and SIGTERM end the event loop like a quit.
  LIntTermSignalWatchStart();
  // The main window, once it exists, runs the event loop from here.
  LIntTermSignalWatchStop();
  return 0;
}

int LQtRunApplicationEventLoop() {
  if (!QCoreApplication::instance()) return -1;
  return QCoreApplication::exec();
}

void LQtQuitApplicationEventLoop() { QCoreApplication::quit(); }

bool LQtIsApplicationActive() {
  return QGuiApplication::applicationState() == Qt::ApplicationActive;
}
