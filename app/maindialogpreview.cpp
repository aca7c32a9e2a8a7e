// Preview, layout, hiding and showing the window.
#include "app/maindialog.h"

#include <cstdio>
#include <cstring>

#include "app/settings.h"
#include "base/gen/settings.h"
#include "gui/widgets/notifyicon.h"
#include "gui/qt/window.h"

// Places the window's controls and moves the preview between running, stopped and hidden.
// LayoutControls turns the given size into pixel positions and leaves the preview area in
// rcErrorPanel, where GetErrorPanelRect reads it. StartPreview gives the recorder its devices and
// a fresh session, StopPreview ends it, and both report through the status text. EvHideWindow and
// EvShowWindow pause and resume an idle preview and hand over through iGuiState, with
// kGuiPreviewHidden as the mark between them. The capture mode decides whether the window gets out
// of the way for a recording.
void MainDialog::LayoutControls(int width, int height) {
  const int mode = GetCaptureMode();
  ShowControl(kIdSelectionMap, mode == 0);
  // The strip under the preview is covered in full screen: hidden, so that
  // neither the pointer nor the keyboard reaches it there.
  const bool strip = !bFullScreen;
  for (const int id : {kIdRecord, kIdPause, kIdStop, kIdSnapshot}) ShowControl(id, strip);
  outputPanel.ShowWindow(strip);
  const bool timeLapse = LSettings::GetOutputSettings(mode).bTimeLapse;
  capturePanel.ShowWindow(strip && !timeLapse);
  timelapsePanel.ShowWindow(strip && timeLapse);
  if (bFullScreen) {
    rcErrorPanel = RECT{0, 0, width, height};
    MoveControlPixels(kIdPreview, 0, 0, width, height);
    errorPanel.MovePixels(0, 0, width, height);
    ShowControl(kIdLogo, false);
    ShowControl(kIdSelectionMap, false);
    effectPanel.ShowWindow(false);
    return;
  }
  // The origin and the room left by the tool bar and the status bar.
  int x = 0, y = 0, w = width, h = height;
  _LayoutBase(x, y, w, h);
  // Clamped at 0, as is the width below, so a very small window yields an empty area and not an
  // inverted rectangle.
  const int areaHeight = h - kPreviewStripHeight > 0 ? h - kPreviewStripHeight : 0;
  const int panelWidth = IsEffectPanelShown() ? width - (x + kEffectPanelWidth) : width - x;
  rcErrorPanel = RECT{x, y, x + (panelWidth > 0 ? panelWidth : 0), y + areaHeight};

  int pw = rcErrorPanel.right - rcErrorPanel.left, ph = areaHeight, px = x, py = y;
  // The picture keeps its actual size only when the area is larger on both axes; otherwise it
  // fills the area. For 640x480 in a 1000x600 area it moves in by 180 and 60. rcErrorPanel stays
  // the whole area either way.
  if (bActualSizePreview && bActualSizeRectValid) {
    const int aw = rcActualSize.right - rcActualSize.left, ah = rcActualSize.bottom - rcActualSize.top;
    if (pw > aw && ph > ah) {
      px = x + (pw - aw) / 2;
      py = y + (ph - ah) / 2;
      pw = aw;
      ph = ah;
    }
  }
  MoveControlPixels(kIdPreview, px, py, pw, ph);
  errorPanel.MovePixels(rcErrorPanel.left, rcErrorPanel.top, rcErrorPanel.right - rcErrorPanel.left, areaHeight);
  effectPanel.ShowWindow(IsEffectPanelShown());
  if (IsEffectPanelShown()) effectPanel.MovePixels(rcErrorPanel.right, y, kEffectPanelWidth, areaHeight);

  const int areaBottom = y + areaHeight;
  const int row = areaBottom + kButtonRowOffset;
  int mapWidth = 0;
  if (mode == 0) {
    LRectangle display{0, 0, 0, 0};
    LMonitorInfo::GetMonitorRect(0, display);
    const int dw = display.right - display.left, dh = display.bottom - display.top;
    // The map is 78 high and as wide as the display's shape asks: 1920x1080 gives 138. A display
    // height of 0 leaves the width at 0 and avoids the division.
    if (dh > 0) mapWidth = 78 * dw / dh;
  }
  // 666 is the row's width up to the right edge of the snapshot button (590 + 76). With a map of
  // 138 and a window of 1000, x0 is 98; a narrow window starts the row at 0.
  int x0 = (width - (mapWidth + 666)) / 2;
  if (x0 < 0) x0 = 0;
  MoveControlPixels(kIdRecord, x0, row, 76, kButtonRowHeight);
  MoveControlPixels(kIdPause, x0 + 80, row, 76, kButtonRowHeight);
  MoveControlPixels(kIdStop, x0 + 160, row, 76, kButtonRowHeight);
  MoveControlPixels(kIdSnapshot, x0 + 590, row, 76, kButtonRowHeight);
  outputPanel.MovePixels(0, areaBottom, width, kOutputPanelHeight);
  // Both panels get the same place, since at most one of them is visible at a time.
  capturePanel.MovePixels(x0 + 240, row, kEffectPanelWidth, kButtonRowHeight);
  timelapsePanel.MovePixels(x0 + 240, row, kEffectPanelWidth, kButtonRowHeight);
  MoveControlPixels(kIdSelectionMap, x0 + 674, row - 12, mapWidth, 78);
  MoveControlPixels(kIdLogo, width - 122, row - 8, 114, 76);
  // The logo shows only if the map ends left of it. With a map of 138, a width of 1200 gives 1132
  // and shows it; a width of 1000 gives 1032 and hides it.
  ShowControl(kIdLogo, mapWidth + x0 + 674 + 122 < width);
}

