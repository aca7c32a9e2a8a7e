// Window sizes kept in the settings store.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>

#include "base/gen/prefsdomain.h"
#include "base/gen/settings.h"
#include "gui/qt/screen.h"
#include "gui/qt/window.h"
#include "gui/window.h"
#include "tests/common/test_env.h"
#include "tests/gui/gui_test_util.h"

namespace gui_windowsize_test {

namespace {

constexpr char kSection[] = "WindowSizeTest";

// A resizable window, made but not run.
class SizedWindow : public LDialog {
 public:
  SizedWindow(int w, int h) { made = CreateResizableModalWindow(w, h); }
  ~SizedWindow() override {
    if (IsWindowValid()) DestroyCommon();
    Pump();
  }
  bool made = false;
};

std::string Stored(const char* name) {
  char out[260];
  _LUserSettingGetString(kSection, name, "<none>", out);
  return out;
}

LQtRect AvailableArea() {
  LQtRect a{};
  EXPECT_TRUE(LQtGetAvailableScreenRect(a));
  return a;
}

// The whole window, frame included, lies in the available area.
void ExpectOnScreen(LWindow& w, const LQtRect& area) {
  LQtRect s{};
  ASSERT_TRUE(LQtGetWindowBounds(w.hwndDlg, kWindowStructureRgn, s));
  EXPECT_GT(s.w, 0);
  EXPECT_GT(s.h, 0);
  EXPECT_GE(s.x, area.x);
  EXPECT_GE(s.y, area.y);
  EXPECT_LE(s.x + s.w, area.x + area.w);
  EXPECT_LE(s.y + s.h, area.y + area.h);
}

}  // namespace

TEST(GuiWindowSize, StoredSizeComesBackThroughTheSettingsFile) {
  const LQtRect area = AvailableArea();
  ASSERT_GE(area.w, 400);
  ASSERT_GE(area.h, 300);
  int x = 0, y = 0, w = 0, h = 0;
  {
    SizedWindow a(500, 400);
    ASSERT_TRUE(a.made);
    a.MoveWindowPixels(area.x + 60, area.y + 40, 300, 200);
    a.GetWindowPosition(x, y);
    a.GetClientSizeMinusToolbarMinusStatusBar(w, h);
    ASSERT_EQ(w, 300);
    ASSERT_EQ(h, 200);
    a.WindowSizeSettingsStore(kSection);
  }
  EXPECT_EQ(Stored("Maximized"), "0");
  EXPECT_EQ(Stored("X"), std::to_string(x));
  EXPECT_EQ(Stored("Y"), std::to_string(y));
  EXPECT_EQ(Stored("Width"), "300");
  EXPECT_EQ(Stored("Height"), "200");

  // Written to the settings file under the test's own home.
  const std::string path = LSettingGetDomain().GetPath();
  ASSERT_EQ(path.rfind(tavio_test::HomeFolder(), 0), 0u) << path;
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("WindowSizeTest/Width=300\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("WindowSizeTest/Maximized=0\n"), std::string::npos) << text.str();

  SizedWindow b(640, 480);
  ASSERT_TRUE(b.made);
  b.WindowSizeSettingsRestore(kSection, 640, 480, 100, 100, false);
  int rx = 0, ry = 0, rw = 0, rh = 0;
  b.GetWindowPosition(rx, ry);
  b.GetClientSizeMinusToolbarMinusStatusBar(rw, rh);
  EXPECT_EQ(rw, 300);
  EXPECT_EQ(rh, 200);
  EXPECT_EQ(rx, x);
  EXPECT_EQ(ry, y);
  EXPECT_FALSE(b.IsWindowMaximized());
}

TEST(GuiWindowSize, MaximizedWindowIsStoredAsSuch) {
  SizedWindow a(300, 200);
  ASSERT_TRUE(a.made);
  ASSERT_TRUE(LQtZoomWindow(a.hwndDlg, true));
  Pump();
  ASSERT_TRUE(a.IsWindowMaximized());
  a.WindowSizeSettingsStore(kSection);
  EXPECT_EQ(Stored("Maximized"), "1");
}

TEST(GuiWindowSize, DefaultsWhenNothingIsStored) {
  const LQtRect area = AvailableArea();
  SizedWindow b(123, 77);
  ASSERT_TRUE(b.made);
  b.WindowSizeSettingsRestore(kSection, 400, 300, 100, 100, false);
  int x = 0, y = 0, w = 0, h = 0;
  b.GetWindowPosition(x, y);
  b.GetClientSize(w, h);
  const int ew = std::min(400, area.w), eh = std::min(300, area.h);
  EXPECT_EQ(w, ew);
  EXPECT_EQ(h, eh);
  EXPECT_EQ(x, std::clamp(200, area.x, area.x + (area.w - ew) / 2));
  EXPECT_EQ(y, std::clamp(200, area.y, area.y + (area.h - eh) / 2));
  ExpectOnScreen(b, area);
  // Restoring writes nothing.
  EXPECT_EQ(Stored("Width"), "<none>");
  EXPECT_EQ(Stored("Maximized"), "<none>");
}

TEST(GuiWindowSize, DamagedOrOutOfRangeValuesGiveAWindowOnTheScreen) {
  const LQtRect area = AvailableArea();
  ASSERT_GE(area.w, 400);
  ASSERT_GE(area.h, 300);
  struct Case {
    const char* width;
    const char* height;
    const char* x;
    const char* y;
    const char* maximized;
    int w;  // expected client size
    int h;
  };
  const int lo = 100;
  const Case cases[] = {
      {"abc", "xyz", "--", "?", "junk", 400, 300},         // unreadable: defaults
      {"-5", "0", "-99999", "-1", "0", 400, 300},          // no size at all: defaults
      {"99999999999", "99999999999", "99999999999", "99999999999", "", area.w, area.h},  // saturates
      {" 12", "3", "3000", "2000", "", lo, lo},            // too small: the minimum
      {"20000", "250", "-2147483648", "2147483647", "", area.w, 250},  // from a larger screen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.width) + " " + c.height + " " + c.x + " " + c.y);
    LUserSettingSetString(kSection, "Width", c.width);
    LUserSettingSetString(kSection, "Height", c.height);
    LUserSettingSetString(kSection, "X", c.x);
    LUserSettingSetString(kSection, "Y", c.y);
    LUserSettingSetString(kSection, "Maximized", c.maximized);
    SizedWindow b(200, 150);
    ASSERT_TRUE(b.made);
    b.WindowSizeSettingsRestore(kSection, 400, 300, lo, lo, false);
    int w = 0, h = 0;
    b.GetClientSize(w, h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    ExpectOnScreen(b, area);
    EXPECT_TRUE(b.IsWindowValid());
  }
}

TEST(GuiWindowSize, StoreAfterTheWindowIsGoneKeepsTheLastSize) {
  SizedWindow a(300, 200);
  ASSERT_TRUE(a.made);
  a.WindowSizeSettingsStore(kSection);
  ASSERT_EQ(Stored("Width"), "300");
  const std::string x = Stored("X");
  a.DestroyCommon();
  a.WindowSizeSettingsStore(kSection);
  EXPECT_EQ(Stored("Width"), "300");
  EXPECT_EQ(Stored("Height"), "200");
  EXPECT_EQ(Stored("X"), x);
}

TEST(GuiWindowSize, PlacementStaysInTheAvailableArea) {
  struct Case {
    LQtRect area;
    int w, h, x, y;        // stored (or default) values
    int minW, minH, bars;  // asked minimum, toolbar and status bar
    LWindow::RestorePlacement want;
  };
  const LQtRect big{0, 0, 1440, 870};
  const Case cases[] = {
      // Defaults on a large screen: where they were put.
      {big, 400, 300, 200, 200, 100, 100, 0, {400, 300, 200, 200}},
      // Free width below 400: x is half of it.
      {LQtRect{0, 0, 1000, 870}, 700, 300, 200, 200, 100, 100, 0, {700, 300, 150, 200}},
      // Larger than the screen: the screen's size, at its corner.
      {big, 5000, 4000, 300, 300, 100, 100, 0, {1440, 870, 0, 0}},
      // A minimum larger than the screen gives way to the screen.
      {big, 50, 50, 0, 0, 2000, 2000, 0, {1440, 870, 0, 0}},
      // Below the minimum.
      {big, 50, 60, 10, 10, 320, 240, 0, {320, 240, 10, 10}},
      // The bars add to the height, which still fits.
      {big, 400, 800, 0, 0, 100, 100, 120, {400, 870, 0, 0}},
      {big, 400, 300, 0, 500, 100, 100, 50, {400, 350, 0, 260}},
      // A position from a larger or removed display.
      {big, 400, 300, 3000, -2000, 100, 100, 0, {400, 300, 520, 0}},
      {big, 400, 300, INT_MIN, INT_MAX, 100, 100, 0, {400, 300, 0, 285}},
      // An area below a top panel, right of the primary screen.
      {LQtRect{1920, 30, 1280, 990}, 400, 300, 200, 200, 100, 100, 0, {400, 300, 1920, 200}},
      {LQtRect{1920, 30, 1280, 990}, 400, 300, 5000, 0, 100, 100, 0, {400, 300, 2360, 30}},
      // No minimum and no size: one pixel, never less.
      {big, 0, -7, 0, 0, 0, -5, 0, {1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.x) + "," +
                 std::to_string(c.y));
    const LWindow::RestorePlacement p =
        LWindow::_WindowSizeRestorePlacement(c.area, c.w, c.h, c.x, c.y, c.minW, c.minH, c.bars);
    EXPECT_EQ(p.w, c.want.w);
    EXPECT_EQ(p.h, c.want.h);
    EXPECT_EQ(p.x, c.want.x);
    EXPECT_EQ(p.y, c.want.y);
    EXPECT_GE(p.x, c.area.x);
    EXPECT_GE(p.y, c.area.y);
    EXPECT_LE(p.x + p.w, c.area.x + c.area.w);
    EXPECT_LE(p.y + p.h, c.area.y + c.area.h);
  }
}

}  // namespace gui_windowsize_test
