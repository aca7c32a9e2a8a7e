// The recorder's notifications, the status display and the main-window timers.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/maincommands.h"
#include "app/maindialog.h"
#include "app/mainmenus.h"
#include "app/settings.h"
#include "base/gen/file.h"
#include "base/gen/runexternal.h"
#include "base/gen/settings.h"
#include "base/gen/thread.h"
#include "gui/alert.h"
#include "gui/qt/window.h"
#include "gui/webpages.h"
#include "sound/soundplayer.h"

namespace {

// Doubles as a marker: kStatusError takes this text for progress, not for a reason, and puts an
// error of its own in its place.
constexpr char kConnecting[] = "Connecting...";

// A text of a data block: at most size bytes, cut at 259.
void CopyBlockText(char* out, const void* data, size_t size) {
  // The output needs 260 bytes and is empty when there is no data. The block needs no terminating
  // zero within size: 10 bytes without one give a text of 10.
  out[0] = 0;
  if (!data) return;
  const size_t n = strnlen(static_cast<const char*>(data), size < 259 ? size : 259);
  memcpy(out, data, n);
  out[n] = 0;
}

void LengthText(char* out, size_t size, long long ms) {
  // The milliseconds also follow a colon: 3725042 gives 01:02:05:042.
  snprintf(out, size, "%.2lld:%.2lld:%.2lld:%.3lld", ms / 3600000, ms % 3600000 / 60000, ms % 60000 / 1000, ms % 1000);
}

bool IsTimeLapse(const MainDialog& w) { return LSettings::GetOutputSettings(w.GetCaptureMode()).bTimeLapse; }

// The moniker is one of "DefectCameraList"/"Item 1".."Item Count".
bool IsDefectCamera(const char* moniker, int count) {
  // Items count from 1, so a count of 0 finds nothing.
  for (int i = 1; i <= count; ++i) {
    char key[32], item[260];
    snprintf(key, sizeof key, "Item %d", i);
    _LUserSettingGetString("DefectCameraList", key, "", item);
    if (strcmp(item, moniker) == 0) return true;
  }
  return false;
}

}  // namespace

// ---- notifications

