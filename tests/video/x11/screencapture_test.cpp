// Screen grabs, the pointer, follow mouse and the simple capture thread
// against the X server of the test run.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/gen/thread.h"
#include "tests/common/xtest_input.h"
#include "video/capturedevice.h"
#include "video/followmouse.h"
#include "video/screencapture.h"
#include "video/simplecapturethread.h"
#include "video/x11/screengrab.h"

namespace video_x11_screencapture_test {

namespace {

constexpr int kWinX = 100, kWinY = 120, kWinW = 200, kWinH = 150;

uint32_t Pattern(int x, int y) {
  return 0xff000000u | (static_cast<uint32_t>(x * 7 & 0xff) << 16) | (static_cast<uint32_t>(y * 5 & 0xff) << 8) |
         static_cast<uint32_t>((x + y) & 0xff);
}

uint32_t At(LImageBuffer const& image, int x, int y) {
  return reinterpret_cast<uint32_t const*>(image.GetData() + y * image.imf.nWidthBytes)[x];
}

void Allocate(LImageBuffer& image, int w, int h) {
  LImageFormat imf;
  imf.pf = PF_B8G8R8A8;
  imf.iWidth = w;
  imf.iHeight = h;
  imf.SetDefaultAlignment();
  image.AllocateNewBuffer(imf);
}

// A window of the test pattern, kept painted by the server through its background pixmap.
class X11Screen : public ::testing::Test {
 protected:
  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_window_t window = 0;
  tavio_test::XTestInput pointer;

  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (scripts/with-services.sh)";
    c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    ASSERT_EQ(screen->root_depth, 24);
    xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 24, pixmap, screen->root, kWinW, kWinH);
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    std::vector<uint32_t> rows(kWinW * 10);
    for (int y0 = 0; y0 < kWinH; y0 += 10) {
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < kWinW; ++x) rows[y * kWinW + x] = Pattern(x, y0 + y);
      xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, kWinW, 10, 0, static_cast<int16_t>(y0), 0, 24,
                    rows.size() * 4, reinterpret_cast<uint8_t const*>(rows.data()));
    }
    window = xcb_generate_id(c);
    uint32_t values[] = {pixmap, 1};
    xcb_create_window(c, 24, window, screen->root, kWinX, kWinY, kWinW, kWinH, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pixmap);
    MovePointer(5, 5);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // Until the server shows it: its first and last pixels on the display.
    ASSERT_TRUE(ShowsOnTheDisplay(true));
  }
  // Whether the display shows the window's pattern at its corners, within 10 s.
  bool ShowsOnTheDisplay(bool shown) {
    LImageBuffer grab;
    Allocate(grab, kWinW, kWinH);
    const LRectangle rect{kWinX, kWinY, kWinX + kWinW, kWinY + kWinH};
    const unsigned int start = LGetTickCountMS();
    do {
      const bool pattern = LX11GrabDisplay(grab, rect) && At(grab, 0, 0) == Pattern(0, 0) &&
                           At(grab, kWinW - 1, kWinH - 1) == Pattern(kWinW - 1, kWinH - 1);
      if (pattern == shown) return true;
      Sleep(10);
    } while (LGetTickCountMS() - start < 10000);
    return false;
  }
  void TearDown() override {
    if (c) {
      if (window) xcb_destroy_window(c, window);
      xcb_flush(c);
      xcb_disconnect(c);
    }
  }
  // Back once the server has the pointer there.
  void MovePointer(int x, int y) { pointer.Move(x, y); }
  // The window in one colour; the server keeps the top byte as given.
  void Paint(uint32_t colour) {
    uint32_t values[] = {colour};
    xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXEL, values);
    xcb_clear_area(c, 0, window, 0, 0, 0, 0);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  void ExpectColour(LImageBuffer const& image, uint32_t colour, char const* what) {
    int bad = 0;
    for (int y = 0; y < image.imf.iHeight; ++y)
      for (int x = 0; x < image.imf.iWidth; ++x)
        if (At(image, x, y) != colour && bad++ < 3)
          ADD_FAILURE() << what << " at " << x << "," << y << ": " << std::hex << At(image, x, y);
    EXPECT_EQ(bad, 0) << what;
  }
  // Every pixel of the image at (ix, iy) onwards shows the pattern from (px, py), w x h of it.
  void ExpectPattern(LImageBuffer const& image, int ix, int iy, int px, int py, int w, int h) {
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (At(image, ix + x, iy + y) != Pattern(px + x, py + y) && bad++ < 3)
          ADD_FAILURE() << "at " << ix + x << "," << iy + y;
    EXPECT_EQ(bad, 0);
  }
};

TEST_F(X11Screen, GrabsWholeDisplayRectangleAndWindow) {
  LRectangle display;
  ASSERT_TRUE(LX11GetDisplayRect(display));
  LImageBuffer image;
  Allocate(image, display.right, display.bottom);
  ASSERT_TRUE(LX11GrabDisplay(image, display));
  ExpectPattern(image, kWinX, kWinY, 0, 0, kWinW, kWinH);

  LRectangle rect{kWinX + 20, kWinY + 10, kWinX + 120, kWinY + 60};
  Allocate(image, 100, 50);
  ASSERT_TRUE(LX11GrabDisplay(image, rect));
  ExpectPattern(image, 0, 0, 20, 10, 100, 50);

  LImageBuffer win;
  ASSERT_TRUE(LX11GrabWindow(win, window));
  ASSERT_EQ(win.imf.iWidth, kWinW);
  ASSERT_EQ(win.imf.iHeight, kWinH);
  ExpectPattern(win, 0, 0, 0, 0, kWinW, kWinH);
  LX11ReleaseWindowGrabs();
  EXPECT_FALSE(LX11GrabWindow(win, 0x7fffff));  // no such window
}