void MainDialog::GetErrorPanelRect(RECT& rect) const { rect = rcErrorPanel; }

void MainDialog::StartPreview() {
  // The preview takes the recorder over: a recording still open is ended
  // (and logged) first, never cut off under a window that shows it running.
  if (IsRecordingOrPaused()) StopRecording();
  capturePanel.SetDropped(0);
  capturePanel.ClearLevel();
  pDisplaySnapshotSink = nullptr;
  recorder.Stop();
  effectPanel.CloseSource();
  pWatermark = nullptr;
  // Before the session is created below, which is named after the recorder's device.
  SetCaptureDevices();
  EnableControls();
  SetButtons(iGuiState);
  effectPanel.EnableLiveSource(true);
  // 0xFFFFFFFF stands for no session yet; otherwise the old one is removed before its id is
  // overwritten.
  if (iSessionId != 0xFFFFFFFFu) sessions.RemoveSession(iSessionId);
  iSessionId = sessions.CreateNewSession(recorder.vcd.szMoniker);
  recorder.StartPreview(iSessionId, AnyAudioSourceEnabled() ? bSoundOn : 0);
  if (!recorder.IsActive()) {
    ShowError(kStatusError);
  } else if (!IsToHidePreview()) {
    snprintf(szStatusText, sizeof szStatusText, "%s", "Connecting...");
    ShowError(kStatusMessage);
  } else {
    ShowError(kStatusHidden);
  }
  if (bActualSizePreview && !bFullScreen)
    SwitchToActualSizePreview();
  else
    LWindow::SendRelayoutMessage(hwndDlg);
}

void MainDialog::StopPreview() {
  capturePanel.SetDropped(0);
  capturePanel.ClearLevel();
  pDisplaySnapshotSink = nullptr;
  _StopRecording();
  effectPanel.CloseSource();
  SetButtons(kGuiIdle);
  effectPanel.EnableControls();
  snprintf(szStatusText, sizeof szStatusText, "%s", "Preview paused");
  ShowError(kStatusMessage);
  pWatermark = nullptr;
}

void MainDialog::InitCapture() {
  StopRecording();
  StartPreview();
  // Taken from the recorder after StartPreview, so the setting records the type of the device in
  // use.
  LUserSettingSet<int>("Settings", "CaptureMode", GetVideoCaptureDeviceType(recorder.vcd));
  EnableControls();
  LWindow::SendRelayoutMessage(hwndDlg);
}
bool MainDialog::IsToHidePreview() const {
  const int mode = GetCaptureMode();
  if (mode == 3) return true;
  // A screen capture hides its preview only while recording, a plain preview of the screen does
  // not.
  if (mode != 0 || !IsRecording()) return false;
  char format[260];
  LSettings::GetVideoFormat(format);
  return strcmp(format, "Fast Capture") == 0 || LUserSettingGet<bool>("Settings", "DisableMirror", false);
}

void MainDialog::CmMinimize() {
  if (GetCaptureMode() != 0 || !LUserSettingGet<bool>("Settings", "MinimizeOnScreenCapture", true) || bQuietRestart)
    return;
  // Hidden only where the tray icon brings the window back; else minimised,
  // the task bar being the way back.
  if (LNotifyIcon::IsShown() || LNotifyIcon::Show(*this))
    ShowWindow(false);
  else
    SizeWindowMinimize();
  EnableControls();
}

void MainDialog::CmOpenMini() {
  // A preview paused by EvHideWindow is started anew here, before the window appears.
  if (iGuiState == kGuiPreviewHidden) StartPreview();
  if (LQtIsWindowCollapsed(hwndDlg)) LQtCollapseWindow(hwndDlg, false);
  ShowWindow(true);
  LApplication::ShowApplication();
  LQtSelectWindow(hwndDlg);
}

void MainDialog::EvShowWindow() {
  // Undoes EvHideWindow. A scheduled run is left alone on both sides.
  if (iGuiState == kGuiPreviewHidden && !bScheduledRun) {
    recorder.Resume();
    iGuiState = kGuiIdle;
    return;
  }
  // Bringing the window back during a screen recording counts as the wish to stop it. bStopping
  // keeps a stop already under way from being asked for twice.
  if (!bStopping && GetCaptureMode() == 0 && LUserSettingGet<bool>("Settings", "MinimizeOnScreenCapture", true) &&
      recorder.IsRecording() && LUserSettingGet<bool>("Settings", "QuickStopTray", true)) {
    // The stop command shows the "recording finished" bubble itself.
    SendCommand(kIdStop);
  }
  if (bActualSizePreview && !bFullScreen) SwitchToActualSizePreview();
}

void MainDialog::EvHideWindow() {
  // The output panel's area selection hides the window too: the preview runs on.
  if (!outputPanel.bSelecting && iGuiState == kGuiIdle && !bScheduledRun) {
    recorder.Pause();
    iGuiState = kGuiPreviewHidden;
  }
}
