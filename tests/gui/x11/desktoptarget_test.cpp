// The targeted screen rectangle follows the pointer: the follow-mouse stage,
// moved by XTest pointer moves, reports through the main window's callback;
// the copies it posts for the selection map are freed delivered or not.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <cstdlib>
#include <cstring>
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
    LRectangle r{5, 6, 105, 106};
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
