/*
 * Shows one picture in a resizable dialog whose zoom can be set by slider or wheel. InitDialog
 * picks a size and zoom that fit the display, then prepares the status bar and the view. Slider
 * moves arrive in Command; while Ctrl is held, a timer takes the wheel movement from
 * image.iPendingZoom. Both ways end in SetZoomPosition, which limits the percentage and passes it
 * to slider and view. The picture is held by pointer and must outlive the viewer.
 */
#include "gui/widgets/imageviewer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/gen/settings.h"
#include "gui/qt/keys.h"

namespace {

constexpr char const* kZoomHint = "To zoom: Move slider bar or press Ctrl key + scroll mouse wheel";

// The high byte of the modifiers must equal cmdKey, so a second modifier in that byte rules the
// key out.
bool IsLoneCtrl(LKey key) { return key.keyCode == 0 && key.character == 0 && (key.modifiers & 0xFF00) == cmdKey; }

}  // namespace

// A divisor of 0 or less becomes 1, because EvTimer divides by it.
LImageViewer::LImageViewer(LImageBuffer const& picture, char const* caption, bool statusBar, int wheelDivisor)
    : pPicture(&picture), bStatusBar(statusBar), image(picture), iWheelDivisor(wheelDivisor > 0 ? wheelDivisor : 1) {
  snprintf(szCaption, sizeof szCaption, "%s", caption ? caption : "");
  viewer.pContent = &image;
}

LImageViewer::~LImageViewer() { TimerDestroy(); }

bool LImageViewer::Open(WindowRef parent) { return LResizableDialog::Open(parent, kSection, 20, 10, 20, 10, 1); }

void LImageViewer::GetMaximumContentSize(int& width, int& height) const {
  int w = 0, h = 0;
  WindowRef parent = GetParentHandle();
  if (parent) LMonitorInfo::GetMonitorResolution(parent, w, h);
  // A parent on no display counts as being on the primary.
  if (w <= 0 || h <= 0) LMonitorInfo::GetMonitorResolution(0, w, h);
  // Four fifths of the display: 1920 by 1080 allows 1536 by 864.
  width = static_cast<int>(w * 0.8);
  height = static_cast<int>(h * 0.8);
}

double LImageViewer::GetDefaultWindowSizeAndZoomScale(int& width, int& height) const {
  const int pw = pPicture->IsValid() ? pPicture->imf.iWidth : 0;
  const int ph = pPicture->IsValid() ? pPicture->imf.iHeight : 0;
  int maxW = 0, maxH = 0;
  GetMaximumContentSize(maxW, maxH);
  if (pw <= 0 || ph <= 0 || maxW <= 0 || maxH <= 0) {
    width = height = kMinSide;
    return 1.0;
  }
  // The 1.0 keeps small pictures from being enlarged. With 1536 by 864 allowed, a picture of 3072
  // by 1000 has the ratios 0.5 and 0.864, so it opens at 0.5 in 1536 by 500.
  const double zoom = std::min({1.0, static_cast<double>(maxW) / pw, static_cast<double>(maxH) / ph});
  width = static_cast<int>(std::ceil(pw * zoom));
  height = static_cast<int>(std::ceil(ph * zoom));
  return zoom;
}

void LImageViewer::InitDialog() {
  SetCaption(szCaption);
  if (bStatusBar) StatusBarInitWithSizingGrip(*this);
  int w = 0, h = 0;
  const double zoom = GetDefaultWindowSizeAndZoomScale(w, h);
  // Written before the restore below, so that the size fitted to this picture replaces one stored
  // for an earlier picture.
  LUserSettingSet<int>(kSection, "Width", w);
  LUserSettingSet<int>(kSection, "Height", h);
  WindowSizeSettingsRestore(kSection, w, h, kMinSide, kMinSide, false);
  // The slider gets whole percents, cut off, while the view gets the exact factor: 0.456 shows as
  // 45.
  iZoomPosition = static_cast<int>(zoom * 100);
  if (bStatusBar) {
    StatusBarAddZoomControl(*this, 1, kZoomSliderId, kZoomMin, kZoomMax);
    StatusBarSetZoomPosition(iZoomPosition);
  }
  viewer.Init(*this);
  viewer.SetContentDimensions(pPicture->IsValid() ? pPicture->imf.iWidth : 0,
                              pPicture->IsValid() ? pPicture->imf.iHeight : 0);
  viewer.SetZoom(zoom);
  viewer.bRecenter = true;
  // Escape closes it through the key handler, as in every modal window.
  CenterDialog();
  RelayoutControls(*this);
}

