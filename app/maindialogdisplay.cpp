// Capture source changes, display changes, the actual-size preview and full screen.
#include <algorithm>
#include <cstdio>

#include "app/maindialog.h"
#include "app/mainmenus.h"
#include "app/settings.h"
#include "base/gen/settings.h"
#include "gui/alert.h"
#include "gui/mainmenu.h"
#include "gui/qt/window.h"
#include "gui/webpages.h"
#include "video/capturedevicesource.h"

namespace {

constexpr int kMessageReinitCapture = 1;

char const* ModeName(int mode) {
  switch (mode) {
    case 1: return "network camera";
    case 2: return "web camera";
    default: return "screen";
  }
}

// The window's frame, title bar included.
LQtRect Frame(WindowRef window) {
  LQtRect r{0, 0, 0, 0};
  LQtGetWindowBounds(window, kWindowStructureRgn, r);
  return r;
}

}  // namespace

// ---- capture source

void MainDialog::CmChangeSourceCapture(int mode) {
  // The question below can stay open for a while, and the flag turns away a second change that
  // arrives meanwhile. It is cleared on the way out, so a return added between here and the end
  // would block later changes of source.
  if (bChangingSource) return;
  bChangingSource = true;
  // The mode in force before the change, against which both the request and the device type found
  // are compared.
  const int stored = GetCaptureMode();
  bool go = true;
  if (IsRecordingOrPaused()) {
    // While recording, a mode outside 0 to 2 is dropped unasked, since ModeName would call it
    // "screen". Asking for the mode already in force needs no question either.
    if (mode < 0 || mode > 2) {
      go = false;
    } else if (mode != stored) {
      char question[400];
      snprintf(question, sizeof question,
               "If you continue, your recording will be stopped. Are you sure you want to switch to %s capture mode?",
               ModeName(mode));
      go = LAlertWithButtonText::DisplayOkCancel(hwndDlg, question, TAVIO_PRODUCT_NAME,
                                                 "Continue and Stop Recording", "Cancel");
    }
  }
  if (go) {
    // Runs before the device lookup, and only when coming from another mode.
    if (mode == 2 && stored != 2) LQTCaptureManager::CloseQTKitCaptureSessions();
    LVideoCaptureDevice device;
    const int type = GetVideoCaptureDeviceType(device, mode);
    // The type found decides, not the mode asked for. With 0 stored and 1 asked for, a lookup that
    // gives 0 leaves the running source alone.
    if (type != stored) SwitchSourceTo(type);
  }
  bChangingSource = false;
}

// Stores the mode and restarts the preview from it, hot keys released meanwhile.
void MainDialog::SwitchSourceTo(int mode) {
  // The mode goes first, as the area selection and the preview started below depend on it. No
  // question is asked here: a running recording is simply stopped, so a caller that wants consent
  // must get it beforehand.
  LUserSettingSet<int>("Settings", "CaptureMode", mode);
  SelectScreenAreaAfterSourceChange();
  HotKeyStop();
  StopRecording();
  StartPreview();
  TimerSet(kTimerAfterSourceChange, kSourceChangeDelayMs);
  HotKeyStart();
  EnableControls();
}

// For the screen: the last selection when there is one or it is to be
// loaded, else the whole main display.
void MainDialog::SelectScreenAreaAfterSourceChange() {
  if (GetCaptureMode() != 0) return;
  const LRectangle& last = rcLastSelection;
  if (last.right > last.left || last.bottom > last.top || LUserSettingGet<bool>("Settings", "LoadLastSelection", true))
    outputPanel.CmSelectLastRect();
  else
    outputPanel.CmSelectRect(true, 0);
}

bool MainDialog::ChangeSourceCaptureDevice(int mode) {
  LVideoCaptureDevice device;
  const int type = GetVideoCaptureDeviceType(device, mode);
  // Unlike CmChangeSourceCapture this neither asks nor falls back: a device of another type is a
  // failure. A mode already in force counts as success and restarts nothing.
  if (type != mode) return false;
  if (mode == GetCaptureMode()) return true;
  SwitchSourceTo(type);
  return true;
}

// ---- display change

void MainDialog::CmScreenResolutionChanged() {
  if (GetVideoCaptureDeviceType(recorder.vcd) != 0) return;
  LRectangle display{0, 0, 0, 0};
  LMonitorInfo::GetMonitorRect(0, display);
  // Compared with the rectangle the capture was aimed at, so a notice that leaves the main display
  // as it was ends below without a restart.
  const bool changed = rcDesktopTarget.Get() != display;
  // Kept once. While bSavedRectValid is set, further display changes don't overwrite the first
  // rectangle.
  if (LUserSettingGet<bool>("Settings", "FullScreenSelected", true) && !bSavedRectValid) {
    LSettings::GetScreenCaptureRectangle(rcSavedRect);
    bSavedRectValid = true;
  }
  if (!changed) return;
  // EvCaptureThreadFinished looks at this flag and starts a new recording once the old thread is
  // done.
  if (IsRecordingOrPaused()) bRestartAfterStop = true;
  SendInterWinMessage(kMessageReinitCapture, 1, 0);
}

// ---- actual size

