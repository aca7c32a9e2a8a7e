// Scheduled recordings in the main window.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/maindialog.h"
#include "app/options/scheduledlg.h"
#include "app/options/skedmatemanager.h"
#include "base/gen/settings.h"
#include "base/gen/utf8cut.h"
#include "gui/alert.h"
#include "gui/widgets/progressdialog.h"
#include "gui/webpages.h"
#include "sound/soundtime.h"

namespace {

bool HelperLaunched() { return LSkedmateManager::IsHelperLaunched(); }
bool HelperGaveUp() { return LSkedmateManager::HasGivenUp(); }

const LScheduleHelperState kHelperState{HelperLaunched, HelperGaveUp};
const LScheduleHelperState* gHelperState = &kHelperState;

constexpr unsigned kHelperWaitStepMs = 300;
constexpr int kLookAheadSeconds = 5;
constexpr int kMessageMaxMs = 10000;
constexpr int kFailureBubbleSeconds = 15;

}  // namespace

// Null puts the built-in pair back, so gHelperState can be called through without a null check.
// The pointer itself is kept, so the caller's state has to stay alive for as long as it is set.
void LScheduleSetHelperState(const LScheduleHelperState* state) { gHelperState = state ? state : &kHelperState; }

// Rebuilds the task list from the stored records. The old helpers are deleted by Clear, so the
// title of a still scheduled running task is copied into keep first, and the new helper with that
// title is marked running again.
void MainDialog::InitScheduledTasks() {
  LScheduleRecordList list(taskStore, "ScheduleTasks");
  char keep[260] = "";
  for (ScheduledTaskHelper* task = scheduledTasks.pFirst; task; task = task->pNext) {
    if (!task->bRunning) continue;
    // A running task without a title cannot be found again in the records, so it is stopped like a
    // deleted one.
    if (task->szTitle[0] && list.TestRecordExists(task->szTitle)) {
      snprintf(keep, sizeof keep, "%s", task->szTitle);
      continue;
    }
    // Its schedule was deleted.
    task->bRunning = false;
    CmRecordStop(true);
    bScheduledRun = false;
    bScheduledMessage = false;
  }
  scheduledTasks.Clear();
  for (LScheduleRecordIterator it(list); !it.IsEnd(); it.Next()) {
    const LScheduleRecord& r = it.Get();
    if (!r.GetBool("Active", true)) continue;
    auto* task = new ScheduledTaskHelper(r);
    if (keep[0] && !strcmp(task->szTitle, keep)) task->bRunning = true;
    // Tasks are put in front, so the list runs in reverse order of the records, and of two tasks
    // due in the same check the later record is tried first.
    task->pNext = scheduledTasks.pFirst;
    scheduledTasks.pFirst = task;
  }
}

void MainDialog::CmCheckScheduledTasks() {
  const int64_t now = LScheduleNow();
  for (ScheduledTaskHelper* task = scheduledTasks.pFirst; task; task = task->pNext) {
    const bool ending = task->IsEnding(now);
    // bDone blocks a second start within the same slot. It is dropped once the end has come, so
    // that a later slot of the same task can run.
    if (!task->bRunning && ending && task->bDone) task->bDone = false;
    if (task->bRunning && ending) {
      StopScheduledTasks();
      return;
    }
    // With bQuietRestart set, stopping the current recording skips the progress dialog, the
    // preview restart and the mini window, because a scheduled start follows within seconds.
    if (task->IsStartingIn(kLookAheadSeconds, now) && IsRecordingOrPaused()) bQuietRestart = true;
    // A task held back by another recording is not marked done, so a later check can still start
    // it while IsStarting holds.
    if (!task->IsStarting(now) || IsRecordingOrPaused() || task->bRunning || task->bDone) continue;

    const int64_t duration = task->GetDuration(now);
    bScheduledRun = true;
    // The duration is 64-bit milliseconds and the counter 32-bit. A 30-day task, 2592000000 ms, is
    // cut to 2147483647, a little under 25 days.
    iScheduledRemainingMs = static_cast<int32_t>(std::min<int64_t>(duration, 2147483647));
    snprintf(szScheduledTaskName, sizeof szScheduledTaskName, "%s", task->szTitle);
    if (!CmRunScheduledTask(*task)) {
      bScheduledRun = false;
      bScheduledMessage = false;
      char text[520];
      snprintf(text, sizeof text, "Your scheduled recording '%s' has failed to start", task->szTitle);
      NotifyTray(text, "Recording Failed", 0, kFailureBubbleSeconds);
      bBubbleShowsFile = false;
      LScheduleDlg::SchedulesChanged();
      return;
    }
    LScheduleDlg::SchedulesChanged();
    EnableControls();
    LWindow::SendRelayoutMessage(hwndDlg);
    char length[64];
    LSoundTime(iScheduledRemainingMs)._GetTextHMMSS(length);
    char text[600];
    snprintf(text, sizeof text, "Your scheduled recording '%s' has now started - Duration: %s", task->szTitle,
             length);
    LStringCopyCut(szStatusText, text, sizeof szStatusText);
    bScheduledMessage = true;
    ShowError(kStatusNone);
    // The message lasts as long as the run but at most ten seconds: 4000 ms for a four-second
    // task, 10000 ms for an hour.
    TimerSet(kTimerScheduledMessage, static_cast<int>(std::min<int64_t>(duration, kMessageMaxMs)));
  }
}