void MainDialog::EvQueuedNotifyData(uint32_t id, void const* data, size_t value) {
  // What value means depends on the id: a number for the rates and the record time, the size of
  // the block for levels and status text, and a session for failures and starts.
  switch (id) {
    case LVRN_FRAME_RATE:
      capturePanel.SetFPS(static_cast<unsigned>(value));
      return;
    case LVRN_FRAME_DROPPED:
      capturePanel.SetDropped(static_cast<unsigned>(value));
      return;
    case LVRN_SOUND_LEVELS: {
      // The block: the channel count, then one level per channel.
      if (!data || value < 1) return;
      const uint8_t* block = static_cast<const uint8_t*>(data);
      LDBMultiChannel<LdB<signed char> > levels;
      // The count in the block is held to the bytes that came with it: a count of 8 in a block of
      // 3 bytes gives 2 levels.
      const size_t channels = block[0] < value ? block[0] : value - 1;
      levels.nChannels = static_cast<uint8_t>(channels);
      for (size_t c = 0; c < channels; ++c) levels.db[c].v = static_cast<signed char>(block[c + 1]);
      capturePanel.SetLevel(levels);
      return;
    }
    case LVRN_DEVICE_STOPPED:
      StopRecording();
      // The recorder can still be active after the recording has stopped, and then the preview
      // comes back instead of an error.
      if (recorder.IsActive()) {
        ShowError(kStatusPreview);
        if (bActualSizePreview && !bFullScreen) SwitchToActualSizePreview();
      } else {
        ShowError(kStatusError);
      }
      UpdateIconState(kIconNormal);
      EnableControls();
      return;
    case LVRN_RECORD_TIME:
      EvRecordTime(static_cast<int32_t>(value));
      return;
    case LVRN_SINK_ERROR:
    case LVRN_WRITE_FAILED: {
      // A report of an earlier capture (0: a thread that does not say) is of no concern now.
      if (value != 0 && static_cast<uint32_t>(value) != iSessionId) return;
      // Asked before the state is reset below, since it decides whether the user hears of a failed
      // recording or of a failed preview.
      const bool wasRecording = IsRecordingOrPaused();
      iGuiState = kGuiIdle;
      SetButtons(kGuiIdle);
      UpdateIconState(kIconNormal);
      StopRecording();
      if (wasRecording) {
        CmOpenMini();
        StartPreview();
        // The general message appears only when the disk was not the reason already reported.
        if (!ReportDiskFull())
          LAlert::DisplayOkError(hwndDlg, "Unable to start recording.\nPlease check your encoder options.",
                                 TAVIO_PRODUCT_NAME);
      } else {
        LAlert::DisplayOkError(hwndDlg, "Failed to start video preview", TAVIO_PRODUCT_NAME);
      }
      return;
    }
    case LVRN_CAPTURE_STARTED:
      // With a text left here, kStatusPreview would turn into a message and the picture would stay
      // hidden.
      szStatusText[0] = 0;
      if (IsToHidePreview()) {
        ShowError(kStatusHidden);
      } else {
        ShowError(kStatusPreview);
        if (bActualSizePreview && !bFullScreen) SwitchToActualSizePreview();
      }
      StoreSourceName();
      EnableControls();
      if (IsRecording()) {
        // From here on EvRecordTime accepts times for this recording. A start reported for another
        // session doesn't open that gate.
        if (static_cast<uint32_t>(value) == iSessionId) bRecordTimeLive = true;
        UpdateIconState(kIconRecording);
        TimerSet(kTimerRecordingTick, 1000);
        if (LUserSettingGet<bool>("Settings", "RecordTone", true)) PlayTone(376);
        if (LUserSettingGet<bool>("Settings", "IntervalTone", false)) TimerSet(kTimerIntervalTone, IntervalToneMs());
      }
      return;
    case LVRN_SOURCE_FAILED:
      // A report of an earlier start is of no concern now.
      if (static_cast<uint32_t>(value) != iSessionId) return;
      {
        // A recording whose capture never started.
        const bool startFailed = IsRecordingOrPaused() && !bRecordTimeLive;
        // The source, its opener and the thread each report the failure; the
        // later reports come while the stop below waits for the thread, and
        // are of no concern: the session is over. Its first reason is the one
        // told, not the opener's general one that follows it.
        sessions.RemoveSession(iSessionId);
        // Later reports carry the removed id, so they no longer match and end at the check above.
        // The session is removed first, while its id is still known.
        iSessionId = 0xFFFFFFFFu;
        char reason[sizeof szStatusText];
        // A status text arriving during the stop would replace the first reason, so that reason is
        // carried across in a copy.
        memcpy(reason, szStatusText, sizeof reason);
        StopRecording();
        memcpy(szStatusText, reason, sizeof reason);
        // A web camera gets the text about another program using the device; the other sources
        // show the reason itself.
        ShowError(GetCaptureMode() == 2 ? kStatusRecording : kStatusError);
        UpdateIconState(kIconNormal);
        EnableControls();
        if (startFailed && bStarted) {
          char text[600];
          // ShowError has just filled szErrorPanelText, so the alert and the panel say the same.
          snprintf(text, sizeof text, "Unable to start recording.\n%s", szErrorPanelText);
          LAlert::DisplayOkError(hwndDlg, text, TAVIO_PRODUCT_NAME);
        }
      }
      return;
    case LVRN_SOURCE_ENDED: {
      const int mode = GetCaptureMode();
      if (mode == 0) {
        // The captured window is gone: the whole desktop instead.
        if (LUserSettingGet<int>("Settings", "ScreenCaptureWindowID", 0) > 0) {
          // Cleared before the whole desktop is chosen, so that the vanished window is no longer
          // the stored source.
          LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", 0);
          StopRecording();
        }
        Command(kCmdWholeDesktop, 0);
      } else if (mode == 3) {
        Command(kIdStop, 0);
      }
      return;
    }
    case LVRN_THREAD_FINISHED:
      EvCaptureThreadFinished();
      return;
    case LVRN_STATUS_TEXT:
      CopyBlockText(szStatusText, data, value);
      return;
    case LVRN_SNAPSHOT_SAVED: {
      SnapshotServed();
      char temp[260], final[260] = "";
      CopyBlockText(temp, data, 260);
      std::string name;
      // The name given with a snapshot command is found by the temporary path and used once.
      // Without an entry the name stays empty.
      if (auto it = snapshotCommandNames.find(temp); it != snapshotCommandNames.end()) {
        name = it->second;
        snapshotCommandNames.erase(it);
      }
      const char* outer = pSnapshotCommandName;
      // The pointer refers to a local string, so it is valid just for the save and must be put
      // back before this case ends.
      pSnapshotCommandName = name.c_str();
      const bool saved = SaveSnapshotFile(temp, final);
      pSnapshotCommandName = outer;
      if (!saved) return;
      NotifyTrayBubbleSnapshotTaken(final, true);
      if (LUserSettingGet<bool>("Settings", "SnapshotTone", true)) PlayTone(378);
      return;
    }
    case LVRN_SNAPSHOT_FAILED: {
      SnapshotServed();
      char path[260];
      CopyBlockText(path, data, 260);
      // A name left under this path could be given to a later snapshot written to the same path.
      snapshotCommandNames.erase(path);
      // The sink's half-written temporary file is not kept.
      if (path[0]) unlink(path);
      NotifyTrayBubbleSnapshotTaken(path, false);
      return;
    }
    default:
      return;
  }
}