void MainDialog::GetWindowSizeInfo(int& minWidth, int& minHeight, LRectangle& monitor, int& left, int& top,
                                   int& extraWidth, int& extraHeight) const {
  // The minimum holds for the content; in frame terms the frame's own share is added.
  const LQtRect frame = Frame(hwndDlg);
  LQtRect content{0, 0, 0, 0};
  LQtGetWindowBounds(hwndDlg, kWindowContentRgn, content);
  // For example, a frame 22 taller than its content raises the least height by 22. A negative
  // difference counts as 0.
  minWidth = kMainMinWidth + std::max(frame.w - content.w, 0);
  minHeight = kMainMinHeight + std::max(frame.h - content.h, 0);
  monitor = LRectangle{0, 0, 0, 0};
  LMonitorInfo::GetMonitorRect(*this, monitor);
  left = frame.x;
  top = frame.y;
  // What surrounds the preview area, taken from the last layout: with a frame 900 wide and a panel
  // 700 wide, 200 is extra. It is valid only after LayoutControls has set rcErrorPanel.
  extraWidth = frame.w - (rcErrorPanel.right - rcErrorPanel.left);
  extraHeight = frame.h - (rcErrorPanel.bottom - rcErrorPanel.top);
}

void MainDialog::SwitchToActualSizePreview() {
  if (!bActualSizePreview) return;
  // The rectangle of an earlier size must not outlive it; only the centred case below sets it
  // again.
  bActualSizeRectValid = false;
  int width = fmtSource.iWidth, height = fmtSource.iHeight;
  const LVideoOutputSettings::tagEditOutput edit = LSettings::GetOutputSettings(GetCaptureMode());
  // With resizing on, actual size means the size of the output, not that of the source.
  if (edit.bResize) {
    width = edit.iWidth;
    height = edit.iHeight;
  }
  // No source size yet: the preview keeps filling its area.
  if (width <= 0 || height <= 0) {
    LWindow::SendRelayoutMessage(hwndDlg);
    return;
  }
  int minWidth = 0, minHeight = 0, left = 0, top = 0, extraWidth = 0, extraHeight = 0;
  LRectangle monitor{0, 0, 0, 0};
  GetWindowSizeInfo(minWidth, minHeight, monitor, left, top, extraWidth, extraHeight);
  const int neededWidth = width + extraWidth, neededHeight = height + extraHeight;
  const int displayWidth = monitor.right - monitor.left, displayHeight = monitor.bottom - monitor.top;
  // The cases go by size. A 640x480 picture with 200x150 extra needs 840x630: on a smaller display
  // the window fills the monitor, otherwise it takes 840 if that is above the least width.
  if (displayWidth < neededWidth || displayHeight < neededHeight) {
    LQtSetWindowBounds(hwndDlg, kWindowStructureRgn, LQtRect{monitor.left, monitor.top, displayWidth, displayHeight});
  } else if (minWidth < neededWidth) {
    LQtSetWindowBounds(hwndDlg, kWindowStructureRgn,
                       LQtRect{left, top, neededWidth, std::max(neededHeight, minHeight)});
  } else if (neededHeight <= minHeight) {
    LQtSetWindowBounds(hwndDlg, kWindowStructureRgn, LQtRect{left, top, minWidth, minHeight});
    // The error panel at the new size, then the source's size centred in it.
    int cw = 0, ch = 0;
    GetClientSize(cw, ch);
    // rcErrorPanel still describes the old size until this call. In a panel 700 wide, a source 320
    // wide then starts 190 from its left edge. The layout at the end runs again with rcActualSize
    // set.
    LayoutControls(cw, ch);
    const RECT& panel = rcErrorPanel;
    const int x = panel.left + (panel.right - panel.left - width) / 2;
    const int y = panel.top + (panel.bottom - panel.top - height) / 2;
    rcActualSize = LRectangle{x, y, x + width, y + height};
    bActualSizeRectValid = true;
  } else {
    LQtSetWindowBounds(hwndDlg, kWindowStructureRgn, LQtRect{left, top, minWidth, neededHeight});
  }
  int cw = 0, ch = 0;
  GetClientSize(cw, ch);
  LayoutControls(cw, ch);
}

void MainDialog::CmActualSize() {
  bActualSizePreview = !bActualSizePreview;
  LUserSettingSet<bool>("Settings", "ActualSizePreview", bActualSizePreview);
  LMainMenu::CheckMenuItem(kCmdActualSize, bActualSizePreview);
  if (bActualSizePreview) {
    // Only bounds that were really read are put back later. When the mode was already on at the
    // start, switching it off leaves the window as it is.
    bBeforeActualSizeValid = LQtGetWindowBounds(hwndDlg, kWindowStructureRgn, rcBeforeActualSize);
    SwitchToActualSizePreview();
  } else if (bBeforeActualSizeValid) {
    bBeforeActualSizeValid = false;
    LQtSetWindowBounds(hwndDlg, kWindowStructureRgn, rcBeforeActualSize);
    LWindow::SendRelayoutMessage(hwndDlg);
  }
}

// ---- full screen

void MainDialog::CmToggleFullScreenMode() {
  // At the window's end only the flag is left to clear.
  if (!hwndDlg) {
    bFullScreen = false;
    return;
  }
  if (GetCaptureMode() == 0) return;
  bFullScreen = !bFullScreen;
  // The effect panel beside the preview goes with the bars; LayoutControls
  // places it from bFullScreen.
  fullScreenWindow.pWindow = this;
  // Leaving undoes entering in reverse order: on top is set after Enter and taken off before Exit.
  if (bFullScreen) {
    fullScreenWindow.Enter();
    SetWindowAlwaysOnTop(true);
  } else {
    SetWindowAlwaysOnTop(false);
    fullScreenWindow.Exit();
  }
  ShowToolBar(!bFullScreen);
  StatusBarShow(!bFullScreen);
  EnableControls();
  // The client size is read only after the bars have changed, so the layout uses the space they
  // left.
  int cw = 0, ch = 0;
  GetClientSize(cw, ch);
  LayoutControls(cw, ch);
}
