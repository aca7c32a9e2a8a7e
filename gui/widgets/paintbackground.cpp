/*
 * Paints what lies behind a window's controls, driven by event handlers that carry the background
 * object as their user pointer. A draw event of the root view leads to PaintSubBackground, which
 * fills directly or copies the cached picture; a resize or an activation change leads to Update,
 * which remakes the picture and asks for a redraw. The picture belongs to the size in iWidth and
 * iHeight, so the two change together. PaintBackgroundInit must come first, since without a window
 * the updates do nothing.
 */
#include "gui/widgets/paintbackground.h"

#include <algorithm>
#include <cmath>

#include "gui/imagepainter.h"
#include "gui/qt/events.h"
#include "gui/qt/view.h"
#include "gui/window.h"

namespace {

bool BackgroundEventHandler(LQtEvent& e, void* user) {
  auto* bg = static_cast<LPaintBackground*>(user);
  // The window target is registered for activation and deactivation alone, so the kind needs no
  // test here.
  if (e.GetClass() == kEventClassWindow) {
    bg->Update();
    return false;
  }
  switch (e.GetKind()) {
    case kEventControlDraw: {
      // Subviews' draws pass along the chain; only the root's own is painted.
      ControlRef drawn = nullptr;
      if (!bg->pWindow || !e.Get(kEventParamDirectObject, drawn) || drawn != bg->pWindow->hRootControl) return false;
      LQtRect area;
      if (!e.Get(kEventParamDrawArea, area) || area.w <= 0 || area.h <= 0) return false;
      PainterRef p = LQtPainterBeginView();
      if (!p) return false;
      {
        // The inner block ends the context's life before the painter it draws with is ended.
        LPaintContext ctx(p, static_cast<float>(area.x), static_cast<float>(area.y), static_cast<float>(area.w),
                          static_cast<float>(area.h), LGuiFont(14, false, false, false, nullptr, false));
        ctx.view = drawn;
        bg->PaintSubBackground(ctx);
      }
      LQtPainterEnd(p);
      return true;
    }
    case kEventControlBoundsChanged: {
      ControlRef changed = nullptr;
      if (bg->pWindow && e.Get(kEventParamDirectObject, changed) && changed == bg->pWindow->hRootControl) bg->Update();
      return false;
    }
    default:
      return false;
  }
}

}  // namespace

LPaintBackground::~LPaintBackground() {
  if (pWindow) PaintBackgroundDestroy(*pWindow);
}

// A second call for the same window keeps the handlers already installed; another window first
// releases the old one. Success depends on the control handler alone, as the activation handler is
// installed only for a window with a handle.
bool LPaintBackground::PaintBackgroundInit(LWindow& window) {
  if (!window.hRootControl) return false;
  if (pWindow && pWindow != &window) PaintBackgroundDestroy(*pWindow);
  pWindow = &window;
  window.GetClientSize(iWidth, iHeight);
  if (!hHandler) {
    static const LQtEventTypeSpec kTypes[] = {{kEventClassControl, kEventControlDraw},
                                              {kEventClassControl, kEventControlBoundsChanged}};
    hHandler = LQtInstallEventHandler(LQtGetControlEventTarget(window.hRootControl), BackgroundEventHandler, 2,
                                      kTypes, this);
    static const LQtEventTypeSpec kWindowTypes[] = {{kEventClassWindow, kEventWindowActivated},
                                                    {kEventClassWindow, kEventWindowDeactivated}};
    if (window.hwndDlg)
      hActivationHandler = LQtInstallEventHandler(LQtGetWindowEventTarget(window.hwndDlg), BackgroundEventHandler,
                                                  2, kWindowTypes, this);
  }
  return hHandler != nullptr;
}

// Both handlers hold this object's address, so they must be gone before the object is. The null
// handles let a later PaintBackgroundInit install new ones.
void LPaintBackground::PaintBackgroundDestroy(LWindow&) {
  if (hHandler) LQtRemoveEventHandler(hHandler);
  if (hActivationHandler) LQtRemoveEventHandler(hActivationHandler);
  hHandler = hActivationHandler = nullptr;
  pWindow = nullptr;
}

