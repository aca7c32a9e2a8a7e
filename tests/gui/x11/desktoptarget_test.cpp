// The targeted screen rectangle follows the pointer: the follow-mouse stage,
// moved by XTest pointer moves, reports through the main window's callback;
// the copies it posts for the selection map are freed delivered or not.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "app/maindialog.h"
#include "app/settings.h"
#include "base/gen/settings.h"
#include "gui/mainwindow.h"
#include "video/followmouse.h"
#include "tests/common/xtest_input.h"

namespace gui_x11_desktoptarget_test {

namespace {

// The pointer through XTest, moved once the server has it at the place.
class Pointer : public tavio_test::XTestInput {
 public:
  // A titled window, as a stored target window.
  xcb_window_t TitledWindow(const char* title) {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t id = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, s->root, 10, 10, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, 0, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(strlen(title)), title);
    xcb_map_window(c, id);
    Sync();
    return id;
  }
};

bool Contains(LRectangle const& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

TEST(DesktopTargetX11, PointerMovesMoveTheTargetedRectangle) {
  MainDialog w;
  LSettings::SetTargetHWND(nullptr);
  LSimpleFollowMouseImpl stage(LVideoSource(), nullptr, nullptr);
  stage.mode = LSELECTION_FOLLOW_MOUSE;
  stage.SetRect(LRectangle{0, 0, 320, 240});
  Pointer pointer;
  const int points[][2] = {{900, 600}, {200, 150}, {1200, 100}, {640, 400}};
  for (const auto& p : points) {
    pointer.Move(p[0], p[1]);
    LRectangle r{0, 0, 0, 0};
    // On a thread of its own, as the capture thread calls it.
    std::thread capture([&] {
      stage.OnScreenCaptureSourceUpdate(&r);
      MainDialog::OnScreenCaptureSourceUpdate(&r, &w);
    });
    capture.join();
    const LRectangle t = MainDialog::rcDesktopTarget.Get();
    EXPECT_TRUE(Contains(t, p[0], p[1])) << p[0] << "," << p[1] << ": " << t.left << "," << t.top;
    EXPECT_EQ(t.right - t.left, 320);
    EXPECT_EQ(t.bottom - t.top, 240);
    EXPECT_EQ(t.left, r.left);
  }
}

TEST(DesktopTargetX11, RectanglesPostedForTheMapAreFreedDeliveredOrDropped) {
  Pointer x;
  const xcb_window_t target = x.TitledWindow("Target of the capture");
  for (bool deliver : {true, false}) {
    MainDialog w;
    ASSERT_TRUE(w.CreateCarbonWindow(300, 200, kDocumentWindowClass, 0, 0));
    w.SetThisProperty(&w);
    w.InstallInterWinMessageHandler(w);
    LSettings::SetTargetHWND(reinterpret_cast<WindowRef>(static_cast<uintptr_t>(target)));
    ASSERT_NE(LSettings::GetTargetHWND(), nullptr);
    // A rectangle of its own each round: an unmoved one is not posted again.
    LRectangle r{5, 6, 105, deliver ? 106 : 107};
    std::thread capture([&] { MainDialog::OnScreenCaptureSourceUpdate(&r, &w); });
    capture.join();
    if (deliver)
      for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    w.DestroyCommon();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The sanitizer's leak check at the end finds any copy not freed.
    EXPECT_EQ(MainDialog::rcDesktopTarget.Get().left, 5);
  }
  LSettings::SetTargetHWND(nullptr);
  xcb_destroy_window(x.c, target);
  x.Sync();
}

// The capture thread reports the rectangle for every frame; the target window
// is looked up (settings and window title) only when it moved or a second passed.
TEST(DesktopTargetX11, TheTargetIsLookedUpWhenTheRectangleMovesOrASecondPassed) {
  struct Step {
    LRectangle rect;
    uint32_t ms;
    bool due;
  };
  const LRectangle a{0, 0, 320, 240}, b{10, 0, 330, 240};
  const Step steps[] = {
      {a, 5000, true},    // the first
      {a, 5033, false},   // unmoved
      {a, 5999, false},   // unmoved, within the second
      {b, 6010, true},    // moved
      {b, 7009, false},   // unmoved, 999 ms after the last look
      {b, 7010, true},    // a second after it
      {a, 7011, true},    // back where it was
      {a, 7011 + 0xFFFFFFFFu, true},  // the tick count wrapped past it
  };
  MainDialog::LDesktopTarget target;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.ms);
    EXPECT_EQ(target.SetAndLookUpDue(s.rect, s.ms), s.due);
    EXPECT_EQ(target.Get().left, s.rect.left);
  }
}

