// The screen area of the main window: zoom, follow mouse, a new rectangle,
// and the targeted rectangle shared with the capture thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/maincommands.h"
#include "app/settings.h"
#include "base/gen/settings.h"
#include "gui/qt/menu.h"
#include "gui/qt/screen.h"

namespace app_controls_screenarea_test {

namespace {

// The six zoom items have consecutive ids in rising order of percentage, and the zoom test relies
// on this: it gets the id of entry i as 2331 + i. Keep the order when adding an item.
const LMenuItem kItems[] = {
    {-1, "Screen"}, {2019, "Follow"}, {2331, "25%"},  {2332, "50%"}, {2333, "75%"},
    {2334, "100%"}, {2335, "150%"},   {2336, "200%"}, {-1, nullptr},
};

bool Same(LRectangle const& a, LRectangle const& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Reads the rectangle back through the getter, which moves or shrinks it to fit the monitor, so a
// rectangle outside the display would not come back as it was written.
LRectangle Stored() {
  LRectangle r{0, 0, 0, 0};
  LSettings::GetScreenCaptureRectangle(r);
  return r;
}

class ScreenArea : public testing::Test {
 protected:
  // TearDown leaves the settings as the test made them, so the capture mode, follow flag and
  // target window are written here for each test. The fake display comes first, because the
  // rectangles set further down are fitted to it.
  void SetUp() override {
    const LQtRect display{0, 0, 1920, 1080};
    const int depth = 24;
    LQtSetFakeScreens(&display, &depth, 1, 0);
    LUserSettingSet<int>("Settings", "CaptureMode", 0);
    LUserSettingSet<bool>("Settings", "FollowCursor", false);
    LSettings::SetTargetHWND(nullptr);
    ASSERT_TRUE(w.CreateCarbonWindow(400, 300, kDocumentWindowClass, 0, 0));
    w.SetThisProperty(&w);
    LMainMenu::SetMenuFromMainWindow(w, kItems, sizeof kItems / sizeof kItems[0], nullptr, 0);
    menu = LMainMenu::GetMenuByCaption("Screen");
    // A 1280 by 720 selection in the middle of the display.
    LSettings::SetScreenCaptureRectangle(LRectangle{320, 180, 1600, 900});
    // The selection size is kept apart from the capture rectangle. Zooming changes the rectangle
    // but must divide this size, or a second zoom would shrink an area that is already cropped.
    LSettings::SetScreenSelectionSize(1280, 720);
    w.CmUpdateZoomSettings(100);
  }
  // Undoes SetUp in reverse: the menu, then the window it was built from, then the fake display.
  void TearDown() override {
    LMainMenu::Reset();
    w.DestroyCommon();
    LQtSetFakeScreens(nullptr, nullptr, -1, 0);
  }
  bool Checked(uint32_t id) { return LQtGetMenuCommandMark(menu, id) != kMenuMarkNone; }

  MainDialog w;
  MenuRef menu = nullptr;
};

}  // namespace

TEST(MainZoomPercent, OnlyTheSixPercentagesCount) {
  // Pairs of input and expected result. 199 gives 100 and not 200, so there is no rounding to the
  // nearest choice, and 0 and -1 can't reach a division by the percentage.
  const int cases[][2] = {{25, 25}, {50, 50}, {75, 75}, {100, 100}, {150, 150}, {200, 200},
                          {0, 100}, {-1, 100}, {30, 100}, {400, 100}, {199, 100}};
  for (const auto& c : cases) EXPECT_EQ(MainZoomPercent(c[0]), c[1]) << c[0];
}

// The crop is the selection size times 100 / percent, around the centre (960, 540). At 150 the
// width is 1280 * 100 / 150 = 853 and the height 480. Half of 853 is cut to 426, so left is 960 -
// 426 = 534 and right is 534 + 853 = 1387.
TEST_F(ScreenArea, ZoomCropsAroundTheCentreInsideTheDisplay) {
  struct Z {
    int percent;
    LRectangle want;
    int stored;  // "Zoom" afterwards
  };
  const Z cases[] = {
      {200, {640, 360, 1280, 720}, 200},
      {150, {534, 300, 1387, 780}, 150},
      {100, {320, 180, 1600, 900}, 100},
      // Larger than the display: forced inside it.
      {50, {0, 0, 1920, 1080}, 50},
      {100, {320, 180, 1600, 900}, 100},
      // Not one of the six: 100, no division by zero.
      {0, {320, 180, 1600, 900}, 100},
  };
  for (const Z& c : cases) {
    SCOPED_TRACE(c.percent);
    // Forced, because the last two rows both end at 100 and the second would otherwise be skipped
    // as no change. The row after 50 also shows that fitting to the display does not spoil the
    // selection size.
    w.CmZoomSelection(c.percent, true);
    EXPECT_TRUE(Same(Stored(), c.want));
    EXPECT_TRUE(Same(MainDialog::rcDesktopTarget.Get(), c.want));
    EXPECT_EQ(w.iZoom, c.stored);
    EXPECT_EQ(LUserSettingGet<int>("Settings", "Zoom", -5), c.stored);
    EXPECT_EQ(w.followMouse.iZoom, c.stored);
    for (int i = 0; i < 6; ++i) {
      static const int kPercents[] = {25, 50, 75, 100, 150, 200};
      // The marks act as a radio group: all six are checked on each row, so an old mark left
      // standing fails too.
      EXPECT_EQ(Checked(2331u + static_cast<uint32_t>(i)), kPercents[i] == c.stored) << kPercents[i];
    }
  }
  // The same zoom again without force changes nothing.
  LSettings::SetScreenCaptureRectangle(LRectangle{0, 0, 100, 100});
  // The rectangle just written acts as a marker. It survives only if the call returns before
  // working out a new crop.
  w.CmZoomSelection(100, false);
  EXPECT_TRUE(Same(Stored(), LRectangle{0, 0, 100, 100}));
}

// At 200 the capture area is 640 by 360, but the stage gets the full 1280 by 720 around the same
// centre, here (960, 540). That is why both zooms give the same stage rectangle.
TEST_F(ScreenArea, ZoomGivesTheStageTheOriginalSizedRectangle) {
  w.CmZoomSelection(200, false);
  EXPECT_TRUE(Same(w.followMouse.rcSelection, LRectangle{320, 180, 1600, 900}));
  w.CmZoomSelection(100, false);
  // Around the centre of the zoomed area, at the selection size.
  EXPECT_TRUE(Same(w.followMouse.rcSelection, LRectangle{320, 180, 1600, 900}));
}

TEST_F(ScreenArea, FollowMouseOffRestoresTheStoredRectangle) {
  w.CmToggleFollowMouse();
  EXPECT_TRUE(LUserSettingGet<bool>("Settings", "FollowCursor", false));
  EXPECT_TRUE(Checked(2019));
  EXPECT_EQ(w.followMouse.mode, LSELECTION_FOLLOW_MOUSE);
  // The mouse took the area elsewhere.
  const LRectangle followed{100, 50, 1380, 770};
  // Writes the shared target directly, as following the mouse would. The odd rectangle given to
  // the stage next makes sure that the last check passes only if switching off sets the stage
  // again.
  MainDialog::rcDesktopTarget.Set(followed);
  w.followMouse.SetRect(LRectangle{7, 7, 8, 8});
  w.CmToggleFollowMouse();
  EXPECT_FALSE(LUserSettingGet<bool>("Settings", "FollowCursor", true));
  EXPECT_FALSE(Checked(2019));
  EXPECT_EQ(w.followMouse.mode, 0);
  // The area stays where the mouse left it: switching off copies the shared target into the
  // settings and does not go back to the rectangle stored before.
  EXPECT_TRUE(Same(Stored(), followed));
  EXPECT_TRUE(Same(w.followMouse.rcSelection, followed));
}

// The target's centre is (320, 180). The stage rectangle around it has the selection size, so left
// is 320 - 640 = -320 and top is 180 - 360 = -180. Unlike the capture area, it is not forced
// inside the display.
TEST_F(ScreenArea, FollowMouseOffWhileZoomedGivesTheStageTheSelectionSize) {
  w.CmZoomSelection(200, false);
  w.CmToggleFollowMouse();
  MainDialog::rcDesktopTarget.Set(LRectangle{0, 0, 640, 360});
  w.CmToggleFollowMouse();
  EXPECT_TRUE(Same(Stored(), LRectangle{0, 0, 640, 360}));
  EXPECT_TRUE(Same(w.followMouse.rcSelection, LRectangle{-320, -180, 960, 540}));
}

TEST_F(ScreenArea, ANewRectangleResetsTheZoom) {
  w.CmZoomSelection(200, false);
  ASSERT_EQ(w.iZoom, 200);
  const LRectangle chosen{100, 100, 740, 580};
  LSettings::SetScreenCaptureRectangle(chosen);
  LSettings::SetScreenSelectionSize(640, 480);
  // The handler compares the stored rectangle with rcLastSelection. This one differs, so the zoom
  // drops to 100 in the window, the settings and the menu, and the rectangle is remembered for the
  // next comparison.
  w.EvInterWinMessage(1, 1, 0);
  EXPECT_EQ(w.iZoom, 100);
  EXPECT_EQ(LUserSettingGet<int>("Settings", "Zoom", -5), 100);
  EXPECT_TRUE(Checked(2334));
  EXPECT_FALSE(Checked(2336));
  EXPECT_TRUE(Same(Stored(), chosen));
  EXPECT_TRUE(Same(MainDialog::rcDesktopTarget.Get(), chosen));
  EXPECT_TRUE(Same(w.rcLastSelection, chosen));
  // The same rectangle again keeps the stored zoom.
  w.CmZoomSelection(200, false);
  // The zoom has just stored its crop, so the chosen rectangle is written back before the message.
  // It equals rcLastSelection now, so 200 stays and the crop is made again: centre (420, 340),
  // size 320 by 240.
  LSettings::SetScreenCaptureRectangle(chosen);
  w.EvInterWinMessage(1, 1, 0);
  EXPECT_EQ(w.iZoom, 200);
  EXPECT_TRUE(Same(Stored(), LRectangle{260, 220, 580, 460}));
}

TEST_F(ScreenArea, AStoredZoomOutsideTheSixCountsAsHundred) {
  // Written straight to the settings, past the methods that check the percentage. The handler must
  // replace it with 100 before dividing, and store the corrected value.
  LUserSettingSet<int>("Settings", "Zoom", 0);
  w.EvInterWinMessage(1, 0, 0);
  EXPECT_EQ(w.iZoom, 100);
  EXPECT_EQ(LUserSettingGet<int>("Settings", "Zoom", -5), 100);
  EXPECT_TRUE(Same(Stored(), LRectangle{320, 180, 1600, 900}));
}

// Each rectangle written is 640 by 480 with top equal to -left, and so is the one set before the
// thread starts. A mix of two writes breaks this: left from i = 5 with top from i = 6 gives -6
// where -5 is due.
TEST(DesktopTarget, AWriterNeverShowsAReaderATornRectangle) {
  std::atomic<bool> stop{false};
  MainDialog::rcDesktopTarget.Set(LRectangle{0, 0, 640, 480});
  std::thread writer([&] {
    for (int32_t i = 0; !stop.load(); i = (i + 1) % 100000)
      MainDialog::rcDesktopTarget.Set(LRectangle{i, -i, i + 640, -i + 480});
  });
  // Counted and checked only after the join. A fatal assertion inside the loop would leave the
  // test with the thread still joinable, which ends the whole process.
  int torn = 0;
  for (int n = 0; n < 200000; ++n) {
    const LRectangle r = MainDialog::rcDesktopTarget.Get();
    if (r.right - r.left != 640 || r.bottom - r.top != 480 || r.top != -r.left) ++torn;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace app_controls_screenarea_test