void LPaintBackground::SetBackgroundSolidColor(LGuiColorRef const& c) {
  iMode = kModeSolidColor;
  colour = c;
}

// Takes over only the colour of b, and requests no redraw.
void LPaintBackground::SetBackgroundBrush(LGuiSolidBrush const& b) {
  iMode = kModeBrush;
  brush.ChangeColor(b.colour);
}

void LPaintBackground::Update() {
  if (!pWindow) return;
  int w = 0, h = 0;
  pWindow->GetClientSize(w, h);
  // An empty client area keeps the last size and picture.
  if (w <= 0 || h <= 0) return;
  iWidth = w;
  iHeight = h;
  PaintBackgroundBitmap(w, h);
  LQtRedrawControl(pWindow->hRootControl);
}

void LPaintBackground::UpdateBackgroundNow() {
  Update();
  if (pWindow) LQtRenderControlNow(pWindow->hRootControl);
}

void LPaintBackground::UpdateIfResized() {
  if (!pWindow) return;
  int w = 0, h = 0;
  pWindow->GetClientSize(w, h);
  // With a picture made for 400 by 300 and a client area still of that size nothing is done; an
  // empty picture is made whatever the size.
  if (w <= 0 || h <= 0 || (w == iWidth && h == iHeight && !picture.IsEmpty())) return;
  iWidth = w;
  iHeight = h;
  PaintBackgroundBitmap(w, h);
}

void LPaintBackground::PaintBackgroundBitmap(int width, int height) {
  if (iMode != kModePicture) return;
  LImagePainter blank(picture, width, height);
}

// Clips the area to the picture and rounds it outwards to whole pixels: x 10.5 with width 20 gives
// columns 10 up to 31. Source and target rectangles are the same, so nothing is scaled.
void LPaintBackground::DrawCachedPicture(LPaintContext& ctx) {
  int pw = 0, ph = 0;
  if (!picture.GetSize(pw, ph)) return;
  const int x0 = std::max(0, static_cast<int>(std::floor(ctx.x)));
  const int y0 = std::max(0, static_cast<int>(std::floor(ctx.y)));
  const int x1 = std::min(pw, static_cast<int>(std::ceil(ctx.x + ctx.width)));
  const int y1 = std::min(ph, static_cast<int>(std::ceil(ctx.y + ctx.height)));
  if (x1 <= x0 || y1 <= y0) return;
  picture.DrawSubImage(ctx.painter, x0, y0, x1 - x0, y1 - y0, x0, y0, x1 - x0, y1 - y0);
}

void LPaintBackground::PaintSubBackground(LPaintContext& ctx) {
  switch (iMode) {
    case kModeSolidColor:
      Clear(ctx, colour);
      break;
    case kModeBrush:
      FillRect(ctx, brush);
      break;
    default:
      UpdateIfResized();
      DrawCachedPicture(ctx);
      break;
  }
}

void LPaintBackgroundCustom::PaintCustomBackgroundMain(LPaintContext& ctx, int width, int height) {
  if (iMode == kModeSolidColor)
    FillRect(ctx, colour, 0, 0, width, height);
  else if (iMode == kModeBrush)
    FillRect(ctx, brush, 0, 0, width, height);
  PaintBackground(ctx);
}

// Colour and brush are painted into the picture here, so after a change of either at an unchanged
// size the old picture stays until Update is called.
void LPaintBackgroundCustom::PaintBackgroundBitmap(int width, int height) {
  LImagePainter painter(picture, width, height);
  if (painter.IsValid()) PaintCustomBackgroundMain(painter, width, height);
}

void LPaintBackgroundCustom::PaintSubBackground(LPaintContext& ctx) {
  UpdateIfResized();
  DrawCachedPicture(ctx);
}