TEST_F(X11Screen, RectangleOutsideTheDisplayIsClippedWithBlack) {
  LRectangle display;
  ASSERT_TRUE(LX11GetDisplayRect(display));
  // Reaches past the left edge and, in a second grab, past the bottom.
  LImageBuffer image;
  Allocate(image, 200, 40);
  ASSERT_TRUE(LX11GrabDisplay(image, LRectangle{-50, kWinY, 150, kWinY + 40}));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(At(image, x, y), 0xff000000u);
  ExpectPattern(image, 50 + kWinX, 0, 0, 0, 50, 40);

  Allocate(image, 60, 60);
  ASSERT_TRUE(LX11GrabDisplay(image, LRectangle{0, display.bottom - 20, 60, display.bottom + 40}));
  for (int y = 20; y < 60; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_EQ(At(image, x, y), 0xff000000u);
  // Entirely outside: all black, and still a success.
  ASSERT_TRUE(LX11GrabDisplay(image, LRectangle{-100, -100, -40, -40}));
  EXPECT_EQ(At(image, 30, 30), 0xff000000u);
}

TEST_F(X11Screen, PooledFramesStayUnchangedWhileHeld) {
  LRectangle rect{kWinX, kWinY, kWinX + kWinW, kWinY + kWinH};
  LImageFormat imf;
  imf.pf = PF_B8G8R8A8;
  imf.iWidth = kWinW;
  imf.iHeight = kWinH;
  imf.SetDefaultAlignment();
  // Off the display, or rows that are not the server's: no pooled grab, nothing touched.
  LImageBuffer none;
  EXPECT_FALSE(LX11GrabDisplayShared(none, LRectangle{-10, 0, kWinW - 10, kWinH}, imf));
  LImageFormat padded = imf;
  padded.nWidthBytes += 16;
  EXPECT_FALSE(LX11GrabDisplayShared(none, rect, padded));
  EXPECT_FALSE(none.IsValid());

  // Every frame held while the screen changes; past the pool's size the copying grab takes over.
  constexpr int kHeld = kLX11GrabPoolSize + 2;
  LImageBuffer held[kHeld];
  uint32_t colours[kHeld];
  for (int i = 0; i < kHeld; ++i) {
    colours[i] = 0x00102030u + static_cast<uint32_t>(i) * 0x00111111u;  // top byte 0: grabs make it opaque
    Paint(colours[i]);
    LImageBuffer frame;
    bool pooled = LX11GrabDisplayShared(frame, rect, imf);
    EXPECT_EQ(pooled, i < kLX11GrabPoolSize) << i;
    if (!pooled) {
      frame.AllocateNewBuffer(imf);
      ASSERT_TRUE(LX11GrabDisplay(frame, rect));
    }
    held[i].Assign(frame);
  }
  for (int i = 0; i < kHeld; ++i) ExpectColour(held[i], colours[i] | 0xff000000u, "held");

  // A held frame grabbed into again keeps its own segment; the others stay as they were.
  unsigned char* data = held[0].GetData();
  Paint(0x00c0ffeeu);
  ASSERT_TRUE(LX11GrabDisplayShared(held[0], rect, imf));
  EXPECT_EQ(held[0].GetData(), data);
  ExpectColour(held[0], 0xffc0ffeeu, "regrabbed");
  // A frame let go of gives its segment to the next grab.
  held[1].Destroy();
  Paint(0x00abcdefu);
  LImageBuffer again;
  ASSERT_TRUE(LX11GrabDisplayShared(again, rect, imf));
  ExpectColour(again, 0xffabcdefu, "after release");
  ExpectColour(held[0], 0xffc0ffeeu, "regrabbed, later");
  for (int i = 2; i < kHeld; ++i) ExpectColour(held[i], colours[i] | 0xff000000u, "held, later");

  // A segment another store shares (a recording queue's) is not grabbed into
  // again: the frame takes a free one and the share keeps its pixels.
  again.Destroy();
  LImageBuffer reader;
  reader.AllocateNewStore(held[0].imf, held[0].GetStore()->Share());
  ASSERT_TRUE(reader.IsValid());
  Paint(0x00345678u);
  ASSERT_TRUE(LX11GrabDisplayShared(held[0], rect, imf));
  EXPECT_NE(held[0].GetData(), reader.GetData());
  ExpectColour(held[0], 0xff345678u, "grabbed beside a share");
  ExpectColour(reader, 0xffc0ffeeu, "shared");
  // The pool is full again; once the share goes, its segment takes the next grab.
  LImageBuffer more;
  EXPECT_FALSE(LX11GrabDisplayShared(more, rect, imf));
  reader.Destroy();
  Paint(0x00456789u);
  ASSERT_TRUE(LX11GrabDisplayShared(more, rect, imf));
  ExpectColour(more, 0xff456789u, "after the share went");
}

TEST_F(X11Screen, PointerIsDrawnAtItsPosition) {
  MovePointer(kWinX + 50, kWinY + 40);
  LImageBuffer cursor;
  int hotX, hotY, px, py;
  ASSERT_TRUE(LX11GetPointerImage(cursor, hotX, hotY, px, py));
  EXPECT_EQ(px, kWinX + 50);
  EXPECT_EQ(py, kWinY + 40);
  LRectangle rect{kWinX, kWinY, kWinX + kWinW, kWinY + kWinH};
  LImageBuffer image;
  Allocate(image, kWinW, kWinH);
  ASSERT_TRUE(LX11GrabDisplay(image, rect));
  ASSERT_TRUE(LX11DrawPointer(image, rect, 1.0, 1.0));
  int opaque = 0;
  for (int y = 0; y < cursor.imf.iHeight; ++y)
    for (int x = 0; x < cursor.imf.iWidth; ++x) {
      uint32_t p = At(cursor, x, y);
      int ix = 50 - hotX + x, iy = 40 - hotY + y;
      if (ix < 0 || iy < 0 || ix >= kWinW || iy >= kWinH) continue;
      if ((p >> 24) == 0xff) {
        ++opaque;
        ASSERT_EQ(At(image, ix, iy), p) << x << "," << y;
      } else if ((p >> 24) == 0) {
        ASSERT_EQ(At(image, ix, iy), Pattern(ix, iy));
      }
    }
  if (cursor.imf.iWidth > 1) {
    EXPECT_GT(opaque, 0);
  }
  // Far from the pointer nothing changed.
  EXPECT_EQ(At(image, kWinW - 1, kWinH - 1), Pattern(kWinW - 1, kWinH - 1));
}

TEST_F(X11Screen, FrameQueryAnswersWindowPointerAndPicture) {
  MovePointer(kWinX + 30, kWinY + 20);
  LX11FrameQuery query;
  query.Send(window, true, true);
  query.Receive();
  EXPECT_TRUE(query.bWindowShown);
  EXPECT_EQ(query.windowRect.left, kWinX);
  EXPECT_EQ(query.windowRect.top, kWinY);
  EXPECT_EQ(query.windowRect.right, kWinX + kWinW);
  EXPECT_EQ(query.windowRect.bottom, kWinY + kWinH);
  ASSERT_TRUE(query.bMouse);
  EXPECT_EQ(query.iMouseX, kWinX + 30);
  EXPECT_EQ(query.iMouseY, kWinY + 20);
  EXPECT_EQ(query.iButtons, 0);
  // The picture it brought is drawn as LX11DrawPointer draws the pointer.
  LRectangle rect{kWinX, kWinY, kWinX + kWinW, kWinY + kWinH};
  LImageBuffer drawn, expected;
  Allocate(drawn, kWinW, kWinH);
  Allocate(expected, kWinW, kWinH);
  ASSERT_TRUE(LX11GrabDisplay(drawn, rect));
  ASSERT_TRUE(LX11GrabDisplay(expected, rect));
  ASSERT_TRUE(query.DrawPointer(drawn, rect, 1.0, 1.0));
  ASSERT_TRUE(LX11DrawPointer(expected, rect, 1.0, 1.0));
  EXPECT_EQ(memcmp(drawn.GetData(), expected.GetData(), expected.imf.CalculateBufferSize()), 0);

  // Only what was asked; an unmapped or missing window is not shown.
  xcb_unmap_window(c, window);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  query.Send(window, false, false);
  query.Receive();
  EXPECT_FALSE(query.bWindowShown);
  EXPECT_FALSE(query.bMouse);
  EXPECT_FALSE(query.DrawPointer(drawn, rect, 1.0, 1.0));
  query.Send(0x7fffff, true, false);
  query.Receive();
  EXPECT_FALSE(query.bWindowShown);
  EXPECT_TRUE(query.bMouse);

  // Requests never received are let go: later grabs and queries still answer.
  for (int i = 0; i < 3; ++i) {
    LX11FrameQuery dropped;
    dropped.Send(window, true, true);
    query.Send(window, true, true);
  }
  xcb_map_window(c, window);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  query.Send(window, true, false);
  query.Receive();
  EXPECT_TRUE(query.bWindowShown);
  EXPECT_TRUE(query.bMouse);
  ASSERT_TRUE(LX11GrabDisplay(drawn, rect));
  ExpectPattern(drawn, 0, 0, 0, 0, kWinW, kWinH);
}

// The source's frames: the window to cover in grey while it shows, the pointer over it.
TEST_F(X11Screen, SourceCoversItsWindowAndDrawsThePointer) {
  MovePointer(kWinX + 60, kWinY + 50);
  LRectangle rect{kWinX - 20, kWinY - 20, kWinX + kWinW + 20, kWinY + kWinH + 20};
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  LVideoFormat format;
  format.iWidth = w;
  format.iHeight = h;
  format.fps = 30;
  auto* cover = reinterpret_cast<OpaqueWindowPtr*>(static_cast<uintptr_t>(window));
  LVideoSource source = LScreenCapture::OpenSource(rect, cover, format, LScreenCapture::ENGINE_DEFAULT,
                                                   LScreenCapture::OPT_CURSOR, 0);
  ASSERT_FALSE(source->Error());
  LSyncClockBase clock;
  ASSERT_TRUE(source.StartCapture(clock));
  LProcessInterfaceVoid process;
  LVideoFrame frame;
  ASSERT_TRUE(source.ReadFrame(process, frame, 1000));
  ASSERT_EQ(frame.imb.imf.iWidth, w);
  // What the display holds with the pointer drawn, and the window in grey.
  LImageBuffer expected;
  Allocate(expected, w, h);
  ASSERT_TRUE(LX11GrabDisplay(expected, rect));
  for (int y = 20; y < 20 + kWinH; ++y)
    for (int x = 20; x < 20 + kWinW; ++x)
      reinterpret_cast<uint32_t*>(expected.GetData() + y * expected.imf.nWidthBytes)[x] = 0xff404040u;
  ASSERT_TRUE(LX11DrawPointer(expected, rect, 1.0, 1.0));
  for (int y = 0; y < h; ++y)
    ASSERT_EQ(memcmp(frame.imb.GetData() + y * frame.imb.imf.nWidthBytes,
                     expected.GetData() + y * expected.imf.nWidthBytes, static_cast<size_t>(w) * 4),
              0)
        << "row " << y;
  EXPECT_EQ(At(frame.imb, 25, 25), 0xff404040u);

  // Unmapped, it is not covered: the frame shows the display there.
  xcb_unmap_window(c, window);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  ASSERT_TRUE(ShowsOnTheDisplay(false));
  ASSERT_TRUE(source.ReadFrame(process, frame, 1000));
  ASSERT_TRUE(LX11GrabDisplay(expected, rect));
  ASSERT_TRUE(LX11DrawPointer(expected, rect, 1.0, 1.0));
  for (int y = 0; y < h; ++y)
    ASSERT_EQ(memcmp(frame.imb.GetData() + y * frame.imb.imf.nWidthBytes,
                     expected.GetData() + y * expected.imf.nWidthBytes, static_cast<size_t>(w) * 4),
              0)
        << "row " << y;
  EXPECT_NE(At(frame.imb, 25, 25), 0xff404040u);
  xcb_map_window(c, window);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

TEST_F(X11Screen, SourceGrabsPacesAndMends) {
  LVideoFormat format;
  format.iWidth = 100;
  format.iHeight = 50;
  format.fps = 0;  // becomes 30 instead of dividing by zero
  LVideoSource source = LScreenCapture::OpenSource(LRectangle{kWinX + 20, kWinY + 10, kWinX + 120, kWinY + 60},
                                                   nullptr, format, LScreenCapture::ENGINE_DEFAULT, 1, 0);
  ASSERT_FALSE(source->Error());
  EXPECT_EQ(source->vf.fps, 30.0);
  LSyncClockBase clock;
  ASSERT_TRUE(source.StartCapture(clock));
  LProcessInterfaceVoid process;
  LVideoFrame frame;
  ASSERT_TRUE(source.ReadFrame(process, frame, 1000));
  ExpectPattern(frame.imb, 0, 0, 20, 10, 100, 50);
  // Grabs keep to the 30 fps grid of the clock: each later one at the start
  // of a later slot of 33.3 ms, never two in one slot.
  int32_t previous = frame.iTime;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(source.ReadFrame(process, frame, 1000));
    const int64_t slot = static_cast<int64_t>(previous * 30 / 1000);
    EXPECT_GE(frame.iTime, static_cast<int32_t>(std::ceil((slot + 1) * 1000.0 / 30))) << previous;
    previous = frame.iTime;
  }
  // Grabs that come late, 45 ms after the one before, are stamped with the
  // start of the slot they fall in: rounded to the nearest frame, a stamp half
  // a slot late would take the next frame's place.
  for (int i = 0; i < 6; ++i) {
    Sleep(45);
    const int32_t before = clock.GetTime();
    ASSERT_TRUE(source.ReadFrame(process, frame, 1000));
    const int32_t after = clock.GetTime();
    const int64_t slot = static_cast<int64_t>(frame.iTime) * 30 / 1000;
    EXPECT_EQ(frame.iTime, static_cast<int32_t>(std::ceil(slot * 1000.0 / 30))) << i;
    EXPECT_GT(frame.iTime, before - 34) << i;
    EXPECT_LE(frame.iTime, after) << i;
    EXPECT_GT(slot, static_cast<int64_t>(previous) * 30 / 1000) << i;
    previous = frame.iTime;
  }

  LVideoCaptureDevice other("Some Camera", 0, LAspectRatio());
  EXPECT_TRUE(LScreenCapture::OpenSource(other)->Error());
  LVideoCaptureDevice huge;
  SIZE size{100000, 100};
  huge.SetScreenCaptureDevice(LRectangle{0, 0, 100000, 100}, 30, 0, nullptr, size, false, false, true, false, 0);
  EXPECT_TRUE(LScreenCapture::OpenSource(huge)->Error());
}

TEST_F(X11Screen, ADisplaySourceReadyForHeldFramesLendsEachGrabWhileItGrabsOn) {
  const LRectangle rect{kWinX, kWinY, kWinX + kWinW, kWinY + kWinH};
  LVideoFormat format;
  format.iWidth = kWinW;
  format.iHeight = kWinH;
  format.fps = 30;
  LVideoSource source = LScreenCapture::OpenSource(rect, nullptr, format, LScreenCapture::ENGINE_DEFAULT, 1, 0);
  ASSERT_FALSE(source->Error());
  // As a recording's queue of ten: the source keeps segments for them.
  long held = 10;
  EXPECT_TRUE(source->ControlMessage(kLVideoControlHeldFrames, &held));
  long bad = -1;
  EXPECT_FALSE(source->ControlMessage(kLVideoControlHeldFrames, &bad));
  EXPECT_FALSE(source->ControlMessage(kLVideoControlHeldFrames + 100, &held));
  LSyncClockBase clock;
  ASSERT_TRUE(source.StartCapture(clock));
  LProcessInterfaceVoid process;
  LVideoFrame frame;
  LImageBuffer shares[11];
  uint32_t colours[11];
  for (int i = 0; i < 11; ++i) {
    colours[i] = 0xff203040u + static_cast<uint32_t>(i) * 0x00050607u;
    Paint(colours[i] & 0x00ffffffu);
    ASSERT_TRUE(source.ReadFrame(process, frame, 1000)) << i;
    LImageBufferStore* share = frame.imb.GetStore()->Share();
    ASSERT_NE(share, nullptr) << i << ": the grab was copied, not lent";
    shares[i].AllocateNewStore(frame.imb.imf, share);
  }
  for (int i = 0; i < 11; ++i) ExpectColour(shares[i], colours[i], "lent");
  EXPECT_TRUE(source.StopCapture());

  // A window's source lends nothing and keeps nothing for held frames.
  LVideoSource ofWindow = LScreenCapture::OpenSource(rect, nullptr, format, LScreenCapture::ENGINE_DEFAULT, 1,
                                                     static_cast<int>(window));
  EXPECT_FALSE(ofWindow->ControlMessage(kLVideoControlHeldFrames, &held));
}

TEST_F(X11Screen, FollowMouseMovesTheRectangle) {
  LRectangle monitor;
  ASSERT_TRUE(LX11GetPrimaryMonitorRect(monitor));
  LVideoFormat format;
  format.iWidth = 400;
  format.iHeight = 300;
  LVideoSource screen = LScreenCapture::OpenSource(LRectangle{0, 0, 400, 300}, nullptr, format,
                                                   LScreenCapture::ENGINE_DEFAULT, 1, 0);
  LSimpleFollowMouseAndZoom controller;
  controller.SetMode(LSELECTION_FOLLOW_MOUSE);
  controller.SetRect(LRectangle{0, 0, 400, 300});
  LVideoSource chain = controller.OpenSource(screen, nullptr);
  ASSERT_NE(controller.pFollower, nullptr);
  LSyncClockBase clock;
  chain.StartCapture(clock);
  LProcessInterfaceVoid process;
  LVideoFrame frame;
  MovePointer(700, 500);
  ASSERT_TRUE(chain.ReadFrame(process, frame, 1000));
  LRectangle o = controller.pFollower->rcOutput;
  int d = 20 * (300 / 100);
  EXPECT_EQ(o.right - o.left, 400);
  EXPECT_EQ(o.right, 700 + d);  // the mouse D pixels inside the right edge
  EXPECT_EQ(o.bottom, 500 + d);
  // Left of the rectangle: it moves until the mouse is D pixels inside.
  MovePointer(kWinX + kWinW, kWinY + kWinH);
  ASSERT_TRUE(chain.ReadFrame(process, frame, 1000));
  o = controller.pFollower->rcOutput;
  EXPECT_EQ(o.left, kWinX + kWinW - d);
  // At the top-left corner it stays inside the monitor.
  MovePointer(0, 0);
  ASSERT_TRUE(chain.ReadFrame(process, frame, 1000));
  o = controller.pFollower->rcOutput;
  EXPECT_EQ(o.left, monitor.left);
  EXPECT_EQ(o.top, monitor.top);
  MovePointer(kWinX + 10, kWinY + 10);
  ASSERT_TRUE(chain.ReadFrame(process, frame, 1000));
  o = controller.pFollower->rcOutput;
  ExpectPattern(frame.imb, kWinX + 40 - o.left, kWinY + 40 - o.top, 40, 40, 20, 20);
  chain.Close();
  screen.Close();
  EXPECT_EQ(controller.pFollower, nullptr);
}

TEST(FollowMouseMath, ZoomAndCentredRectangles) {
  LRectangle z = LSimpleFollowMouseImpl::CalculateZoomedSelectionRectangle(200, LRectangle{0, 0, 1280, 800});
  EXPECT_EQ(z.left, 320);
  EXPECT_EQ(z.top, 200);
  EXPECT_EQ(z.right, 960);
  EXPECT_EQ(z.bottom, 600);
  LRectangle r = LSimpleFollowMouseAndZoom::GetOriginalSizedRect(LRectangle{0, 0, 100, 100}, 40, 20);
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.top, 40);
  LRectangle f{1300, -10, 1500, 90};
  LRectangleForceInside(f, LRectangle{0, 0, 1440, 900});
  EXPECT_EQ(f.left, 1240);
  EXPECT_EQ(f.top, 0);
  EXPECT_EQ(f.right, 1440);
}

