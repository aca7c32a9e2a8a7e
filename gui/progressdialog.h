#pragma once
// The progress dialog: a modal window that is the LProcessInterface of a long
// operation on the main thread. Its status lines (101, 102), progress bar (104)
// and Cancel button (105) stay live because every report and wait dispatches
// events; Cancel asks the operation to stop.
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
  bool Create(WindowRef parent);
  void Destroy();
  LModal modal;
};

// A progress dialog on screen exactly as long as the object lives, driven by
// its creator as the LProcessInterface of its work.
class LProcessDialogRunInterface : public LProgressDialog {
 public:
  LProcessDialogRunInterface(char const* caption, WindowRef parent);
  ~LProcessDialogRunInterface() override;
  bool MainFunction() override { return false; }

  WindowRef hParent;
};
