// One Qt application for the whole test program, on the X server of the test script.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/gui/x11/x11_app.h"

namespace {

class X11Environment : public testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs the X server of the test script";
    static char name[] = "tavio_gui_x11_tests";
    tavio_test::X11ApplicationStart(app, name);
  }
  void TearDown() override { tavio_test::X11ApplicationStop(app); }
  QApplication* app = nullptr;
};

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new X11Environment);

}  // namespace