// Counts frames and keeps their time stamps.
class CountingSink : public LVideoSinkBase {
 public:
  std::vector<int32_t> times;
  std::vector<uint32_t> ticks;  // of each writing
  std::atomic<int>& count;
  std::atomic<int32_t> iLatest{0};  // the last time, for other threads
  CountingSink(LVideoFormat const& format, std::atomic<int>& counter) : count(counter) { vf = format; }
  bool WriteFrame(LVideoFrame const& frame) override {
    times.push_back(frame.iTime);
    ticks.push_back(LGetTickCountMS());
    iPosition = frame.iTime;
    iLatest = frame.iTime;
    ++count;
    return true;
  }
};

class CountingHelper : public LVideoCaptureThreadHelper {
 public:
  CountingSink* sink = nullptr;
  std::atomic<int> frames{0};
  LVideoSink hold;  // outlives the thread, which closes its handles
  bool OpenSinks(LProcessInterface&, LVideoFormat const& format, int, unsigned char, LVideoSink& videoSink,
                 LSoundSink&) override {
    sink = new CountingSink(format, frames);
    hold = LVideoSink(sink);
    videoSink = hold;
    return true;
  }
  LVideoSinkBase* OpenDisplaySink(LVideoSink const&) override { return nullptr; }
};

// What the thread guarantees however busy the machine is: every grabbed frame
// reaches the sink, stamped with the recording clock's time of its grab, the
// stamps rise, and no two grabs come closer than the rate allows on average. A
// slow machine grabs fewer frames, further apart; its stamps say so.
TEST_F(X11Screen, SimpleThreadStampsFramesAtTheFrameRate) {
  LScreenCaptureRegister();
  LVideoCaptureDevice device;
  device.SetScreenCaptureDevice(LRectangle{0, 0, 640, 480}, 30, 0, nullptr, SIZE{640, 480}, false, false, true,
                                false, 0);
  CountingHelper helper;
  const uint32_t startTick = LGetTickCountMS();
  LCaptureThreadBase* thread = LSimpleCaptureThread::New(device, "", nullptr, helper, 1, LCAPTURE_SOUND_OFF);
  // A number of frames, not a time; the limit only ends a broken run.
  constexpr int kFrames = 60;
  while (helper.frames < kFrames && LGetTickCountMS() - startTick < 60000) Sleep(20);
  thread->StopThreadSoon();
  thread->WaitToStop();
  const uint32_t elapsed = LGetTickCountMS() - startTick;
  ASSERT_NE(helper.sink, nullptr);
  auto* simple = dynamic_cast<LSimpleCaptureThread*>(thread);
  ASSERT_NE(simple, nullptr);
  const uint32_t counted = simple->fps.nTotalFrames;
  delete thread;
  std::vector<int32_t> const& times = helper.sink->times;
  ASSERT_GE(times.size(), static_cast<size_t>(kFrames));
  // No frame is lost between the thread and the sink.
  EXPECT_EQ(counted, times.size());
  // Stamps of the recording's clock: from its start, within the run, rising.
  EXPECT_GE(times.front(), 0);
  EXPECT_LE(times.back(), static_cast<int32_t>(elapsed));
  // Each grab in a 30 fps slot of its own, so none is a second frame of a slot.
  for (size_t i = 1; i < times.size(); ++i) ASSERT_GT(times[i] * 30 / 1000, times[i - 1] * 30 / 1000) << i;
  // Paced to 30 fps: n grabs in n slots of 33.3 ms span at least n - 2 of
  // them, less a millisecond of rounding each.
  const int32_t span = times.back() - times.front();
  EXPECT_GE(span, static_cast<int32_t>(times.size() - 2) * 32) << times.size() << " frames";
}

