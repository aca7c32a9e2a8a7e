// Screen area, follow mouse and zoom: the stored rectangle, the targeted
// rectangle and the follow-mouse stage kept in step.
#include <cmath>
#include <memory>

#include "app/maincommands.h"
#include "app/maindialog.h"
#include "app/mainmenus.h"
#include "app/settings.h"
#include "base/gen/settings.h"

namespace {

// The order must match the menu ids, which run without gaps from kCmdZoom25: index 3, 100 percent,
// is item 2334.
const int kZoomPercents[] = {25, 50, 75, 100, 150, 200};
constexpr unsigned kZoomFirstItem = kCmdZoom25;

void ShowOnSelectionMap(MainDialog& w, LRectangle const& rect, WindowRef window) {
  w.selectionMap.SetSelectionRectangleAndUpdate(rect, window);
}

LRectangle MainDisplay() {
  LRectangle r{0, 0, 0, 0};
  LScreen::GetPrimaryMonitorProperties(r);
  return r;
}

LRectangle StoredRect() {
  LRectangle r{0, 0, 0, 0};
  LSettings::GetScreenCaptureRectangle(r);
  return r;
}

// Frees the rectangle of a posted message. EvScreenRectMessage takes ownership of the same
// pointer, so for one message only one of the two may run.
void FreeRectMessage(int, long, long rect) { delete reinterpret_cast<LRectangle*>(rect); }

}  // namespace

int MainZoomPercent(int percent) {
  for (int p : kZoomPercents)
    if (p == percent) return p;
  // Any other value would divide by zero or scale wildly.
  return 100;
}

// Brings the field, the setting, the menu marks and the follow-mouse stage to one zoom. The
// rectangle stays as it was; CmZoomSelection changes that.
void MainDialog::CmUpdateZoomSettings(int percent) {
  iZoom = MainZoomPercent(percent);
  LUserSettingSet<int>("Settings", "Zoom", iZoom);
  for (unsigned i = 0; i < sizeof kZoomPercents / sizeof kZoomPercents[0]; ++i)
    CheckMenuItem(kZoomFirstItem + i, 0u, kZoomPercents[i] == iZoom ? 1u : 0u);
  followMouse.SetZoom(iZoom);
}

// Applies a zoom to the captured area around its centre. An unchanged zoom does nothing unless
// force is set, which callers need when the area changed and the zoom did not.
void MainDialog::CmZoomSelection(int percent, bool force) {
  percent = MainZoomPercent(percent);
  if (iZoom != percent)
    CmUpdateZoomSettings(percent);
  else if (!force)
    return;
  // The stored rectangle may already be scaled by an earlier zoom, so only its centre is used for
  // scaling, and the size comes from the selection size.
  const LRectangle target = StoredRect();
  rcDesktopTarget.Set(target);
  int w = 0, h = 0;
  LSettings::GetScreenSelectionSize(w, h);
  const LRectangle original = LSimpleFollowMouseAndZoom::GetOriginalSizedRect(target, w, h);
  followMouse.SetRect(original);

  LRectangle r = original;
  if (iZoom != 100) {
    const int cx = target.left + (target.right - target.left) / 2;
    const int cy = target.top + (target.bottom - target.top) / 2;
    // A higher zoom captures a smaller area. For an 800x600 selection centred on 500,400, 200
    // percent gives 400x300, from 300,250 to 700,550. At 50 percent it is 1600x1200 from
    // -300,-200, which ForceInside then has to bring onto the display.
    const double width = w * 100.0 / iZoom, height = h * 100.0 / iZoom;
    r.left = cx - static_cast<int32_t>(std::trunc(width * 0.5));
    r.top = cy - static_cast<int32_t>(std::trunc(height * 0.5));
    r.right = r.left + static_cast<int32_t>(std::trunc(width));
    r.bottom = r.top + static_cast<int32_t>(std::trunc(height));
  }
  const LRectangle display = MainDisplay();
  // An empty display rectangle, as when no monitor properties were filled in, leaves the area
  // unclamped.
  if (display.right > display.left && display.bottom > display.top) r = r.ForceInside(display);
  LSettings::SetScreenCaptureRectangle(r);
  ShowOnSelectionMap(*this, r, LSettings::GetTargetHWND());
  rcDesktopTarget.Set(r);
  EnableControls();
}