namespace {
// Keeps the rectangles the main window posts for its selection map.
class MapRects : public LInterWinMessageHandler {
 public:
  std::vector<LRectangle> rects;
  void EvInterWinMessage(int id, long, long d2) override {
    if (id != 28) return;
    std::unique_ptr<LRectangle> r(reinterpret_cast<LRectangle*>(d2));
    if (r) rects.push_back(*r);
  }
};
}  // namespace

TEST(DesktopTargetX11, AnUnmovedRectangleIsPostedForTheMapOnce) {
  Pointer x;
  const xcb_window_t target = x.TitledWindow("Target of the capture");
  MainDialog w;
  ASSERT_TRUE(w.CreateCarbonWindow(300, 200, kDocumentWindowClass, 0, 0));
  w.SetThisProperty(&w);
  MapRects map;
  ASSERT_TRUE(map.InstallInterWinMessageHandler(w));
  LSettings::SetTargetHWND(reinterpret_cast<WindowRef>(static_cast<uintptr_t>(target)));
  ASSERT_NE(LSettings::GetTargetHWND(), nullptr);
  const LRectangle a{31, 32, 131, 132}, b{41, 32, 141, 132};
  std::thread capture([&] {
    for (LRectangle r : {a, a, a, b, b}) MainDialog::OnScreenCaptureSourceUpdate(&r, &w);
  });
  capture.join();
  for (int i = 0; i < 50 && map.rects.size() < 2; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(map.rects.size(), 2u);
  EXPECT_EQ(map.rects[0].left, a.left);
  EXPECT_EQ(map.rects[1].left, b.left);
  EXPECT_EQ(MainDialog::rcDesktopTarget.Get().left, b.left);
  w.DestroyCommon();
  LSettings::SetTargetHWND(nullptr);
  xcb_destroy_window(x.c, target);
  x.Sync();
}

namespace {

// A window that keeps the followed rectangles posted to it.
class FollowedRects : public LWindow, public LInterWinMessageHandler {
 public:
  void EvInterWinMessage(int id, long, long d2) override {
    if (id != kLFollowMouseRectMessage) return;
    auto* r = reinterpret_cast<LRectangle*>(d2);
    rects.push_back(*r);
    delete r;
  }
  std::vector<LRectangle> rects;
};

}  // namespace

TEST(DesktopTargetX11, TheFollowingStagePostsItsRectangleToItsWindowDeliveredOrDropped) {
  LFollowMouseRegisterWithWindows();
  Pointer pointer;
  for (bool deliver : {true, false}) {
    FollowedRects w;
    ASSERT_TRUE(w.CreateCarbonWindow(300, 200, kDocumentWindowClass, 0, 0));
    w.SetThisProperty(&w);
    ASSERT_TRUE(w.InstallInterWinMessageHandler(w));
    LSimpleFollowMouseImpl stage(LVideoSource(), w.hwndDlg, nullptr);
    stage.mode = LSELECTION_FOLLOW_MOUSE;
    stage.SetRect(LRectangle{0, 0, 320, 240});
    pointer.Move(900, 600);
    LRectangle r{0, 0, 0, 0};
    std::thread capture([&] { stage.OnScreenCaptureSourceUpdate(&r); });
    capture.join();
    if (deliver) {
      for (int i = 0; i < 50 && w.rects.empty(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      ASSERT_EQ(w.rects.size(), 1u);
      const LRectangle& got = w.rects[0];
      EXPECT_TRUE(Contains(got, 900, 600)) << got.left << "," << got.top;
      EXPECT_EQ(got.right - got.left, 320);
      EXPECT_EQ(got.bottom - got.top, 240);
    }
    // Undelivered, the copy goes with the window; the leak check finds it if not.
    w.DestroyCommon();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!deliver) {
      EXPECT_TRUE(w.rects.empty());
    }
  }
  LSimpleFollowMouseSetPostRectProc(nullptr);
}

}  // namespace gui_x11_desktoptarget_test
