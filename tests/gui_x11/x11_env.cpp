// One Qt application for the whole test program, on the X server of the test script.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "base/linux/mainthread.h"
#include "gui/qt/qtlayer_p.h"

namespace {

class X11Environment : public testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs the X server of the test script";
    unsetenv("QT_QPA_PLATFORM");
    static int argc = 1;
    static char name[] = "tavio_gui_x11_tests";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    LThreadRunOnMainThread::Init();
    // As the program looks.
    LQtApplyApplicationLook();
  }
  void TearDown() override {
    LThreadRunOnMainThread::Destroy();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete app;
    app = nullptr;
  }
  QApplication* app = nullptr;
};

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new X11Environment);

}  // namespace