// A live input whose frames are stamped with their capture time: frame k of
// the input is captured kStartMs + k/rate after the opening, and holds that
// time in ms plus 1 (never 0, which the silence in the track is). Frames
// captured in [lossFromMs, lossToMs) are lost and never delivered.
//
// A reader sees a loss only by looking while it lasts: one that stalled across
// its start finds the frames on both sides as one run, and nothing in a count
// of frames tells where the gap was. `LossSeen` records whether the reader
// took the frames before the loss in time and looked again before it ended.
struct LossSeen {
  std::atomic<int32_t> iTookAllBeforeMs{-1};  // when the last frame before the loss was read
  std::atomic<bool> bLookedDuring{false};
  bool By(int32_t lossFromMs, int32_t lossToMs) const {
    if (lossToMs <= lossFromMs) return true;
    const int32_t took = iTookAllBeforeMs.load();
    return took >= 0 && took <= lossFromMs + kLSimpleCaptureSoundLagMs && bLookedDuring.load();
  }
};

class StampedSoundInput : public LSoundSourceBase {
 public:
  static constexpr int32_t kRate = 8000;
  uint32_t nFirstTick;  // the tick of frame 0
  int32_t iLossFrom, iLossTo;
  int32_t iPosition = 0;  // frames delivered
  int64_t iNext = 0;      // capture index of the next frame delivered
  LossSeen* pSeen;

