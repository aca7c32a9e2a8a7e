// The zoomable panel and its picture control: viewport placement, scroll
// bars, pans (with what is below a world unit carried), wheel zoom steps and
// what the control paints.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>
#include <vector>

#include "gui/imagepainter.h"
#include "gui/qt/paint.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/window.h"
#include "gui/zoomable.h"
#include "image/image.h"
#include "tests/gui/gui_test_util.h"

namespace gui_zoomable_test {

namespace {

bool Same(LBox const& a, LBox const& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::string Str(LBox const& b) {
  return "(" + std::to_string(b.left) + ", " + std::to_string(b.top) + ", " + std::to_string(b.right) + ", " +
         std::to_string(b.bottom) + ")";
}

TEST(EmbeddedWindowZoomable, PlacesTheViewportInTheWorld) {
  struct Case {
    char const* name;
    int worldW, worldH;
    LBox viewport;
    bool recenter;
    LEmbeddedWindowZoomable::Point centre;
    LBox placed;
  } const cases[] = {
      {"inside stays", 400, 300, {10, 20, 110, 120}, false, {0, 0}, {10, 20, 110, 120}},
      {"wider than the world is centred", 100, 300, {0, 0, 200, 100}, false, {0, 0}, {-50, 0, 150, 100}},
      {"taller than the world is centred", 400, 50, {0, 0, 100, 150}, false, {0, 0}, {0, -50, 100, 100}},
      {"out on the left comes to the left edge", 400, 300, {-30, 0, 70, 100}, false, {0, 0}, {0, 0, 100, 100}},
      {"out on the right comes to the right edge", 400, 300, {350, 0, 450, 100}, false, {0, 0}, {300, 0, 400, 100}},
      {"out at the bottom comes up", 400, 300, {0, 250, 100, 350}, false, {0, 0}, {0, 200, 100, 300}},
      {"recentred on the point", 400, 300, {0, 0, 100, 100}, true, {200, 150}, {150, 100, 250, 200}},
      {"recentred near an edge is pulled back", 400, 300, {0, 0, 100, 100}, true, {390, 10}, {300, 0, 400, 100}},
  };
  // A fresh panel for each case, so no placement depends on the one before.
  for (Case const& c : cases) {
    LEmbeddedWindowZoomable z;
    // This also moves the centre to the middle of the world, as the next test checks, so the
    // case's own centre has to be set after it.
    z.SetContentDimensions(c.worldW, c.worldH);
    z.bRecenter = c.recenter;
    z.ptCenter = c.centre;
    LBox v = c.viewport;
    // Changes the box in place and keeps its size. A 200 wide viewport on a 100 wide world starts
    // at (100 - 200) / 2 = -50. Recentred on (390, 10), a 100 by 100 one would be 340 to 440 by
    // -40 to 60, and is pulled back to 300 to 400 by 0 to 100.
    z.UpdateBounds(v);
    EXPECT_TRUE(Same(c.placed, v)) << c.name << ": " << Str(v);
  }
}

TEST(EmbeddedWindowZoomable, ViewportAndVisibleBoundsFollowTheZoom) {
  LEmbeddedWindowZoomable z;
  z.SetContentDimensions(4000, 3000);
  EXPECT_EQ(2000, z.ptCenter.x);
  EXPECT_EQ(1500, z.ptCenter.y);
  z.SetZoom(0.5);
  z.ptViewportOrigin = {100, 200};
  // Quotients truncated: 401 / 0.5 and 301 / 0.5.
  EXPECT_TRUE(Same((LBox{100, 200, 100 + 802, 200 + 602}), z.GetViewportBounds(401, 301)));
  z.SetZoom(3.0);
  // 401 / 3 is 133.67 and 301 / 3 is 100.33; both lose the fraction. The origin is in world units
  // and is not scaled.
  EXPECT_TRUE(Same((LBox{100, 200, 100 + 133, 200 + 100}), z.GetViewportBounds(401, 301)));
  z.SetZoom(0.5);
  // A zoom of zero or below is ignored, and the last good value stays. Sizes are divided by the
  // zoom, so zero must not get in.
  z.SetZoom(0);
  z.SetZoom(-2);
  EXPECT_EQ(0.5, z.dZoom);
}

// A parent window with the panel filling a rectangle of it.
struct Panel {
  LWindow parent;
  class Content : public LPaintControlZoomable {
   public:
    // The content box and the destination box of each call, in the order of painting.
    std::vector<std::pair<LBox, LBox>> painted;
    void Paint(LPaintContext&, LBox const& content, LBox const& destination) override {
      painted.emplace_back(content, destination);
    }
  } content;
  // Declared after content and so destroyed before it: the panel keeps a pointer to the content
  // and does not own it.
  LEmbeddedWindowZoomable zoom;
  Panel(int worldW, int worldH, int w, int h) {
    EXPECT_TRUE(parent.CreateCarbonWindow(w + 20, h + 20, kDocumentWindowClass, kWindowNoAttributes, 0));
    parent.SetThisProperty(&parent);
    parent.InstallWindowEventHandler();
    // The content is set before Init, so the panel already has it when its controls are made.
    zoom.pContent = &content;
    EXPECT_TRUE(zoom.Init(parent));
    zoom.SetContentDimensions(worldW, worldH);
    // Only now does the panel have its size. The layout is then run explicitly, so the tests can
    // read bars and frames straight after construction.
    zoom.MovePixels(0, 0, w, h);
    zoom.RelayoutWindow();
  }
  ~Panel() {
    // The panel goes before the window it is embedded in, and the events left over are handled
    // while both objects still exist.
    zoom.Destroy();
    parent.DestroyCommon();
    QApplication::processEvents();
  }
  LQtRect Frame(int id) {
    LQtRect r{0, 0, 0, 0};
    LQtGetControlFrame(zoom.FindControlHandle(id), r);
    return r;
  }
};

TEST(EmbeddedWindowZoomable, BarsTakeTheirRoomOnlyWhenNeeded) {
  struct Case {
    char const* name;
    int worldW, worldH;
    bool hBar, vBar;
    int contentW, contentH;
  } const cases[] = {
      {"fits", 300, 200, false, false, 400, 300},
      {"both", 1000, 1000, true, true, 385, 284},
      {"only wider", 1000, 100, true, false, 400, 284},
      {"only taller", 100, 1000, false, true, 385, 300},
      {"taller, and then wider by the vertical bar", 390, 1000, true, true, 385, 284},
  };
  // The sizes show a vertical bar of 400 - 385 = 15 pixels and a horizontal one of 300 - 284 = 16.
  // In the last case 390 fits into 400, but the height needs the vertical bar, which leaves 385,
  // so the horizontal bar is needed as well.
  for (Case const& c : cases) {
    Panel p(c.worldW, c.worldH, 400, 300);
    EXPECT_EQ(c.hBar, LQtIsControlVisible(p.zoom.FindControlHandle(LEmbeddedWindowZoomable::kHBarId))) << c.name;
    EXPECT_EQ(c.vBar, LQtIsControlVisible(p.zoom.FindControlHandle(LEmbeddedWindowZoomable::kVBarId))) << c.name;
    const LQtRect content = p.Frame(LEmbeddedWindowZoomable::kContentId);
    EXPECT_EQ(c.contentW, content.w) << c.name;
    EXPECT_EQ(c.contentH, content.h) << c.name;
  }
}

TEST(EmbeddedWindowZoomable, PansCarryWhatIsBelowOneWorldUnit) {
  Panel p(4000, 3000, 400, 300);
  p.zoom.SetZoom(2.0);
  p.zoom.ptViewportOrigin = {1000, 1000};
  p.zoom.RelayoutWindow();
  // Read back after the layout, which may move the origin, so the pans are measured from where the
  // view really is. At 200 % it shows about 200 by 150 units, far from the edges of the world, so
  // no pan is cut short.
  const auto origin = p.zoom.ptViewportOrigin;
  // At 200 % a one-pixel drag is half a world unit: every second one pans.
  for (int i = 1; i <= 6; ++i) {
    // The view moves against the drag: -1 in x raises the origin, +1 in y lowers it. With i / 2 in
    // whole numbers the steps are 0, 1, 1, 2, 2, 3. If each half unit were dropped and not
    // carried, the origin would stay put.
    p.zoom.EvPanned(-1, 1);
    EXPECT_EQ(origin.x + i / 2, p.zoom.ptViewportOrigin.x) << i;
    EXPECT_EQ(origin.y - i / 2, p.zoom.ptViewportOrigin.y) << i;
  }
}

struct Picture {
  LImageBuffer buffer;
  Picture(int w, int h, pixelformat_t pf, unsigned char value) {
    LImage::New(buffer, w, h, pf);
    // Fills every byte alike, the alpha byte included, so 0 in a format with alpha is fully
    // transparent and in a 24-bit one is plain black.
    if (buffer.IsValid()) std::memset(buffer.GetData(), value, buffer.imf.CalculateBufferSize());
  }
};

// Paints the control into a picture of the size and answers pixel (x, y) as B, G, R.
struct Painted {
  LGuiImage image;
  uint32_t At(int x, int y) const {
    const unsigned char* data = nullptr;
    int32_t stride = 0;
    // Has the top byte set, which no packed pixel has, so a failed read cannot pass for a colour.
    if (!LQtImageGetPixels(image.ref, data, stride)) return 0xffffffff;
    // Four bytes to a pixel, with rows stride bytes apart. The fourth byte is left out of the
    // answer, so transparent and opaque black both read as 0.
    const unsigned char* p = data + y * stride + x * 4;
    return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
  }
};

TEST(PaintControlZoomableImage, PaintsPictureOverCheckerOrGreyAndEmptyBoxesAsBackground) {
  const uint32_t kGrey = 180 << 16 | 180 << 8 | 180;
  struct Case {
    char const* name;
    pixelformat_t pf;
    unsigned char value;
    LBox content, destination;
    uint32_t inside, cellTwo;  // at (2, 2) and (12, 2) of the destination
  } const cases[] = {
      // All bytes 0: transparent black over the white and grey cells.
      {"alpha over the chequerboard", PF_B8G8R8A8, 0, {0, 0, 20, 20}, {0, 0, 40, 40}, 223u << 16 | 223 << 8 | 223,
       0xffffff},
      {"24-bit over grey only", PF_B8G8R8, 0, {0, 0, 20, 20}, {0, 0, 40, 40}, 0, 0},
      {"empty content box", PF_B8G8R8, 0, {5, 5, 5, 20}, {0, 0, 40, 40}, kGrey, kGrey},
      {"empty destination", PF_B8G8R8, 0, {0, 0, 20, 20}, {0, 0, 0, 40}, kGrey, kGrey},
  };
  // The 20 by 20 content is drawn at double size into 40 by 40. The points (2, 2) and (12, 2) fall
  // into neighbouring cells of the chequerboard, and (50, 50) lies outside each destination and
  // must be the background grey.
  for (Case const& c : cases) {
    Picture pic(20, 20, c.pf, c.value);
    LPaintControlZoomableImage control(pic.buffer);
    Painted out;
    {
      // The inner block ends the painter before the pixels are read.
      LImagePainter painter(out.image, 60, 60);
      control.Paint(painter, c.content, c.destination);
    }
    EXPECT_EQ(c.inside, out.At(2, 2)) << c.name;
    EXPECT_EQ(c.cellTwo, out.At(12, 2)) << c.name;
    EXPECT_EQ(kGrey, out.At(50, 50)) << c.name;
  }
  // A buffer that was given no picture: the control must paint the grey and not read pixels.
  LImageBuffer empty;
  LPaintControlZoomableImage none(empty);
  Painted out;
  {
    LImagePainter painter(out.image, 20, 20);
    none.Paint(painter, LBox{0, 0, 10, 10}, LBox{0, 0, 10, 10});
  }
  EXPECT_EQ(kGrey, out.At(5, 5));
}

TEST(PaintControlZoomableImage, WithoutAPanelNothingIsPainted) {
  Picture pic(10, 10, PF_B8G8R8, 0);
  LPaintControlZoomableImage control(pic.buffer);
  Painted out;
  {
    LImagePainter painter(out.image, 10, 10);
    // Goes in through Prepaint, which needs the panel, and not through Paint, which the test above
    // calls directly with its boxes. pWindow has not been set here.
    control.Prepaint(painter);
  }
  EXPECT_EQ(0u, out.At(5, 5));  // still transparent black
}

TEST(PaintControlZoomableImage, WheelPansOrIsKeptForZoom) {
  Panel p(4000, 3000, 400, 300);
  Picture pic(10, 10, PF_B8G8R8, 0);
  LPaintControlZoomableImage control(pic.buffer);
  control.pWindow = &p.zoom;
  p.zoom.ptViewportOrigin = {1000, 1000};
  struct Case {
    bool zoomKey;
    bool horizontal;
    int amount;
    int dx, dy, pending;
  } const cases[] = {
      {true, false, 360, 0, 0, 360}, {true, false, 25, 0, 0, 25},  {true, true, 120, 0, 0, 25},
      {false, false, 360, 0, -360, 25}, {false, true, 120, -120, 0, 25},
  };
  // The cases share one control and one panel, so their order matters. The second expects 25
  // pending and not the sum 385, and that 25 must outlast the later cases: the horizontal wheel
  // leaves it alone, and so do pans without the zoom key.
  for (Case const& c : cases) {
    control.bWheelZoom = c.zoomKey;
    const auto before = p.zoom.ptViewportOrigin;
    if (c.horizontal)
      control.EvMouseHWheel(5, 5, c.amount);
    else
      control.EvMouseWheel(5, 5, c.amount);
    // Compared with the origin before this event, because the pans add up: y goes from 1000 to 640
    // in the fourth case, x from 1000 to 880 in the fifth.
    EXPECT_EQ(before.x + c.dx, p.zoom.ptViewportOrigin.x) << c.amount;
    EXPECT_EQ(before.y + c.dy, p.zoom.ptViewportOrigin.y) << c.amount;
    EXPECT_EQ(c.pending, control.iPendingZoom) << c.amount;
  }
  // The link was set by hand, so it is taken back by hand before the control and the panel are
  // destroyed.
  control.pWindow = nullptr;
}

TEST(PaintControlZoomableImage, DragPansByTheMouseDifference) {
  Panel p(4000, 3000, 400, 300);
  Picture pic(10, 10, PF_B8G8R8, 0);
  LPaintControlZoomableImage control(pic.buffer);
  control.pWindow = &p.zoom;
  p.zoom.ptViewportOrigin = {1000, 1000};
  control.EvLButtonDown(10, 10);
  control.bCaptured = true;  // the capture needs a bound view; the move only asks whether it is held
  // The mouse has moved by (4, -3) since the button went down, and the origin moves the other way:
  // 1000 - 4 = 996 and 1000 + 3 = 1003.
  control.EvMouseMove(14, 7);
  EXPECT_EQ(996, p.zoom.ptViewportOrigin.x);
  EXPECT_EQ(1003, p.zoom.ptViewportOrigin.y);
  control.bCaptured = false;
  control.EvLButtonUp(14, 7);
  // While the zoom key is held a drag does nothing.
  control.bWheelZoom = true;
  control.EvLButtonDown(0, 0);
  control.EvMouseMove(50, 50);
  // Still the value from the first drag; a pan by 50 would have given 946.
  EXPECT_EQ(996, p.zoom.ptViewportOrigin.x);
  control.pWindow = nullptr;
}

}  // namespace

}  // namespace gui_zoomable_test
