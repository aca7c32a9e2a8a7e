/*
 * Shows a picture-sized world through a viewport that pans and zooms. The panel keeps the
 * viewport's origin in world units and the zoom as control pixels per world unit. Drags, wheel
 * steps and scroll-bar commands change the origin freely and ask for a new layout. LayoutControls
 * then pulls it back into the world through UpdateBounds, sets up the bars and updates the paint
 * control, whose Prepaint asks the panel which part is seen and where it lands.
 */
#include "gui/zoomable.h"

#include <algorithm>
#include <cmath>

#include "gui/qt/view.h"
#include "image/convert.h"
#include "image/image.h"

namespace {

LBox Intersect(LBox const& a, LBox const& b) {
  LBox r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

LBox Union(LBox const& a, LBox const& b) {
  return LBox{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// One direction of placing a viewport [lo, hi) of size n in the world [wlo, whi).
void Place(int& lo, int& hi, int n, int wlo, int whi) {
  // The size stays n and only the place changes. In the world [0, 100) with n 40, [-10, 30)
  // becomes [0, 40) and [80, 120) becomes [60, 100), the nearer edge winning. With n 160 the world
  // is centred instead: lo = -(60 / 2) = -30 and hi = 130.
  if (lo >= wlo && hi <= whi) return;
  if (whi - wlo >= n) {
    if (std::abs(wlo - lo) < std::abs(hi - whi))
      lo = wlo;
    else
      lo = whi - n;
  } else {
    lo = wlo - (n - (whi - wlo)) / 2;
  }
  hi = lo + n;
}

}  // namespace

// ---- paint controls

LPaintControlZoomable::LPaintControlZoomable() { bWheelOnlyWhenOver = true; }

void LPaintControlZoomable::Prepaint(LPaintContext& ctx) {
  if (!pWindow) return;
  const LBox destination = pWindow->GetDestinationBoundsVisible();
  const LBox content = pWindow->GetContentBoundsVisible();
  Paint(ctx, content, destination);
}

// Keeps a pointer to the caller's buffer, which must outlive this control.
LPaintControlZoomableImage::LPaintControlZoomableImage(LImageBuffer const& picture) : pPicture(&picture) {}

void LPaintControlZoomableImage::Paint(LPaintContext& ctx, LBox const& content, LBox const& destination) {
  Clear(ctx, colBackground);
  const LImageFormat& f = pPicture->imf;
  if (!pPicture->IsValid() || f.iWidth <= 0 || f.iHeight <= 0 || content.IsEmpty() || destination.IsEmpty() ||
      !content.IsValid() || !destination.IsValid())
    return;
  const int dw = destination.right - destination.left, dh = destination.bottom - destination.top;
  LImageBuffer part;
  // Scales just the visible part to its size on screen, so the scaled picture stays small at high
  // zooms. A failure leaves the plain background.
  if (LImage::Resize(*pPicture, part, content.left, content.top, content.right - content.left,
                     content.bottom - content.top, dw, dh, false, LImage::ResizeBilinear) != 0 ||
      !part.IsValid())
    return;
  const bool alpha = part.imf.pf == PF_B8G8R8A8;
  if (alpha) FillRectCheckerPattern(ctx, destination.left, destination.top, dw, dh, kCheckerCell, 0, 0);
  LImageBuffer shown;
  LImageBuffer const* drawn = &part;
  if (!alpha) {
    // Pictures are drawn from four-byte pixels.
    LImage::New(shown, part.imf.iWidth, part.imf.iHeight, PF_B8G8R8A8);
    if (!shown.IsValid()) return;
    LConvertPixelFormat(shown, part);
    drawn = &shown;
  }
  LGuiImage image;
  if (!image.SetFromImageBuffer(*drawn, !alpha)) return;
  image.Draw(ctx.painter, destination.left, destination.top, dw, dh);
}

void LPaintControlZoomableImage::EvMouseIn() { LGuiCursor::SetCursor(kCursorOpenHand); }

void LPaintControlZoomableImage::EvMouseOut() { LGuiCursor::SetCursor(kCursorArrow); }

void LPaintControlZoomableImage::EvLButtonDown(int x, int y) {
  if (bWheelZoom) return;
  SetCapture();
  iLastX = x, iLastY = y;
  LGuiCursor::SetCursor(kCursorClosedHand);
}

void LPaintControlZoomableImage::EvLButtonUp(int, int) {
  if (bWheelZoom) return;
  ReleaseCapture();
  LGuiCursor::SetCursor(kCursorOpenHand);
}

void LPaintControlZoomableImage::EvMouseMove(int x, int y) {
  if (bWheelZoom) return;
  // The last position moves on with every event, so a pan gets the step since the last event, not
  // the distance from the press.
  if (IsCaptured()) {
    if (pWindow) pWindow->EvPanned(x - iLastX, y - iLastY);
  } else {
    LGuiCursor::SetCursor(kCursorOpenHand);
  }
  iLastX = x, iLastY = y;
}

void LPaintControlZoomableImage::EvMouseWheel(int x, int y, int amount) {
  iLastX = x, iLastY = y;
  if (bWheelZoom) {
    iPendingZoom = amount;
    return;
  }
  if (pWindow) pWindow->EvPanned(0, amount);
}

void LPaintControlZoomableImage::EvMouseHWheel(int x, int y, int amount) {
  iLastX = x, iLastY = y;
  if (bWheelZoom) return;
  if (pWindow) pWindow->EvPanned(amount, 0);
}

// ---- the panel

LEmbeddedWindowZoomable::LEmbeddedWindowZoomable() : LEmbeddedWindow(false, false, false) {}

LEmbeddedWindowZoomable::~LEmbeddedWindowZoomable() = default;

// Starts over for a new picture. The pan remainders go too, or a drag on the old picture would
// carry over into the new one.
void LEmbeddedWindowZoomable::SetContentDimensions(int width, int height) {
  rcWorld = LBox{0, 0, std::max(width, 0), std::max(height, 0)};
  ptViewportOrigin = Point{0, 0};
  dZoom = 1.0;
  ptCenter = Point{rcWorld.right / 2, rcWorld.bottom / 2};
  bRecenter = false;
  dPanRestX = dPanRestY = 0;
}

void LEmbeddedWindowZoomable::SetZoom(double zoom) {
  // NaN and infinity are refused as well, because pixel sizes and pans are divided by dZoom. The
  // origin takes up the change at the next layout.
  if (zoom > 0 && std::isfinite(zoom)) dZoom = zoom;
}

void LEmbeddedWindowZoomable::ContentSize(int& w, int& h) const {
  w = h = 0;
  LQtRect r;
  ControlRef c = FindControlHandle(kContentId);
  if (c && LQtGetControlFrame(c, r)) w = r.w, h = r.h;
}

LBox LEmbeddedWindowZoomable::GetViewportBounds(int width, int height) const {
  // Dividing turns pixels into world units, cut to whole ones: 800 pixels at zoom 3 span 266
  // units.
  return LBox{ptViewportOrigin.x, ptViewportOrigin.y, ptViewportOrigin.x + static_cast<int>(width / dZoom),
              ptViewportOrigin.y + static_cast<int>(height / dZoom)};
}

LBox LEmbeddedWindowZoomable::GetViewportBounds() const {
  int w = 0, h = 0;
  ContentSize(w, h);
  return GetViewportBounds(w, h);
}

LBox LEmbeddedWindowZoomable::GetWorldBounds() const { return Union(rcWorld, GetViewportBounds()); }

LBox LEmbeddedWindowZoomable::GetContentBoundsVisible() const { return Intersect(rcWorld, GetViewportBounds()); }

LBox LEmbeddedWindowZoomable::GetDestinationBoundsVisible() const {
  const LBox c = GetContentBoundsVisible();
  // The reverse of the viewport's scaling. With origin -30, zoom 2 and a world 100 wide, the
  // picture runs from (0 + 30) * 2 = 60 to (100 + 30) * 2 = 260 pixels, which leaves a margin on
  // the left.
  const auto px = [&](int v, int origin) { return static_cast<int>((v - origin) * dZoom); };
  return LBox{px(c.left, ptViewportOrigin.x), px(c.top, ptViewportOrigin.y), px(c.right, ptViewportOrigin.x),
              px(c.bottom, ptViewportOrigin.y)};
}

// Relies on the world starting at 0 and on a viewport already placed by UpdateBounds: a world that
// fits then has left at most 0 and right at least its width, so no bar shows.
bool LEmbeddedWindowZoomable::IsHScrollbarVisible(LBox const& v) const {
  return v.left > 0 || v.right < rcWorld.right - rcWorld.left;
}

bool LEmbeddedWindowZoomable::IsVScrollbarVisible(LBox const& v) const {
  return v.top > 0 || v.bottom < rcWorld.bottom - rcWorld.top;
}

void LEmbeddedWindowZoomable::UpdateBounds(LBox& v) const {
  const int w = v.right - v.left, h = v.bottom - v.top;
  // Puts the middle remembered from the last layout back in the middle, so that a new zoom can
  // keep the same spot in view. Place may still shift it near an edge.
  if (bRecenter) {
    v.left = ptCenter.x - w / 2;
    v.top = ptCenter.y - h / 2;
    v.right = v.left + w;
    v.bottom = v.top + h;
  }
  Place(v.left, v.right, w, rcWorld.left, rcWorld.right);
  Place(v.top, v.bottom, h, rcWorld.top, rcWorld.bottom);
}

LBox LEmbeddedWindowZoomable::UpdateBounds(int width, int height) {
  // Each trial starts from the stored origin, so shifts made for a rejected size don't add up.
  const auto fit = [&](int w, int h) {
    LBox v = GetViewportBounds(w, h);
    UpdateBounds(v);
    return v;
  };
  LBox v = fit(width, height);
  if (!rcWorld.IsEmpty()) {
    // One bar takes room and can make the other necessary. A 100 by 100 world at zoom 1 in 110 by
    // 90 pixels lacks only height at first; less 16 for the vertical bar, the width is 94, so both
    // bars show and the last fit is 94 by 74.
    const bool hBar = IsHScrollbarVisible(v), vBar = IsVScrollbarVisible(v);
    if (vBar && !hBar) {
      v = fit(width - kBarAllowance, height);
      if (IsHScrollbarVisible(v)) v = fit(width - kBarAllowance, height - kBarAllowance);
    } else if (vBar && hBar) {
      v = fit(width - kBarAllowance, height - kBarAllowance);
    } else if (hBar) {
      v = fit(width, height - kBarAllowance);
      if (IsVScrollbarVisible(v)) v = fit(width - kBarAllowance, height - kBarAllowance);
    }
  }
  ptViewportOrigin = Point{v.left, v.top};
  ptCenter = Point{v.left + (v.right - v.left) / 2, v.top + (v.bottom - v.top) / 2};
  bRecenter = false;
  return v;
}

void LEmbeddedWindowZoomable::EvPanned(int dx, int dy) {
  // Parts of a world unit add up over moves instead of being dropped.
  const double fx = dPanRestX + dx / dZoom, fy = dPanRestY + dy / dZoom;
  // At zoom 4 a drag of 3 pixels is 0.75 units: the origin stays and 0.75 is kept. The next 3
  // pixels make 1.5, which moves it by 1 and keeps 0.5.
  const double wx = std::trunc(fx), wy = std::trunc(fy);
  dPanRestX = fx - wx;
  dPanRestY = fy - wy;
  // Subtracted, because dragging to the right brings in what lies further left. The origin may
  // leave the world here; the next UpdateBounds brings it back.
  ptViewportOrigin.x -= static_cast<int>(wx);
  ptViewportOrigin.y -= static_cast<int>(wy);
  RelayoutWindow();
}

void LEmbeddedWindowZoomable::InitDialog() {
  if (pContent) {
    _AddUserPane(kContentId, 0, 0, 10, 10);
    pContent->pWindow = this;
    pContent->Init(*this, kContentId);
  }
  AddHScrollBar(kHBarId, 0, 0, 100);
  SBInit(kHBarId, 0, 100);
  AddVScrollBar(kVBarId, 0, 0, 100);
  SBInit(kVBarId, 0, 100);
}

void LEmbeddedWindowZoomable::Command(int id, int) {
  // The bars count in world units, so their position serves as the origin unchanged. It is
  // absolute, so pan remainders no longer apply.
  if (id == kCmdHBar || id == kHBarId)
    ptViewportOrigin.x = SBGetPosition(kHBarId);
  else if (id == kCmdVBar || id == kVBarId)
    ptViewportOrigin.y = SBGetPosition(kVBarId);
  else
    return;
  dPanRestX = dPanRestY = 0;
  RelayoutWindow();
}

void LEmbeddedWindowZoomable::LayoutControls(int, int, int width, int height) {
  // Has to come first, since it settles the origin that the bars and Prepaint work from.
  const LBox v = UpdateBounds(width, height);
  const bool hBar = IsHScrollbarVisible(v), vBar = IsVScrollbarVisible(v);
  const int barH = hBar ? kHBarHeight : 0, barW = vBar ? kVBarWidth : 0;
  const LBox world = GetWorldBounds();
  if (hBar) {
    SBSetRange(kHBarId, world.left, world.right);
    SBSetThumb(kHBarId, v.right - v.left);
    SBSetPosition(kHBarId, v.left);
    MoveControlPixels(kHBarId, 0, height - kHBarHeight, width - barW, kHBarHeight);
  }
  if (vBar) {
    SBSetRange(kVBarId, world.top, world.bottom);
    SBSetThumb(kVBarId, v.bottom - v.top);
    SBSetPosition(kVBarId, v.top);
    MoveControlPixels(kVBarId, width - kVBarWidth, 0, kVBarWidth, height - barH);
  }
  ShowControl(kHBarId, hBar);
  ShowControl(kVBarId, vBar);
  // The pane is resized before Update because Prepaint derives its boxes from the pane's frame.
  // The lower limit of 0 covers a panel smaller than a bar.
  MoveControlPixels(kContentId, 0, 0, std::max(width - barW, 0), std::max(height - barH, 0));
  if (pContent) pContent->Update();
}
