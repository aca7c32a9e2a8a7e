// Embedded panels, plain and scrolling: layout, scroll ranges, wheel, hiding, help.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <cstring>
#include <vector>

#include "gui/embeddedwindow.h"
#include "gui/qt/property.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"

namespace gui_embeddedwindow_test {

namespace {

// A live parent window with one embedded panel in it is moved, scrolled, hidden and disabled, and
// the panel's own figures are compared with those of the Qt widgets beneath. Fixture builds both
// windows in the order they depend on each other and takes them down in reverse. Panel records the
// size each layout gives it and the commands it receives, while Parent counts the help requests
// that reach it. Settle lets queued Qt events run between an action and its check, where the
// effect may arrive later.
class Parent : public LWindow {
 public:
  int helps = 0;
  void CmHelp() override { ++helps; }
};

class Panel : public LEmbeddedWindow {
 public:
  using LEmbeddedWindow::LEmbeddedWindow;
  // -1 marks a panel that has not been laid out yet; no real layout gives that size.
  int laidW = -1, laidH = -1;
  std::vector<int> commands;
  void InitDialog() override {}
  void LayoutControls(int, int, int w, int h) override {
    laidW = w;
    laidH = h;
  }
  void Command(int id, int) override { commands.push_back(id); }
};

// Several rounds, because handling one event can queue others. Each round is given at most 20
// milliseconds.
void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct Fixture {
  Parent parent;
  Panel panel;
  // Scrolls vertically unless told otherwise. The parent window is created and has its handler
  // before the panel is initialised in it, and it is shown last, with the panel already in place.
  explicit Fixture(bool scrollX = false, bool scrollY = true) : panel(scrollX, scrollY, false) {
    EXPECT_TRUE(parent.CreateCarbonWindow(600, 600, kDocumentWindowClass, kWindowNoAttributes, 0));
    parent.SetThisProperty(&parent);
    parent.InstallWindowEventHandler();
    EXPECT_TRUE(panel.Init(parent));
    LQtShowWindow(parent.hwndDlg, true);
    Settle();
  }
  ~Fixture() {
    // The panel goes first, while the parent window that holds it still exists.
    panel.Destroy();
    parent.DestroyCommon();
    QApplication::processEvents();
  }
  // Asks the Qt scroll view itself, so that the offset the panel keeps can be checked against what
  // is really shown.
  int OriginY() {
    int32_t x = 0, y = 0;
    LQtScrollViewGetOrigin(panel.scrollview.crScrollView, x, y);
    return y;
  }
};

}  // namespace

TEST(EmbeddedWindow, ScrollingPanelLaysOutBesideItsBar) {
  Fixture f;
  char caption[64];
  f.panel.GetCaption(caption, sizeof(caption));
  EXPECT_STREQ(caption, "LEmbeddedWindow with scrollview");
  LEmbeddedWindow* self = nullptr;
  // The panel's root control carries a pointer back to its LEmbeddedWindow in this property.
  EXPECT_TRUE(LQtGetPropertyValue(f.panel.hRootControl, LFourCC("Thew"), self));
  EXPECT_EQ(self, &f.panel);
  f.panel.SetContentSize(300, 900);
  f.panel.MovePixels(10, 10, 400, 500);
  Settle();
  // The vertical bar takes 16 of the 400 pixels. The range checked below is the content height
  // less the visible height, 900 - 500 = 400; the width of 300 fits, so there is no horizontal
  // range.
  EXPECT_EQ(f.panel.laidW, 384);
  EXPECT_EQ(f.panel.laidH, 500);
  EXPECT_EQ(f.panel.scrollview.GetVScrollbarMaxPosition(), 400);
  EXPECT_EQ(f.panel.scrollview.GetHScrollbarMaxPosition(), 0);
  struct Case {
    int request, expected;
  };
  // Requests outside 0 to 400 are moved to the nearer end: -5 gives 0 and 1000 gives 400.
  for (Case c : {Case{150, 150}, Case{-5, 0}, Case{1000, 400}, Case{400, 400}, Case{0, 0}}) {
    f.panel.ScrollY(c.request);
    EXPECT_EQ(f.panel.scrollview.iPageOffsetPixelsY, c.expected) << c.request;
    EXPECT_EQ(f.OriginY(), c.expected) << c.request;
  }
  // Content that fits takes no room for a bar.
  f.panel.SetContentSize(300, 400);
  f.panel.MovePixels(10, 10, 400, 500);
  EXPECT_EQ(f.panel.laidW, 400);
}

TEST(EmbeddedWindow, ShrinkingTheContentResetsOrClamps) {
  Fixture f;
  f.panel.MovePixels(0, 0, 400, 500);
  struct Case {
    int scrollTo, newHeight, expected;
  };
  // In a view 500 high, content of 400 fits and the offset returns to 0. Content of 700 leaves a
  // range of 200, so 400 is cut to 200 while 100 stays as it is.
  for (Case c : {Case{300, 400, 0}, Case{400, 700, 200}, Case{100, 700, 100}}) {
    // Each case starts from the tall content again, since the scroll to 400 needs its full range.
    f.panel.SetContentSize(300, 900);
    Settle();
    f.panel.ScrollY(c.scrollTo);
    f.panel.SetContentSize(300, c.newHeight);
    Settle();
    EXPECT_EQ(f.panel.scrollview.iPageOffsetPixelsY, c.expected) << c.scrollTo << " " << c.newHeight;
  }
}

TEST(EmbeddedWindow, ScrollingRaisesTheControlEvent) {
  Fixture f;
  f.panel.SetContentSize(300, 900);
  f.panel.MovePixels(0, 0, 400, 500);
  Settle();
  // The number stored under this property is the command id that the panel's Command receives on
  // each scroll.
  LQtSetPropertyValue(f.panel.hRootControl, LFourCC("Scrv"), 4711);
  f.panel.ScrollY(50);
  f.panel.ScrollY(50);  // no move, no event
  EXPECT_EQ(f.panel.commands, (std::vector<int>{4711}));
  // A bar moved by the user goes the same way.
  QWidget* area = LQtAsControl(f.panel.scrollview.crScrollView);
  ASSERT_TRUE(area);
  auto* s = qobject_cast<QAbstractScrollArea*>(area);
  ASSERT_TRUE(s);
  // Moves Qt's own bar without going through ScrollY, so the panel has to learn of the new
  // position from the scroll view.
  s->verticalScrollBar()->setValue(120);
  EXPECT_EQ(f.panel.scrollview.iPageOffsetPixelsY, 120);
  EXPECT_EQ(f.panel.commands.size(), 2u);
}

TEST(EmbeddedWindow, WheelScrollingCanBeTurnedOff) {
  for (bool wheel : {true, false}) {
    Fixture f;
    f.panel.SetContentSize(300, 900);
    f.panel.MovePixels(0, 0, 400, 500);
    // Read when a wheel event arrives, so setting it after the panel was created still counts.
    f.panel.scrollview.bEnableWheelScroll = wheel;
    Settle();
    // The content's handlers take the wheel (nothing scrolls) only when it is off.
    LQtEvent e(kEventClassMouse, kEventMouseWheelMoved);
    e.Set(kEventParamMouseWheelDelta, int32_t{-1});
    e.Set(kEventParamDirectObject, f.panel.hRootControl);
    // A true result means the event was consumed. With the wheel on it must come back unhandled,
    // or Qt's scroll view would never get to scroll.
    EXPECT_EQ(LQtSendEventToEventTarget(e, LQtGetControlEventTarget(f.panel.hRootControl)), !wheel);
    if (!wheel) continue;
    // Passed on, Qt's scroll view scrolls, and the panel follows.
    auto* area = qobject_cast<QAbstractScrollArea*>(LQtAsControl(f.panel.scrollview.crScrollView));
    ASSERT_TRUE(area);
    QWidget* viewport = area->viewport();
    const QPoint local(20, 20);
    // An angle of -120 is one notch of an ordinary wheel, turned towards the user, which scrolls
    // down.
    QWheelEvent we(QPointF(local), QPointF(viewport->mapToGlobal(local)), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &we);
    Settle();
    EXPECT_GT(f.panel.scrollview.iPageOffsetPixelsY, 0);
    EXPECT_EQ(f.OriginY(), f.panel.scrollview.iPageOffsetPixelsY);
  }
}

TEST(EmbeddedWindow, HidingHidesTheBarsAndHelpReachesTheParent) {
  Fixture f;
  f.panel.SetContentSize(300, 900);
  f.panel.MovePixels(0, 0, 400, 500);
  Settle();
  EXPECT_TRUE(LQtScrollViewIsBarVisible(f.panel.scrollview.crScrollView, true));
  EXPECT_TRUE(f.panel.IsWindowVisible());
  f.panel.ShowWindow(false);
  Settle();
  EXPECT_FALSE(f.panel.IsWindowVisible());
  EXPECT_FALSE(LQtScrollViewIsBarVisible(f.panel.scrollview.crScrollView, true));
  // Panel does not override CmHelp, so the inherited one runs and passes the request to the
  // parent, once.
  f.panel.CmHelp();
  Settle();
  EXPECT_EQ(f.parent.helps, 1);
}

TEST(EmbeddedWindow, PlainPanel) {
  Fixture f(false, false);
  char caption[64];
  f.panel.GetCaption(caption, sizeof(caption));
  EXPECT_STREQ(caption, "LEmbeddedWindow");
  // With both directions off no scroll view is created, so code that uses this handle has to
  // expect null.
  EXPECT_EQ(f.panel.scrollview.crScrollView, nullptr);
  f.panel.MovePixels(20, 30, 200, 100);
  EXPECT_EQ(f.panel.laidW, 200);
  EXPECT_EQ(f.panel.laidH, 100);
  int x = 0, y = 0, w = 0, h = 0;
  // The position is the one given to MovePixels, counted within the parent and not on the screen.
  f.panel.GetPositionPixels(x, y);
  f.panel.GetClientSize(w, h);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 30);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  // Without a scroll view the content size is still kept and returned; it does not alter the size
  // of the panel.
  f.panel.SetContentSize(150, 80);
  f.panel.GetContentSize(w, h);
  EXPECT_EQ(w, 150);
  EXPECT_EQ(h, 80);
  f.panel.EnableWindow(false);
  EXPECT_FALSE(f.panel.IsWindowEnabled());
  f.panel.ShowWindow(false);
  EXPECT_FALSE(f.panel.IsWindowVisible());
}

}  // namespace gui_embeddedwindow_test
