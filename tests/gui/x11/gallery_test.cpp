// The gallery's checks find what they look for.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "gui/qt/bubble.h"
#include "gui/qt/controls.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "tests/gui/gui_test_util.h"
#include "tests/gui/x11/gallery.h"

namespace gui_x11_gallery_test {

// Builds small windows whose control layouts contain deliberate faults, runs the gallery's checks
// on them and asserts which faults get reported. The gallery reports problems as test failures, so
// each run sits in its own block under a gtest reporter that collects failures into an array
// instead of failing the test. When the block ends, normal reporting resumes, and the collected
// messages are joined into one string and searched for the expected captions. The windows must be
// shown before the grab, since the checks work on what the X server displays.
TEST(GuiX11Gallery, ReportsOverlapsBlankControlsAndTextsThatDoNotFit) {
  WindowRef w = nullptr;
  ASSERT_TRUE(LQtCreateWindow(kDocumentWindowClass, 0, LQtRect{80, 80, 300, 140}, &w));
  const ControlRef root = LQtGetWindowContentView(w);
  // The two labels share x 100 to 160 and y 16 to 30, an area of 60x14 pixels.
  LQtCreateStaticText(root, LQtRect{10, 10, 150, 20}, "Overlapping one");
  LQtCreateStaticText(root, LQtRect{100, 16, 150, 20}, "Overlapping two");
  LQtCreateCheckBox(root, LQtRect{10, 50, 60, 22}, "A text much too long for its box");
  // Text that draws nothing is blank; an empty label may be.
  LQtCreateStaticText(root, LQtRect{10, 90, 100, 20}, "   ");
  LQtCreateStaticText(root, LQtRect{10, 114, 100, 20}, "");
  // A pane holding a control is no overlap.
  const ControlRef pane = LQtCreateUserPane(root, LQtRect{180, 50, 110, 80});
  // Placed in the pane's own coordinates, so it covers 185,55 to 285,79 of the window, wholly
  // within the pane.
  LQtCreatePushButton(pane, LQtRect{5, 5, 100, 24}, "Inside");
  LQtShowWindow(w, true);

  testing::TestPartResultArray failures;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    // This expectation is intercepted too: a null picture would add a failure to the array and so
    // break the exact count below.
    EXPECT_FALSE(GalleryShoot(w, "gallery_faults").isNull());
  }
  std::string all;
  for (int i = 0; i < failures.size(); ++i) all += std::string(failures.GetTestPartResult(i).message()) + "\n";
  // Exactly one overlap, one text that does not fit and one blank label; a report about the empty
  // label or the pane and its button would make it more.
  EXPECT_EQ(failures.size(), 3) << all;
  EXPECT_NE(all.find("\"Overlapping one\" at 10,10 150x20 overlaps QLabel \"Overlapping two\""), std::string::npos)
      << all;
  EXPECT_NE(all.find("text does not fit"), std::string::npos) << all;
  EXPECT_NE(all.find("A text much too long for its box"), std::string::npos) << all;
  EXPECT_NE(all.find("blank QLabel \"   \" at 10,90"), std::string::npos) << all;
  LQtDisposeWindow(w);
  Pump();
}

// A control on a group box's title or frame, sticking out of it or held in it
// over its edge is reported; one inside the frame below the title, in the box
// or laid over it, is not, nor is one clear of it.
TEST(GuiX11Gallery, ReportsControlsOverAGroupBoxsEdge) {
  WindowRef w = nullptr;
  ASSERT_TRUE(LQtCreateWindow(kDocumentWindowClass, 0, LQtRect{80, 80, 420, 200}, &w));
  const ControlRef root = LQtGetWindowContentView(w);
  const ControlRef box = LQtCreateGroupBox(root, LQtRect{10, 10, 200, 120}, "Group");
  LQtCreateStaticText(root, LQtRect{30, 50, 120, 20}, "Laid inside");
  LQtCreateStaticText(root, LQtRect{30, 10, 120, 18}, "On the title");
  // Spans x 150 to 270, while the group box ends at 210. It starts where "Held inside" ends (10 +
  // 20 + 120 = 150), so those two only touch.
  LQtCreateStaticText(root, LQtRect{150, 90, 120, 20}, "Over the edge");
  LQtCreateStaticText(box, LQtRect{20, 80, 120, 20}, "Held inside");
  // Its left side lies on the box's left edge and its bottom, 100 + 20, on the box's bottom edge
  // at 120.
  LQtCreateStaticText(box, LQtRect{0, 100, 120, 20}, "Held on the frame");
  LQtCreatePushButton(root, LQtRect{230, 20, 120, 24}, "Clear of it");
  LQtShowWindow(w, true);

  testing::TestPartResultArray failures;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    EXPECT_FALSE(GalleryShoot(w, "gallery_group_faults").isNull());
  }
  std::string all;
  for (int i = 0; i < failures.size(); ++i) all += std::string(failures.GetTestPartResult(i).message()) + "\n";
  const char* const reported[] = {"\"On the title\"", "\"Over the edge\"", "\"Held on the frame\""};
  for (const char* r : reported) EXPECT_NE(all.find(r), std::string::npos) << r << "\n" << all;
  // None of these may appear in a message at all, not even as the other control of a reported
  // pair.
  const char* const clear[] = {"\"Laid inside\"", "\"Held inside\"", "\"Clear of it\""};
  for (const char* c : clear) EXPECT_EQ(all.find(c), std::string::npos) << c << "\n" << all;
  LQtDisposeWindow(w);
  Pump();
}

