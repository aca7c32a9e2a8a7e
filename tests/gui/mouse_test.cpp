// Mouse handlers fed with synthesised Qt events: clicks, the wheel, hover and capture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <memory>
#include <string>
#include <vector>

#include "gui/mousehandler.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/window.h"

namespace gui_mouse_test {

namespace {

// Feeds synthesised Qt mouse and wheel events to two panes in one window and compares what their
// handlers report. Fixture creates the window, registers a Logger for each pane and sends events
// to the widgets; the mouse handler code turns these into Ev calls, which Logger writes down as
// short texts in order of arrival. Comparing whole logs therefore checks the kind, order and
// coordinates of the calls at once. Capture is counted in a static member shared by the handlers,
// so a test that captures must also let go.
class Logger : public LMouseCapture {
 public:
  std::vector<std::string> log;
  // Writes one entry with the point in the pane's own coordinates, such as "ldown 5,6".
  void Add(const char* what, int x, int y) { log.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y)); }
  void EvMouseIn() override { log.push_back("in"); }
  void EvMouseOut() override { log.push_back("out"); }
  void EvLButtonDown(int x, int y) override { Add("ldown", x, y); }
  void EvDoubleClick(int x, int y) override { Add("double", x, y); }
  void EvLButtonUp(int x, int y) override { Add("lup", x, y); }
  void EvRButtonDown(int x, int y) override { Add("rdown", x, y); }
  void EvRButtonUp(int x, int y) override { Add("rup", x, y); }
  void EvMouseMove(int x, int y) override { Add("move", x, y); }
  void EvMouseHover(int x, int y) override { Add("hover", x, y); }
  // The position is left out, so wheel entries hold only the amount, whose sign and scale the
  // wheel test checks.
  void EvMouseWheel(int, int, int amount) override { log.push_back("wheel " + std::to_string(amount)); }
  void EvMouseHWheel(int, int, int amount) override { log.push_back("hwheel " + std::to_string(amount)); }
  // The log without moves, entering and leaving.
  std::vector<std::string> Clicks() const {
    std::vector<std::string> out;
    // Moves carry coordinates and are matched by their prefix; "in" and "out" have to match whole.
    // Hover and wheel entries stay in the result.
    for (auto const& s : log)
      if (s.rfind("move", 0) != 0 && s != "in" && s != "out") out.push_back(s);
    return out;
  }
};

