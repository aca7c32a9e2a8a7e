// The info bar: button areas of the last Show only, the window grown and
// shrunk by the same 32 pixels, clicks sending commands, the close button.
#include <gtest/gtest.h>

#include <QApplication>
#include <vector>

#include "gui/infobar.h"
#include "gui/mainwindowutil.h"
#include "gui/qt/events.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/window.h"
#include "tests/gui/gui_test_util.h"

namespace gui_infobar_test {

namespace {

// A window with nothing but the bar in it. It gives the bar its place in LayoutControls and
// records the commands that reach it.
class BarWindow : public LWindow, public LResizable {
 public:
  // The bar gets the window while that is still under construction; Init follows at the end of the
  // constructor, when the native window exists.
  LInfoBar<BarWindow> bar{*this};
  std::vector<int> commands;
  BarWindow() {
    EXPECT_TRUE(CreateCarbonWindow(640, 200, kDocumentWindowClass,
                                   kWindowResizableAttribute | kWindowFullZoomAttribute, 0));
    SetThisProperty(this);
    InstallWindowEventHandler();
    ResizableInitCommon(*this, 100, 50);
    bWindowInitialised = true;
    bar.Init();
  }
  ~BarWindow() override {
    ResizableDestroy();
    DestroyCommon();
    QApplication::processEvents();
  }
  void LayoutControls(int w, int h) override {
    int x = 0, y = 0;
    bar.Layout(x, y, w, h);
  }
  void Command(int id, int) override { commands.push_back(id); }
  // Measured on the content region, without title bar and frame, so the height of the bar shows up
  // exactly.
  int ContentHeight() {
    LQtRect r;
    LQtGetWindowBounds(hwndDlg, kWindowContentRgn, r);
    return r.h;
  }
  void Deliver() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
};

TEST(InfoBar, MeasuresButtons) {
  BarWindow w;
  w.bar.Show("Message", nullptr, 0, nullptr, 0, -1);
  // The width is 34 without buttons, and each short button adds 130: 34 + 130 = 164 for one, 294
  // for two. The button itself takes 120 of that.
  EXPECT_EQ(34, w.bar.MeasureButtons());
  EXPECT_EQ(120, w.bar.MeasureCommandButtonWidth("OK"));
  // 120 is the least width. How much wider a long title gets depends on the font, so there is no
  // exact number here.
  EXPECT_GE(w.bar.MeasureCommandButtonWidth("A much longer button title than fits"), 120);
  w.bar.Show("Message", "OK", 1, nullptr, 0, -1);
  EXPECT_EQ(34 + 130, w.bar.MeasureButtons());
  w.bar.Show("Message", "OK", 1, "No", 2, -1);
  EXPECT_EQ(34 + 260, w.bar.MeasureButtons());
}

TEST(InfoBar, ShowTwiceGrowsOnceAndHideGivesBackWhatShowTook) {
  BarWindow w;
  LQtShowWindow(w.hwndDlg, true);
  w.Deliver();
  const int start = w.ContentHeight();
  w.bar.Show("One", "OK", 1, nullptr, 0, 0);
  EXPECT_EQ(start + 32, w.ContentHeight());
  w.bar.Show("Two", nullptr, 0, nullptr, 0, 0);
  // The bar is already open, so the second Show only changes its contents; growing again would
  // give start + 64.
  EXPECT_EQ(start + 32, w.ContentHeight());
  w.bar.Hide();
  EXPECT_EQ(start, w.ContentHeight());
  // A second Hide has nothing to give back; shrinking again would leave start - 32.
  w.bar.Hide();
  EXPECT_EQ(start, w.ContentHeight());
}

TEST(InfoBar, HitTestsSeeOnlyTheLastShowsButtons) {
  BarWindow w;
  LQtShowWindow(w.hwndDlg, true);
  w.bar.Show("Two buttons", "First", 11, "Second", 12, 13);
  w.Deliver();
  // Copied by value, because the next Show changes both members and the old areas are still
  // needed.
  const LRectangle first = w.bar.rcButton1, second = w.bar.rcButton2;
  ASSERT_LT(first.left, first.right);
  ASSERT_LT(second.left, second.right);
  // Now only one button, before any repaint: the old areas hit nothing.
  w.bar.Show("One button", nullptr, 0, "Only", 21, 13);
  // The lone button was passed in second place, so rcButton2 holds it and the old first area has
  // to give -1, the value for nothing hot.
  struct Case {
    int x, y, hot;
  } const cases[] = {
      {first.left + 2, (first.top + first.bottom) / 2, -1},
      {w.bar.rcButton2.left + 2, (w.bar.rcButton2.top + w.bar.rcButton2.bottom) / 2, 21},
  };
  for (Case const& c : cases) {
    w.bar.EvMouseMove(c.x, c.y);
    EXPECT_EQ(c.hot, w.bar.iHotCommand) << c.x << ", " << c.y;
  }
}

TEST(InfoBar, ClicksSendTheirCommandAndHide) {
  // A click counts only if released on what was pressed. A close command of -1 still sends a
  // command, 0. Where nothing is sent, the bar stays open.
  struct Case {
    char const* name;
    int closeCommand;
    bool onButton;     // else on the close button
    bool releaseAway;  // released outside what was pressed
    std::vector<int> sent;
  } const cases[] = {
      {"button", 5, true, false, {11}},
      {"button, released away", 5, true, true, {}},
      {"close", 5, false, false, {5}},
      {"close without command", -1, false, false, {0}},
      {"close, released away", 5, false, true, {}},
  };
  for (Case const& c : cases) {
    BarWindow w;
    LQtShowWindow(w.hwndDlg, true);
    w.bar.Show("Message", "Go", 11, nullptr, 0, c.closeCommand);
    w.Deliver();
    const LRectangle r = c.onButton ? w.bar.rcButton1 : w.bar.rcClose;
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    w.bar.EvMouseMove(x, y);
    w.bar.EvLButtonDown(x, y);
    EXPECT_NE(-1, w.bar.iPressedCommand) << c.name;
    // (1, 1) is the point away from the pressed area.
    w.bar.EvLButtonUp(c.releaseAway ? 1 : x, c.releaseAway ? 1 : y);
    w.Deliver();
    EXPECT_EQ(c.sent, w.commands) << c.name;
    EXPECT_EQ(c.sent.empty(), w.bar.IsShown()) << c.name;
    EXPECT_EQ(-1, w.bar.iHotCommand) << c.name;
    EXPECT_EQ(-1, w.bar.iPressedCommand) << c.name;
  }
}

TEST(InfoBar, CloseButtonAreaFollowsTheBarsSize) {
  BarWindow w;
  LQtShowWindow(w.hwndDlg, true);
  w.bar.Show("Message", nullptr, 0, nullptr, 0, 0);
  w.Deliver();
  LQtRect frame;
  ASSERT_TRUE(LQtGetControlFrame(w.bar.hControl, frame));
  EXPECT_EQ(32, frame.h);
  // Everything is measured from x, 16 pixels in from the right edge, and the middle of the bar. In
  // a frame 640 wide the area runs from 616 to 624 across and from 11 to 20 down.
  const int x = frame.w - 16, cy = 16;
  EXPECT_EQ(x - 8, w.bar.rcClose.left);
  EXPECT_EQ(cy - 5, w.bar.rcClose.top);
  EXPECT_EQ(x, w.bar.rcClose.right);
  EXPECT_EQ(cy + 4, w.bar.rcClose.bottom);
  // This is the bottom right corner itself, so the hit test must include the right and bottom
  // edges. The close command is 0 here, which is why hot is checked as not -1.
  w.bar.EvMouseMove(x, cy + 4);
  EXPECT_NE(-1, w.bar.iHotCommand);
  w.bar.EvMouseOut();
  EXPECT_EQ(-1, w.bar.iHotCommand);
}

}  // namespace

}  // namespace gui_infobar_test