// Starts one task with its own sound and video device. The "SoundMoniker" setting is borrowed for
// the start only, and both ways out write the saved value back.
bool MainDialog::CmRunScheduledTask(ScheduledTaskHelper& task) {
  task.bRunning = true;
  char saved[260];
  LSettingGetMoniker("Settings", "SoundMoniker", "", saved);
  LSettingSetMoniker("Settings", "SoundMoniker", task.szSoundDevice);
  capturePanel.SetSound(task.bCaptureSound);
  if (!EnterChildDialog(true)) {
    // Nothing records for it: its end must not stop what the user records meanwhile.
    LSettingSetMoniker("Settings", "SoundMoniker", saved);
    task.bRunning = false;
    task.bDone = true;
    return false;
  }
  const bool switched = ChangeSourceCaptureDevice(task.iVideoDevice);
  ExitChildDialog(true);
  const bool ok = switched && !IsRecordingOrPaused() && StartRecording();
  // bRunning stays set here, so the task is not tried again. bDone tells StopScheduledTasks that
  // no recording belongs to it.
  if (!ok) task.bDone = true;
  LSettingSetMoniker("Settings", "SoundMoniker", saved);
  return ok;
}

void MainDialog::StopScheduledTasks() {
  // Stopping a recording can lead back here, and the stop already under way must not be started
  // twice.
  if (bStopping) return;
  ScheduledTaskHelper* task = scheduledTasks.pFirst;
  while (task && !task->bRunning) task = task->pNext;
  if (!task) return;
  bScheduledRun = false;
  bScheduledMessage = false;
  iScheduledRemainingMs = 0;
  // A task whose start failed is already done, so its end leaves a recording made by the user
  // alone.
  if (!task->bDone && IsRecordingOrPaused()) Command(kIdStop, 0);
  task->bRunning = false;
  task->bDone = true;
  LScheduleDlg::SchedulesChanged();
}

// The comparison is strict: a task of exactly ms does not count, and an empty list gives false.
bool MainDialog::IsAnyScheduledTaskLonger(int ms) const {
  const int64_t now = LScheduleNow();
  for (const ScheduledTaskHelper* task = scheduledTasks.pFirst; task; task = task->pNext)
    if (task->GetDuration(now) > ms) return true;
  return false;
}

// Opens the schedule editor once the helper runs or has given up. Giving up only adds a notice,
// while stopping the wait leaves without opening the editor.
void MainDialog::CmSchedule() {
  if (!gHelperState->isLaunched()) {
    bool gaveUp = gHelperState->hasGivenUp();
    if (!gaveUp) {
      LProcessDialogRunInterface wait(TAVIO_PRODUCT_NAME, hwndDlg);
      wait.SetProgressIndeterminateOn();
      wait.SetStatus("Waiting for scheduler engine...", 0);
      while (!gHelperState->isLaunched()) {
        if (gHelperState->hasGivenUp()) {
          gaveUp = true;
          break;
        }
        wait.ProcessWait(kHelperWaitStepMs);
        if (wait.IsToStop()) return;
      }
    }
    if (gaveUp)
      LAlert::DisplayOkInfo(hwndDlg, "Scheduled recordings will start only while Tavio is running.",
                            TAVIO_PRODUCT_NAME);
  }
  HotKeyStop();
  EditTaskDlg editor;
  OpenScheduleDialog(hwndDlg, &editor);
  // The setting is read after the editor closes, so hot keys come back only if they are enabled at
  // that moment.
  if (LUserSettingGet<bool>("Hotkey", "Enabled", true)) HotKeyStart();
}
