#include "gui/qt/application.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

#include "base/linux/signalwatch.h"
#include "gui/qt/qtlayer_p.h"

namespace {
// Pixels, not points: the fixed control sizes hold at any screen resolution.
constexpr int kFontPixels = 12;
}  // namespace

void LQtApplyApplicationLook() {
  LQT_MAIN_THREAD();
  // One style everywhere, so the fixed geometry does not clip under a desktop's own.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  QFont font = QApplication::font();
  font.setPixelSize(kFontPixels);
  QApplication::setFont(font);
}

int LApplicationRun(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavio"));
  QApplication::setOrganizationName(QStringLiteral("Tavio"));
  LQtApplyApplicationLook();
  LQtAppObjectGet();
  // SIGINT and SIGTERM end the event loop like a quit.
  LIntTermSignalWatchStart();
  // The main window, once it exists, runs the event loop from here.
  LIntTermSignalWatchStop();
  return 0;
}

int LQtRunApplicationEventLoop() {
  LQT_MAIN_THREAD(-1);
  if (!QCoreApplication::instance()) return -1;
  return QCoreApplication::exec();
}

void LQtQuitApplicationEventLoop() {
  LQT_MAIN_THREAD();
  QCoreApplication::quit();
}

bool LQtIsApplicationActive() {
  LQT_MAIN_THREAD(false);
  return QGuiApplication::applicationState() == Qt::ApplicationActive;
}
