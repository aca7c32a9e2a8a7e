#pragma once
// The Qt application of an X test program, made on $DISPLAY as the program
// makes its own, and taken down again.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "base/linux/mainthread.h"
#include "gui/qt/qtlayer_p.h"

namespace tavio_test {

// name: the program's name, kept for the application's life.
inline void X11ApplicationStart(QApplication*& app, char* name) {
  unsetenv("QT_QPA_PLATFORM");
  static int argc = 1;
  static char* argv[] = {name, nullptr};
  app = new QApplication(argc, argv);
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  LThreadRunOnMainThread::Init();
  // As the program looks.
  LQtApplyApplicationLook();
}

inline void X11ApplicationStop(QApplication*& app) {
  if (!app) return;
  LThreadRunOnMainThread::Destroy();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  delete app;
  app = nullptr;
}

}  // namespace tavio_test
