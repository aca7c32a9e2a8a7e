/*
 * Paints two picture controls, a colour swatch and a colour picker through a paint context. Each
 * picture control keeps its source at full size beside a copy scaled to the client area; painting
 * rebuilds the copy only when the size differs from the remembered one, and setting a new picture
 * discards it. The setters change state and call Update, leaving the drawing to Paint. A swatch
 * click goes to an observer, and the picker registers itself as that observer.
 */
#include "gui/picturecontrols.h"

#include "gui/qt/view.h"
#include "gui/window.h"
#include "image/image.h"

namespace {

// Draws B8G8R8A8 pictures through a paint context's painter.
class PaintContextImageDraw : public LImageDrawContext {
 public:
  explicit PaintContextImageDraw(LPaintContext& ctx) : ctx_(ctx) {}
  // Wraps the buffer in a temporary LGuiImage for each call; if that fails, nothing is drawn.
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
  // Stretching to the picture's own size keeps a full-size source, so later resizes never scale an
  // already scaled copy.
  jpgBitmap.StretchFrom(picture, w, h);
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
  if (pw != w || ph != h) {
    // At 200x100, a 400x300 picture is stretched once and reused by later paints until the area or
    // the picture changes.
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
  // The shown image has the size of the client area, so only a transparent one needs the
  // background cleared first.
  if (bTransparent) Clear(ctx);
  LImageBuffer const* shown = &ibImage;
  if (ibImage.imf.iWidth != w || ibImage.imf.iHeight != h) {
    if (w != iResizedWidth || h != iResizedHeight || !ibResized.IsValid()) {
      // A failed resize leaves the remembered size unchanged, so the next paint tries again.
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
  // Channels are 16-bit with the value in the high byte: 128 becomes 32768 and 255 becomes 65280.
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
  const bool enabled = hControl && LQtIsControlEnabled(hControl);
  Clear(ctx, enabled ? LGuiColorRef(colColor) : LGuiColorRef::GetSysControlBackgroundColor());
  const LGuiSolidBrush border(LGuiColorRef::GetSysInactiveBorderColor());
  DrawFrame(ctx, border, 0, 0, w, h);
  // The second frame sits one pixel inside the first: a 40x20 swatch gets 38x18 at 1, 1.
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
  pObserver = this;
  return LPaintControl::Init(window, id);
}

void LColorPickerControl::EvColorSwatchClicked(OpaqueControlRef* view, int x, int y) {
  if (!view || !pParent || !LQtIsControlEnabled(view)) return;
  int px = 0, py = 0;
  GetPositionRealWindowPixels(px, py);
  // The dialog edits a copy, so when it returns false colColor stays as it was and pChangeObserver
  // is not told.
  LGuiColorRef colour(colColor);
  if (!colour.OpenColorPickerDialog(*pParent, x + px, y + py)) return;
  colColor = colour;
  Update();
  if (pChangeObserver) pChangeObserver->EvColorChanged(view);
}