  StampedSoundInput(int32_t startMs, int32_t lossFromMs, int32_t lossToMs, LossSeen* seen)
      : LSoundSourceBase(kRate, 1, 1 << 19), nFirstTick(LGetTickCountMS() + static_cast<uint32_t>(startMs)),
        iLossFrom(lossFromMs), iLossTo(lossToMs), pSeen(seen) {}
  int32_t SinceFirstMs() const { return static_cast<int32_t>(LGetTickCountMS() - nFirstTick); }
  int64_t CapturedSoFar() const {
    const int32_t ms = SinceFirstMs();
    return ms <= 0 ? 0 : static_cast<int64_t>(ms) * kRate / 1000;
  }
  int64_t LossStart() const { return static_cast<int64_t>(iLossFrom) * kRate / 1000; }
  bool Lost(int64_t k) const {
    const int64_t ms = k * 1000 / kRate;
    return ms >= iLossFrom && ms < iLossTo;
  }
  int64_t Deliverable(int64_t from, int64_t to) const {
    const int64_t a = std::max(from, static_cast<int64_t>(iLossFrom) * kRate / 1000);
    const int64_t b = std::min(to, static_cast<int64_t>(iLossTo) * kRate / 1000);
    return std::max<int64_t>(0, to - from) - std::max<int64_t>(0, b - a);
  }
  void Read(int* buffer, int frames) override {
    for (int i = 0; i < frames; ++i) {
      while (Lost(iNext)) ++iNext;
      buffer[i] = static_cast<int>(iNext * 1000 / kRate + 1);
      ++iNext;
    }
    iPosition += frames;
    if (iLossTo > iLossFrom && iNext >= LossStart() && pSeen->iTookAllBeforeMs.load() < 0)
      pSeen->iTookAllBeforeMs = SinceFirstMs();
  }
  int32_t GetPositionSample() const override { return iPosition; }
  int32_t GetEndSample() const override {
    const int32_t ms = SinceFirstMs();
    if (iNext == LossStart() && ms >= iLossFrom && ms < iLossTo) pSeen->bLookedDuring = true;
    return iPosition + static_cast<int32_t>(Deliverable(iNext, std::max(iNext, CapturedSoFar())));
  }
  bool IsStreaming() const override { return true; }
};

