// Screenshots of window backgrounds and of the info bar with two buttons and
// the close button under the mouse.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "gui/infobar.h"
#include "gui/mainwindowutil.h"
#include "gui/widgets/paintbackground.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/window.h"
#include "tests/gui/gui_test_util.h"
#include "tests/gui/x11/gallery.h"

namespace gui_x11_windowshots_test {

namespace {

// Stripes over the solid colour, painted once per size.
class Stripes : public LPaintBackgroundCustom {
 public:
  int painted = 0;
  void PaintBackground(LPaintContext& ctx) override {
    ++painted;
    int w = 0, h = 0;
    ctx.GetClientAreaDimensions(w, h);
    // Starts at -h and steps by 24 with bars 8 wide. In an area of 140 by 160, x runs -160, -136
    // and so on to -16, which are out of sight, then 8, 32, up to 128.
    for (int x = -h; x < w; x += 24)
      FillRectGradientHorizontal(ctx, LGuiColorRef::FromRGB8(40, 90, 160), LGuiColorRef::FromRGB8(90, 160, 220), x,
                                 0, 8, h);
  }
};

// A window for the length of a scope. The events are pumped after the destruction so that what it
// left queued is handled before the member w goes.
struct Host {
  LWindow w;
  explicit Host(int width, int height) {
    EXPECT_TRUE(w.CreateCarbonWindow(width, height, kDocumentWindowClass, kWindowNoAttributes, 0));
    w.SetThisProperty(&w);
    w.SetCaption("Backgrounds");
  }
  ~Host() {
    w.DestroyCommon();
    Pump();
  }
};

TEST(GuiX11Shots, WindowBackgrounds) {
  Host host(480, 200);
  // Three panes side by side, each an embedded background of its own kind.
  LPaintBackground solid;
  solid.SetBackgroundSolidColor(LGuiColorRef::FromRGB8(70, 150, 90));
  ASSERT_TRUE(solid.PaintBackgroundInit(host.w));
  LWindow brushPane, customPane;
  ASSERT_TRUE(brushPane.CreateEmbeddedWindow(host.w, 0));
  ASSERT_TRUE(customPane.CreateEmbeddedWindow(host.w, 0));
  // The panes leave the host's own background visible at the left: the brush pane covers x 170 to
  // 310 and the custom one 320 to 460, both y 20 to 180. So the pixel (20, 100) below is the
  // host's green, and (240, 100) is the middle of the brush pane.
  LQtSetControlFrame(brushPane.hRootControl, LQtRect{170, 20, 140, 160});
  LQtSetControlFrame(customPane.hRootControl, LQtRect{320, 20, 140, 160});
  LQtSetControlVisible(brushPane.hRootControl, true);
  LQtSetControlVisible(customPane.hRootControl, true);
  LPaintBackground brush;
  brush.SetBackgroundBrush(LGuiSolidBrush(LGuiColorAlpha(230, 190, 60, 255)));
  ASSERT_TRUE(brush.PaintBackgroundInit(brushPane));
  Stripes stripes;
  stripes.SetBackgroundSolidColor(LGuiColorRef::FromRGB8(235, 240, 250));
  ASSERT_TRUE(stripes.PaintBackgroundInit(customPane));
  stripes.Update();
  LQtShowWindow(host.w.hwndDlg, true);
  Pump();
  const QImage shot = GalleryShoot(host.w.hwndDlg, "WindowBackgrounds");
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(qRgb(70, 150, 90), shot.pixel(20, 100));
  EXPECT_EQ(qRgb(230, 190, 60), shot.pixel(240, 100));
  // A lower bound, since the number of repaints depends on the events that showing the window
  // brings.
  EXPECT_GE(stripes.painted, 1);
  // Each background is taken off while its window still exists; the panes follow, and the host
  // goes last, at the end of the scope.
  stripes.PaintBackgroundDestroy(customPane);
  brush.PaintBackgroundDestroy(brushPane);
  solid.PaintBackgroundDestroy(host.w);
  brushPane.DestroyEmbeddedWindow();
  customPane.DestroyEmbeddedWindow();
}

class BarWindow : public LWindow, public LResizable {
 public:
  // Bound to the window before the constructor's body has run, when there is no native window yet.
  // That is why Init is a separate call after the creation.
  LInfoBar<BarWindow> bar{*this};
  BarWindow() {
    EXPECT_TRUE(CreateCarbonWindow(640, 120, kDocumentWindowClass, kWindowResizableAttribute, 0));
    SetThisProperty(this);
    SetCaption("Info bar");
    ResizableInitCommon(*this, 100, 50);
    bWindowInitialised = true;
    bar.Init();
  }
  ~BarWindow() override {
    // Undoes the constructor in reverse: the resizing part goes while the window it was set up on
    // is still there.
    ResizableDestroy();
    DestroyCommon();
    Pump();
  }
  void LayoutControls(int w, int h) override {
    int x = 0, y = 0;
    bar.Layout(x, y, w, h);
  }
};

TEST(GuiX11Shots, InfoBarTwoButtonsCloseHovered) {
  BarWindow w;
  LQtShowWindow(w.hwndDlg, true);
  w.bar.Show("A newer version is ready to install.", "Install now", 5001, "Later", 5002, -1);
  Pump();
  w.bar.Update();
  Pump();
  // The mouse position is taken from the bar's own rectangle, once it has been shown and the
  // events have run, so the test does not depend on where the layout puts the button.
  const LRectangle c = w.bar.rcClose;
  w.bar.EvMouseMove((c.left + c.right) / 2, (c.top + c.bottom) / 2);
  Pump();
  // -1 stands for no command under the mouse.
  EXPECT_NE(-1, w.bar.iHotCommand);
  EXPECT_FALSE(GalleryShoot(w.hwndDlg, "InfoBar").isNull());
}

}  // namespace

}  // namespace gui_x11_windowshots_test
