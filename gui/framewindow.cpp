/*
 * Opens two kinds of resizable window and carries their size over from one opening to the next
 * through the user settings. Both Open methods create the window, attach the resize and key
 * helpers, stay in LDialog::_Run until it returns and then detach the helpers. They differ in
 * timing: LFrameWindow restores its size at the first shown event and stores it in Close, while
 * LResizableDialog restores before running and stores in ResizableDialogDestroy.
 */
#include "gui/framewindow.h"

#include <algorithm>

#include "base/gen/settings.h"

#include "gui/guiresources.h"
#include "gui/qt/events.h"
#include "gui/qt/paint.h"
#include "gui/qt/property.h"
#include "gui/qt/screen.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"

namespace {

// Callers give sizes in character units: 80 by 30 becomes 640 by 510 pixels.
constexpr int kUnitW = 8;
constexpr int kUnitH = 17;

// The parent's monitor, the primary when the parent is on none.
LRectangle ParentMonitor(WindowRef parent) {
  LRectangle r{0, 0, 0, 0};
  if (parent) LMonitorInfo::GetFullMonitorRect(parent, r);
  // The rectangle is still empty when there is no parent or the lookup gave nothing, and both
  // cases fall back to the primary monitor.
  if (r.right <= r.left || r.bottom <= r.top) LScreen::GetPrimaryMonitorProperties(r);
  return r;
}

void CentreOn(LWindow& window, LRectangle const& m) {
  LQtRect r;
  if (m.right <= m.left || m.bottom <= m.top || !LQtGetWindowBounds(window.hwndDlg, kWindowStructureRgn, r)) return;
  // Uses the outer bounds, title bar included. On a monitor from 0 to 1920 a window 800 wide gets
  // x = 560.
  r.x = m.left + (m.right - m.left - r.w) / 2;
  r.y = m.top + (m.bottom - m.top - r.h) / 2;
  LQtSetWindowBounds(window.hwndDlg, kWindowStructureRgn, r);
}

}  // namespace

void LWindowPanelHelperShiftControl(LWindow& window, int id, int dx) {
  ControlRef c = window.FindControlHandle(id);
  LQtRect frame;
  if (!c || !LQtGetControlFrame(c, frame)) return;
  frame.x += dx;
  LQtSetControlFrame(c, frame);
}

LFrameWindow::~LFrameWindow() {
  // Open makes the same two calls after running, so both must tolerate being repeated.
  DestroyKeyHandler();
  ResizableDestroy();
}

bool LFrameWindow::Open(WindowRef parent, char const* name, int width, int height, int minWidth, int minHeight,
                        int) {
  if (IsWindowValid()) return false;
  const WindowAttributes attributes = kWindowCloseBoxAttribute | kWindowFullZoomAttribute |
                                      kWindowResizableAttribute | kWindowLiveResizeAttribute |
                                      kWindowCompositingAttribute | kWindowStandardHandlerAttribute;
  if (!CreateModalWindow(width * kUnitW, height * kUnitH, attributes)) return false;
  SetThisProperty(this);
  LQtSetPropertyValue(hwndDlg, kLTagParentHandle, parent);
  // A null name becomes empty, and an empty name switches off both restoring and storing the size.
  szName = name ? name : "";
  SetToolBarName(szName);
  iDefaultW = width * kUnitW, iDefaultH = height * kUnitH;
  iMinW = minWidth * kUnitW, iMinH = minHeight * kUnitH;
  ResizableInitCommon(*this, iMinW, iMinH);
  static const LQtEventTypeSpec kShown[] = {{kEventClassWindow, kEventWindowShown}};
  hRestoreHandler = LQtInstallEventHandler(LQtGetWindowEventTarget(hwndDlg), RestoreSizeProc, 1, kShown, this);
  InitKeyHandler(*this);
  bWindowInitialised = true;
  const bool result = LDialog::_Run();
  // RestoreSizeProc removes itself and clears the handle, so a handle left here means the window
  // was never shown.
  if (hRestoreHandler) LQtRemoveEventHandler(hRestoreHandler);
  hRestoreHandler = nullptr;
  DestroyKeyHandler();
  ResizableDestroy();
  return result;
}

