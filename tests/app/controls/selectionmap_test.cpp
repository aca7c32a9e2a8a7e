// The desktop selection map: pointer to display points, clamping, the drags
// and the messages it sends its window.
#include <gtest/gtest.h>

#include <QApplication>
#include <tuple>
#include <vector>

#include "app/selectionmap.h"
#include "app/settings.h"
#include "base/gen/settings.h"
#include "gui/qt/screen.h"
#include "gui/qt/window.h"
#include "gui/window.h"

namespace app_controls_selectionmap_test {

namespace {

using Message = std::tuple<int, long, long>;

// A dialog that owns the control under test and records each message in order of arrival, so tests
// can check which messages came, in what order and with what values.
class Host : public LDialog, public LInterWinMessageHandler {
 public:
  std::vector<Message> messages;
  ~Host() override { LQtDisposeWindow(hwndDlg); }
  bool Make() {
    if (!CreateNonResizableModalWindow(600, 300)) return false;
    SetThisProperty(this);
    InstallWindowEventHandler();
    InstallInterWinMessageHandler(*this);
    return true;
  }
  void EvInterWinMessage(int id, long d1, long d2) override { messages.emplace_back(id, d1, d2); }
  // For tests where only the kind and order of the messages matter, not the points they carry.
  std::vector<int> Ids() const {
    std::vector<int> ids;
    for (const Message& m : messages) ids.push_back(std::get<0>(m));
    return ids;
  }
};

bool Same(LRectangle const& a, LRectangle const& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class Map : public testing::Test {
 protected:
  // A display off the origin: 1920 x 1080 at (100, 50).
  void SetUp() override {
    const LQtRect display{100, 50, 1920, 1080};
    const int depth = 24;
    LQtSetFakeScreens(&display, &depth, 1, 0);
    LUserSettingSet<bool>("Settings", "FollowCursor", false);
    // A zoom other than 100 lets a full screen selection be dragged as well. TearDown deletes the
    // value so that later tests don't inherit it.
    LUserSettingSet<int>("Settings", "Zoom", 150);
    LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", 0);
    LSettings::SetTargetHWND(nullptr);
    LSettings::SetScreenCaptureRectangle(LRectangle{500, 300, 1140, 660});
    ASSERT_TRUE(host.Make());
    host.AddPaintControl(5004);
    // The control is a tenth of the display in both directions, so one control pixel is ten
    // display pixels.
    host.MoveControlPixels(5004, 10, 10, 192, 108);
  }
  void TearDown() override {
    // The control goes first, while the host window it sits in still exists. The host's destructor
    // disposes of the window later.
    map.DestroyPaintControl();
    LQtSetFakeScreens(nullptr, nullptr, -1, 0);
    LUserSettingDeleteItem("Settings", "Zoom");
  }
  // Kept out of SetUp because some tests change the stored rectangle or the control's size first,
  // and these are picked up here.
  void Bind() {
    map.LoadSelection();
    ASSERT_TRUE(map.Init(host, 5004));
  }
  Host host;
  LPaintControlSelectionMap map;
};

}  // namespace

// A point is scaled by ten and moved by the display's origin: (96, 54) gives 960 + 100 and 540 +
// 50. The last pixel, 191, gives 2010, and only 192, one past the control, reaches the right edge
// at 2020.
TEST_F(Map, PointerToDisplayPoint) {
  Bind();
  struct Case {
    int x, y, px, py;
  } const cases[] = {{0, 0, 100, 50}, {96, 54, 1060, 590}, {191, 107, 2010, 1120}, {192, 108, 2020, 1130}, {1, 1, 110, 60}};
  for (const Case& c : cases) {
    int px = 0, py = 0;
    ASSERT_TRUE(map.PointToDisplay(c.x, c.y, px, py));
    EXPECT_EQ(px, c.px) << c.x;
    EXPECT_EQ(py, c.py) << c.y;
  }
}

// A selection that fits is moved, not cut: 1900 to 2540 passes the right edge by 520, so it
// becomes 1380 to 2020 and stays 640 wide. Only one that covers the display after fitting counts
// as full screen.
TEST_F(Map, ClampKeepsSelectionsOnTheDisplay) {
  struct Case {
    LRectangle in, out;
    bool whole;
  } const cases[] = {
      {{0, 0, 5000, 5000}, {100, 50, 2020, 1130}, true},
      {{100, 50, 2020, 1130}, {100, 50, 2020, 1130}, true},
      {{0, 0, 640, 360}, {100, 50, 740, 410}, false},
      {{1900, 1000, 2540, 1360}, {1380, 770, 2020, 1130}, false},
      {{200, 100, 840, 460}, {200, 100, 840, 460}, false},
  };
  for (const Case& c : cases) {
    const LRectangle r = TavioClampRectangleToDesktop(c.in);
    EXPECT_TRUE(Same(r, c.out)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    // The fallback is the opposite of the expected value, so a flag that was never stored fails
    // the check.
    EXPECT_EQ(LUserSettingGet<bool>("Settings", "FullScreenSelected", !c.whole), c.whole);
  }
}

TEST_F(Map, FullScreenIgnoresAPressAtZoomHundredOnly) {
  LSettings::SetScreenCaptureRectangle(LRectangle{100, 50, 2020, 1130});
  Bind();
  EXPECT_TRUE(LUserSettingGet<bool>("Settings", "FullScreenSelected", false));
  LUserSettingSet<int>("Settings", "Zoom", 100);
  map.EvLButtonDown(50, 50);
  EXPECT_FALSE(map.bDragging);
  LUserSettingSet<int>("Settings", "Zoom", 150);
  map.EvLButtonDown(50, 50);
  EXPECT_TRUE(map.bDragging);
  map.EvMouseMove(60, 50);
  map.EvLButtonUp(60, 50);
  // The press itself sends nothing. The move sends 22, and the release sends a last 22 followed by
  // 21.
  EXPECT_EQ(host.Ids(), (std::vector<int>{22, 22, 21}));
}

// The release point (191, 107) is (2010, 1120) on the display. Centred there, the selection would
// run from 1690 to 2330, so it is pushed back to 1380 to 2020 with its width kept. The messages
// carry the pointer's display point, not the rectangle's corner or centre.
TEST_F(Map, DragAgainstAnEdgeKeepsTheSize) {
  Bind();
  map.EvLButtonDown(50, 30);
  ASSERT_TRUE(map.bDragging);
  map.EvMouseMove(0, 0);
  map.EvMouseMove(191, 107);
  map.EvLButtonUp(191, 107);
  EXPECT_TRUE(Same(map.rcSelection, LRectangle{1380, 770, 2020, 1130}));
  ASSERT_EQ(host.messages.size(), 4u);
  EXPECT_EQ(host.messages[0], Message(22, 100, 50));
  EXPECT_EQ(host.messages[3], Message(21, 2010, 1120));
  EXPECT_FALSE(map.bDragging);
}

// Leaving the control ends the drag, so the later release and move find no drag to report. As the
// press sends nothing either, the list stays empty.
TEST_F(Map, LeaveThenReleaseSendsNoMove) {
  Bind();
  map.EvLButtonDown(50, 30);
  map.EvMouseOut();
  EXPECT_FALSE(map.bDragging);
  map.EvLButtonUp(60, 30);
  map.EvMouseMove(70, 30);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(Map, AWindowTargetSendsNothingOnRelease) {
  Bind();
  // The drag is switched on by hand, so that only the window target can be the reason why the
  // release stays silent.
  map.bDragging = true;
  map.SetSelectionRectangleAndUpdate(LRectangle{200, 100, 840, 460}, reinterpret_cast<WindowRef>(0x1234));
  map.EvLButtonUp(60, 30);
  EXPECT_TRUE(host.messages.empty());
}

// The double click passes on its control coordinates unscaled, unlike the drag messages. The right
// release drops its own and sends zeros.
TEST_F(Map, DoubleClickAndRightRelease) {
  Bind();
  map.EvDoubleClick(12, 34);
  map.EvRButtonUp(1, 1);
  EXPECT_EQ(host.messages, (std::vector<Message>{{20, 12, 34}, {19, 0, 0}}));
}

TEST_F(Map, ZeroSizesSendNothing) {
  // Scaling would divide by the control's size, so with a size of zero the conversion must report
  // false and the mouse handlers must send nothing.
  host.MoveControlPixels(5004, 10, 10, 0, 0);
  Bind();
  map.EvLButtonDown(0, 0);
  map.EvMouseMove(0, 0);
  map.EvLButtonUp(0, 0);
  int px = 0, py = 0;
  EXPECT_FALSE(map.PointToDisplay(0, 0, px, py));
  EXPECT_EQ(host.Ids(), std::vector<int>{});
}

// The size is 641 by 361, and half of it is cut to 320 and 180. Both sides are measured from the
// centre with these halves, so 1000 - 320 to 1000 + 320 is 640 wide.
TEST_F(Map, CentringLosesAPixelOfAnOddSize) {
  LSettings::SetScreenCaptureRectangle(LRectangle{500, 300, 1141, 661});
  Bind();
  map.SetCurrentSelectionPosition(1000, 600);
  EXPECT_TRUE(Same(map.rcSelection, LRectangle{680, 420, 1320, 780}));
}

}  // namespace app_controls_selectionmap_test
