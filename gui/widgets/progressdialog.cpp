/*
 * Runs a long job on the calling thread while its window stays responsive. Create builds the
 * window by name, RunModally calls MainFunction under it and then destroys it, and DirectOpen
 * instead leaves the window up for the caller to drive. Cancel never ends the job by force: Close
 * raises bIsToStop, and the job learns of it through IsToStop or the answer of a wait. The
 * variants put a question before that step or work out the remaining time from the progress
 * reports.
 */
#include "gui/widgets/progressdialog.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/gen/utf8cut.h"
#include "gui/alert.h"
#include "gui/qt/property.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"

namespace {
constexpr int kWidth = 420, kHeight = 132, kHeightETA = 156;
constexpr int kEstimate = 106, kPercent = 107;
constexpr char kEstimateFormat[] = "%% Complete, Estimated Time Remaining: %.2d:%.2d:%.2d";
}  // namespace

LProgressDialog::LProgressDialog(char const* caption) : pCaption(caption) {}

LProgressDialog::~LProgressDialog() { Destroy(); }

bool LProgressDialog::Create(WindowRef parent, char const* windowName) {
  // No window here hosts a sheet: the sheet forms are the same
  // application-modal window over the parent.
  bIsSheet = false;
  const bool eta = strcmp(windowName, "LProgressDialogETA") == 0 || strcmp(windowName, "LProgressSheetETA") == 0;
  if (!eta && strcmp(windowName, "LProgressDialog") != 0 && strcmp(windowName, "LProgressSheet") != 0) return false;
  const int height = eta ? kHeightETA : kHeight;
  if (!CreateNonResizableModalWindow(kWidth, height)) return false;
  SetThisProperty(this);
  LQtSetPropertyValue(hwndDlg, kLTagParentHandle, parent);
  SetCaption(pCaption ? pCaption : "");
  AddStatic(101, "", 20, 16, kWidth - 40, 18);
  AddStatic(102, "", 20, 38, kWidth - 40, 18);
  _AddProgressBar(104, 20, 66, kWidth - 40, 16);
  if (eta) {
    // The number and the text read as one line: "25% Complete, ...".
    LStaticFlags right;
    right.iAlignment = 2;
    AddStatic(kPercent, "", right, 20, 90, 28, 18);
    AddStatic(kEstimate, "", 48, 90, kWidth - 68, 18);
  }
  if (ControlRef cancel = AddButton(105, "Cancel", LButtonFlags(), kWidth - 120, height - 36, 100, 20))
    LQtSetControlCommandID(cancel, kLCommandCancel);
  // The window stays hidden while it is laid out and centred, so it first appears in its final
  // place.
  LQtShowWindow(hwndDlg, false);
  LQtSetWindowModality(hwndDlg, kWindowModalityAppModal, parent);
  InstallWindowEventHandler();
  InitCommon();
  InitDialog();
  SendRelayoutMessage(hwndDlg);
  if (parent)
    CenterToParent();
  else
    CenterDialog();
  LQtShowWindow(hwndDlg, true);
  LQtSelectWindow(hwndDlg);
  EnableControls();
  CheckAndHandleWindowEvent(LFourCC("WNDp"));
  return true;
}

// Modal state is left before the window it was set up with goes. The tests let the destructor call
// this after a failed Create too.
void LProgressDialog::Destroy() {
  if (modal.bInitialised) modal.Destroy();
  if (hwndDlg) DestroyCommon();
}

bool LProgressDialog::Open(WindowRef parent) {
  if (!Create(parent, "LProgressDialog")) return false;
  return RunModally(parent);
}

bool LProgressDialog::RunModally(WindowRef parent) {
  // Modal to the framework; to the window system it stays application-modal.
  bModal = true;
  // A dialog object opened a second time must not start with the stop request of its last run.
  bIsToStop = false;
  bRunning = true;
  modal.Init(hwndDlg, GetThisProperty(parent), false);
  const bool result = MainFunction();
  Destroy();
  return result;
}

bool LProgressDialog::DirectOpen(WindowRef parent) {
  if (!Create(parent, "LProgressDialog")) return false;
  bRunning = true;
  modal.Init(hwndDlg, GetThisProperty(parent), false);
  return true;
}

void LProgressDialog::DirectClose(WindowRef) { Destroy(); }

bool LProgressDialog::IsToStop() {
  // Events are handled before the flag is read, so a Cancel still waiting in the queue counts for
  // this very call.
  LProcessEventsHandler::ClearEventQueue();
  return bIsToStop;
}

LProcessResult LProgressDialog::ProcessWait(unsigned int ms) {
  ProcessWaitAndProcessEvents(ms);
  // 1 tells the job that a stop was asked for, 0 that it may go on.
  return bIsToStop ? 1 : 0;
}

LProcessResult LProgressDialog::ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms) {
  return ProcessWaitSignalAndProcessEvents(signal, ms);
}

LProcessResult LProgressDialog::ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned int ms) {
  return ProcessWaitSignalObjectGroupAndProcessEvents(group, ms);
}

void LProgressDialog::SetError(char const* text) {
  LAlert::DisplayOkError(hwndDlg, text, pCaption);
  LProcessEventsHandler::ClearEventQueue();
}

void LProgressDialog::SetStatus(char const* text, int line) {
  if (line == 0 || line == 1) {
    SetText(101 + line, text ? text : "");
    EnableControl(101 + line, true);
  }
  LProcessEventsHandler::ClearEventQueue();
}

void LProgressDialog::SetProgress(double fraction) {
  PBSetProgress(104, fraction);
  LProcessEventsHandler::ClearEventQueue();
}