void LImageViewer::DestroyDialog() {
  // Stops the zoom timer and clears the key state while the window still exists.
  EndZoomKey();
  // The hand over the picture does not outlive the window.
  LGuiCursor::SetCursor(LPaintControlZoomableImage::kCursorArrow);
  image.DestroyPaintControl();
  viewer.Destroy();
  ResizableDialogDestroy();
  TimerDestroy(*this);
}

void LImageViewer::LayoutControls(int, int) {
  int x = 0, y = 0, w = 0, h = 0;
  _LayoutBase(x, y, w, h);
  if (bStatusBar) {
    int sw = 0, sh = 0;
    GetClientSize(sw, sh);
    // The first part ends 270 pixels before the right edge, at 530 in a client area 800 wide.
    const int parts[] = {sw - kStatusRightPart, -1};
    StatusBarSetParts(2, parts);
    StatusBarSetText(kZoomHint, 0);
    StatusBarLayout(sw, sh);
  }
  viewer.MovePixels(x, y, w, h);
  viewer.RelayoutWindow();
}

void LImageViewer::SetZoomPosition(int percent) {
  iZoomPosition = std::clamp(percent, static_cast<int>(kZoomMin), static_cast<int>(kZoomMax));
  if (bStatusBar) StatusBarSetZoomPosition(iZoomPosition);
  viewer.SetZoom(iZoomPosition / 100.0);
  viewer.bRecenter = true;
  viewer.RelayoutWindow();
}

void LImageViewer::Command(int id, int code) {
  if (id == kZoomSliderId) {
    SetZoomPosition(StatusBarGetZoomPosition());
    return;
  }
  LResizableDialog::Command(id, code);
}

bool LImageViewer::EvKeyDown(LKey key) {
  if (!IsLoneCtrl(key)) return LResizableDialog::EvKeyDown(key);
  bZoomKey = true;
  image.bWheelZoom = true;
  // Movement left from before the key was pressed must not count.
  image.iPendingZoom = 0;
  TimerSet(kTimerZoom, kTimerMs);
  return true;
}

void LImageViewer::EndZoomKey() {
  // Release, deactivation and closing all come here, so a call with no zoom under way does
  // nothing.
  if (!bZoomKey && !image.bWheelZoom) return;
  LGuiCursor::SetCursor(LPaintControlZoomableImage::kCursorArrow);
  bZoomKey = false;
  image.bWheelZoom = false;
  image.iPendingZoom = 0;
  TimerReset(kTimerZoom);
}

bool LImageViewer::EvKeyUp(LKey key) {
  if (!IsLoneCtrl(key)) return false;
  EndZoomKey();
  return true;
}

void LImageViewer::EvDeactivate() {
  // The key's release goes to another window: end the zoom as it would.
  EndZoomKey();
  LResizableDialog::EvDeactivate();
}

void LImageViewer::EvTimer(int id) {
  // A tick that comes after the key has ended is dropped and does not set the timer again.
  if (id != kTimerZoom || !bZoomKey) return;
  if (image.iPendingZoom) {
    // Whole-number division: 35 with a divisor of 10 steps 3 percent, and the rest is dropped by
    // the reset below.
    const int step = image.iPendingZoom / iWheelDivisor;
    image.iPendingZoom = 0;
    SetZoomPosition(iZoomPosition + step);
  }
  // Set again after each tick for as long as the key is down.
  TimerSet(kTimerZoom, kTimerMs);
}
