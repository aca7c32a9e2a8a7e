// The gallery's checks find what they look for.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "tests/gui/gui_test_util.h"
#include "tests/gui_x11/gallery.h"

// Builds one window with three planted layout faults, beside an empty label and a pane holding a
// button that must both pass, and hands it to GalleryShoot. Failures raised during the shot are
// caught in an array instead of failing this test. They must number exactly three, and their
// joined text must name the overlap, the text that does not fit and the blank label.
TEST(GuiX11Gallery, ReportsOverlapsBlankControlsAndTextsThatDoNotFit) {
  WindowRef w = nullptr;
  ASSERT_TRUE(LQtCreateWindow(kDocumentWindowClass, 0, LQtRect{80, 80, 300, 140}, &w));
  const ControlRef root = LQtGetWindowContentView(w);
  LQtCreateStaticText(root, LQtRect{10, 10, 150, 20}, "Overlapping one");
  // The first label covers x 10 to 160 and y 10 to 30; this one starts at 100,16, so they share
  // 60x14 pixels.
  LQtCreateStaticText(root, LQtRect{100, 16, 150, 20}, "Overlapping two");
  LQtCreateCheckBox(root, LQtRect{10, 50, 60, 22}, "A text much too long for its box");
  // Text that draws nothing is blank; an empty label may be.
  LQtCreateStaticText(root, LQtRect{10, 90, 100, 20}, "   ");
  LQtCreateStaticText(root, LQtRect{10, 114, 100, 20}, "");
  // A pane holding a control is no overlap.
  const ControlRef pane = LQtCreateUserPane(root, LQtRect{180, 50, 110, 80});
  LQtCreatePushButton(pane, LQtRect{5, 5, 100, 24}, "Inside");
  LQtShowWindow(w, true);

  testing::TestPartResultArray failures;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    // This check is intercepted too: a null image would add a fourth failure and break the count
    // below.
    EXPECT_FALSE(GalleryShoot(w, "gallery_faults").isNull());
  }
  std::string all;
  for (int i = 0; i < failures.size(); ++i) all += std::string(failures.GetTestPartResult(i).message()) + "\n";
  EXPECT_EQ(failures.size(), 3) << all;
  EXPECT_NE(all.find("\"Overlapping one\" at 10,10 150x20 overlaps QLabel \"Overlapping two\""), std::string::npos)
      << all;
  EXPECT_NE(all.find("text does not fit"), std::string::npos) << all;
  EXPECT_NE(all.find("A text much too long for its box"), std::string::npos) << all;
  EXPECT_NE(all.find("blank QLabel \"   \" at 10,90"), std::string::npos) << all;
  LQtDisposeWindow(w);
  Pump();
}
