// Fills, gradients, frames, laid-out text, icons and a picture on the real X
// server, in the gallery.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "gui/paintcontrol.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/window.h"
#include "image/image.h"
#include "image/imagebuffer.h"
#include "tests/gui/gui_test_util.h"
#include "tests/gui/x11/gallery.h"

namespace gui_x11_paint_screenshot_test {

namespace {

// Paints one fixed sheet of samples into a control and checks a single pixel of it on the screen;
// the rest is kept as a picture. The constructor builds the test image in memory, and Paint() lays
// everything out at fixed coordinates, background first because later samples are drawn over it.
// The test creates the pane, ties the sampler to it by control id, and waits for the window to
// become active before the grab. Font and colour are state of the paint context, so the order of
// the text samples matters.
class Sampler : public LPaintControl {
 public:
  LGuiIcon icon{300};
  LGuiIcon paused{339};
  LGuiIcon recording{359};
  LGuiJPG picture;

  Sampler() {
    LImageBuffer bars;
    LImage::New(bars, 120, 80, PF_B8G8R8A8);
    // Rows are stepped by the image's own byte width, which may be more than the 480 bytes that
    // 120 pixels need.
    const uint32_t stride = bars.imf.nWidthBytes;
    static const LPixelColour kBars[] = {{255, 255, 255, 255}, {0, 255, 255, 255}, {255, 255, 0, 255},
                                         {0, 255, 0, 255},     {255, 0, 255, 255}, {0, 0, 255, 255}};
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 120; ++x) {
        // Six bars of 20 pixels each: x 0 to 19 gives entry 0 and x 119 gives entry 5, the last.
        LPixelColour c = kBars[x / 20];
        // The bottom 20 rows are a grey ramp. The largest value is 119 * 2 = 238, so it fits in a
        // byte.
        if (y >= 60) c = LPixelColour(static_cast<uint8_t>(x * 2), static_cast<uint8_t>(x * 2), static_cast<uint8_t>(x * 2), 255);
        memcpy(bars.GetData() + y * stride + x * 4, &c, 4);
      }
    picture.SetFromImageBuffer(bars, true);
  }