int MainDialog::IntervalToneMs() const {
  // Below one second would sound at every turn of the loop.
  int seconds = LUserSettingGet<int>("Settings", "IntervalSecs", 30);
  if (seconds < 1) seconds = 1;
  // Keeps the product within int: 2000000 seconds make 2000000000 ms, just below the limit of
  // 2147483647.
  if (seconds > 2000000) seconds = 2000000;
  return seconds * 1000;
}

void MainDialog::EvRecordTime(int32_t ms) {
  if (bStopping) return;
  // While recording, times count only after the capture has reported its start; one that arrives
  // earlier must not set the clock or the limit.
  if (recorder.bRecording && !bRecordTimeLive) return;
  // The recorder's clock as it is now: notifications handled late show the
  // present time, and the limit is checked against it.
  ms = recorder.CurrentRecordTime(ms);
  // A time of 0, or one that runs backwards, means a new recording: the start tick is taken again
  // and -1 forces the limit to be read anew.
  if (iRecordTimeMs == 0 || iRecordTimeMs > ms) {
    uRecordStartTick = LGetTickCountMS();
    iMaxTimeSecond = -1;
  }
  iRecordTimeMs = ms;
  if (!recorder.IsRecording()) return;
  // The setting is read once per recorded second: 5200 and 5900 share one reading. A limit changed
  // while recording thus holds within about a second.
  if (ms / 1000 != iMaxTimeSecond) {
    iMaxTimeMs = LUserSettingGet<int>("Settings", "MaxTimeMilliSeconds", 36000000);
    iMaxTimeSecond = ms / 1000;
  }
  int limit = iMaxTimeMs;
  // For two seconds after a limit was reached this is false. Times are still shown, but none can
  // trigger the limit again.
  if (!bMaxTimeArmed) {
    SetRecordTime(iRecordTimeMs);
    if (IsTimeLapse(*this) && !bScheduledRun) return;
  }
  bool scheduledLimit = false;
  // The smaller limit wins, and it matters which one it was: the scheduled one ends the task, the
  // setting may begin a new file.
  if (bScheduledRun && iScheduledRemainingMs < limit) {
    limit = iScheduledRemainingMs;
    scheduledLimit = true;
  }
  bQuietRestart = false;
  // A time equal to the limit goes on; the first one above it acts. An unseen window asks only for
  // the next time that matters.
  if (iRecordTimeMs <= limit || !bMaxTimeArmed) {
    SetRecordTime(iRecordTimeMs);
    recorder.PostRecordTimeFrom(bMaxTimeArmed ? RecordTimeDueWhileUnseen(iRecordTimeMs, limit) : 0);
    return;
  }
  // Notifications rarely fall on the limit itself, so 60040 becomes 60000 for the display.
  iRecordTimeMs = iRecordTimeMs / 1000 * 1000;
  if (scheduledLimit) {
    StopScheduledTasks();
    SetRecordTime(iRecordTimeMs);
    return;
  }
  const bool stop = LUserSettingGet<bool>("Settings", "StopReachMaxTime", true);
  // Disarmed before the stop, so times that still arrive can't reach this point a second time. The
  // timer arms it again.
  bMaxTimeArmed = false;
  bOpenFinderOnStop = stop;
  TimerSet(kTimerMaxTimeArm, 2000);
  if (stop) {
    Command(kIdStop, 0);
    bOpenFinderOnStop = true;
    return;
  }
  // A new file at once, without questions, dialogs or a preview in between.
  bQuietRestart = true;
  Command(kIdStop, 0);
  StartRecording();
  // The finished file uses up part of the scheduled time: 90 minutes left and a limit of 60 leave
  // 30 for the next file.
  if (bScheduledRun) iScheduledRemainingMs -= limit;
}

