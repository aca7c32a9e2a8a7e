// One Qt application for the whole test program, on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "base/linux/mainthread.h"

namespace {

// The offscreen platform cannot raise windows or grab the keyboard, and says so each time.
void QuietHandler(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (text.contains(QStringLiteral("does not support"))) return;
  if (type != QtDebugMsg) fprintf(stderr, "%s\n", qPrintable(text));
}

class QtEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(QuietHandler);
    static int argc = 1;
    static char name[] = "tavio_gui_tests";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
    LThreadRunOnMainThread::Init();
  }
  void TearDown() override {
    LThreadRunOnMainThread::Destroy();
    // Windows disposed from their own events are freed here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete app;
    app = nullptr;
  }
  QApplication* app = nullptr;
};

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