// Opens the stamped input as the sound of every capture.
class StampedSoundServices : public LCaptureDeviceServicesForward {
 public:
  int32_t iStartMs = 0, iLossFrom = 0, iLossTo = 0;
  std::atomic<uint32_t> nFirstTick{0};
  LossSeen seen;
  LSoundSource OpenSoundSource(LSoundCaptureDevice const&, uint32_t) override {
    auto* input = new StampedSoundInput(iStartMs, iLossFrom, iLossTo, &seen);
    nFirstTick = input->nFirstTick;
    return LSoundSource(input);
  }
};

// Keeps every sound frame written.
class KeepingSoundSink : public LSoundSinkBase {
 public:
  std::vector<int> frames;
  std::atomic<int> iLatestStamp{0};
  KeepingSoundSink(int32_t rate, uint8_t channels) : LSoundSinkBase(rate, channels) {}
  void Write(int const* buffer, int n) override {
    frames.insert(frames.end(), buffer, buffer + static_cast<size_t>(n) * nChannels);
    for (int i = 0; i < n * nChannels; ++i) iLatestStamp = std::max(iLatestStamp.load(), buffer[i]);
    AddPosition(n);
  }
};

// Frames with the tick of their writing, and the sound.
class SyncHelper : public LVideoCaptureThreadHelper {
 public:
  CountingSink* video = nullptr;
  KeepingSoundSink* sound = nullptr;
  std::atomic<int> frames{0};
  LVideoSink holdVideo;
  LSoundSink holdSound;
  bool OpenSinks(LProcessInterface&, LVideoFormat const& format, int rate, unsigned char channels,
                 LVideoSink& videoSink, LSoundSink& soundSink) override {
    video = new CountingSink(format, frames);
    holdVideo = LVideoSink(video);
    videoSink = holdVideo;
    if (rate > 0 && channels > 0) {
      sound = new KeepingSoundSink(rate, channels);
      holdSound = LSoundSink(sound);
      soundSink = holdSound;
    }
    return true;
  }
  LVideoSinkBase* OpenDisplaySink(LVideoSink const&) override { return nullptr; }
};

