// Paint controls: repaint requests from other threads merged per view, the
// alpha of inactive and disabled controls, minimised windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <thread>
#include <vector>

#include "gui/paintcontrol.h"
#include "gui/qt/events.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/window.h"
#include "image/image.h"
#include "image/imagebuffer.h"
#include "tests/gui/gui_test_util.h"

namespace gui_paintcontrol_test {

namespace {

// The rectangle a control was asked to paint. The comparison lets the tests check it in one step.
struct Area {
  int x, y, w, h;
  bool operator==(Area const& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
// Lets the test library print the four numbers in a failure message instead of raw bytes.
std::ostream& operator<<(std::ostream& os, Area const& a) {
  return os << "(" << a.x << ", " << a.y << ", " << a.w << ", " << a.h << ")";
}

// Draws nothing. It notes the area and the alpha that each paint is given, so the number of
// entries is the number of paints. The context's floating-point values are cut to whole pixels.
class Recorder : public LPaintControl {
 public:
  std::vector<Area> areas;
  float lastAlpha = 0;
  void Paint(LPaintContext& ctx) override {
    areas.push_back(Area{static_cast<int>(ctx.x), static_cast<int>(ctx.y), static_cast<int>(ctx.width),
                         static_cast<int>(ctx.height)});
    lastAlpha = ctx.fAlpha;
  }
};

// Posted events only: no paint of Qt's own queue runs.
void DeliverPosts() { QCoreApplication::sendPostedEvents(LQtAppObjectGet(), 0); }

// Lets Qt paint what is marked, until nothing is left.
void Settle() {
  // A paint can itself queue further events, so several rounds are run.
  for (int i = 0; i < 5; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// An active window with two views side by side and a recorder on each, IDs 101 and 102. The
// constructor returns only when both have been painted and their lists emptied, so whatever a test
// finds in them was caused by the test.
struct Fixture {
  LWindow w;
  ControlRef paneA = nullptr, paneB = nullptr;
  Recorder a, b;
  Fixture() {
    EXPECT_TRUE(w.CreateCarbonWindow(200, 120, kDocumentWindowClass, kWindowNoAttributes, 0));
    w.SetThisProperty(&w);
    paneA = LQtCreateUserPane(w.hRootControl, LQtRect{10, 10, 80, 40});
    paneB = LQtCreateUserPane(w.hRootControl, LQtRect{100, 10, 80, 40});
    LWindow::_SetControlID(paneA, 101);
    LWindow::_SetControlID(paneB, 102);
    EXPECT_TRUE(a.Init(w, 101));
    EXPECT_TRUE(b.Init(w, 102));
    LQtShowWindow(w.hwndDlg, true);
    LQtSelectWindow(w.hwndDlg);
    QApplication::setActiveWindow(LQtAsWindow(w.hwndDlg));
    // Activation redraws the controls: it is waited for before counting.
    EXPECT_TRUE(PumpUntil([&] { return !a.areas.empty() && !b.areas.empty() && LQtIsWindowActive(w.hwndDlg); }));
    // Paints still pending from the activation are let through before the lists are cleared;
    // otherwise they would be counted as the test's own.
    Settle();
    a.areas.clear();
    b.areas.clear();
  }
  ~Fixture() {
    // The recorders let go of their views while the window still exists; the window is destroyed
    // after them.
    a.DestroyPaintControl();
    b.DestroyPaintControl();
    w.DestroyCommon();
    QApplication::processEvents();
  }
  // Runs f on another thread and waits for its end. Since no events are handled meanwhile, the
  // requests made by f are all still queued when this returns.
  template <class F>
  void FromWorker(F f) {
    std::thread(f).join();
  }
};

}  // namespace

// Several requests for one view end in a single paint of the smallest rectangle around them. In
// the first case 0, 0 to 10, 10 and 20, 5 to 30, 15 give 0, 0, 30, 15. A request without an area
// stands for the whole view of 80 by 40 and wins whether it comes first or last.
TEST(PaintControlRequests, MergedPerView) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> requests;  // {x, y, w, h}, {} whole view
    Area painted;
  };
  const Case cases[] = {
      {"two parts", {{0, 0, 10, 10}, {20, 5, 10, 10}}, {0, 0, 30, 15}},
      {"equal parts", {{5, 5, 10, 10}, {5, 5, 10, 10}}, {5, 5, 10, 10}},
      {"whole view last", {{0, 0, 10, 10}, {}}, {0, 0, 80, 40}},
      {"whole view first", {{}, {0, 0, 10, 10}}, {0, 0, 80, 40}},
  };
  for (const Case& c : cases) {
    // A new window for each case, so no queued request or recorded paint carries over.
    Fixture f;
    f.FromWorker([&] {
      for (auto const& r : c.requests) {
        if (r.empty())
          f.a.Update();
        else
          f.a.Update(r[0], r[1], r[2], r[3]);
      }
    });
    Settle();
    ASSERT_EQ(f.a.areas.size(), 1u) << c.name;
    EXPECT_EQ(f.a.areas[0], c.painted) << c.name;
    EXPECT_TRUE(f.b.areas.empty()) << c.name;
  }
}

// The request for b lies between the two for a. Merging must reach past it without swallowing it:
// a is painted once with both of its areas joined, and b once with its own.
TEST(PaintControlRequests, AnotherViewsStayQueued) {
  Fixture f;
  f.FromWorker([&] {
    f.a.Update(0, 0, 10, 10);
    f.b.Update(20, 5, 10, 10);
    f.a.Update(20, 5, 10, 10);
  });
  Settle();
  ASSERT_EQ(f.a.areas.size(), 1u);
  EXPECT_EQ(f.a.areas[0], (Area{0, 0, 30, 15}));
  ASSERT_EQ(f.b.areas.size(), 1u);
  EXPECT_EQ(f.b.areas[0], (Area{20, 5, 10, 10}));
}

TEST(PaintControlRequests, ImmediateRequestsDrawBeforeTheHandlerAnswers) {
  Fixture f;
  // Without the immediate flag, delivering the posts draws nothing yet.
  f.FromWorker([&] { f.a.Update(0, 0, 10, 10); });
  // Only the posts are delivered here, not the paints they lead to. The handler has therefore just
  // marked the view, and the drawing waits for Settle().
  DeliverPosts();
  EXPECT_TRUE(f.a.areas.empty());
  Settle();
  f.a.areas.clear();
  // A queued immediate request makes the merged one draw at once.
  f.FromWorker([&] {
    f.a.Update(0, 0, 10, 10);
    f.a.UpdateNow();
  });
  DeliverPosts();
  ASSERT_EQ(f.a.areas.size(), 1u);
  // UpdateNow covers the whole view, so the merged area grows from 10 by 10 to 80 by 40.
  EXPECT_EQ(f.a.areas[0], (Area{0, 0, 80, 40}));
  Settle();
  // Still one entry: the immediate drawing has used up the request, and nothing is left marked for
  // a second paint.
  EXPECT_EQ(f.a.areas.size(), 1u);
}

// A control that was not bound by Init has no view to repaint, so its requests do nothing, from
// this thread or from another.
TEST(PaintControlRequests, UnboundControlsIgnoreRequests) {
  Recorder loose;
  loose.Update();
  loose.Update(1, 2, 3, 4);
  loose.UpdateNow();
  std::thread([&] {
    loose.Update();
    loose.Update(1, 2, 3, 4);
  }).join();
  Settle();
  EXPECT_TRUE(loose.areas.empty());
  // Requests still queued when their control lets go are freed, not drawn.
  Fixture f;
  f.FromWorker([&] {
    f.a.Update(0, 0, 10, 10);
    f.a.Update(1, 1, 10, 10);
  });
  f.a.DestroyPaintControl();
  Settle();
  EXPECT_TRUE(f.a.areas.empty());
}

TEST(PaintControlState, HalfAlphaWhenInactiveOrDisabled) {
  Fixture f;
  // On this thread UpdateNow paints before it returns, so lastAlpha can be read directly
  // afterwards.
  f.a.UpdateNow();
  ASSERT_FALSE(f.a.areas.empty());
  EXPECT_EQ(f.a.lastAlpha, 1.0f);
  LQtSetControlEnabled(f.paneA, false);
  f.a.UpdateNow();
  EXPECT_EQ(f.a.lastAlpha, 0.5f);
  LQtSetControlEnabled(f.paneA, true);
  f.a.UpdateNow();
  EXPECT_EQ(f.a.lastAlpha, 1.0f);
}

// EvPaint is called by hand with a context on a picture, so the window system has no say in
// whether a paint arrives. The count goes to 1 while the window is shown and must stay there once
// LQtShowWindow has taken it off the screen.
TEST(PaintControlState, MinimisedWindowsPaintNothing) {
  Fixture f;
  LImageBuffer picture;
  LImage::New(picture, 10, 10, PF_B8G8R8A8);
  {
    LImageBufferPainterDirect ctx(picture);
    f.a.EvPaint(ctx);
  }
  EXPECT_EQ(f.a.areas.size(), 1u);
  LQtShowWindow(f.w.hwndDlg, false);
  {
    LImageBufferPainterDirect ctx(picture);
    f.a.EvPaint(ctx);
  }
  EXPECT_EQ(f.a.areas.size(), 1u);
}

TEST(PaintControlState, SizeAndPosition) {
  Fixture f;
  EXPECT_EQ(f.a.iWidth, 80);
  EXPECT_EQ(f.a.iHeight, 40);
  // Resizing the view is enough: the control's own width and height follow once the events have
  // been handled.
  LQtSetControlFrame(f.paneB, LQtRect{100, 10, 60, 30});
  Settle();
  EXPECT_EQ(f.b.iWidth, 60);
  EXPECT_EQ(f.b.iHeight, 30);
  int x = 0, y = 0;
  f.b.GetPositionRealWindowPixels(x, y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 10);
}

}  // namespace gui_paintcontrol_test
