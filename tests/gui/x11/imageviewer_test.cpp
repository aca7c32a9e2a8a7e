// The picture viewer on a real X server: default size and zoom, the slider
// and Ctrl + wheel zoom, the zoom key ended by losing activation, the arrow
// back after closing under the hand, and its screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cmath>
#include <cstring>
#include <functional>

#include "base/gen/settings.h"
#include "gui/widgets/imageviewer.h"
#include "gui/mousehandler.h"
#include "gui/qt/keys.h"
#include "gui/qt/property.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "image/image.h"
#include "tests/gui/gui_test_util.h"
#include "tests/gui/x11/gallery.h"

namespace gui_x11_imageviewer_test {

namespace {

// Command id that carries a test into the open dialog: InitDialog sets it on the root control, and
// Command takes it as the cue to run the step.
constexpr int kStep = 77;

// A picture with alpha: a colour ramp that fades out towards the bottom right.
void MakePicture(LImageBuffer& b, int w, int h) {
  LImage::New(b, w, h, PF_B8G8R8A8);
  const uint32_t stride = b.imf.nWidthBytes;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows are found through the image's own stride, since a row may be wider than w * 4 bytes.
      unsigned char* p = b.GetData() + y * stride + x * 4;
      p[0] = static_cast<unsigned char>(255 * y / h);
      // Squares of 40 pixels alternate between 128 and 255, so scaling and panning show up in the
      // screenshot.
      p[1] = static_cast<unsigned char>(128 + 127 * ((x / 40 + y / 40) % 2));
      p[2] = static_cast<unsigned char>(255 * x / w);
      // Alpha starts at 255 in the top left and never reaches zero: at 300 x 200 the last pixel
      // gets 255 - 200 * 498 / 500 = 56.
      p[3] = static_cast<unsigned char>(255 - 200 * (x + y) / (w + h));
    }
}

// A viewer that runs the test's step from inside its own Open call and then closes itself, so
// checks placed after Open see the state left by closing.
class Viewer : public LImageViewer {
 public:
  using LImageViewer::LImageViewer;
  std::function<void(Viewer&)> step;
  void InitDialog() override {
    LImageViewer::InitDialog();
    LQtSetPropertyValue(hRootControl, LFourCC("WNDp"), kStep);
  }
  void Command(int id, int code) override {
    // Ids other than kStep keep their normal handling, which also lets a step send the slider's
    // command through this same method.
    if (id != kStep) return LImageViewer::Command(id, code);
    EXPECT_TRUE(PumpUntil([&] { return LQtIsWindowVisible(hwndDlg); }));
    Pump();
    if (step) step(*this);
    Close(static_cast<int>(kLCommandOk));
  }
};

TEST(ImageViewerX11, DefaultSizeIsTheFittedPictureUpTo80Percent) {
  int sw = 0, sh = 0;
  LMonitorInfo::GetMonitorResolution(0, sw, sh);
  ASSERT_GT(sw, 0);
  struct Case {
    int w, h;
  } const cases[] = {{4000, 3000}, {200, 100}, {sw, 10}, {10, sh}};
  for (Case const& c : cases) {
    LImageBuffer picture;
    LImage::New(picture, c.w, c.h, PF_B8G8R8);
    LImageViewer v(picture, "Picture", true, 10);
    int maxW = 0, maxH = 0;
    v.GetMaximumContentSize(maxW, maxH);
    EXPECT_EQ(static_cast<int>(sw * 0.8), maxW);
    EXPECT_EQ(static_cast<int>(sh * 0.8), maxH);
    int w = 0, h = 0;
    const double zoom = v.GetDefaultWindowSizeAndZoomScale(w, h);
    // The tighter side decides, and small pictures are not enlarged. On a 1920 x 1080 screen the
    // limits are 1536 x 864, so 4000 x 3000 gives min(1, 0.384, 0.288) = 0.288.
    const double want = std::min({1.0, static_cast<double>(maxW) / c.w, static_cast<double>(maxH) / c.h});
    EXPECT_DOUBLE_EQ(want, zoom) << c.w << " x " << c.h;
    EXPECT_EQ(static_cast<int>(std::ceil(c.w * want)), w);
    EXPECT_EQ(static_cast<int>(std::ceil(c.h * want)), h);
    EXPECT_LE(w, maxW);
    EXPECT_LE(h, maxH);
  }
  // With no picture there is no size to divide by, so the zoom must stay 1 and the width falls
  // back to 80.
  LImageBuffer empty;
  LImageViewer v(empty, "Empty", false, 10);
  int w = 0, h = 0;
  EXPECT_EQ(1.0, v.GetDefaultWindowSizeAndZoomScale(w, h));
  EXPECT_EQ(80, w);
}

TEST(ImageViewerX11, CtrlWheelZoomsOncePerTickWithinLimits) {
  LImageBuffer picture;
  MakePicture(picture, 300, 200);
  Viewer v(picture, "Zoom", true, 10);
  v.step = [](Viewer& self) {
    EXPECT_EQ(100, self.iZoomPosition);
    EXPECT_EQ(100, self.StatusBarGetZoomPosition());
    const LKey ctrl(0, cmdKey, 0);
    struct Case {
      std::vector<int> wheel;
      int position;
    } const cases[] = {{{25}, 102}, {{25, 25}, 104}, {{-250}, 79}, {{-100000}, 10}, {{100000}, 500}, {{}, 500}};
    EXPECT_TRUE(self.EvKeyDown(ctrl));
    EXPECT_TRUE(self.image.bWheelZoom);
    for (auto const& c : cases) {
      for (int amount : c.wheel) self.image.EvMouseWheel(5, 5, amount);
      // The tick is called by hand, because wheel events with the key held take effect on the zoom
      // here.
      self.EvTimer(LImageViewer::kTimerZoom);
      EXPECT_EQ(c.position, self.iZoomPosition);
      EXPECT_EQ(c.position, self.StatusBarGetZoomPosition());
      EXPECT_DOUBLE_EQ(c.position / 100.0, self.viewer.dZoom);
    }
    EXPECT_TRUE(self.EvKeyUp(ctrl));
    EXPECT_FALSE(self.image.bWheelZoom);
    // Without the key the wheel pans and the timer does not zoom.
    self.image.EvMouseWheel(5, 5, 25);
    self.EvTimer(LImageViewer::kTimerZoom);
    EXPECT_EQ(500, self.iZoomPosition);
    // Other keys are not the viewer's.
    EXPECT_FALSE(self.EvKeyUp(LKey(0, 0, 'a')));
  };
  v.Open(nullptr);
}

TEST(ImageViewerX11, LosingActivationEndsTheZoomKey) {
  LImageBuffer picture;
  MakePicture(picture, 300, 200);
  Viewer v(picture, "Zoom", false, 10);
  v.step = [](Viewer& self) {
    EXPECT_TRUE(self.EvKeyDown(LKey(0, cmdKey, 0)));
    self.image.EvMouseWheel(5, 5, 50);
    // The wheel amount of 50 is still waiting for a tick at this point; deactivation has to drop
    // it, or the tick below would move the zoom off 100.
    self.EvDeactivate();
    EXPECT_FALSE(self.bZoomKey);
    EXPECT_FALSE(self.image.bWheelZoom);
    self.EvTimer(LImageViewer::kTimerZoom);
    EXPECT_EQ(100, self.iZoomPosition);
  };
  v.Open(nullptr);
}

TEST(ImageViewerX11, SliderZoomKeepsTheMiddleAndClosingLeavesTheArrow) {
  LImageBuffer picture;
  MakePicture(picture, 640, 480);
  Viewer v(picture, "Snapshot.png", true, 10);
  QImage shot;
  v.step = [&](Viewer& self) {
    const auto middle = self.viewer.ptCenter;
    self.StatusBarSetZoomPosition(300);
    // Setting the position does not stand in for the user's drag, so the slider's command is sent
    // as well. The centre may shift by 1 through rounding.
    self.Command(LImageViewer::kZoomSliderId, 0);
    EXPECT_EQ(300, self.iZoomPosition);
    EXPECT_NEAR(middle.x, self.viewer.ptCenter.x, 1);
    EXPECT_NEAR(middle.y, self.viewer.ptCenter.y, 1);
    EXPECT_TRUE(LQtIsControlVisible(self.viewer.FindControlHandle(LEmbeddedWindowZoomable::kHBarId)));
    EXPECT_TRUE(LQtIsControlVisible(self.viewer.FindControlHandle(LEmbeddedWindowZoomable::kVBarId)));
    Pump();
    shot = GalleryShoot(self.hwndDlg, "ImageViewer");
    // Under the hand as the window closes.
    self.image.EvMouseIn();
    EXPECT_EQ(LPaintControlZoomableImage::kCursorOpenHand, LMouseHandler::iMouseHandlerCursorType);
  };
  v.Open(nullptr);
  EXPECT_FALSE(shot.isNull());
  // The cursor type is static and outlives the dialog, so a hand left behind would still show here
  // after Open returns.
  EXPECT_EQ(LPaintControlZoomableImage::kCursorArrow, LMouseHandler::iMouseHandlerCursorType);
  EXPECT_GT(LUserSettingGet<int>("LIMAGEVIEWER", "Width", 0), 0);
}

}  // namespace

}  // namespace gui_x11_imageviewer_test