// Sound that starts after the picture, or loses frames on the way, lands in
// the sound track at the time it was captured: silence fills in before it.
// Positions are checked, not rates: each written frame's place in the track
// against its capture time on the recording's clock.
TEST_F(X11Screen, SimpleThreadKeepsLateSoundInStepWithThePicture) {
  struct Case {
    int32_t startMs, lossFromMs, lossToMs;
  } const cases[] = {
      {0, 0, 0},         // the input starts with the picture
      {1500, 0, 0},      // 1.5 s after the opening
      {300, 800, 2600},  // and loses 1.8 s on the way
  };
  LScreenCaptureRegister();
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.startMs << " loss " << c.lossFromMs << ".." << c.lossToMs);
    for (int attempt = 1;; ++attempt) {
      StampedSoundServices services;
      services.iStartMs = c.startMs;
      services.iLossFrom = c.lossFromMs;
      services.iLossTo = c.lossToMs;
      services.pNext = &LCaptureDeviceServicesGet();
      LCaptureDeviceServicesSet(&services);
      LVideoCaptureDevice device;
      device.SetScreenCaptureDevice(LRectangle{0, 0, 320, 240}, 30, 0, nullptr, SIZE{320, 240}, false, false, true,
                                    false, 0);
      SyncHelper helper;
      const uint32_t before = LGetTickCountMS();
      LCaptureThreadBase* thread = LSimpleCaptureThread::New(device, "", nullptr, helper, 1, LCAPTURE_SOUND_ON);
      // Recorded until sound captured 1 s after the loss (or the start) came
      // through; the limit only ends a broken run.
      const int wantStamp = std::max(c.lossToMs, 0) + 1000;
      while ((!helper.sound || helper.sound->iLatestStamp < wantStamp) && LGetTickCountMS() - before < 60000)
        Sleep(20);
      thread->StopThreadSoon();
      thread->WaitToStop();
      delete thread;
      LCaptureDeviceServicesSet(services.pNext);
      // A reader stalled across the loss (a loaded machine) could not have
      // told where it was: such a run says nothing, and the case runs again.
      if (!services.seen.By(c.lossFromMs, c.lossToMs)) {
        ASSERT_LT(attempt, 5) << "the thread never read the input while the loss lasted";
        continue;
      }
      ASSERT_NE(helper.video, nullptr);
      ASSERT_NE(helper.sound, nullptr);
      ASSERT_GE(helper.sound->iLatestStamp.load(), wantStamp);
      std::vector<int32_t> const& times = helper.video->times;
      std::vector<uint32_t> const& ticks = helper.video->ticks;
      ASSERT_FALSE(times.empty());
      // The recording clock's start, in ms after `before`: a frame grabbed at
      // clock t was written at start + t or later, so the least difference bounds it.
      int64_t clockStart = INT64_MAX;
      for (size_t i = 0; i < times.size(); ++i)
        clockStart = std::min<int64_t>(clockStart, static_cast<int32_t>(ticks[i] - before) - int64_t{times[i]});
      EXPECT_GE(clockStart, 0);
      // The input's frame 0 on the recording clock.
      const int64_t inputStartMs = static_cast<int32_t>(services.nFirstTick.load() - before) - clockStart;
      std::vector<int> const& track = helper.sound->frames;
      size_t first = 0;
      while (first < track.size() && track[first] == 0) ++first;
      ASSERT_LT(first, track.size());
      // Silence before the input's first frame, then every frame at its
      // capture time within 300 ms (a frame's grab to its writing, on a busy machine).
      int32_t worst = 0;
      for (size_t i = first; i < track.size(); ++i) {
        if (track[i] == 0) continue;
        const int32_t placedMs = static_cast<int32_t>(static_cast<int64_t>(i) * 1000 / StampedSoundInput::kRate);
        const int32_t capturedMs = static_cast<int32_t>(inputStartMs + track[i] - 1);
        if (std::abs(placedMs - capturedMs) > std::abs(worst)) worst = placedMs - capturedMs;
      }
      EXPECT_LE(std::abs(worst), 300) << "first sound at " << first * 1000 / StampedSoundInput::kRate << " ms";
      // The track ends with the picture: its last frame's time and duration.
      EXPECT_EQ(track.size(), static_cast<size_t>((times.back() + 33) * StampedSoundInput::kRate / 1000));
      break;
    }
  }
}

