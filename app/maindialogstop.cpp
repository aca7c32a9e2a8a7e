// Stopping a recording, the mirror copy, the program run on the new file and
// the recordings log.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/maindialog.h"
#include "app/recordingslog.h"
#include "app/settings.h"
#include "base/gen/datetime.h"
#include "base/gen/file.h"
#include "base/gen/fileroom.h"
#include "base/gen/folderiter.h"
#include "base/gen/runexternal.h"
#include "base/gen/settings.h"
#include "base/gen/xml.h"
#include "encode/ffmpeg/ffmpeg.h"
#include "encode/multiplexerffmpeg.h"
#include "gui/alert.h"
#include "gui/widgets/progressdialog.h"
#include "gui/qt/window.h"
#include "gui/webpages.h"

namespace {

// The name of path inside folder; "name 2", "name 3"... while that is taken.
// False when no free name fits.
bool FreeNameInFolder(char* out, const char* folder, const char* path) {
  char file[260], name[260];
  LFile::_GetFileFromPath(file, path);
  LFile::_GetFileNameFromPath(name, path);
  const char* extension = file + strlen(name);
  for (int n = 1; n < 100000; ++n) {
    char numbered[260];
    const int length = n == 1 ? snprintf(numbered, sizeof numbered, "%s", name)
                              : snprintf(numbered, sizeof numbered, "%s %d", name, n);
    if (length >= static_cast<int>(sizeof numbered)) return false;
    char candidate[260];
    LFile::_MakeFilePath(candidate, folder, numbered, extension);
    // A cut name would be another file's.
    if (strlen(candidate) + 1 >= sizeof candidate) return false;
    if (!LFile::TestFileExists(candidate)) {
      strcpy(out, candidate);
      return true;
    }
  }
  return false;
}

// The text of a recording length: hours are not limited to two digits.
void DurationText(char* out, size_t size, int ms) {
  snprintf(out, size, "%.2d:%.2d:%.2d:%.3d", ms / 3600000, ms % 3600000 / 60000, ms % 60000 / 1000, ms % 1000);
}

}  // namespace

void MainDialog::CmRecordStop(bool interactive) {
  if (bStopping) return;
  const bool wasRecording = IsRecordingOrPaused();
  const bool openFinder = StopRecording();
  bStopping = true;
  if (bSavedRectValid) {
    bSavedRectValid = false;
    LSettings::SetScreenCaptureRectangle(rcSavedRect);
  }
  StopPreview();
  if (interactive && wasRecording && iRecordTimeMs <= 999 &&
      !LUserSettingGet<bool>("Settings", "WarnShortMovie", false)) {
    bool checked = false;
    LAlertWithButtonTextAndCheckBox::DisplayOkInfo(
        hwndDlg, "Recording very short videos in some codecs can produce invalid movies.", "Warning",
        "Do not show this message again.", checked, "OK");
    LUserSettingSet<bool>("Settings", "WarnShortMovie", checked);
  }
  if (!bQuietRestart) StartPreview();
  if (interactive && openFinder) CmFindDlg();
  if (!bQuietRestart && (!IsWindowVisible() || IsWindowMinimized())) CmOpenMini();
  StopRecordingFinalize();
  bStopping = false;
}

bool MainDialog::StopRecording() {
  if (bStopping) return false;
  bStopping = true;
  const bool wasRecording = IsRecordingOrPaused();
  // Display sleep comes back at every end of a recording, paused ones and
  // those whose state a failure already cleared included; a start's own
  // "stop any recording" with nothing recorded keeps what the start took.
  if (wasRecording || recorder.bRecording) AllowSleep();
  pDisplaySnapshotSink = nullptr;
  // Snapshots still waiting for a frame went with the recording's preview.
  recorderDisplay.nSnapshotsWaiting = 0;
  _StopRecording();
  effectPanel.CloseSource();
  PauseTime();
  effectPanel.captionPanel.ResetTime();
  capturePanel.SetDropped(0);
  capturePanel.SetFPS(0);
  capturePanel.ClearLevel();
  bool openFinder = false;
  if (wasRecording) {
    SetButtons(kGuiIdle);
    if (LUserSettingGet<bool>("Settings", "StoppedTone", true)) PlayTone(377);
    // Reset whatever "IntervalTone" says now: a timer left set would sound forever.
    TimerReset(kTimerIntervalTone);
    capturePanel.SetFPS(0);
    SetRecordTime(0);
    if (szFileName[0]) {
      if (LUserSettingGet<bool>("Settings", "SendFolder", false)) MirrorFile(szFileName);
      if (LUserSettingGet<bool>("Settings", "SendRun", false))
        LRunExternalApplicationWithFilePathParameter(hwndDlg, szFileName);
      EnableControls();
      openFinder = bOpenFinderOnStop && LUserSettingGet<bool>("Settings", "LaunchPlayWhenStop", false);
    }
    if (SaveRecordingTime(szFileName, iRecordTimeMs, szSourceName))
      snprintf(szLoggedFileName, sizeof szLoggedFileName, "%s", szFileName);
  }
  StopRecordingFinalize();
  bStopping = false;
  return openFinder;
}

