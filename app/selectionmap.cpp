/*
 * Shows the main display scaled down to a control and lets the user drag the capture rectangle on
 * it. The rectangle is held in display pixels; mouse points are converted to them, the rectangle
 * is centred there, the parent is told and the control repaints. Each method here that sets the
 * rectangle sends it through the clamp function, which also stores the full-screen setting that
 * the press handler and Paint read back. A drag runs from button down to button up, or until the
 * mouse leaves.
 */
#include "app/selectionmap.h"

#include "app/settings.h"
#include "base/gen/settings.h"
#include "gui/window.h"

namespace {

// The framework's theme cursors: 0 the arrow, 8 the closed hand.
constexpr int kCursorArrow = 0;
constexpr int kCursorClosedHand = 8;

LRectangle MainDisplay() {
  LRectangle d{0, 0, 0, 0};
  LMonitorInfo::GetMonitorRect(0, d);
  return d;
}

bool FullScreenAtZoom100() {
  return LUserSettingGet<bool>("Settings", "FullScreenSelected", true) &&
         LUserSettingGet<int>("Settings", "Zoom", 100) == 100;
}

}  // namespace

// A rectangle larger than the display is cut on that axis: 3000 pixels wide on a display from 0 to
// 1920 becomes 0 to 1920. The setting is written on each call, so merely loading a selection
// updates it as well.
LRectangle TavioClampRectangleToDesktop(LRectangle const& rect) {
  const LRectangle d = MainDisplay();
  LRectangle r = rect.ForceInside(d);
  if (r.right - r.left > d.right - d.left) r.left = d.left, r.right = d.right;
  if (r.bottom - r.top > d.bottom - d.top) r.top = d.top, r.bottom = d.bottom;
  const bool whole = r.left == d.left && r.top == d.top && r.right == d.right && r.bottom == d.bottom;
  LUserSettingSet<bool>("Settings", "FullScreenSelected", whole);
  return r;
}

LPaintControlSelectionMap::LPaintControlSelectionMap() { LoadSelection(); }

LPaintControlSelectionMap::~LPaintControlSelectionMap() {
  // A map destroyed in mid-drag gets no button-up event to restore the arrow.
  if (bDragging) LGuiCursor::SetCursor(kCursorArrow);
}

void LPaintControlSelectionMap::LoadSelection() {
  LRectangle r{0, 0, 0, 0};
  LSettings::GetScreenCaptureRectangle(r);
  rcSelection = TavioClampRectangleToDesktop(r);
}

void LPaintControlSelectionMap::SetSelectionRectangleAndUpdate(LRectangle const& rect, WindowRef window) {
  rcSelection = TavioClampRectangleToDesktop(rect);
  hTargetWindow = window;
  Update();
}

// Centres the rectangle on the point and keeps its size, except that halving drops an odd pixel: a
// width of 101 becomes 100. Near an edge the clamp shifts it back inside.
void LPaintControlSelectionMap::SetCurrentSelectionPosition(int x, int y) {
  const int hw = (rcSelection.right - rcSelection.left) / 2;
  const int hh = (rcSelection.bottom - rcSelection.top) / 2;
  rcSelection = TavioClampRectangleToDesktop(LRectangle{x - hw, y - hh, x + hw, y + hh});
}

void LPaintControlSelectionMap::ControlSize(int& w, int& h) const {
  w = h = 0;
  if (pParent && hControl) pParent->_GetControlSizePixels(hControl, w, h);
}

bool LPaintControlSelectionMap::PointToDisplay(int x, int y, int& px, int& py) const {
  int cw = 0, ch = 0;
  ControlSize(cw, ch);
  const LRectangle d = MainDisplay();
  if (cw <= 0 || ch <= 0 || d.right <= d.left || d.bottom <= d.top) return false;
  // On a control 200 wide and a display from 0 to 1920, x = 50 gives 1920 * 50 / 200 = 480. The
  // product is taken in 64 bits to avoid overflow.
  px = static_cast<int>(d.left + static_cast<int64_t>(d.right - d.left) * x / cw);
  py = static_cast<int>(d.top + static_cast<int64_t>(d.bottom - d.top) * y / ch);
  return true;
}

void LPaintControlSelectionMap::EvLButtonDown(int, int) {
  // No drag starts while the area follows the cursor, is tied to a window or fills the display at
  // zoom 100, as there is nothing to pan then.
  if (LUserSettingGet<bool>("Settings", "FollowCursor", false) || LSettings::GetTargetHWND() != nullptr ||
      FullScreenAtZoom100())
    return;
  bDragging = true;
  LSettings::SetScreenCaptureRectangle(rcSelection);
}

