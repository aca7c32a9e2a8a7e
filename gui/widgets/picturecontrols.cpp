/*
 * Implements the picture controls, the colour swatch and the colour dialog. The two picture
 * controls keep a copy scaled to the control and remake it in Paint only when the size or the
 * source has changed. A click on a swatch goes to its observer; the colour picker control is its
 * own observer, opens a dialog and reports an accepted colour. In the program's own dialog the
 * sliders write into a preview swatch, and that swatch holds the result until the caller reads it.
 */
#include "gui/widgets/picturecontrols.h"

#include <algorithm>
#include <cstdio>

#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/window.h"
#include "image/image.h"

namespace {

// Draws B8G8R8A8 pictures through a paint context's painter.
class PaintContextImageDraw : public LImageDrawContext {
 public:
  explicit PaintContextImageDraw(LPaintContext& ctx) : ctx_(ctx) {}
  // Wraps the buffer in a temporary picture for this one call; a buffer that cannot be turned into
  // a picture is skipped.
  void DrawImage(const LImageBuffer& image, int x, int y, bool opaque, float alpha) override {
    LGuiImage picture;
    if (!picture.SetFromImageBuffer(image, opaque)) return;
    picture.DrawTransparent(ctx_.painter, x, y, alpha);
  }

 private:
  LPaintContext& ctx_;
};

}  // namespace

// ---- bitmap control

void LBitmapControl::SetBitmap(LGuiJPG& picture) {
  int w = 0, h = 0;
  picture.GetSize(w, h);
  jpgBitmap.StretchFrom(picture, w, h);
  // Without this a control of unchanged size would go on showing the stretched copy of the
  // previous picture.
  jpgStretched.Release();
  iStretchedWidth = iStretchedHeight = 0;
  Update();
}

void LBitmapControl::SetTransparent() {
  bTransparent = true;
  Update();
}

void LBitmapControl::Paint(LPaintContext& ctx) {
  int w = 0, h = 0;
  ctx.GetClientAreaDimensions(w, h);
  // An empty control draws nothing: stretching to no size is meaningless.
  if (w < 1 || h < 1) return;
  Clear(ctx);
  if (jpgBitmap.IsEmpty()) return;
  int pw = 0, ph = 0;
  jpgBitmap.GetSize(pw, ph);
  LGuiImage const* shown = &jpgBitmap;
  // A picture of 100 by 50 in a control of 200 by 80 is stretched at the first paint, and later
  // paints reuse the copy while the control keeps that size.
  if (pw != w || ph != h) {
    if (w != iStretchedWidth || h != iStretchedHeight || jpgStretched.IsEmpty()) {
      jpgStretched.StretchFrom(jpgBitmap, w, h);
      iStretchedWidth = w;
      iStretchedHeight = h;
      ++nStretchCount;
    }
    shown = &jpgStretched;
  }
  if (bTransparent)
    shown->DrawTransparent(ctx.painter, 0, 0, 1.0f);
  else
    shown->Draw(ctx.painter, 0, 0);
}

// ---- image buffer control

void LImageBufferControl::SetImageBuffer(LImageBuffer const& image) {
  ibImage.AllocateNewBuffer(image.imf);
  LImageBufferCopy(ibImage, image);
  ibResized.Destroy();
  iResizedWidth = iResizedHeight = 0;
  Update();
}

void LImageBufferControl::SetTransparent() {
  bTransparent = true;
  Update();
}

void LImageBufferControl::Paint(LPaintContext& ctx) {
  int w = 0, h = 0;
  ctx.GetClientAreaDimensions(w, h);
  if (w < 1 || h < 1) return;
  if (!ibImage.IsValid()) {
    Clear(ctx);
    return;
  }
  // An opaque image covers the whole control, so only a blended one needs a background under it.
  if (bTransparent) Clear(ctx);
  LImageBuffer const* shown = &ibImage;
  if (ibImage.imf.iWidth != w || ibImage.imf.iHeight != h) {
    if (w != iResizedWidth || h != iResizedHeight || !ibResized.IsValid()) {
      // A failed resize draws nothing and leaves the recorded size alone, so the next paint tries
      // again.
      if (LImage::Resize(ibImage, ibResized, w, h, false, LImage::ResizeBilinear) != 0) return;
      iResizedWidth = w;
      iResizedHeight = h;
    }
    shown = &ibResized;
  }
  PaintContextImageDraw target(ctx);
  if (bTransparent)
    LImage::AlphaDraw(&target, *shown, 0, 0, 1.0);
  else
    LImage::Draw(&target, *shown, 0, 0);
}

