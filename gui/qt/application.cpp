#include "gui/qt/application.h"

#include <QApplication>

int LApplicationRun(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavio"));
  QApplication::setOrganizationName(QStringLiteral("Tavio"));
  // The main window, once it exists, runs the event loop from here.
  return 0;
}