void MainDialog::CmToggleFollowMouse() {
  const bool wasOn = LUserSettingGet<bool>("Settings", "FollowCursor", false);
  // The setting is written before GetFollowMouseAndZoomSettings, which reads it back to choose the
  // mode.
  LUserSettingSet<bool>("Settings", "FollowCursor", !wasOn);
  CheckMenuItem(2019u, 0u, wasOn ? 0u : 1u);
  GetFollowMouseAndZoomSettings();
  if (!wasOn) return;
  // With following just turned off and no target window, the call above has stored the last
  // followed position, so this read must come after it.
  LRectangle r = StoredRect();
  if (iZoom != 100) {
    int w = 0, h = 0;
    LSettings::GetScreenSelectionSize(w, h);
    r = LSimpleFollowMouseAndZoom::GetOriginalSizedRect(r, w, h);
  }
  followMouse.SetRect(r);
}

void MainDialog::GetFollowMouseAndZoomSettings() {
  WindowRef window = LSettings::GetTargetHWND();
  if (window) followMouse.SetWindow(window);
  // The mode is cleared first, so each early return below leaves following and the blanket off.
  followMouse.SetMode(0);
  const bool follow = LUserSettingGet<bool>("Settings", "FollowCursor", false);
  const bool blanket = LUserSettingGet<bool>("Settings", "ShowBlanket", false);
  if (!follow) {
    if (!window) {
      // Following moves rcDesktopTarget without touching the stored rectangle; this makes the
      // place where it stopped the stored one.
      const LRectangle r = rcDesktopTarget.Get();
      LSettings::SetScreenCaptureRectangle(r);
      ShowOnSelectionMap(*this, r, nullptr);
      EnableControls();
    }
    if (!blanket) return;
  }
  if (LUserSettingGet<bool>("Settings", "FullScreenSelected", true) && iZoom < 100) return;
  // A target window rules out following the mouse, and the blanket is added only while a recording
  // runs or is paused.
  enSelectionMode mode = follow && !window ? LSELECTION_FOLLOW_MOUSE : 0;
  if (IsRecordingOrPaused() && blanket) mode += LSELECTION_SHOW_BLANKET;
  followMouse.SetMode(mode);
}

void MainDialog::OnScreenAreaChanged(long kind) {
  const int mode = GetCaptureMode();
  if (mode == 0 && kind == 2 && LUserSettingGet<int>("Settings", "ScreenCaptureWindowID", 0) > 0)
    CmUpdateZoomSettings(100);
  InitCapture();
  if (mode != 0) return;
  const LRectangle stored = StoredRect();
  rcDesktopTarget.Set(stored);
  ShowOnSelectionMap(*this, stored, LSettings::GetTargetHWND());
  // For kind 2 with a window id above zero, the setting was just written as 100, so this reads
  // 100.
  const int zoom = MainZoomPercent(LUserSettingGet<int>("Settings", "Zoom", 100));
  if (kind == 1) {
    // A rectangle that differs from the last selection is a new choice and starts at 100 percent;
    // the same one keeps the stored zoom.
    if (stored != rcLastSelection) {
      followMouse.SetRect(stored);
      CmZoomSelection(100, true);
      rcLastSelection = stored;
    } else {
      CmZoomSelection(zoom, true);
    }
  } else if (kind == 0 || kind == 2) {
    CmUpdateZoomSettings(zoom);
    int w = 0, h = 0;
    LSettings::GetScreenSelectionSize(w, h);
    const LRectangle original = LSimpleFollowMouseAndZoom::GetOriginalSizedRect(stored, w, h);
    followMouse.SetRect(original);
    rcLastSelection = original;
    // force is needed: CmUpdateZoomSettings has already set iZoom to this value, and without it
    // the call would return before scaling anything.
    CmZoomSelection(zoom, true);
  }
}

void MainDialog::OnScreenCaptureSourceUpdate(LRectangle* rect, void* window) {
  if (rect && window) static_cast<MainDialog*>(window)->_OnScreenCaptureSourceUpdate(*rect);
}

void MainDialog::_OnScreenCaptureSourceUpdate(LRectangle& rect) {
  // On the capture thread, for every frame: the settings file and the window
  // are read only through calls that are safe there, and only when the
  // rectangle moved or a second passed.
  if (!rcDesktopTarget.SetAndLookUpDue(rect, LGetTickCountMS())) return;
  // The message is handled later on the window's side, so it carries its own heap copy of the
  // rectangle.
  if (WindowRef target = LSettings::GetTargetHWND())
    LWindow::PostInterWinMessage(hwndDlg, 28, reinterpret_cast<long>(target),
                                 reinterpret_cast<long>(new LRectangle(rect)), &FreeRectMessage);
}

void MainDialog::EvScreenRectMessage(long window, long rect) {
  // Ownership is taken before anything else, so the copy is freed on every way out.
  std::unique_ptr<LRectangle> r(reinterpret_cast<LRectangle*>(rect));
  if (r) ShowOnSelectionMap(*this, *r, reinterpret_cast<WindowRef>(window));
}