struct Fixture {
  LWindow w;
  ControlRef paneA = nullptr, paneB = nullptr;
  Logger a, b;
  Fixture() {
    EXPECT_TRUE(w.CreateCarbonWindow(300, 200, kDocumentWindowClass, kWindowNoAttributes, 0));
    w.SetThisProperty(&w);
    // Both panes are 100 by 80 with their tops at 10, and B starts 140 to the right of A. The
    // capture test counts on that distance.
    paneA = LQtCreateUserPane(w.hRootControl, LQtRect{10, 10, 100, 80});
    paneB = LQtCreateUserPane(w.hRootControl, LQtRect{150, 10, 100, 80});
    // The ids must be set before MouseCaptureInit, which is given only the window and the id to
    // tell which pane to serve.
    LWindow::_SetControlID(paneA, 201);
    LWindow::_SetControlID(paneB, 202);
    EXPECT_TRUE(a.MouseCaptureInit(w, 201));
    EXPECT_TRUE(b.MouseCaptureInit(w, 202));
    LQtShowWindow(w.hwndDlg, true);
    LQtSelectWindow(w.hwndDlg);
    QApplication::setActiveWindow(LQtAsWindow(w.hwndDlg));
    // Showing and activating take effect through events, so a few rounds run before the first test
    // event is sent.
    for (int i = 0; i < 5; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  ~Fixture() {
    // The handlers let go of their panes while the window and its controls still exist.
    a.MouseCaptureDestroy();
    b.MouseCaptureDestroy();
    w.DestroyCommon();
    QApplication::processEvents();
  }
  QWidget* Widget(ControlRef c) { return LQtAsControl(c); }
  // Qt's events of one input carry one time stamp; each synthesised one its own.
  quint64 stamp = 1000;
  // Qt gives the event to the widget under the point, or to the one holding the press.
  void Mouse(QEvent::Type type, ControlRef receiver, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers mods = Qt::NoModifier, ControlRef over = nullptr) {
    QWidget* r = Widget(receiver);
    // The point is given in the pane under the mouse, which during a drag is not the widget that
    // gets the event. Going through global coordinates gives the receiver its own local point
    // while the global one stays over the right pane.
    QWidget* o = over ? Widget(over) : r;
    const QPoint global = o->mapToGlobal(local);
    QMouseEvent e(type, QPointF(r->mapFromGlobal(global)), QPointF(global), button, buttons, mods);
    e.setTimestamp(++stamp);
    QApplication::sendEvent(r, &e);
  }
  void Wheel(ControlRef receiver, QPoint angle, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* r = Widget(receiver);
    // Any point inside the pane would do; 20,20 lies well within its 100 by 80.
    const QPoint local(20, 20);
    // Only the angle is filled in. The pixel delta stays empty and there is no scroll phase, as
    // with a plain notched wheel.
    QWheelEvent e(QPointF(local), QPointF(r->mapToGlobal(local)), QPoint(), angle, Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    e.setTimestamp(++stamp);
    QApplication::sendEvent(r, &e);
  }
};

using V = std::vector<std::string>;

}  // namespace

TEST(MouseHandler, Clicks) {
  struct Step {
    QEvent::Type type;
    Qt::MouseButton button;
    Qt::KeyboardModifiers mods;
  };
  const auto press = QEvent::MouseButtonPress, release = QEvent::MouseButtonRelease,
             dbl = QEvent::MouseButtonDblClick;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    V expected;
  };
  // Adding Shift to a control-click keeps it a left click. Qt reports the second press of a fast
  // series as a double click and the third as a press again, so a triple click ends with a new
  // "ldown". In "down twice" no release comes between, and the second press is dropped because the
  // button already counts as down.
  const Case cases[] = {
      {"plain", {{press, Qt::LeftButton, {}}, {release, Qt::LeftButton, {}}}, {"ldown 5,6", "lup 5,6"}},
      // Control is the Super key.
      {"control-click",
       {{press, Qt::LeftButton, Qt::MetaModifier}, {release, Qt::LeftButton, Qt::MetaModifier}},
       {"rdown 5,6", "rup 5,6"}},
      {"control-click with shift",
       {{press, Qt::LeftButton, Qt::MetaModifier | Qt::ShiftModifier},
        {release, Qt::LeftButton, Qt::MetaModifier | Qt::ShiftModifier}},
       {"ldown 5,6", "lup 5,6"}},
      {"right button", {{press, Qt::RightButton, {}}, {release, Qt::RightButton, {}}}, {"rdown 5,6", "rup 5,6"}},
      {"double",
       {{press, Qt::LeftButton, {}}, {release, Qt::LeftButton, {}}, {dbl, Qt::LeftButton, {}},
        {release, Qt::LeftButton, {}}},
       {"ldown 5,6", "lup 5,6", "double 5,6", "lup 5,6"}},
      {"triple",
       {{press, Qt::LeftButton, {}}, {release, Qt::LeftButton, {}}, {dbl, Qt::LeftButton, {}},
        {release, Qt::LeftButton, {}}, {press, Qt::LeftButton, {}}, {release, Qt::LeftButton, {}}},
       {"ldown 5,6", "lup 5,6", "double 5,6", "lup 5,6", "ldown 5,6", "lup 5,6"}},
      {"down twice", {{press, Qt::LeftButton, {}}, {press, Qt::LeftButton, {}}}, {"ldown 5,6"}},
  };
  for (const Case& c : cases) {
    // Each case gets a new window and new handlers, since "down twice" ends with the button still
    // held.
    Fixture f;
    for (const Step& s : c.steps) {
      // Qt's button state describes the moment after the event, so a release has no button held
      // while a press includes its own.
      const Qt::MouseButtons held = s.type == release ? Qt::NoButton : Qt::MouseButtons(s.button);
      f.Mouse(s.type, f.paneA, QPoint(5, 6), s.button, held, s.mods);
    }
    EXPECT_EQ(f.a.Clicks(), c.expected) << c.name;
    EXPECT_TRUE(f.b.Clicks().empty()) << c.name;
  }
}

TEST(MouseHandler, DragIntoTheView) {
  Fixture f;
  // Pressed over the window's background, dragged over A, released there.
  f.Mouse(QEvent::MouseButtonPress, f.w.hRootControl, QPoint(5, 150), Qt::LeftButton, Qt::LeftButton);
  // The root control got the press and so keeps getting the events, though the mouse is over A by
  // now.
  f.Mouse(QEvent::MouseMove, f.w.hRootControl, QPoint(30, 30), Qt::NoButton, Qt::LeftButton, {}, f.paneA);
  // A never saw the press; it takes the state from the buttons held during the move, and so can
  // report the release that follows.
  EXPECT_TRUE(f.a.bLButtonDown);
  f.Mouse(QEvent::MouseButtonRelease, f.w.hRootControl, QPoint(31, 30), Qt::LeftButton, Qt::NoButton, {}, f.paneA);
  EXPECT_EQ(f.a.log, (V{"in", "move 30,30", "lup 31,30"}));
  EXPECT_FALSE(f.a.bLButtonDown);
}

TEST(MouseHandler, Wheel) {
  struct Case {
    QPoint angle;
    Qt::KeyboardModifiers mods;
    V expected;
  };
  // Alt multiplies the amount by ten, so 360 gives 3600. A horizontal turn reports the reversed
  // sign, 240 as -240, but with Shift it counts as vertical and keeps its sign.
  const Case cases[] = {
      {{0, 120}, {}, {"wheel 120"}},
      {{0, -240}, {}, {"wheel -240"}},
      {{0, 360}, Qt::AltModifier, {"wheel 3600"}},
      // Alt turns the wheel horizontal on X11: taken back as vertical.
      {{360, 0}, Qt::AltModifier, {"wheel 3600"}},
      {{240, 0}, {}, {"hwheel -240"}},
      {{240, 0}, Qt::ShiftModifier, {"wheel 240"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.Wheel(f.paneA, c.angle, c.mods);
    EXPECT_EQ(f.a.Clicks(), c.expected) << c.angle.x() << "," << c.angle.y();
  }
  // Every event acts.
  Fixture f;
  // The cases above look only at A's log. Here B accepts the wheel only while the mouse is over
  // it, so turning it over A must leave B's log empty.
  f.b.bWheelOnlyWhenOver = true;
  f.Wheel(f.paneA, {0, 120});
  // An identical second event has to be reported again and not be taken for a repeat of the first.
  f.Wheel(f.paneA, {0, 120});
  EXPECT_EQ(f.a.Clicks(), (V{"wheel 120", "wheel 120"}));
  EXPECT_TRUE(f.b.Clicks().empty());
}

TEST(MouseHandler, EnterHoverAndLeave) {
  Fixture f;
  // The first move over a pane makes the entry: "in" is reported before the move itself, and the
  // hover timer starts.
  f.Mouse(QEvent::MouseMove, f.paneA, QPoint(7, 8), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(f.a.log, (V{"in", "move 7,8"}));
  EXPECT_TRUE(f.a.hoverTimer.IsSet());
  EXPECT_EQ(f.a.hoverTimer.GetArmedMs(), 400);
  // Waits in steps of 10 ms until the third entry arrives, for at least 10 seconds before giving
  // up, so a slow machine does not fail the test.
  for (int i = 0; i < 1000 && f.a.log.size() < 3; ++i) QTest::qWait(10);
  EXPECT_EQ(f.a.log, (V{"in", "move 7,8", "hover 7,8"}));
  // No leave event is sent; A learns that the mouse has gone from the move over B.
  f.Mouse(QEvent::MouseMove, f.paneB, QPoint(1, 2), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(f.a.log.back(), "out");
  EXPECT_EQ(f.b.log, (V{"in", "move 1,2"}));
  // A delay of 0 is raised to 2 ms, so the timer still counts as armed.
  f.a.hoverTimer.TimerSet(0, &f.a);
  EXPECT_EQ(f.a.hoverTimer.GetArmedMs(), 2);
  f.a.hoverTimer.TimerReset();
  EXPECT_FALSE(f.a.hoverTimer.IsSet());
}

TEST(MouseHandler, CaptureKeepsTheMouseUntilTheNextClick) {
  Fixture f;
  f.a.SetCapture();
  EXPECT_EQ(LMouseCapture::iMouseCaptureReferenceCounter, 1);
  // The point 3,4 in B is 143,4 in A, as B lies 140 further right and at the same height. While A
  // holds the capture, B hears nothing, not even an "in".
  f.Mouse(QEvent::MouseMove, f.paneB, QPoint(3, 4), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(f.a.log, (V{"in", "move 143,4"}));  // in A's coordinates
  EXPECT_TRUE(f.b.log.empty());
  // The press ends the capture, yet A still gets it. It then goes on to B too, so both log it,
  // each in its own coordinates.
  f.Mouse(QEvent::MouseButtonPress, f.paneB, QPoint(3, 4), Qt::LeftButton, Qt::LeftButton);
  EXPECT_FALSE(f.a.IsCaptured());
  EXPECT_EQ(LMouseCapture::iMouseCaptureReferenceCounter, 0);
  EXPECT_EQ(f.a.log.back(), "ldown 143,4");
  f.Mouse(QEvent::MouseButtonRelease, f.paneB, QPoint(3, 4), Qt::LeftButton, Qt::NoButton);
  // Once released, the click reaches the view under the mouse as well.
  EXPECT_EQ(f.b.Clicks(), (V{"ldown 3,4", "lup 3,4"}));
}

TEST(MouseHandler, AHandlerGoneWhileCapturingLetsTheOthersWork) {
  // Covers both orders of going away: the control is disposed while its handler lives on, or the
  // handler is deleted while its control remains.
  for (bool dispose : {false, true}) {
    Fixture f;
    // Placed below the other two panes, so it overlaps neither of them.
    ControlRef pane = LQtCreateUserPane(f.w.hRootControl, LQtRect{10, 100, 50, 50});
    LWindow::_SetControlID(pane, 203);
    auto c = std::make_unique<Logger>();
    ASSERT_TRUE(c->MouseCaptureInit(f.w, 203));
    c->SetCapture();
    EXPECT_EQ(LMouseCapture::iMouseCaptureReferenceCounter, 1);
    if (dispose)
      LQtDisposeControl(pane);
    else
      c.reset();
    // Either way the capture must be given back. If the count stayed at 1, the move over B below
    // could still be held for a handler that is gone.
    EXPECT_EQ(LMouseCapture::iMouseCaptureReferenceCounter, 0) << dispose;
    f.Mouse(QEvent::MouseMove, f.paneB, QPoint(1, 2), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(f.b.log, (V{"in", "move 1,2"})) << dispose;
  }
}

TEST(MouseHandler, RegistrationAndDisabledViews) {
  Fixture f;
  // Handlers are counted per window, and the fixture registered one for each pane.
  EXPECT_EQ(LMouseHandler::CountHandlers(f.w.hwndDlg), 2u);
  // The handler stays registered; being disabled only keeps the click from being reported.
  LQtSetControlEnabled(f.paneA, false);
  f.Mouse(QEvent::MouseButtonPress, f.paneA, QPoint(5, 6), Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(f.a.Clicks().empty());
  // The fixture's destructor makes the same calls again, so destroying an already unregistered
  // handler has to do nothing.
  f.a.MouseCaptureDestroy();
  f.b.MouseCaptureDestroy();
  EXPECT_EQ(LMouseHandler::CountHandlers(f.w.hwndDlg), 0u);
  EXPECT_FALSE(f.a.IsMouseHandlerRegistered());
}

}  // namespace gui_mouse_test