void MainDialog::EvCaptureThreadFinished() {
  // Kept in a copy, because the flag is cleared before the comparison below needs it.
  const bool recordingEnded = bRecorderStopPending;
  if (bRecorderStopPending) {
    UpdateIconState(kIconNormal);
    bRecorderStopPending = false;
  }
  // Only the end of a recording is compared; a time of 0 or less says nothing
  // and would be divided by.
  if (recordingEnded && GetCaptureMode() == 2 && iRecordTimeMs > 0) {
    // The difference is taken in 32 bits, so it stays right when the tick counter wraps between
    // start and end.
    const long long elapsed = static_cast<uint32_t>(LGetTickCountMS() - uRecordStartTick);
    const long long recorded = iRecordTimeMs;
    // Asked only after more than two minutes and for a gap above a fifth of the recorded time. 200
    // s elapsed with 150 s recorded gives 0.33 and asks; with 180 s recorded it gives 0.11 and
    // does not.
    if (elapsed > 120000 && static_cast<double>(llabs(elapsed - recorded)) / static_cast<double>(recorded) > 0.2) {
      const int count = LUserSettingGet<int>("DefectCameraList", "Count", 0);
      char moniker[260];
      snprintf(moniker, sizeof moniker, "%s", recorder.vcd.szMoniker);
      // A camera on the list is not asked about again. Answering "No" stores nothing, so the
      // question can return after a later recording.
      if (moniker[0] && !IsDefectCamera(moniker, count)) {
        char recordedText[64], actualText[64], text[800];
        LengthText(recordedText, sizeof recordedText, recorded);
        LengthText(actualText, sizeof actualText, elapsed);
        snprintf(text, sizeof text,
                 "Major deviation between the time length of the recording (%s) and the actual recording time (%s) "
                 "is detected. Do you want to use system clock for this camera from now on?",
                 recordedText, actualText);
        if (LAlertWithButtonText::DisplayYesNo(hwndDlg, text, TAVIO_PRODUCT_NAME, "Use System Clock", "No")) {
          char key[32];
          // The new item goes right after the last one and the count follows, which keeps the
          // items at 1 to Count as IsDefectCamera reads them.
          snprintf(key, sizeof key, "Item %d", count + 1);
          LUserSettingSetString("DefectCameraList", key, moniker);
          LUserSettingSet<int>("DefectCameraList", "Count", count + 1);
        }
      }
    }
  }
  // Set when the display changed during a recording; the new one can start now that the old thread
  // has finished.
  if (bRestartAfterStop) {
    StartRecording();
    bRestartAfterStop = false;
  }
}

void MainDialog::PlayTone(int number) {
  // The sound thread is made at the first tone and reused for the later ones.
  if (!soundThread) soundThread = std::make_unique<LPlayResourceSoundThread>();
  soundThread->PlaySound(number);
}

// ---- status display