bool LFrameWindow::RestoreSizeProc(LQtEvent&, void* userData) {
  auto* self = static_cast<LFrameWindow*>(userData);
  // Removed first, so the stored size is applied only once and a later show keeps the size the
  // user has chosen.
  LQtRemoveEventHandler(self->hRestoreHandler);
  self->hRestoreHandler = nullptr;
  if (!*self->szName) return false;
  self->WindowSizeSettingsRestore(self->szName, self->iDefaultW, self->iDefaultH, self->iMinW, self->iMinH, false);
  if (self->IsWindowMaximized()) return false;
  // The area between the bars is what is stored: it comes back at that size.
  int w = 0, h = 0;
  self->GetClientSizeMinusToolbarMinusStatusBar(w, h);
  int wantW = LUserSettingGet<int>(self->szName, "Width", self->iDefaultW);
  int wantH = LUserSettingGet<int>(self->szName, "Height", self->iDefaultH);
  // A stored size of zero or less is unusable and gives way to the default.
  if (wantW <= 0) wantW = self->iDefaultW;
  if (wantH <= 0) wantH = self->iDefaultH;
  LQtRect r, area;
  if ((w != wantW || h != wantH) && LQtGetWindowBounds(self->hwndDlg, kWindowContentRgn, r) &&
      LQtGetAvailableScreenRect(area)) {
    // Adds the missing difference to the content size, which includes the bars. If 800 is wanted,
    // the inner width is 760 and the content is 780 wide, the result is 820, or the available
    // screen width if that is smaller.
    r.w = std::min(r.w + wantW - w, area.w);
    r.h = std::min(r.h + wantH - h, area.h);
    LQtSetWindowBounds(self->hwndDlg, kWindowContentRgn, r);
  }
  return false;
}

void LFrameWindow::Close(int id) {
  // Toolbar state and size are read from the live window, so they are stored before either branch
  // closes it.
  StoreToolbarState(IsToolBarVisible());
  if (*szName) WindowSizeSettingsStore(szName);
  if (!bModal) {
    if (IsWindowValid()) DestroyCommon();
    return;
  }
  LDialog::Close(id);
}

void LFrameWindow::_LayoutBase(int& x, int& y, int& w, int& h) {
  x = 0;
  y = GetToolbarHeightPixels(hwndDlg);
  GetClientSize(w, h);
  // The toolbar's height comes off before the status bar is laid out: 600 high with a toolbar of
  // 40 passes 560 on.
  h -= y;
  StatusBarLayout(w, h);
}

bool LFrameWindow::MapKeyToCommand(LKey key, LKeyToCommandMap const* table, unsigned long count) {
  return LKeyHandler::MapKeyToCommand(*this, key, table, count);
}

LResizableDialog::~LResizableDialog() {
  DestroyKeyHandler();
  ResizableDestroy();
}

bool LResizableDialog::Open(WindowRef parent, char const* section, int width, int height, int minWidth,
                            int minHeight, int icon) {
  // A second Open brings up the window already there and returns false without running it again.
  if (IsWindowValid()) {
    ShowWindow(true);
    return false;
  }
  if (!CreateResizableModalWindow(width * kUnitW, height * kUnitH)) return false;
  SetThisProperty(this);
  LQtSetPropertyValue(hwndDlg, kLTagParentHandle, parent);
  // An empty section means that no size is stored or restored. The flag is reset so that each
  // opening can store once.
  szSection = section ? section : "";
  bSizeStored = false;
  InitKeyHandler(*this);
  if (icon > 0) {
    LGuiIcon image(icon);
    if (ImageRef made = image.CreateCGImageRef()) {
      LQtSetWindowIconImage(hwndDlg, made);
      LQtImageRelease(made);
    }
  }
  CentreOn(*this, ParentMonitor(parent));
  // A stored size and place replace the centred default.
  ResizableInitCharUnits(*this, *szSection ? szSection : nullptr, width, height, minWidth, minHeight);
  bWindowInitialised = true;
  const bool result = LDialog::_Run();
  ResizableDialogDestroy();
  return result;
}

void LResizableDialog::ResizableDialogDestroy() {
  DestroyKeyHandler();
  ResizableDestroy();
  // Only once, while the window still has its size.
  if (!bSizeStored && *szSection && IsWindowValid()) {
    WindowSizeSettingsStore(szSection);
    bSizeStored = true;
  }
}

void LResizableDialog::Close(int id) {
  // A window that is not modal has no running loop to end, so it is destroyed directly.
  if (!bModal) {
    if (IsWindowValid()) DestroyCommon();
    return;
  }
  LDialog::Close(id);
}