void LProgressDialog::SetProgressIndeterminateOn() {
  PBSetProgressIndeterminateOn(104);
  LProcessEventsHandler::ClearEventQueue();
}

void LProgressDialog::SetProgressIndeterminateOff() {
  PBSetProgressIndeterminateOff(104);
  LProcessEventsHandler::ClearEventQueue();
}

void LProgressDialog::Close(int) {
  if (bStopping) return;
  bStopping = true;
  EnableControl(105, false);
  // Handling events here can call Close again, and bStopping makes that inner call return at once.
  LProcessEventsHandler::ClearEventQueue();
  bIsToStop = true;
  bStopping = false;
}

LProcessDialogRunInterface::LProcessDialogRunInterface(char const* caption, WindowRef parent)
    : LProgressDialog(caption), hParent(parent) {
  DirectOpen(parent);
}

LProcessDialogRunInterface::~LProcessDialogRunInterface() { DirectClose(hParent); }

// ---- asking before the stop

LProgressDialogConfirmCancel::LProgressDialogConfirmCancel(char const* caption, char const* confirm)
    : LProgressDialog(caption) {
  LStringCopyCut(szConfirmCancel, confirm ? confirm : "", sizeof szConfirmCancel);
}

void LProgressDialogConfirmCancel::Close(int id) {
  // With an empty question the alert is skipped and the stop goes straight to the base class.
  if (szConfirmCancel[0] &&
      !LAlertWithButtonText::DisplayYesNoWarning(hwndDlg, szConfirmCancel, "Confirm Cancel", "Abort Anyway",
                                                 "Continue")) {
    // The job goes on; the window takes the next Cancel as it did this one.
    bClosing = false;
    return;
  }
  LProgressDialog::Close(id);
}

// ---- the estimate

uint64_t LProgressDialogWithETA::MonotonicMs() {
  using namespace std::chrono;
  // The steady clock does not jump when the system time is set, which would distort the elapsed
  // time.
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

LProgressDialogWithETA::LProgressDialogWithETA(char const* caption, char const* confirm)
    : LProgressDialogConfirmCancel(caption, confirm) {
  // During construction pClockMs is still the default clock. Open takes the start time again, so a
  // clock put in between the two is used from then on.
  tStart = static_cast<int64_t>(pClockMs() / 1000);
}

void LProgressDialogWithETA::ResetEstimate() {
  tStart = static_cast<int64_t>(pClockMs() / 1000);
  nUpdatesSinceEstimate = 0;
  // This is larger than a realistic estimate, so the first one is not held back as a small rise.
  nLastEstimate = 10000000;
  dLastProgress = 0.0;
  uLastUpdateMs = 0;
  bShowPercent = false;
}

bool LProgressDialogWithETA::Open(WindowRef parent) {
  if (!Create(parent, "LProgressDialogETA")) return false;
  // Starts the clock only once the window is up, so the time spent building it does not count as
  // work.
  ResetEstimate();
  return RunModally(parent);
}

void LProgressDialogWithETA::SetProgress(double p) {
  // A repeated value is ignored and does not count towards the warm-up.
  if (p == dLastProgress) return;
  const uint64_t nowMs = pClockMs();
  // Updates closer than 100 ms to the last accepted one are dropped.
  if (nowMs - uLastUpdateMs <= 99) return;
  uLastUpdateMs = nowMs;
  const int64_t now = static_cast<int64_t>(nowMs / 1000);
  const int percent = static_cast<int>(p * 100);
  // While progress is below one percent the start moves along, so preparation time stays out of
  // the estimate.
  if (percent == 0) tStart = now;
  const int64_t elapsed = now - tStart;
  // With the default warm-up of 4, five accepted updates are only counted and the sixth may give
  // an estimate. At least one percent also keeps the division by p away from zero.
  if (percent >= 1 && nUpdatesSinceEstimate > nWarmUpUpdates && elapsed >= 1) {
    // Assumes the rest goes at the pace so far: a quarter done in 30 seconds leaves (4 - 1) * 30 =
    // 90 seconds, shown as 00:01:30.
    const int eta = static_cast<int>((1.0 / p - 1.0) * static_cast<double>(elapsed));
    // After 90, an estimate of 95 still shows 90, while 100 is shown as it is; falls are shown at
    // once.
    int shown = eta;
    // Small rises of the estimate are not shown.
    if (eta > nLastEstimate && eta - nLastEstimate < 10)
      shown = nLastEstimate;
    else if (eta != 0)
      nLastEstimate = eta;
    char text[128];
    snprintf(text, sizeof text, kEstimateFormat, shown / 3600, shown / 60 % 60, shown % 60);
    SetText(kEstimate, text);
    nUpdatesSinceEstimate = 0;
    bShowPercent = true;
    LProgressDialog::SetProgress(p);
  } else {
    ++nUpdatesSinceEstimate;
  }
  // The number waits for the first estimate, because the two texts form one line. After that it
  // follows every accepted update.
  if (bShowPercent) {
    char number[16];
    snprintf(number, sizeof number, "%d", percent);
    SetText(kPercent, number);
  }
  // Stored for accepted updates only, so a value dropped for coming too soon can be reported
  // again.
  dLastProgress = p;
}

void LProgressDialogWithETA::SetProgressIndeterminateOn() {
  ShowControl(kEstimate, false);
  ShowControl(kPercent, false);
  LProgressDialog::SetProgressIndeterminateOn();
}

// Brings back the last texts. The start time is kept, so time spent in the indeterminate state
// counts as elapsed.
void LProgressDialogWithETA::SetProgressIndeterminateOff() {
  ShowControl(kEstimate, true);
  ShowControl(kPercent, true);
  LProgressDialog::SetProgressIndeterminateOff();
}