// ---- colour swatch

void LColorSwatch::SetRed(unsigned char value) {
  // The value lands in the high byte: 255 becomes 65280, and the dialog's shift by 8 gives 255
  // again. The low byte of the former component is lost.
  colColor.red = static_cast<uint16_t>(value * 256);
  Update();
}

void LColorSwatch::SetGreen(unsigned char value) {
  colColor.green = static_cast<uint16_t>(value * 256);
  Update();
}

void LColorSwatch::SetBlue(unsigned char value) {
  colColor.blue = static_cast<uint16_t>(value * 256);
  Update();
}

void LColorSwatch::Paint(LPaintContext& ctx) {
  int w = 0, h = 0;
  ctx.GetClientAreaDimensions(w, h);
  // A disabled swatch hides its colour behind the system's control background.
  const bool enabled = hControl && LQtIsControlEnabled(hControl);
  Clear(ctx, enabled ? LGuiColorRef(colColor) : LGuiColorRef::GetSysControlBackgroundColor());
  const LGuiSolidBrush border(LGuiColorRef::GetSysInactiveBorderColor());
  DrawFrame(ctx, border, 0, 0, w, h);
  // The second frame lies one pixel further in, which makes the border two pixels thick.
  DrawFrame(ctx, border, 1, 1, w - 2, h - 2);
  if (pParent && hControl && pParent->GetFocus() == hControl) DrawFocusRect(ctx, 0, 0, w, h);
}

void LColorSwatch::EvMouseIn() { LGuiCursor::SetCursor(10); }

void LColorSwatch::EvMouseOut() { LGuiCursor::SetCursor(0); }

void LColorSwatch::EvLButtonDown(int x, int y) {
  if (pObserver) pObserver->EvColorSwatchClicked(hControl, x, y);
}

// ---- colour picker control

bool LColorPickerControl::Init(LWindow& window, int id) {
  // The control listens to its own swatch part, so giving pObserver another value later would stop
  // clicks from opening the dialog.
  pObserver = this;
  return LPaintControl::Init(window, id);
}

void LColorPickerControl::EvColorSwatchClicked(OpaqueControlRef* view, int x, int y) {
  // The swatch forwards clicks without looking at the enabled state, so a disabled control is
  // turned away here.
  if (!view || !pParent || !LQtIsControlEnabled(view)) return;
  int px = 0, py = 0;
  GetPositionRealWindowPixels(px, py);
  // Works on a copy, so a cancelled dialog leaves the colour as it was and notifies nobody. The
  // click is moved by the control's position: (5, 8) in a control at (100, 40) opens the dialog
  // around (105, 48).
  LGuiColorRef colour(colColor);
  if (!colour.OpenColorPickerDialog(*pParent, x + px, y + py)) return;
  colColor = colour;
  Update();
  if (pChangeObserver) pChangeObserver->EvColorChanged(view);
}

// ---- colour dialog

namespace {

// Each row has three consecutive ids for label, slider and value, and InitDialog computes them as
// 102 + 3 * i; the green and blue labels are thus 105 and 108. New ids must keep this spacing.
enum : int {
  kSwatchId = 101,
  kRedLabelId = 102,
  kRedSliderId = 103,
  kRedValueId = 104,
  kGreenSliderId = 106,
  kGreenValueId = 107,
  kBlueSliderId = 109,
  kBlueValueId = 110,
};

// Before the window is framed its title bar cannot be measured.
constexpr int kTitleBarHeightUnframed = 22;

void SetNumber(LWindow& w, int id, int value) {
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  w.SetText(id, text);
}

}  // namespace

