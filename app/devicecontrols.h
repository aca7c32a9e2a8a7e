#pragma once
// The device pop-ups of a window's dialog: LVideoCaptureDeviceControl and
// LSoundCaptureDeviceControl work on the window's pop-up lists through this.
#include <map>

#include "gui/widgets/monikercontrol.h"
#include "video/capturedevice.h"

class LWindow;

class LWindowDeviceControls : public LDeviceControlDialog {
 public:
  explicit LWindowDeviceControls(LWindow& window) : window(window) {}

  void EnableControl(int id, bool enable) override;
  void PopupClear(int id) override;
  void PopupAdd(int id, char const* label, char const* moniker) override;
  int PopupGetCount(int id) override;
  int PopupGetSelected(int id) override;
  void PopupSelect(int id, int index) override;
  void PopupGetMoniker(int id, int index, char* out) override;
  void PopupSelectMoniker(int id, char const* text) override;
  bool GetCheck(int id) override;
  void SetCheck(int id, bool check) override;

 private:
  // The pop-up list of the id, bound on first use.
  LMonikerControl& Popup(int id);

  LWindow& window;
  std::map<int, LMonikerControl> popups;
};