// A bubble that hides another enabled control of its window is reported; one
// over a disabled control or beside a label's text is not.
TEST(GuiX11Gallery, ReportsABubbleOverAnotherControl) {
  WindowRef w = nullptr;
  ASSERT_TRUE(LQtCreateWindow(kDocumentWindowClass, 0, LQtRect{80, 80, 400, 160}, &w));
  const ControlRef root = LQtGetWindowContentView(w);
  LQtCreateStaticText(root, LQtRect{10, 10, 200, 20}, "Name:");
  const ControlRef field = LQtCreateEditText(root, LQtRect{220, 10, 170, 24}, false);
  const ControlRef covered = LQtCreateCheckBox(root, LQtRect{220, 60, 170, 22}, "Covered");
  const ControlRef off = LQtCreateCheckBox(root, LQtRect{10, 100, 170, 22}, "Disabled");
  // A control in a group box counts as well.
  const ControlRef group = LQtCreateGroupBox(root, LQtRect{220, 90, 170, 60}, "");
  LQtCreateCheckBox(group, LQtRect{10, 20, 140, 22}, "Grouped");
  LQtSetControlEnabled(off, false);
  (void)covered;
  LQtShowWindow(w, true);
  // The screen position is read only once the window is visible, because a window manager may
  // place it elsewhere than asked.
  ASSERT_TRUE(PumpUntil([w] { return LQtIsWindowVisible(w); }));
  int32_t x = 0, y = 0;
  ASSERT_TRUE(LQtGetControlScreenPosition(root, x, y));
  LQtBubble* bubble = LQtBubbleCreate();
  FontRef font = LQtFontCreate(13, false, false, false, false);
  struct Case {
    const char* what;
    LQtRect at;  // in the window
    int failures;
    const char* covers;
  };
  // Case one spans y 34 to 74: it begins at the edit field's bottom edge and reaches 14 pixels
  // into the check box at y 60. Case two meets the grouped box, which lies at 230,110 in the
  // window (220 + 10, 90 + 20); the single expected failure means the group box around it is not
  // reported as well. Case three crosses the label's rectangle and the disabled box but stops at x
  // 210, short of the field at 220.
  const Case cases[] = {
      {"over the check box", {220, 34, 170, 40}, 1, "covers QCheckBox \"Covered\""},
      {"over the box in the group", {300, 100, 80, 40}, 1, "covers QCheckBox \"Grouped\""},
      {"over the disabled box and beside the label's text", {100, 20, 110, 100}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bubble takes screen coordinates, so the content view's origin is added to each case's
    // window coordinates.
    ASSERT_TRUE(LQtBubbleShow(bubble, LQtRect{x + c.at.x, y + c.at.y, c.at.w, c.at.h}, font, "", "A bubble", 0,
                              kLQtBubblePointerTop, 20, w, field));
    Pump();
    testing::TestPartResultArray failures;
    {
      testing::ScopedFakeTestPartResultReporter reporter(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      // Grabbed from the screen because the bubble has to be in the picture; the answered image is
      // not needed here.
      GalleryShootFromScreen(w, "gallery_bubble_faults");
    }
    std::string all;
    for (int i = 0; i < failures.size(); ++i) all += std::string(failures.GetTestPartResult(i).message()) + "\n";
    EXPECT_EQ(failures.size(), c.failures) << all;
    if (c.failures) {
      EXPECT_NE(all.find(c.covers), std::string::npos) << all;
    }
    // One bubble serves all the cases, so it is hidden before the next one is placed.
    LQtBubbleHide(bubble);
  }
  LQtBubbleDestroy(bubble);
  LQtFontDispose(font);
  LQtDisposeWindow(w);
  Pump();
}

}  // namespace gui_x11_gallery_test