void LPaintControlSelectionMap::EvMouseMove(int x, int y) {
  if (!bDragging) return;
  LGuiCursor::SetCursor(kCursorClosedHand);
  // Stored in control pixels, because Paint draws the dragged rectangle around this point.
  iMouseX = x;
  iMouseY = y;
  int px = 0, py = 0;
  if (!PointToDisplay(x, y, px, py)) return;
  SetCurrentSelectionPosition(px, py);
  SendParentInterWinMessage(22, px, py);
  Update();
}

void LPaintControlSelectionMap::EvLButtonUp(int x, int y) {
  LGuiCursor::SetCursor(kCursorArrow);
  if (hTargetWindow || !bDragging) return;
  bDragging = false;
  int px = 0, py = 0;
  if (PointToDisplay(x, y, px, py)) {
    SetCurrentSelectionPosition(px, py);
    // Message 22 goes out for moves and once more here; 21 follows only on release, which lets the
    // parent tell the end of a drag.
    SendParentInterWinMessage(22, px, py);
    SendParentInterWinMessage(21, px, py);
  }
  Update();
}

void LPaintControlSelectionMap::EvMouseOut() {
  LGuiCursor::SetCursor(kCursorArrow);
  if (!bDragging) return;
  bDragging = false;
  Update();
}

void LPaintControlSelectionMap::EvDoubleClick(int x, int y) {
  // The first press may have begun a drag, which must not go on. Unlike 21 and 22, this message
  // carries control coordinates.
  bDragging = false;
  SendParentInterWinMessage(20, x, y);
}

void LPaintControlSelectionMap::EvRButtonUp(int, int) { SendParentInterWinMessage(19, 0, 0); }

void LPaintControlSelectionMap::Paint(LPaintContext& ctx) {
  int cw = 0, ch = 0;
  ctx.GetClientAreaDimensions(cw, ch);
  FillRect(ctx, LGuiColorRef::GetSysControlBackgroundColor(), 0, 0, cw, ch);
  const LRectangle d = MainDisplay();
  const int dw = d.right - d.left, dh = d.bottom - d.top;
  if (cw <= 0 || ch <= 0 || dw <= 0 || dh <= 0) return;
  const char* label = nullptr;
  if (LUserSettingGet<int>("Settings", "ScreenCaptureWindowID", 0) >= 1)
    label = "Window Capture";
  else if (FullScreenAtZoom100())
    label = "Full screen";
  // With a label no rectangle is drawn.
  if (label) {
    LGuiFont font(16, true, false, false, nullptr, false);
    ctx.SetFont(font);
    ctx.SetTextColor(LGuiColorRef::FromRGB8(0, 100, 0));
    DrawText(ctx, label, 0, 0, cw, ch, 1, 1, 0, 0);
    ctx.RestoreDefaultFont(font);
    return;
  }
  const LRectangle& s = rcSelection;
  LRectangle r{0, 0, 0, 0};
  if (!bDragging) {
    // The size is scaled apart from the position, so rounding does not make the box change its
    // width as it moves.
    r.left = static_cast<int>(static_cast<int64_t>(s.left - d.left) * cw / dw);
    r.top = static_cast<int>(static_cast<int64_t>(s.top - d.top) * ch / dh);
    r.right = r.left + static_cast<int>(static_cast<int64_t>(s.right - s.left) * cw / dw);
    r.bottom = r.top + static_cast<int>(static_cast<int64_t>(s.bottom - s.top) * ch / dh);
  } else {
    const int w2 = static_cast<int>(static_cast<int64_t>(s.right - s.left) * cw / dw) / 2;
    const int h2 = static_cast<int>(static_cast<int64_t>(s.bottom - s.top) * ch / dh) / 2;
    r = LRectangle{iMouseX - w2, iMouseY - h2, iMouseX + w2, iMouseY + h2};
  }
  // The last pixel column and row are cw - 1 and ch - 1; beyond them the right and bottom lines
  // would not show.
  r = r.ForceInside(LRectangle{0, 0, cw - 1, ch - 1});
  const bool zoom100 = LUserSettingGet<int>("Settings", "Zoom", 100) == 100;
  const LGuiDashPen pen(zoom100 ? LGuiColorRef::FromRGB8(0, 0, 150) : LGuiColorRef::FromRGB8(150, 0, 0));
  SetPen(ctx, pen);
  DrawRectangle(ctx, r.left, r.top, r.right, r.bottom);
  UnsetPen(ctx, pen);
}