// The stamped input at the first opening; at a reopening (a resume) the
// sound input or the screen can fail.
class ReopeningServices : public StampedSoundServices {
 public:
  bool bSoundFailsAgain = false, bScreenFailsAgain = false;
  int nSoundOpens = 0, nScreenOpens = 0;
  LSoundSource OpenSoundSource(LSoundCaptureDevice const& device, uint32_t clockStartMs) override {
    if (nSoundOpens++ > 0 && bSoundFailsAgain) return LSoundSource();
    return StampedSoundServices::OpenSoundSource(device, clockStartMs);
  }
  LVideoSource OpenScreenSource(LVideoCaptureDevice const& device) override {
    if (nScreenOpens++ > 0 && bScreenFailsAgain) return LVideoSource(new LVideoSourceError(1));
    return StampedSoundServices::OpenScreenSource(device);
  }
};

// However the recording ends, and whatever the sound input did, the sound
// track ends with the picture: the last frame's time and its duration.
TEST_F(X11Screen, SimpleThreadEndsTheSoundTrackWithThePictureOnEveryEnd) {
  constexpr int32_t kNever = INT32_MAX / 2;
  struct Case {
    char const* name;
    int32_t stallMs;    // the input delivers nothing captured from here on
    int32_t firstMs;    // picture recorded before the stop, pause or resume
    bool pause;         // stopped while paused
    bool resume;        // paused and resumed, then recorded 1 s more
    bool soundFails;    // at the resume
    bool screenFails;   // at the resume: the thread ends on its own
  } const cases[] = {
      {"input stalls, stopped while behind", 300, 2000, false, false, false, false},
      {"input stalls for more than ten seconds", 300, 10600, false, false, false, false},
      {"input never delivers", 0, 1500, false, false, false, false},
      {"stopped while paused", 300, 1500, true, false, false, false},
      {"input does not come back after a resume", kNever, 1000, false, true, true, false},
      {"screen does not come back after a resume", kNever, 1000, false, true, false, true},
  };
  LScreenCaptureRegister();
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    ReopeningServices services;
    services.iLossFrom = c.stallMs;
    services.iLossTo = kNever;
    services.bSoundFailsAgain = c.soundFails;
    services.bScreenFailsAgain = c.screenFails;
    services.pNext = &LCaptureDeviceServicesGet();
    LCaptureDeviceServicesSet(&services);
    LVideoCaptureDevice device;
    device.SetScreenCaptureDevice(LRectangle{0, 0, 320, 240}, 30, 0, nullptr, SIZE{320, 240}, false, false, true,
                                  false, 0);
    SyncHelper helper;
    const uint32_t before = LGetTickCountMS();
    // The limits only end a broken run.
    auto waitFor = [&](auto done) {
      while (!done() && LGetTickCountMS() - before < 120000) Sleep(20);
      return done();
    };
    auto pictureAt = [&](int32_t ms) { return helper.video && helper.video->iLatest >= ms; };
    LCaptureThreadBase* thread = LSimpleCaptureThread::New(device, "", nullptr, helper, 1, LCAPTURE_SOUND_ON);
    EXPECT_TRUE(waitFor([&] { return pictureAt(c.firstMs); }));
    if (c.pause || c.resume) {
      int32_t running = LCAPTURE_RUNNING;
      thread->iState.compare_exchange_strong(running, LCAPTURE_PAUSE_REQUESTED);
      EXPECT_TRUE(waitFor([&] { return thread->iState == LCAPTURE_PAUSED; }));
    }
    if (c.resume) {
      const int32_t pausedAt = helper.video->iLatest;
      thread->Resume();
      if (c.screenFails) {
        EXPECT_TRUE(waitFor([&] { return !thread->IsActive(); }));
      } else {
        EXPECT_TRUE(waitFor([&] { return pictureAt(pausedAt + 1000); }));
      }
    }
    thread->StopThreadSoon();
    thread->WaitToStop();
    const int32_t clock = thread->iRecordTimeMs;
    delete thread;
    LCaptureDeviceServicesSet(services.pNext);
    ASSERT_NE(helper.video, nullptr);
    ASSERT_NE(helper.sound, nullptr);
    std::vector<int32_t> const& times = helper.video->times;
    ASSERT_FALSE(times.empty());
    // The recorder's clock is the last frame's time (a frame written as a pause began is not reported).
    if (!c.pause && !c.resume) {
      EXPECT_EQ(clock, times.back());
    }
    EXPECT_EQ(helper.sound->frames.size(), static_cast<size_t>((times.back() + 33) * StampedSoundInput::kRate / 1000))
        << "picture to " << times.back() << " ms";
  }
}

}  // namespace

}  // namespace video_x11_screencapture_test