void LGuiColorPickerDialog::InitDialog() {
  SetCaption("Color Picker");
  static char const* const kLabels[3] = {"Red", "Green", "Blue"};
  const uint16_t components[3] = {swatch.colColor.red, swatch.colColor.green, swatch.colColor.blue};
  for (int i = 0; i < 3; ++i) {
    const int id = kRedLabelId + 3 * i;
    AddStatic(id, kLabels[i], 0, 0, 10);
    AddHTrackBar(id + 1, LTrackBarFlags(), 0, 0, 100, 0, 255);
    TBSetPosition(id + 1, components[i] >> 8);
    _HandleTBChange(id + 1, id + 1, false);
    AddStatic(id + 2, "", 0, 0, 10);
    SetNumber(*this, id + 2, components[i] >> 8);
  }
  // Before the swatch's pane, which would hold controls added over it.
  AddOkButton(0, 0, 80);
  AddCancelButton(0, 0, 80);
  _AddUserPane(kSwatchId, 0, 0, 80, 80);
  // The swatch binds to the pane by its id, so the pane is added first.
  swatch.Init(*this, kSwatchId);

  const int W = MeasureOkButtonWidthPixels() + MeasureCancelButtonWidthPixels() + 26 + 16;
  int title = LQtGetTitleBarHeight(hwndDlg);
  if (title <= 0) title = kTitleBarHeightUnframed;
  const int H = title + 212;
  int px = 0, py = 0;
  if (LWindow* parent = GetParent()) parent->GetWindowPosition(px, py);
  // Half the size is taken off the centre: with the parent at 100, a centre of 50 and W of 202,
  // the left edge is 49. Without a parent the offset stays 0.
  MoveWindowPixels(iCentreX + px - W / 2, iCentreY + py - H / 2, W, H);

  int L = 0;
  for (int i = 0; i < 3; ++i) L = std::max(L, MeasureStaticTextWidthPixels(kRedLabelId + 3 * i));
  // Measured widths are rounded down; a label drawn a fraction wider is cut.
  ++L;
  const int V = MeasureStaticTextWidthPixels("255");
  // The slider gets the width left over by label and value. With W 202, L 40 and V 24 it is 86
  // wide from 66 to 152, and the value runs from 162 to 186, which is W - 16.
  const int S = (W - 16) - 16 - (L + V + 20);
  const int rows[3] = {16, 46, 76};
  for (int i = 0; i < 3; ++i) {
    const int id = kRedLabelId + 3 * i;
    MoveControlPixels(id, 16, rows[i], L, 18);
    MoveControlPixels(id + 1, L + 26, rows[i], S, 20);
    MoveControlPixels(id + 2, L + 26 + S + 10, rows[i], V, 18);
  }
  // This puts the middle of the swatch at W / 2: for W 202 it runs from 61 to 141.
  MoveControlPixels(kSwatchId, (W - 16 - 96) / 2 + 16, 106, 80, 80);
  LayoutOkCancelHelp(0, 0, W, H);
}

// The sliders run from 0 to 255, so their positions fit the cast. Colour and number are set from
// the same position and stay in step.
void LGuiColorPickerDialog::Command(int id, int) {
  switch (id) {
    case kRedSliderId:
      swatch.SetRed(static_cast<unsigned char>(TBGetPosition(id)));
      SetNumber(*this, kRedValueId, TBGetPosition(id));
      break;
    case kGreenSliderId:
      swatch.SetGreen(static_cast<unsigned char>(TBGetPosition(id)));
      SetNumber(*this, kGreenValueId, TBGetPosition(id));
      break;
    case kBlueSliderId:
      swatch.SetBlue(static_cast<unsigned char>(TBGetPosition(id)));
      SetNumber(*this, kBlueValueId, TBGetPosition(id));
      break;
    default:
      break;
  }
}

bool LGuiOpenColorPickerDialog(LWindow& parent, int x, int y, LGuiColor& colour) {
  LGuiColorPickerDialog dialog(colour);
  // InitDialog reads the centre while the dialog opens, so it has to be set before.
  dialog.iCentreX = x;
  dialog.iCentreY = y;
  if (!dialog.OpenBlankNonResizable(parent, 200, 200) || !dialog.bResultOk) return false;
  colour = dialog.GetColor();
  return true;
}