void MainDialog::UpdateIconState(int icon) {
  // Repeats end here, so the recording tick may call this each second without setting the icon
  // again.
  if (icon == iIconState) return;
  iIconState = icon;
  SetIconState(icon);
}

void MainDialog::ShowError(STATUS status) {
  // The scheduled-start message stays until a device error replaces it.
  if (bScheduledMessage && status != kStatusNone && status != kStatusError && status != kStatusRecording) return;
  // Goes by the device the recorder holds, which picks the recording picture for kStatusHidden.
  const bool screen = GetVideoCaptureDeviceType(recorder.vcd) == 0;
  switch (status) {
    case kStatusNone:
      ShowControl(kIdPreview, false);
      ShowMessage(szStatusText);
      return;
    case kStatusPreview:
      // A waiting text takes precedence over the picture. Callers that want the picture must empty
      // szStatusText first.
      if (szStatusText[0]) {
        ShowError(kStatusMessage);
        return;
      }
      ShowControl(kIdPreview, true);
      errorPanel.ShowWindow(false);
      RedrawWindow();
      // The panel keeps the right picture for the next recording, then hides.
      iErrorPanelKind = 0;
      szErrorPanelText[0] = 0;
      return;
    case kStatusError: {
      const char* text = szStatusText;
      // An empty text or mere progress explains nothing, so the device type supplies the wording.
      if (!text[0] || strcmp(text, kConnecting) == 0) {
        const int type = GetVideoCaptureDeviceType(recorder.vcd);
        text = type == 0   ? "Error starting screen capture"
               : type == 1 ? "Error connecting to IP camera"
                           : "No device of this type is present";
      }
      ShowControl(kIdPreview, false);
      ShowError(text);
      return;
    }
    case kStatusRecording:
      ShowControl(kIdPreview, false);
      ShowError(
          "This device is opened by another program. Please, close all programs, which might be using the device "
          "and try again.");
      return;
    case kStatusMessage:
      ShowControl(kIdPreview, false);
      ShowMessage(szStatusText[0] ? szStatusText : kConnecting);
      return;
    case kStatusHidden:
      ShowControl(kIdPreview, false);
      // The recording picture: 334 for the screen, 335 for a device.
      iErrorPanelKind = 3;
      snprintf(szErrorPanelText, sizeof szErrorPanelText, "%d", screen ? 334 : 335);
      errorPanel.ShowRecordingScreen(screen);
      errorPanel.ShowWindow(true);
      return;
  }
}

// The window also keeps what the error panel was asked to show.
void MainDialog::ShowError(const char* text) {
  // The kinds are 0 for nothing, 1 for an error, 2 for a message and 3 for the recording picture,
  // whose number is then held as text.
  iErrorPanelKind = 1;
  snprintf(szErrorPanelText, sizeof szErrorPanelText, "%s", text ? text : "");
  errorPanel.ShowError(szErrorPanelText);
  errorPanel.ShowWindow(true);
}

void MainDialog::ShowMessage(const char* text) {
  iErrorPanelKind = 2;
  snprintf(szErrorPanelText, sizeof szErrorPanelText, "%s", text ? text : "");
  errorPanel.ShowMessage(szErrorPanelText);
  errorPanel.ShowWindow(true);
}

int32_t MainDialog::RecordTimeDueWhileUnseen(int32_t ms, int limit) const {
  // 0 asks for no waiting, as EvShow does when the window is seen again.
  if (!bWindowUnseen) return 0;
  // The next whole second, for the settings read each second, or the first
  // time past the limit, whichever comes first.
  const int64_t next = (static_cast<int64_t>(ms) / 1000 + 1) * 1000;
  // At 5400 ms the next second is 6000; with a limit of 5600 it is 5601, the first time above it.
  // The sums are made in 64 bits, since adding 1 to the largest limit would overflow an int.
  return static_cast<int32_t>(std::min<int64_t>({next, static_cast<int64_t>(limit) + 1, INT32_MAX}));
}

void MainDialog::SetRecordTime(int ms) {
  // Set for every frame while recording: a window nobody sees keeps it for later.
  if (IsRecordingOrPaused() && bWindowUnseen) {
    // Only the latest time is held, and -1 means that none is. EvShow passes it on.
    iRecordTimeUnshownMs = ms;
    return;
  }
  iRecordTimeUnshownMs = -1;
  capturePanel.SetRecordTime(ms);
}

