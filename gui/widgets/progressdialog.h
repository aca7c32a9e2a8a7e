#pragma once
// The progress dialog: a modal window that is the LProcessInterface of a long
// operation on the main thread. Its status lines (101, 102), progress bar (104)
// and Cancel button (105) stay live because every report and wait dispatches
// events; Cancel asks the operation to stop. The estimate windows add the
// estimate text (106) and the percent number (107).
#include <cstdint>

#include "base/gen/process.h"
#include "base/linux/eventloop.h"
#include "gui/window.h"

class LProgressDialog : public LProcessInterface, public LDialog, public LProcessEventsHandler {
 public:
  explicit LProgressDialog(char const* caption);
  ~LProgressDialog() override;

  // Creates the dialog over the parent and runs MainFunction under it; false
  // when the window could not be created, else MainFunction's answer.
  bool Open(WindowRef parent);
  // Creates the dialog and enters the application-modal state; the caller
  // drives it and ends with DirectClose.
  bool DirectOpen(WindowRef parent);
  void DirectClose(WindowRef parent);

  bool IsToStop() override;
  LProcessResult ProcessWait(unsigned int ms) override;
  LProcessResult ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms) override;
  LProcessResult ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned int ms) override;
  void SetError(char const* text) override;
  // Lines 0 and 1; higher lines are ignored.
  void SetStatus(char const* text, int line) override;
  void SetProgress(double fraction) override;
  void SetProgressIndeterminateOn() override;
  void SetProgressIndeterminateOff() override;
  // The user's stop: Cancel is disabled and the operation sees IsToStop.
  void Close(int id) override;
  virtual bool MainFunction() = 0;
  bool IsProcessEventHandlerToStop() const override { return bIsToStop; }

  bool bIsSheet = false;
  bool bIsToStop = false;
  char const* pCaption;

 private:
  // Set while Close handles the events queued before it: a stop that comes
  // among them is the same stop.
  bool bStopping = false;

 protected:
  // Builds the window of the "progress" interface by name: "LProgressDialog",
  // "LProgressSheet", "LProgressDialogETA" or "LProgressSheetETA"; false for
  // any other name or when the window cannot be made.
  bool Create(WindowRef parent, char const* windowName);
  // Runs MainFunction under the open window, then disposes of it.
  bool RunModally(WindowRef parent);

 private:
  void Destroy();
  LModal modal;
};

// Asks before it stops when given a question: "Continue" leaves the job running.
class LProgressDialogConfirmCancel : public LProgressDialog {
 public:
  // confirm: the question (cut at 259 bytes); null or empty asks nothing.
  LProgressDialogConfirmCancel(char const* caption, char const* confirm);
  void Close(int id) override;

  char szConfirmCancel[260];
};

// Adds the time left, estimated from the progress so far.
class LProgressDialogWithETA : public LProgressDialogConfirmCancel {
 public:
  LProgressDialogWithETA(char const* caption, char const* confirm);

  bool Open(WindowRef parent);
  void SetProgress(double fraction) override;
  void SetProgressIndeterminateOn() override;
  void SetProgressIndeterminateOff() override;

  // Milliseconds of the monotonic clock; tests put in their own.
  uint64_t (*pClockMs)() = MonotonicMs;
  static uint64_t MonotonicMs();

  int64_t tStart = 0;  // seconds of pClockMs
  int32_t nWarmUpUpdates = 4;
  int32_t nUpdatesSinceEstimate = 0;
  int32_t nLastEstimate = 10000000;
  double dLastProgress = 0.0;
  uint64_t uLastUpdateMs = 0;
  bool bShowPercent = false;

 private:
  void ResetEstimate();
};

// Runs the job record's Process(LProcessInterface&, X&) under the dialog.
template <class X>
class LProcessDialog : public LProgressDialog {
 public:
  LProcessDialog(char const* caption, X& d) : LProgressDialog(caption), data(d) {}
  bool MainFunction() override {
    result = Process(*this, data);
    return true;
  }

  LProcessResult result = 2;
  X& data;
};

template <class X>
class LProcessDialogWithETA : public LProgressDialogWithETA {
 public:
  LProcessDialogWithETA(char const* caption, char const* confirm, X& d)
      : LProgressDialogWithETA(caption, confirm), data(d) {}
  bool MainFunction() override {
    result = Process(*this, data);
    return true;
  }

  LProcessResult result = 2;
  X& data;
};

// What Process answered; 2 (failed) with the job never run when the window
// could not be made.
template <class X>
LProcessResult ProcessRunAsDialog(WindowRef parent, char const* caption, X& data) {
  LProcessDialog<X> dialog(caption, data);
  dialog.Open(parent);
  return dialog.result;
}

template <class X>
LProcessResult ProcessRunAsDialogWithETA(WindowRef parent, char const* caption, char const* confirm, X& data) {
  LProcessDialogWithETA<X> dialog(caption, confirm, data);
  dialog.Open(parent);
  return dialog.result;
}

template <class X>
LProcessResult ProcessRunAsDialogWithETA(WindowRef parent, char const* caption, X& data) {
  return ProcessRunAsDialogWithETA(parent, caption, "", data);
}

// A progress dialog on screen exactly as long as the object lives, driven by
// its creator as the LProcessInterface of its work.
class LProcessDialogRunInterface : public LProgressDialog {
 public:
  LProcessDialogRunInterface(char const* caption, WindowRef parent);
  ~LProcessDialogRunInterface() override;
  bool MainFunction() override { return false; }

  WindowRef hParent;
};
