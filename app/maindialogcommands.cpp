// Commands of the main window and the states of its controls.
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/finddlg.h"
#include "app/maincommands.h"
#include "app/maindialog.h"
#include "app/mainmenus.h"
#include "app/options/preferences.h"
#include "app/settings.h"
#include "base/gen/settings.h"
#include "encode/videooutputformats.h"
#include "gui/alert.h"
#include "gui/key.h"
#include "gui/widgets/notifyicon.h"
#include "gui/widgets/progressdialog.h"
#include "gui/webpages.h"
#include "image/image.h"
#include "image/convert.h"
#include "sound/soundplayer.h"
#include "video/watermark.h"

// Turns command ids and panel messages into recording, source, preview and settings actions, and
// keeps buttons and menus in step with the result. Command and EvInterWinMessage are the
// dispatchers; what they change ends up in iGuiState, bFullScreen, the capture mode and the stored
// settings, from which EnableControls and the menu builders work out what can be used. State
// therefore has to be set before the call that redraws the controls. A new recording first passes
// through questions and a format check, and several of these can end the attempt before
// StartRecording is reached. When the pointer below is set, MainRunSettings calls it in place of
// the settings dialog.
bool (*gMainSettingsStandIn)(MainDialog&, int, bool&) = nullptr;

namespace {

// The help links of the Help menu.
void HelpLinksCommand(MainDialog& w, int id) { w.helpLinks._HandleCommand(id); }

// The output panel under the preview.
void OutputPanelCommand(MainDialog& w, int id) { w.outputPanel.Command(id, 0); }
bool OutputPanelIsSelecting(MainDialog& w) { return w.outputPanel.bSelecting; }
void OutputPanelSelectLastRect(MainDialog& w) { w.outputPanel.CmSelectLastRect(); }
void OutputPanelSelectRect(MainDialog& w, bool whole, int display) { w.outputPanel.CmSelectRect(whole, display); }

// Command handles these ids in the same cases as kIdRecord, kIdPause and kIdStop, so a menu pick
// and a button press take one path.
constexpr int kMenuRecord = kCmdRecord, kMenuPause = kCmdPause, kMenuStop = kCmdStop;
constexpr char kRectFormat[] = "Left:%d, Top:%d, Width:%d, Height:%d";

// Mode 3 shares the source check mark and the locking during a recording with mode 0. Code that
// tests mode == 0 alone, such as the visibility of the selection map, leaves mode 3 out.
bool IsScreenMode(int mode) { return mode == 0 || mode == 3; }

// Reads rcDesktopTarget, not the stored setting, so callers must update that first. The rectangle
// holds edges while the tip shows sizes: left 100 and right 740 give Width:640. Four integers of
// up to 11 characters plus the fixed text fit well within 128 bytes.
void SetSelectionMapTip(MainDialog& w) {
  const LRectangle r = MainDialog::rcDesktopTarget.Get();
  char tip[128];
  snprintf(tip, sizeof tip, kRectFormat, r.left, r.top, r.right - r.left, r.bottom - r.top);
  w.UpdateTool(w.FindControlHandle(kIdSelectionMap), tip, nullptr, nullptr, 0);
}

// Centres the stored screen rectangle on the point, inside the main display.
void CentreScreenRectangle(MainDialog& w, int x, int y) {
  LRectangle r{0, 0, 0, 0};
  LSettings::GetScreenCaptureRectangle(r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  // A 640x480 selection centred on (500, 400) gets left 180 and top 160, then right 820 and bottom
  // 640. Right and bottom are added from the full size, so an odd width survives the integer
  // halving.
  LRectangle moved{x - width / 2, y - height / 2, 0, 0};
  moved.right = moved.left + width;
  moved.bottom = moved.top + height;
  LRectangle display{0, 0, 0, 0};
  LScreen::GetPrimaryMonitorProperties(display);
  // An empty display rectangle gives nothing to fit into, so the move is then kept as computed.
  if (display.right > display.left && display.bottom > display.top) moved = moved.ForceInside(display);
  LSettings::SetScreenCaptureRectangle(moved);
  MainDialog::rcDesktopTarget.Set(moved);
  // A pure move is carried by the stored rectangle and rcDesktopTarget. The capture is set up
  // again only when ForceInside had to change the size.
  if (moved.right - moved.left != width || moved.bottom - moved.top != height) w.InitCapture();
}

// Flips the flag and its menu check mark together so that they cannot disagree. The reference
// picks which of the two flags is changed.
void FlipEffectPanel(MainDialog& w, bool colour) {
  bool& shown = colour ? w.bColourPanel : w.bCaptionPanel;
  shown = !shown;
  w.CheckMenuItem(colour ? kCmdColourPanel : kCmdCaptionPanel, 0u, shown ? 1u : 0u);
}

void ToggleEffect(MainDialog& w, bool colour) {
  FlipEffectPanel(w, colour);
  // The two panels exclude each other. With the caption panel open, opening the colour panel makes
  // both flags true here, and the caption panel is flipped back off.
  if (w.bCaptionPanel && w.bColourPanel)
    FlipEffectPanel(w, !colour);
  else
    LWindow::SendRelayoutMessage(w.hwndDlg);
}

// The menu is built anew for each showing, so its check marks and disabled items reflect the state
// at that moment. It is a local object and lasts until DisplayPopupMenu returns.
void RunMenu(MainDialog& w, void (*build)(MainDialog&, LPopupMenu&)) {
  LPopupMenu menu;
  build(w, menu);
  w.DisplayPopupMenu(menu);
}

}  // namespace

// ---- the rule of the controls

void MainDialog::SetButtons(enGUISTATE state) {
  // A hidden preview says nothing about whether a recording runs, so the buttons keep what the
  // last other state gave them.
  if (state == kGuiPreviewHidden) return;
  // Idle gives Record alone, recording gives Pause and Stop, and paused gives Record and Stop.
  // Record is on while paused because CmRecordStart also does the resuming.
  const bool record = state == kGuiIdle || state == kGuiPaused;
  const bool pause = state == kGuiRecording || state == kGuiRecordingTick;
  const bool stop = state != kGuiIdle;
  const std::pair<int, bool> items[] = {{kMenuRecord, record}, {kMenuPause, pause}, {kMenuStop, stop}};
  for (const auto& [menuId, on] : items) LMainMenu::EnableMenuItem(static_cast<unsigned>(menuId), on);
  EnableControl(kIdRecord, record);
  EnableControl(kIdPause, pause);
  EnableControl(kIdStop, stop);
}

// Works everything out again from the mode, bFullScreen, iGuiState and the settings, not from what
// has just changed. It can therefore be called after any change, as long as those values are
// already up to date.
void MainDialog::EnableControls() {
  const int mode = GetCaptureMode();
  const bool screen = mode == 0;
  ShowControlRange(kIdRecord, kIdSnapshot, !bFullScreen);
  ShowControl(kIdSelectionMap, screen && !bFullScreen);
  // The panels may not have a window yet, hence the hwndDlg tests here and below.
  if (outputPanel.hwndDlg) outputPanel.ShowWindow(!bFullScreen);
  // Modes 1 and 2 are devices; an unknown mode leaves the screen controls on.
  bool screenControls = true;
  if (IsScreenMode(mode))
    screenControls = !IsRecordingOrPaused();
  else if (mode == 1 || mode == 2)
    screenControls = false;
  // One of the three source items is checked.
  unsigned long sourceItem = 0;
  if (IsScreenMode(mode))
    sourceItem = kCmdSourceScreen;
  else if (mode == 2)
    sourceItem = kCmdSourceDevice;
  else if (mode == 1)
    sourceItem = kCmdSourceNetwork;
  for (unsigned long item : {kCmdSourceDevice, kCmdSourceNetwork, kCmdSourceScreen})
    SetToolBarItemCheck(item, item == sourceItem);
  EnableScreenControls(screenControls);
  LMainMenu::EnableMenuItem(kCmdFullScreen, !screen);
  LMainMenu::EnableMenuItem(kCmdFollowMouse, IsFollowMouseAllowed());
  LMainMenu::EnableMenuItemRange(kCmdZoom25, kCmdZoom200, IsZoomAllowed());
  EnableVideoControls(!IsRecordingOrPaused());
  SetButtons(iGuiState);
  effectPanel.EnableControls();
  if (capturePanel.hwndDlg) capturePanel.EnableControls();
  if (timelapsePanel.hwndDlg) timelapsePanel.EnableControls();
  // bTimeLapse of the current mode picks which of the two panels is shown, so they are not visible
  // together. Full screen hides both.
  const bool timeLapse = LSettings::GetOutputSettings(mode).bTimeLapse;
  if (capturePanel.hwndDlg) capturePanel.ShowWindow(!bFullScreen && !timeLapse);
  if (timelapsePanel.hwndDlg) timelapsePanel.ShowWindow(!bFullScreen && timeLapse);
  LRectangle r{0, 0, 0, 0};
  LSettings::GetScreenCaptureRectangle(r);
  // Has to come before the tip is set, because SetSelectionMapTip takes its numbers from
  // rcDesktopTarget.
  rcDesktopTarget.Set(r);
  SetSelectionMapTip(*this);
  ShowToolBarItem(kCmdSchedule);
  SetMenuItemText(kCmdSchedule, "Schedule Recording...");
  SetMenuItemText(kCmdWatermark, "Watermark Image...");
}

void MainDialog::EnableScreenControls(bool on) {
  if (outputPanel.hwndDlg) outputPanel.EnableScreenControls(on);
  LMainMenu::EnableMenuItemRange(kCmdSelectRect, kCmdWholeDesktop, on);
  LMainMenu::EnableMenuItem(kCmdSelectWindow, on);
}

// The format list, "Encoder Options..." and "Video Options": what a running
// recording was started with must not change under it.
void MainDialog::EnableVideoControls(bool on) {
  if (outputPanel.hwndDlg) outputPanel.EnableVideoControls(on);
}
void MainDialog::ShowControls() {}

// ---- commands

void MainDialog::Command(int id, int) {
  switch (id) {
    case kIdRecord:
    case kMenuRecord:
      // The start shows dialogs and turns the event loop: not twice at once.
      if (bStartGuard) return;
      // CmRecordStart has many early returns. Setting and clearing the guard around the call
      // covers them all, where a flag inside the method would need clearing at each one.
      bStartGuard = true;
      CmRecordStart();
      bStartGuard = false;
      return;
    case kIdPause:
    case kMenuPause:
      CmRecordPause();
      return;
    case kIdStop:
    case kMenuStop: {
      // The bubble tells of a recording that this stop ended, not of an idle press.
      const bool ended = IsRecordingOrPaused();
      // A scheduled run is ended through StopScheduledTasks. The check timer is stopped first so
      // that it cannot fire in the middle of this, and is set again afterwards. A quiet restart
      // takes the ordinary stop even during a scheduled run.
      if (bScheduledRun && !bQuietRestart) {
        TimerReset(kTimerScheduleCheck);
        StopScheduledTasks();
        TimerSet(kTimerScheduleCheck, 1000);
      } else {
        CmRecordStop(true);
      }
      // The flag was read before stopping, since the state no longer tells afterwards whether
      // there was a recording.
      if (ended) NotifyTrayBubbleRecordingStopped();
      return;
    }
    case kIdSnapshot:
    case kCmdSnapshot:
      CmSnapshot();
      return;
    case kCmdFindDlg:
      CmFindDlg();
      return;
    case LNotifyIcon::kCommandOpen:
      CmOpenMini();
      return;
    case kCmdSourceDevice:
      CmChangeSourceCapture(2);
      return;
    case kCmdSourceNetwork: {
      char url[260] = "";
      _LUserSettingGetString("Settings", "IPcamURL", "", url);
      // Without a stored URL the settings are opened with mode 1 instead of switching to a camera
      // that has no address. The source is then set from GetCaptureMode, so whatever was chosen in
      // the dialog counts, and a false result leaves the source alone.
      if (url[0] == 0) {
        if (MainRunSettings(*this, 1)) CmChangeSourceCapture(GetCaptureMode());
      } else {
        CmChangeSourceCapture(1);
      }
      return;
    }
    case kCmdSourceScreen:
      // Ignored in full screen, in line with the context menu, which disables the item there.
      if (!bFullScreen) CmChangeSourceCapture(0);
      return;
    case kCmdSchedule:
      CmSchedule();
      return;
    case kCmdCaptionPanel:
      OutputPanelCommand(*this, kOutIdCaption);
      return;
    case kCmdColourPanel:
      OutputPanelCommand(*this, kOutIdColour);
      return;
    case kCmdWatermark:
      OutputPanelCommand(*this, kOutIdWatermark);
      return;
    case kCmdSelectRect: {
      if (IsRecordingOrPaused()) return;
      StopPreview();
      // Topmost is dropped while the rectangle is picked, so that the full-screen window does not
      // stay above the desktop. It is put back only if it was set before, so a window that was not
      // on top stays that way.
      const bool onTop = bFullScreen && IsWindowAlwaysOnTop();
      if (onTop) SetWindowAlwaysOnTop(false);
      OutputPanelCommand(*this, kOutIdRect);
      if (onTop) SetWindowAlwaysOnTop(true);
      return;
    }
    case kCmdWholeDesktop:
    case kCmdSelectWindow:
      if (IsRecordingOrPaused()) return;
      OutputPanelCommand(*this, id == kCmdWholeDesktop ? kOutIdFullScreen : kOutIdWindow);
      RedrawControl(kIdSelectionMap);
      return;
    case kCmdActualSize:
      CmActualSize();
      return;
    case kCmdFollowMouse:
      CmToggleFollowMouse();
      return;
    case kCmdFullScreen:
      CmToggleFullScreenMode();
      return;
    case kCmdLeaveFullScreen:
    case 2022:
      // The command underneath is a toggle. Without this test, leaving full screen while not in it
      // would enter it.
      if (bFullScreen) CmToggleFullScreenMode();
      return;
    case kCmdScreenResolutionChanged:
      CmScreenResolutionChanged();
      return;
    case kCmdPowerSuspend:
      if (bPowerSuspended) return;
      // The recording is finished before the machine sleeps, and bResumeAfterPower notes that this
      // suspend ended one. Resume then starts a new recording; without the flag it only brings the
      // preview back.
      if (IsRecording()) {
        StopRecording();
        StopRecordingFinalize();
        bResumeAfterPower = true;
      }
      StopPreview();
      bPowerSuspended = true;
      return;
    case kCmdPowerResume:
      if (!bPowerSuspended) return;
      if (!bResumeAfterPower) {
        StartPreview();
        // With the preview hidden, the recorder is paused again straight after the start, except
        // while an area is being selected or a scheduled run is on.
        if (!OutputPanelIsSelecting(*this) && iGuiState == kGuiPreviewHidden && !bScheduledRun) recorder.Pause();
      } else {
        CmRecordStart();
        bResumeAfterPower = false;
      }
      bPowerSuspended = false;
      return;
    case kCmdWindowShown:
      EvShowWindow();
      return;
    case kCmdWindowHidden:
      EvHideWindow();
      return;
    case kCmdNotifyQuit:
      // As the application's quit: refused while an alert or a modal window is up.
      CmExit();
      return;
    default:
      break;
  }
  if (id >= kCmdZoom25 && id <= kCmdZoom200) {
    // The offset from kCmdZoom25 is the index, so offset 2 gives 75 percent. The ids must stay
    // consecutive and in this order, and a new zoom id inside the range needs its own entry here.
    static const int kPercents[] = {25, 50, 75, 100, 150, 200};
    CmZoomSelection(kPercents[id - kCmdZoom25], false);
  } else if (static_cast<uint32_t>(id) == kLCommandPreferences) {
    CmSettings();
  } else if (id >= kCmdHelpHardware && id <= 9039) {
    HelpLinksCommand(*this, id);
  }
}

void MainDialog::CmSettings() { _CmSettings(0); }

void MainDialog::_CmSettings(int openMode) { MainRunSettings(*this, openMode); }

// Returns false without any change when the user declines the warning or EnterChildDialog refuses.
// Once the dialog has been open, the menus, controls, shortcuts and tips are refreshed whatever
// its result, and that result is handed back to the caller.
bool MainRunSettings(MainDialog& w, int openMode) {
  if (w.IsRecordingOrPaused() &&
      !LAlertWithButtonText::DisplayOkCancel(
          w.hwndDlg, "If you continue, your recording will be stopped. Are you sure you want to change settings?",
          "Preferences", "Continue and Change Settings", "Cancel"))
    return false;
  if (!w.EnterChildDialog(true)) return false;
  bool sourceChanged = false;
  const bool result = gMainSettingsStandIn ? gMainSettingsStandIn(w, openMode, sourceChanged)
                                           : OpenSettingsDialog(w.hwndDlg, sourceChanged, w, nullptr, 0, 0, openMode);
  // A rectangle matters only for screen capture. The last selection is taken if rcLastSelection
  // has a width or a height, or if LoadLastSelection is on, which is the default. Otherwise the
  // whole of display 0 is selected.
  if (sourceChanged && w.GetCaptureMode() == 0) {
    const LRectangle& last = w.rcLastSelection;
    if (last.right > last.left || last.bottom > last.top ||
        LUserSettingGet<bool>("Settings", "LoadLastSelection", true))
      OutputPanelSelectLastRect(w);
    else
      OutputPanelSelectRect(w, true, 0);
  }
  if (w.capturePanel.hwndDlg) w.capturePanel.SetSound(LUserSettingGet<bool>("Settings", "CaptureSound", true));
  w.UpdateMenuKeyboardShortcuts();
  w.EnableControls();
  w.TimerSet(kTimerAfterSourceChange, kSourceChangeDelayMs);
  LWindow::SendRelayoutMessage(w.hwndDlg);
  // Pairs with EnterChildDialog above. A new early return between the two would leave the window
  // in its child dialog state.
  w.ExitChildDialog(true);
  w.UpdateToolTips();
  return result;
}

// True at once when nothing is being recorded; otherwise the user's answer decides. CmFindDlg asks
// before EnterChildDialog, so a refusal leaves nothing to undo.
bool MainDialog::ContinueToViewRecordings() {
  return !IsRecording() ||
         LAlertWithButtonText::DisplayOkCancel(
             hwndDlg, "If you continue, your recording will be stopped. Are you sure you want to view recordings?",
             "Find and Play", "Continue and View Recordings", "Cancel");
}

void MainDialog::CmFindDlg() {
  if (!ContinueToViewRecordings()) return;
  if (!EnterChildDialog(true)) return;
  OpenFindDialog(*this);
  ExitChildDialog(true);
}

void MainDialog::ToggleCaptionEffect() { ToggleEffect(*this, false); }

void MainToggleColorEffect(MainDialog& w) { ToggleEffect(w, true); }

// The choice is kept in bSoundOn even when the recorder is inactive, but the recorder is told only
// while active. Switching sound on with no audio source enabled still ends in SoundOff.
void MainDialog::CmToggleSound(bool on) {
  bSoundOn = on ? 1 : 0;
  if (!recorder.IsActive()) return;
  if (!on || !AnyAudioSourceEnabled())
    recorder.SoundOff();
  else
    recorder.SoundOn();
}

// ---- messages of the panels and the preview

void MainDialog::EvInterWinMessage(int id, long p1, long p2) {
  // The meaning of p1 and p2 depends on the id: messages 21 and 22 take them as a point, and many
  // others ignore them. Unknown ids do nothing.
  switch (id) {
    case 1:
      OnScreenAreaChanged(p1);
      break;
    case 5:
      InitScheduledTasks();
      break;
    case 6:
      // The recording is stopped and finalised before the window goes away, so message 7 later
      // brings back a window with no recording left open.
      StopRecording();
      StopRecordingFinalize();
      ShowWindow(false);
      break;
    case 7:
      ShowWindow(true);
      break;
    case 8:
    case 9:
      CmToggleSound(id == 8);
      break;
    case 11:
      RunMenu(*this, MainBuildContextMenu);
      break;
    case 14: {
      static const char kText[] =
          "Can't render preview\n\nPlease capture at lower resolution, or use Video Options to shrink the output size";
      // The status text doubles as the memory of what was last shown. If this message arrives
      // repeatedly, the error is displayed once, until another text has replaced it.
      if (strcmp(szStatusText, kText) == 0) break;
      snprintf(szStatusText, sizeof szStatusText, "%s", kText);
      ShowError(kStatusMessage);
      break;
    }
    case 19:
      RunMenu(*this, MainBuildSelectionMapContextMenu);
      break;
    case 20:
      if (!IsRecording()) OutputPanelCommand(*this, kOutIdRect);
      break;
    case 21:
      CentreScreenRectangle(*this, static_cast<int>(p1), static_cast<int>(p2));
      SetSelectionMapTip(*this);
      break;
    case 22:
      followMouse.SlideTo(static_cast<int>(p1), static_cast<int>(p2));
      break;
    case 24:
      // A recording ends as at Stop, with its log entry.
      if (IsRecordingOrPaused()) StopRecording();
      StopPreview();
      break;
    case 25:
      StartPreview();
      break;
    case 27:
      EvSourceModified();
      break;
    case 28:
      EvScreenRectMessage(p1, p2);
      break;
    default:
      break;
  }
}

// ---- pop-up menus

void MainBuildContextMenu(MainDialog& w, LPopupMenu& menu) {
  const int mode = w.GetCaptureMode();
  const enGUISTATE state = w.iGuiState;
  if (!w.bFullScreen) {
    menu.AppendMenuItem(kCmdActualSize, "Show Preview at Actual Size");
    menu.CheckMenuItem(kCmdActualSize, w.bActualSizePreview);
  }
  menu.AppendMenuItem(kCmdFullScreen, "Toggle Full Screen");
  menu.AppendSeparator();
  menu.AppendMenuItem(kMenuRecord, "&Record");
  menu.AppendMenuItem(kMenuPause, "&Pause");
  menu.AppendMenuItem(kMenuStop, "&Stop");
  menu.AppendSeparator();
  menu.AppendMenuItem(kCmdSnapshot, "&Capture a snap-shot");
  menu.AppendSeparator();
  menu.AppendMenuItem(kCmdSourceDevice, "Device");
  menu.AppendMenuItem(kCmdSourceNetwork, "Network");
  menu.AppendMenuItem(kCmdSourceScreen, "Screen");
  menu.AppendSeparator();
  menu.AppendMenuItem(static_cast<int>(kLCommandPreferences), "Preferences...");
  menu.AppendSeparator();
  menu.AppendMenuItem(kCmdSelectRect, "Select a desktop rectangle to capture...");
  menu.AppendMenuItem(kCmdSelectWindow, "Select an application window to capture...");
  // The items have to be appended by now, because EnableMenuItem and CheckMenuItem address them by
  // id.
  if (state == kGuiIdle || state == kGuiPreviewHidden) {
    menu.EnableMenuItem(kMenuPause, false);
    menu.EnableMenuItem(kMenuStop, false);
  } else if (w.IsRecording()) {
    menu.EnableMenuItem(kMenuRecord, false);
    menu.CheckMenuItem(kMenuRecord, true);
  } else if (state == kGuiPaused) {
    menu.EnableMenuItem(kMenuRecord, false);
    menu.CheckMenuItem(kMenuPause, true);
  }
  if (mode == 2) {
    menu.CheckMenuItem(kCmdSourceDevice, true);
  } else if (mode == 1) {
    menu.CheckMenuItem(kCmdSourceNetwork, true);
  } else if (mode == 0) {
    menu.CheckMenuItem(kCmdSourceScreen, true);
    // In screen mode the item needs a second monitor; on a single one the full-screen window would
    // lie over the very display being captured.
    if (LScreen::GetNumberOfMonitors() < 2) menu.EnableMenuItem(kCmdFullScreen, false);
  }
  if (w.bFullScreen) {
    menu.EnableMenuItem(kCmdSourceScreen, false);
    menu.EnableMenuItem(kCmdActualSize, false);
  }
  // The area must not change under a recording, paused or not. Command refuses these two ids in
  // the same states, so the menu only shows in advance what would happen.
  const bool select = mode == 0 && !w.IsRecordingOrPaused();
  menu.EnableMenuItem(kCmdSelectRect, select);
  menu.EnableMenuItem(kCmdSelectWindow, select);
}

void MainBuildSelectionMapContextMenu(MainDialog& w, LPopupMenu& menu) {
  menu.AppendMenuItem(kCmdSelectRect, "Select Desktop Rectangle to Capture...");
  menu.AppendSeparator();
  menu.AppendMenuItem(kCmdSelectWindow, "Select Application Window to Capture...");
  menu.AppendMenuItem(kCmdWholeDesktop, "Capture Whole Desktop");
  // Stricter than the context menu: the state must be exactly kGuiIdle, so a hidden preview turns
  // these items off as well.
  const bool idle = w.iGuiState == kGuiIdle;
  for (int id : {kCmdSelectRect, kCmdSelectWindow, kCmdWholeDesktop}) menu.EnableMenuItem(id, idle);
}

void MainBuildNotifyIconMenu(MainDialog& w, LPopupMenu& menu) {
  menu.AppendMenuItem(LNotifyIcon::kCommandOpen, "&Open Tavio");
  menu.AppendSeparator();
  menu.AppendMenuItem(kMenuRecord, "&Record");
  menu.AppendMenuItem(kMenuPause, "&Pause");
  menu.AppendMenuItem(kMenuStop, "&Stop");
  menu.AppendSeparator();
  menu.AppendMenuItem(kCmdNotifyQuit, "Quit");
  // These items go by the recording itself and not by iGuiState. Idle leaves Record on, recording
  // leaves Pause and Stop, and paused leaves Record and Stop.
  menu.EnableMenuItem(kMenuRecord, !w.IsRecording());
  menu.EnableMenuItem(kMenuPause, w.IsRecording());
  menu.EnableMenuItem(kMenuStop, w.IsRecordingOrPaused());
}

void MainDialog::EvNotifyIconContextMenu() { RunMenu(*this, MainBuildNotifyIconMenu); }

// ---- recording: finished with their parts

namespace {

// The component check of an output format, run under a progress dialog.
struct TavioComponentCheck {
  LVideoOutputSettings settings;
};

}  // namespace

// Connects the job type to the check of the output settings, so that ProcessRunAsDialog can run it
// and show progress. The result comes back unchanged, and CmRecordStart tells a cancel from a
// failure by it.
LProcessResult Process(LProcessInterface& process, TavioComponentCheck& job) {
  return LVideoOutputSettings::Process(process, job.settings);
}

namespace {

// The pixel count of the source, or of the resized output when the edit
// record of the mode resizes.
int64_t PixelCount(const LVideoCaptureDevice& device, int mode) {
  // A source of neither kind stays at 0 pixels unless the output is resized, so it never exceeds a
  // limit. The 64-bit type keeps the product from overflowing.
  int64_t w = 0, h = 0;
  if (device.IsScreenCapture()) {
    LRectangle rect{0, 0, 0, 0};
    double rate = 0;
    int display = 0, windowId = 0;
    OpaqueWindowPtr* window = nullptr;
    SIZE size{0, 0};
    bool aero, bits16, cursor, highlight;
    device.GetScreenCaptureParameters(rect, rate, display, window, size, aero, bits16, cursor, highlight, windowId);
    // An empty capture rectangle stands for a whole display, so that monitor's size is counted
    // instead of zero.
    if (rect.right <= rect.left || rect.bottom <= rect.top) LMonitorInfo::GetMonitorRect(display, rect);
    w = rect.right - rect.left;
    h = rect.bottom - rect.top;
  } else if (device.IsCaptureDevice()) {
    const LVideoFormat format = device.GetVideoFormat();
    w = format.iWidth;
    h = format.iHeight;
  }
  const LVideoOutputSettings::tagEditOutput record = LSettings::GetOutputSettings(mode);
  // The output size decides, whatever the source is: a 1920x1080 source resized to 1280x720 counts
  // as 921600 pixels.
  if (record.bResize) {
    w = record.iWidth;
    h = record.iHeight;
  }
  return w * h;
}

// 1 start, 0 cancelled; asks again after "Open Video Options".
bool HighResolutionWarnings(MainDialog& w, int outputType) {
  const int mode = w.GetCaptureMode();
  const LVideoOutputHighResolution warning = LVideoOutputFormatOf(outputType).highResolution;
  // Each turn reads the output record again through PixelCount. A smaller size chosen in the video
  // options can therefore pass without a second question, while an unchanged one is asked about
  // again.
  for (;;) {
    // The first warning goes by the format alone and the second also needs mode 2, a capture
    // device. Each has its own setting, so silencing one leaves the other active.
    const bool mpg = warning == LVideoOutputHighResolution::AboveSD;
    const bool dev = warning == LVideoOutputHighResolution::DeviceAboveHD && mode == 2;
    const char* key = mpg ? "WarnHighResolution1" : "WarnHighResolution2";
    if (!(mpg || dev) || !LUserSettingGet<bool>("Settings", key, true)) return true;
    const int64_t limit = mpg ? 414720 : 921600;
    // The limit itself is still allowed. For a device, 1280x720 gives 921600 and passes, while
    // 1920x1080 gives 2073600 and brings up the question.
    if (PixelCount(w.recorder.vcd, mode) <= limit) return true;
    const char* text =
        mpg ? "MPG and SWF formats are not recommended for high resolution video. You may opt to resize the output "
              "to a smaller resolution (press Open Video Options). Do you want to continue recording?"
            : "Recording at resolutions larger than 720p (1280x720) in AVI, MOV, MP4 or FLV formats may result in "
              "very low frame rate video. You may opt to resize the output to a smaller resolution (press Open Video "
              "Options). Do you want to continue recording?";
    bool ticked = false;
    const int answer = LAlertWithButtonTextAndCheckBox::DisplayYesNoCancel(
        w.hwndDlg, text, TAVIO_PRODUCT_NAME, "Do not show this message again", ticked, "Continue",
        "Open Video Options", "Cancel");
    // The tick is saved before the answer is looked at, so it holds even when the user cancels.
    if (ticked) LUserSettingSet<bool>("Settings", key, false);
    if (answer == 1) return true;
    // 1 continues and 3 opens the video options; any other answer counts as cancel.
    if (answer != 3) return false;
    OutputPanelCommand(w, kOutIdVideo);
  }
}

}  // namespace

// Resumes a paused recording, or else goes through the questions, the component check and the
// resolution warning to StartRecording. The order matters: the game question may switch the
// format, so the format, the extension and the checks after it must be worked out later than that.
void MainDialog::CmRecordStart() {
  if (IsRecording()) return;
  const int mode = GetCaptureMode();
  if (mode == 0) {
    LRectangle stored{0, 0, 0, 0};
    LSettings::GetScreenCaptureRectangle(stored);
    const LRectangle t = rcDesktopTarget.Get();
    // The target can differ from the stored rectangle. It is written back to the selection map and
    // the settings first, so that later readers of the stored rectangle see the area that will be
    // recorded.
    if (t.left != stored.left || t.top != stored.top || t.right != stored.right || t.bottom != stored.bottom) {
      selectionMap.SetSelectionRectangleAndUpdate(t, LSettings::GetTargetHWND());
      LSettings::SetScreenCaptureRectangle(t);
    }
  }
  // The format and the warnings were settled when this recording began, so resuming skips
  // everything below.
  if (iGuiState == kGuiPaused) {
    recorder.Resume();
    iGuiState = kGuiRecording;
    LWindow::SendRelayoutMessage(hwndDlg);
    CmMinimize();
    return;
  }
  char format[260];
  LSettings::GetVideoFormat(format);
  if (mode == 0) {
    // The notice appears only if the window is really going to be hidden. Scheduled runs and quiet
    // restarts skip it, so that they do not wait for an answer.
    if (!bScheduledRun && LUserSettingGet<bool>("Settings", "MinimizeOnScreenCapture", true) &&
        LUserSettingGet<bool>("Settings", "WarnMinimizingTavio", true) && !bQuietRestart) {
      char text[600];
      char key[260];
      // Only ways that work on every desktop: the hot key, the tray icon
      // where the desktop has a tray, else a second start's command line.
      const bool tray = LNotifyIcon::IsShown() || LNotifyIcon::IsAvailable();
      const bool hotKey = GetHotKey(key, 3);
      if (hotKey && tray) {
        snprintf(text, sizeof text,
                 "The Tavio window will now be hidden.\nYou can use %s shortcut or click the tray icon in the panel "
                 "to stop the recording.",
                 key);
      } else if (hotKey) {
        snprintf(text, sizeof text, "The Tavio window will now be hidden.\nYou can use %s shortcut to stop the recording.",
                 key);
      } else if (tray) {
        snprintf(text, sizeof text,
                 "The Tavio window will now be hidden.\nYou can click the tray icon in the panel to stop the recording.");
      } else {
        snprintf(text, sizeof text,
                 "The Tavio window will now be hidden.\nYou can run \"tavio -stop\" to stop the recording.");
      }
      bool ticked = false;
      const bool start = LAlertWithButtonTextAndCheckBox::DisplayOkCancel(
          hwndDlg, text, TAVIO_PRODUCT_NAME, "Do not show this message again.", ticked, "Start Recording", "Cancel");
      if (!start) {
        iGuiState = kGuiIdle;
        UpdateToolTips();
        return;
      }
      // Reached only after Start Recording, so a tick combined with Cancel is not saved and the
      // notice appears again next time.
      if (ticked) LUserSettingSet<bool>("Settings", "WarnMinimizingTavio", false);
    }
    // Asked once: the setting is cleared after either answer. If the format is already Fast
    // Capture the question is skipped and the setting stays on, so it can still come up for
    // another format.
    if (LUserSettingGet<bool>("Settings", "WarnGameCapture", true) && strcmp(format, "Fast Capture") != 0) {
      const bool fast = LAlertWithButtonText::DisplayOkCancel(
          hwndDlg,
          "Are you going to capture a resource-demanding application, like a modern game?\nIf yes, it is recommended "
          "to switch Tavio to the \"Fast Capture\" mode. In this mode, the Tavio overhead will be minimal, but the "
          "size of the produced file will be very large.\nYou can always change the modes in \"Record Screen "
          "as:\" list.",
          "Choose type of application you want to capture", "Yes, switch to \"Fast Capture\" mode",
          "No, use current mode");
      if (fast) {
        outputPanel.SelectFormat("Fast Capture");
        outputPanel.CmChangeExtension();
      }
      LUserSettingSet<bool>("Settings", "WarnGameCapture", false);
      // SelectFormat may just have changed the stored format, and the preset and extension below
      // are derived from this buffer.
      LSettings::GetVideoFormat(format);
    }
  }
  // The preset decides the container before the format name does: 0 to 4 give .mp4 and 5 gives
  // .avi. Any other value falls back to the extension belonging to the format.
  const int preset = LSettings::GetVideoPresetType(format);
  char extension[260];
  if (preset == 5)
    strcpy(extension, ".avi");
  else if (preset >= 0 && preset <= 4)
    strcpy(extension, ".mp4");
  else
    LSettings::GetVideoExtensionFromVideoFormat(extension, format);
  char section[260];
  LSettings::GetCurrentSettingsKey(section);
  TavioComponentCheck check{LVideoOutputSettings(LGetSettingsTypeFromExtension(extension), section)};
  if (preset == 5) check.settings.avi.ffmpeg.iType = 1;
  // An animated GIF is made by the program's own writer and needs no
  // component; the check refuses it with every type that has no FFmpeg codec data.
  const LProcessResult checked = !LVideoOutputFormatOf(check.settings.iType).bComponentCheck
                                     ? 0
                                     : ProcessRunAsDialog(hwndDlg, kLVideoOutputComponentCheckStatus, check);
  if (checked != 0) {
    // 1 is the user's cancel; anything else means the format cannot be written.
    if (checked != 1 && bStarted)
      LAlert::DisplayOkError(hwndDlg, "Unable to start recording.\nPlease check your encoder options.",
                             TAVIO_PRODUCT_NAME);
    return;
  }

  if (!HighResolutionWarnings(*this, check.settings.iType)) {
    iGuiState = kGuiIdle;
    return;
  }
  if (!StartRecording()) {
    // Cleans up after a start that got only part of the way, then brings the preview back so that
    // the window is usable again.
    StopRecording();
    StartPreview();
    return;
  }
  LWindow::SendRelayoutMessage(hwndDlg);
  if (IsToHidePreview()) {
    ShowError(kStatusHidden);
  } else {
    ShowError(kStatusMessage);
  }
}

void MainDialog::CmRecordPause() {
  // The button's enabled state serves as the guard for the menu item too. SetButtons turns it on
  // only while recording, so a pause in any other state does nothing.
  if (!IsControlEnabled(kIdPause) || iGuiState == kGuiPaused) return;
  recorder.Pause();
  iGuiState = kGuiPaused;
  PauseTime();
  effectPanel.captionPanel.ResetTime();
  LWindow::SendRelayoutMessage(hwndDlg);
  TimerReset(kTimerRecordingTick);
  // The icon is set only when it changes, and iIconState has to be kept equal to what is displayed
  // for this test to work.
  if (iIconState != kIconPaused) {
    iIconState = kIconPaused;
    SetIconState(kIconPaused);
  }
  if (LUserSettingGet<bool>("Settings", "IntervalTone", false)) TimerReset(kTimerIntervalTone);
  if (LUserSettingGet<bool>("Settings", "StoppedTone", true)) LPlayResourceSound(377);
  EnableControl(kIdPause, false);
  EnableControl(kIdRecord, true);
  EnableControls();
}
// Stop has to come first, because CmRecordStart returns at once while a recording runs. The queue
// is dealt with after each command, before the next step.
void MainDialog::CmRecordRestart() {
  SendCommand(kIdStop);
  ClearEventQueue();
  SendCommand(kIdRecord);
  ClearEventQueue();
}
void MainDialog::_HideEffect() {}
void MainDialog::UpdateWatermark() {
  LVideoSource stage = pWatermark.Get();
  // The cast gives null both for an empty stage and for a stage of another type. In either case
  // there is no watermark to update.
  auto* watermark = dynamic_cast<LWatermarkSource2*>(stage.Get());
  if (!watermark) return;
  static const char kSection[] = "OverlayEffect";
  char path[260];
  _LUserSettingGetString(kSection, "SourcePath", "", path);
  LImageBuffer loaded;
  // A missing path, a failed load or a picture without area switches the stage off, so that an
  // earlier picture does not stay on the video.
  if (path[0] == 0 || LImage::Load(loaded, path, 3000) == 0 || loaded.imf.iWidth < 1 || loaded.imf.iHeight < 1) {
    watermark->Enable(false);
    return;
  }
  // Formats past the RGB ones are converted for the stage.
  LImageBuffer converted;
  const bool rgb = loaded.imf.pf >= 0 && loaded.imf.pf <= 5;
  if (!rgb) {
    LImage::New(converted, loaded.imf.iWidth, loaded.imf.iHeight, PF_B8G8R8A8);
    LConvertPixelFormat(converted, loaded);
  }
  const LImageBuffer& picture = rgb ? loaded : converted;
  // Placed relative to the processed frame, not the source, so a resized output still gets the
  // watermark in proportion.
  const LRectangle rect = MainWatermarkRectangle(fmtProcessed.iWidth, fmtProcessed.iHeight, picture.imf.iWidth,
                                                 picture.imf.iHeight);
  // AlphaChannel counts from 0 to 255: the default 50 becomes about 0.196. The picture and place
  // are set before Enable, so the stage is not switched on with old contents.
  watermark->Modify(picture, rect, static_cast<float>(LUserSettingGet<int>(kSection, "AlphaChannel", 50)) / 255.0f);
  watermark->Enable(LUserSettingGet<bool>(kSection, "Enabled", false));
}

LRectangle MainWatermarkRectangle(int frameWidth, int frameHeight, int pictureWidth, int pictureHeight) {
  static const char kSection[] = "OverlayEffect";
  char type[260];
  _LUserSettingGetString(kSection, "SettingsType", "Percent", type);
  // Any type other than Percent uses the stored position and size as plain pixels. They are not
  // scaled or fitted to the frame.
  if (strcmp(type, "Percent") != 0) {
    const int left = LUserSettingGet<int>(kSection, "WatermarkPositionX", 5);
    const int top = LUserSettingGet<int>(kSection, "WatermarkPositionY", 5);
    return LRectangle{left, top, left + LUserSettingGet<int>(kSection, "WatermarkWidth", 100),
                      top + LUserSettingGet<int>(kSection, "WatermarkHeight", 100)};
  }
  const int64_t W = frameWidth, H = frameHeight;
  int hAlign = LUserSettingGet<int>(kSection, "HorizontalAlign", 2);
  int vAlign = LUserSettingGet<int>(kSection, "VerticalAlign", 2);
  // Values of 3 and above become 2, the right or bottom edge. Negative ones pass through and end
  // at position 0 in place.
  if (hAlign >= 3) hAlign = 2;
  if (vAlign >= 3) vAlign = 2;
  const int64_t marginX = LUserSettingGet<int>(kSection, "MarginXPercent", 0);
  const int64_t marginY = LUserSettingGet<int>(kSection, "MarginYPercent", 0);
  const int64_t resize = LUserSettingGet<int>(kSection, "ResizeValue", 10);
  // For a 1920x1080 frame, a 400x200 picture and the defaults, the width is 10 * 1920 / 100 = 192
  // and the height 200 * 192 / 400 = 96. The result is left 1728, top 984, right 1920, bottom
  // 1080.
  const int64_t w = resize * W / 100;
  const int64_t h = LUserSettingGet<bool>(kSection, "KeepAspectRatio", true) && pictureWidth > 0
                        ? pictureHeight * w / pictureWidth
                        : resize * H / 100;
  // The margin is a percentage of the frame, not of the picture: 5 on a width of 1920 moves the
  // watermark in by 96 pixels. Centring ignores it.
  auto place = [](int align, int64_t size, int64_t margin, int64_t extent) -> int64_t {
    if (align == 0) return margin * size / 100;
    if (align == 1) return size / 2 - extent / 2;
    if (align == 2) return size - margin * size / 100 - extent;
    return 0;
  };
  const int64_t left = place(hAlign, W, marginX, w), top = place(vAlign, H, marginY, h);
  return LRectangle{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(left + w),
                    static_cast<int32_t>(top + h)};
}