void MainDialog::EvHide() {
  bWindowUnseen = true;
  recorder.SetPreviewSeen(false);
}

void MainDialog::EvShow() {
  // The flag is cleared and the recorder told before the held time is looked at, so new times
  // already go to the panel.
  bWindowUnseen = false;
  recorder.SetPreviewSeen(true);
  recorder.PostRecordTimeFrom(0);
  if (iRecordTimeUnshownMs < 0) return;
  // The recorder's time now: the window was told only the due ones.
  const int ms = recorder.CurrentRecordTime(iRecordTimeUnshownMs);
  iRecordTimeUnshownMs = -1;
  iRecordTimeMs = ms;
  capturePanel.SetRecordTime(ms);
}

void MainDialog::PauseTime() { effectPanel.captionPanel.PauseTime(); }

// ---- timers

void MainDialog::EvTimer(int id) {
  // A timer that is to repeat sets itself again in its own case; the others run once per TimerSet.
  switch (id) {
    case kTimerStartUp:
      bStarted = true;
      // Comes before a source is started, so an unfinished recording is dealt with before new
      // capture work begins.
      RepairUnfinishedRecording();
      if (GetCaptureMode() == 0) {
        if (LUserSettingGet<bool>("Settings", "LoadLastSelection", true))
          outputPanel.CmSelectLastRect();
        else
          outputPanel.CmSelectRect(true, 0);
      } else {
        StartPreview();
      }
      // A task that a command list gave before the start, unless delayed.
      if (!bCommandDelayed) {
        BeginDeferredTask();
        PerformCommandLineTask();
        EndDeferredTask();
      }
      // Begins a chain: once the window is in front, that timer starts the schedule check and the
      // recording at program start.
      TimerSet(kTimerWaitForFront, 0);
      return;
    case kTimerIntervalTone:
      PlayTone(376);
      // The interval is read again for each tone, so a changed setting takes effect after the next
      // one.
      TimerSet(kTimerIntervalTone, static_cast<unsigned>(IntervalToneMs()));
      return;
    case kTimerAfterSourceChange:
      // The slow computer notice is shown once; the disk space check goes on every 15 seconds.
      if (bSlowPcNotice) {
        NotifyTray(
            "Tavio has identified that your PC is slow and has defaulted screen capture framerate to 1 frame per "
            "second.\nYou can always change it in the\nOptions->Record->Screen Capture->Limit framerate to 1fps",
            TAVIO_PRODUCT_NAME, 0, 15);
        bSlowPcNotice = false;
      }
      EvLowDiskSpaceWarn();
      TimerSet(kTimerAfterSourceChange, 15000);
      return;
    case kTimerSnapshotFlash:
      bSnapshotFlash = false;
      return;
    case kTimerScheduleCheck:
      CmCheckScheduledTasks();
      TimerSet(kTimerScheduleCheck, 1000);
      return;
    case kTimerFirstRunTip:
      if (LUserSettingGet<int>("Settings", "FirstRun", 0) < 1) {
        // Stored before the tip is shown, so it appears only once.
        LUserSettingSet<int>("Settings", "FirstRun", 1);
        BubbleTipRun(kIdRecord, "Click here to start recording", 0, "");
      }
      return;
    case kTimerRecordingTick:
      // Returning without setting the timer ends the tick when the recording is over or paused.
      if (!IsRecording()) return;
      UpdateIconState(kIconRecording);
      // Switches between two recording states each second.
      iGuiState = iGuiState == kGuiRecording ? kGuiRecordingTick : kGuiRecording;
      TimerSet(kTimerRecordingTick, 1000);
      return;
    case kTimerMaxTimeArm:
      bMaxTimeArmed = true;
      return;
    case kTimerCommandLine:
      BeginDeferredTask();
      PerformCommandLineTask();
      EndDeferredTask();
      return;
    case kTimerScheduledMessage:
      if (!bScheduledMessage) return;
      // Cleared first, since ShowError ignores the preview status while the flag is set. The text
      // is emptied for the same reason: it would be shown instead of the picture.
      bScheduledMessage = false;
      szStatusText[0] = 0;
      ShowError(kStatusPreview);
      if (bActualSizePreview && !bFullScreen) SwitchToActualSizePreview();
      return;
    case kTimerWaitForFront:
      // Asked once a second until the window is in front; a start at logon does not wait for that.
      if ((hwndDlg && LQtGetFrontNonFloatingWindow() == hwndDlg) || bLogonStart) {
        TimerSet(kTimerRecordWhenRun, 0);
        TimerSet(kTimerScheduleCheck, 0);
      } else {
        TimerSet(kTimerWaitForFront, 1000);
      }
      return;
    case kTimerRecordWhenRun:
      if (LUserSettingGet<bool>("Settings", "RecordWhenRun", false)) Command(kIdRecord, 0);
      return;
    default:
      return;
  }
}