void MainDialog::_StopRecording() {
  const bool wasRecording = iGuiState != kGuiIdle && iGuiState != kGuiPreviewHidden;
  if (wasRecording) {
    bRecorderStopPending = true;
    StoreSourceName();
  }
  if (recorder.IsActive()) {
    if (!bQuietRestart && hwndDlg && LQtGetFrontNonFloatingWindow() == hwndDlg) {
      TavioStopRecording job;
      job.pRecorder = &recorder;
      const char* caption = recorder.IsRecording() ? "Stopping recording" : "Stopping playback";
      ProcessRunAsDialog(hwndDlg, caption, job);
    }
    // Also when the dialog could not be made and the job never ran.
    if (recorder.IsActive()) recorder.Stop();
  }
  // The length is what the writer wrote up to the end, not the time the last
  // handled notification brought; a stop by the maximum-time rule keeps the
  // whole seconds that rule set.
  if (wasRecording && bMaxTimeArmed) {
    const int32_t written = recorder.pThread && recorder.bRecording ? recorder.CurrentRecordTime(-1)
                                                                    : recorder.iFinalRecordTimeMs;
    if (written >= 0) iRecordTimeMs = written;
  }
  iGuiState = kGuiIdle;
  sessions.RemoveSession(iSessionId);
  iSessionId = 0xFFFFFFFFu;
  // The writers have finished the file.
  if (!recorder.IsActive()) RemoveUnfinishedRecordingNote();
}

LProcessResult Process(LProcessInterface& process, TavioStopRecording& job) {
  if (job.pRecorder->IsRecording()) {
    process.SetStatus("Waiting for recording to finish", 0);
    process.SetStatus("Writing audio to file", 1);
  } else {
    process.SetStatus("Waiting for playback to finish", 0);
  }
  process.SetProgressIndeterminateOn();
  job.pRecorder->Stop();
  return 0;
}

void MainDialog::StopRecordingFinalize() {
  TimerReset(kTimerRecordingTick);
  UpdateIconState(kIconNormal);
  if (LUserSettingGet<int>("Settings", "FirstRun", 0) == 1) LUserSettingSet<int>("Settings", "FirstRun", 2);
}

bool MainDialog::MirrorFile(char const* path) const {
  char folder[260];
  _LUserSettingGetString("Settings", "SendFolderDir", "", folder);
  bool done = false;
  if (folder[0] && LFile::TestFolderWritable(folder)) {
    char target[260], name[260];
    LFile::_GetFileFromPath(name, path);
    LFile::_MakeFilePath(target, folder, name);
    if (LFile::IsSameFile(path, target)) {
      // The mirror folder is the recording's own folder: the file is there.
      done = true;
    } else if (FreeNameInFolder(target, folder, path)) {
      LProcessCopyFile job{path, target};
      done = ProcessRunAsDialogWithETA(hwndDlg, "Copying to the mirror folder...", job) == 0;
    }
  }
  if (done) return true;
  char text[600];
  snprintf(text, sizeof text,
           "Failed to copy the recording to the folder:\r\n\r\n%s\r\n\r\nWould you like to disable this feature?",
           folder);
  if (LAlertWithButtonText::DisplayYesNo(hwndDlg, text, "Mirror Recording Error", "Disable mirror recording", "No"))
    LUserSettingSet<bool>("Settings", "SendFolder", false);
  return false;
}

bool LRunExternalApplicationWithFilePathParameter(WindowRef window, char const* path) {
  char command[260];
  _LUserSettingGetString("Settings", "SendRunExe", "", command);
  // The line is split first and "%file%" filled into each argument, so a path
  // with blanks stays one argument; no shell sees it.
  const LRunExternalApplicationArgumentPair pairs[] = {LRunExternalApplicationArgumentPair("file", path),
                                                       LRunExternalApplicationArgumentPair()};
  if (command[0] && LRunExternalApplication(window, command, pairs)) return true;
  char text[600];
  snprintf(text, sizeof text, "Unable to start the program chosen to receive recordings:\n\n%s", command);
  LAlert::DisplayOkError(window, text, TAVIO_PRODUCT_NAME);
  return false;
}