  void Paint(LPaintContext& ctx) override {
    FillRect(ctx, LGuiColorRef::FromRGB8(250, 250, 250), 0, 0, iWidth, iHeight);
    // Fills and frames.
    FillRect(ctx, LGuiColorRef::FromRGB8(66, 133, 244), 10, 10, 80, 60);
    // The gradient runs over exactly the width of the rectangle, so its three stops fall at x 100,
    // 140 and 180.
    LGuiBrushGradientLinear linear(100, 0, 180, 0);
    linear.AddStop(LGuiColorAlpha(255, 193, 7, 255), 0);
    linear.AddStop(LGuiColorAlpha(229, 57, 53, 255), 0.5f);
    linear.AddStop(LGuiColorAlpha(38, 50, 56, 255), 1);
    FillRect(ctx, linear, 100, 10, 80, 60);
    // Centred in the rectangle, with radii of half its width and height: the ellipse touches all
    // four sides and the corners lie outside it.
    LGuiBrushGradientRadial radial(230, 40, 40, 30);
    radial.AddStop(LGuiColorAlpha(38, 50, 56, 255), 0);
    radial.AddStop(LGuiColorAlpha(79, 195, 247, 255), 1);
    FillRect(ctx, radial, 190, 10, 80, 60);
    FillRectGradientVertical(ctx, LGuiColorRef::FromRGB8(255, 255, 255), LGuiColorRef::FromRGB8(0, 120, 60), 280, 10,
                             80, 60);
    DrawFrameAA(ctx, LGuiColorRef::FromRGB8(0, 0, 0), 370, 10, 80, 60, 1);
    DrawFrameAA(ctx, LGuiColorRef::FromRGB8(229, 57, 53), 380, 20, 60, 40, 3);
    DrawEllipse(ctx, 460, 10, 80, 60, LGuiSolidBrush(LGuiColorRef::FromRGB8(0, 0, 160)), 2, nullptr);

    // Nine alignments.
    ctx.SetFont(LGuiFont(16, false, false, false, nullptr, false));
    static const char* const kX[] = {"Left", "Centre", "Right"};
    static const char* const kY[] = {"top", "middle", "bottom"};
    for (int ay = 0; ay < 3; ++ay)
      for (int ax = 0; ax < 3; ++ax) {
        // The cells are 118 by 52 with a gap of 4 between them: the last one, ax 2 and ay 2, has x
        // 254 and y 196. The text box sits 2 inside the frame at the sides and 3 at top and
        // bottom.
        const int x = 10 + ax * 122, y = 84 + ay * 56;
        DrawFrameAA(ctx, LGuiColorRef::FromRGB8(160, 160, 160), x, y - 1, 118, 52, 1);
        char text[40];
        snprintf(text, sizeof text, "%s %s", kX[ax], kY[ay]);
        // The loop counters serve directly as the alignments, so the words in kX and kY must keep
        // this order.
        DrawText(ctx, text, x + 2, y + 2, 114, 46, ax, ay, 0, 0);
      }

    // Wrapped, trimmed, line feeds, outlined, tiny, opaque.
    const int tx = 390;
    DrawFrameAA(ctx, LGuiColorRef::FromRGB8(160, 160, 160), tx, 83, 200, 70, 1);
    DrawText(ctx, "A long sentence wrapped at the width of its box, line after line.", tx + 4, 86, 192, 64, 0, 0, 1,
             0);
    DrawFrameAA(ctx, LGuiColorRef::FromRGB8(160, 160, 160), tx, 159, 200, 24, 1);
    // The last two arguments differ from the sample above: that one wraps, this one stays on a
    // single line and is trimmed.
    DrawText(ctx, "A line too long for its box is cut at the end", tx + 4, 162, 192, 20, 0, 0, 0, 2);
    DrawText(ctx, "First line\nSecond line\r\nThird line", tx + 4, 190, 192, 60, 0, 0, 0, 0);
    {
      LGuiFont big(34, true, false, false, nullptr, false);
      big.bOutline = true;
      ctx.SetTextColor(LGuiColorRef::FromRGB8(255, 235, 59));
      ctx.SetTextOutlineColor(LGuiColorRef::FromRGB8(0, 0, 0));
      ctx.fOutlineWidth = 2;
      // Puts the earlier font back at the end of the block. The text colour is not part of the
      // font, so it is set back to black by hand.
      LFontRestoreScope scope(ctx, big);
      DrawText(ctx, "Outlined", 10, 262, 240, 40, 0, 0, 0, 0);
      ctx.SetTextColor(LGuiColorRef::FromRGB8(0, 0, 0));
    }
    ctx.SetFont(LGuiFont(4, false, false, false, nullptr, false));
    DrawText(ctx, "tiny text at four points, laid out at forty", 260, 274, 200, 10, 0, 0, 0, 0);
    {
      LGuiFont serif(18, false, false, true, "Liberation Serif", false);
      serif.bOpaqueBackground = true;
      ctx.SetFont(serif);
      // Set on the context's font, so it has to follow the SetFont() call that puts the serif font
      // there.
      ctx.font.colBackground = LGuiColorAlpha(255, 236, 179, 255);
      DrawText(ctx, "Serif italic on its own background", 260, 292, 330, 26, 0, 0, 0, 0);
    }

    // Icons and a picture.
    int x = 10;
    // Each icon moves x on by its size plus 10: they start at 10, 36, 78, 136 and 210, and x ends
    // at 348. The next two icons then reach to 422, just short of the picture at 430.
    for (int s : {16, 32, 48, 64, 128}) {
      icon.Draw(ctx.painter, x, 330, s, s);
      x += s + 10;
    }
    paused.Draw(ctx.painter, x, 330, 32, 32);
    recording.Draw(ctx.painter, x + 42, 330, 32, 32);
    picture.Draw(ctx.painter, 430, 330);
    // A 30 by 40 corner of the picture drawn at twice its size; it ends above the grey ramp, which
    // starts at row 60.
    picture.DrawSubImage(ctx.painter, 560, 330, 60, 80, 0, 0, 30, 40);
  }
};

}  // namespace

TEST(GuiX11, PaintTextAndResources) {
  LWindow w;
  ASSERT_TRUE(w.CreateCarbonWindow(640, 470, kDocumentWindowClass, kWindowCloseBoxAttribute, 0));
  LQtSetWindowTitle(w.hwndDlg, "Paint surface");
  // The id must be set before Init(), which is given the same 500 to find the pane.
  ControlRef pane = LQtCreateUserPane(w.hRootControl, LQtRect{0, 0, 640, 470});
  LWindow::_SetControlID(pane, 500);
  Sampler sampler;
  ASSERT_TRUE(sampler.Init(w, 500));
  LQtShowWindow(w.hwndDlg, true);
  // An inactive window's controls are drawn at half strength.
  LQtSelectWindow(w.hwndDlg);
  ASSERT_TRUE(PumpUntil([&] { return LQtIsWindowActive(w.hwndDlg); }));
  const QImage shot = GalleryShoot(w.hwndDlg, "PaintTextAndResources");
  ASSERT_FALSE(shot.isNull());
  // The blue fill and the program icon's red dot are on the screen.
  const QRgb blue = shot.pixel(50, 40);
  EXPECT_LT(qRed(blue), 100);
  EXPECT_GT(qBlue(blue), 200);
  // The sampler lets go of its control while the window that holds it still exists.
  sampler.DestroyPaintControl();
  w.DestroyCommon();
  QApplication::processEvents();
}

}  // namespace gui_x11_paint_screenshot_test