// ---- bubbles

void MainDialog::EvLowDiskSpaceWarn() {
  // Read, not replaced: a missing folder stays stored, so that the next
  // recording says it is missing instead of going elsewhere unsaid.
  char folder[260];
  _LUserSettingGetString("FindPlay", "DefaultRecordFolder", "", folder);
  if (!folder[0] || !LFile::TestFolderWritable(folder)) LFile::GetUserVideoFolderNonSandboxed(folder);
  const uint64_t mb = LFile::GetDriveFreeSpace(folder) / 1024 / 1024;
  const int limit = LUserSettingGet<int>("Settings", "WarnSpaceBelow", 300);
  // A limit of 0 or less turns the warning off. With 300, it comes at 299 whole megabytes free but
  // not at 300.
  if (limit <= 0 || mb >= static_cast<uint64_t>(limit)) return;
  NotifyTray("Your free disk space is under the specified limit. Please delete some of the files to make more space.",
             TAVIO_PRODUCT_NAME, 0, 15);
  // A click on this warning must not open the recording of an earlier bubble.
  szBubbleFile[0] = 0;
}

void MainDialog::NotifyTrayBubbleRecordingStopped() {
  // A stop followed at once by a new start stays quiet.
  if (bFullScreen || bQuietRestart || szFileName[0] == 0) return;
  // The click may come after the next recording has changed szFileName, so the bubble keeps its
  // own copy.
  snprintf(szBubbleFile, sizeof szBubbleFile, "%s", szFileName);
  const char* slash = strrchr(szFileName, '/');
  char text[600];
  snprintf(text, sizeof text,
           "\"%s\"\n\rClick here to play this recording, or click on \"Recordings\" to see all recordings.",
           slash ? slash + 1 : szFileName);
  NotifyTray(text, "Recording Finished", 0, 7);
  bBubbleShowsFile = true;
}

void MainDialog::NotifyTrayBubbleSnapshotTaken(char const* path, bool ok) {
  if (bFullScreen || bQuietRestart || !path || !path[0]) return;
  // The path is stored for a failed snapshot too, but its file was removed before this call, so a
  // click finds nothing to open.
  snprintf(szBubbleFile, sizeof szBubbleFile, "%s", path);
  const char* slash = strrchr(path, '/');
  char text[300];
  snprintf(text, sizeof text, "\"%s\"", slash ? slash + 1 : path);
  NotifyTray(text, ok ? "Snapshot Taken" : "Snapshot Failed", 0, 5);
  bBubbleShowsFile = true;
}

void MainDialog::EvNotifyBubbleLeftClicked() {
  // The file is looked for again at the click, as it may have been deleted or moved since the
  // bubble appeared.
  if (bBubbleShowsFile && szBubbleFile[0] && LFile::TestFileExists(szBubbleFile)) LOpenFile(szBubbleFile);
}

void MainDialog::EvSourceModified() {
  // Follow mouse and zoom belong to the screen source alone, so they are read again only for mode
  // 0, before the controls are updated.
  if (GetCaptureMode() == 0) GetFollowMouseAndZoomSettings();
  EnableControls();
}