bool MainDialog::SaveRecordingTime(char const* fileName, int durationMs, char const* device) const {
  if (durationMs < 1 || !fileName || !fileName[0] || !device || !device[0]) return false;
  char fileTime[260];
  LDateTime(LFile::GetFileCreateTime(fileName)).GetDateTime(fileTime);

  int length = durationMs;
  const LVideoOutputSettings::tagEditOutput record = LSettings::GetOutputSettings(GetCaptureMode());
  // The length of the resulting video; without a rate to divide by, the time as recorded.
  if (record.bTimeLapse && record.dExposurerate > 0 && dCaptureFps > 0) {
    const double scaled = durationMs / record.dExposurerate / dCaptureFps;
    length = scaled < 2147483647.0 ? static_cast<int>(scaled) : 2147483647;
  }
  char duration[64];
  DurationText(duration, sizeof duration, length);

  LXMLDocument document;
  LXMLElement* recording = document.AddElement("Recording");
  recording->AddElement("FileName")->SetElementData(fileName);
  recording->AddElement("FileTime")->SetElementData(fileTime);
  recording->AddElement("Device")->SetElementData(device);
  recording->AddElement("Duration")->SetElementData(duration);

  char log[260];
  LFile::GetUserDataFolderApp(log);
  LFile::_MakeFilePath(log, log, "recordings.log");
  LRecordingsLogCheck(hwndDlg, log);
  LAppendFile file(log);
  return file.IsOpen() && document.SaveToFile(file);
}

void LRecordingsLogCheck(WindowRef parent, char const* path) {
  char aside[260];
  if (!LRecordingsLogSetAsideIfDamaged(path, aside)) return;
  char text[700];
  snprintf(text, sizeof text,
           "The recordings log could not be read. It was set aside as:\n\n%s\n\nA new recordings log was started.",
           aside);
  LAlert::DisplayOkInfo(parent, text, "Recordings Log");
}

namespace {

void UnfinishedNotePath(char* out) {
  LFile::GetUserDataFolderApp(out);
  LFile::_MakeFilePath(out, out, "recording.unfinished");
}

// Below this room a failed write is taken for a full disk: the writers stop
// while the index still fits, and leave less than this behind.
constexpr uint64_t kDiskFullRoom = 8u << 20;

void LengthText(char* out, size_t size, int64_t ms) {
  const int64_t s = ms / 1000;
  if (s >= 3600)
    snprintf(out, size, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
             static_cast<long long>(s % 60));
  else
    snprintf(out, size, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
}

}  // namespace

void MainDialog::WriteUnfinishedRecordingNote() const {
  if (!szFileName[0]) return;
  char path[260];
  UnfinishedNotePath(path);
  char source[260];
  snprintf(source, sizeof source, "%s", szSourceName);
  FILE* f = fopen(path, "w");
  if (!f) return;
  fprintf(f, "%s\n%s\n", szFileName, source);
  fflush(f);
  fsync(fileno(f));
  fclose(f);
}

void MainDialog::RemoveUnfinishedRecordingNote() const {
  char path[260];
  UnfinishedNotePath(path);
  unlink(path);
}

void MainDialog::RepairUnfinishedRecording() {
  char note[260];
  UnfinishedNotePath(note);
  FILE* f = fopen(note, "r");
  if (!f) return;
  char file[1024] = "", device[1024] = "";
  if (!fgets(file, sizeof file, f)) file[0] = 0;
  if (!fgets(device, sizeof device, f)) device[0] = 0;
  fclose(f);
  unlink(note);
  file[strcspn(file, "\n")] = 0;
  device[strcspn(device, "\n")] = 0;
  if (!file[0] || !LFile::TestFileExists(file)) return;
  int64_t keptMs = -1;
  const int repaired = LMultiplexerFFMPEGRepairFile(file, &keptMs);
  char text[1400];
  if (repaired < 0 || keptMs <= 0) {
    snprintf(text, sizeof text,
             "Tavio ended while it was recording, and the recording could not be read:\n\n%s", file);
    LAlert::DisplayOkWarning(hwndDlg, text, "Unfinished Recording");
    return;
  }
  const int ms = keptMs > 2147483647 ? 2147483647 : static_cast<int>(keptMs);
  if (SaveRecordingTime(file, ms, device[0] ? device : "Screen"))
    snprintf(szLoggedFileName, sizeof szLoggedFileName, "%s", file);
  char length[32];
  LengthText(length, sizeof length, keptMs);
  snprintf(text, sizeof text,
           "Tavio ended while it was recording. %s of the recording were kept%s:\n\n%s", length,
           repaired > 0 ? " and the file was repaired" : "", file);
  LAlert::DisplayOkInfo(hwndDlg, text, "Unfinished Recording");
}

bool MainDialog::ReportDiskFull() {
  if (!szFileName[0] || LFileGetRoomToGrow(szFileName) >= kDiskFullRoom) return false;
  const int64_t keptMs = LFFMPEGGetPacketLengthMs(szFileName);
  const int ms = keptMs > 2147483647 ? 2147483647 : keptMs > 0 ? static_cast<int>(keptMs) : iRecordTimeMs;
  if (strcmp(szFileName, szLoggedFileName) != 0 && SaveRecordingTime(szFileName, ms, szSourceName))
    snprintf(szLoggedFileName, sizeof szLoggedFileName, "%s", szFileName);
  char text[1400];
  snprintf(text, sizeof text,
           "The disk is full. The recording was stopped, and what was recorded is saved in:\n\n%s", szFileName);
  LAlert::DisplayOkError(hwndDlg, text, TAVIO_PRODUCT_NAME);
  return true;
}
