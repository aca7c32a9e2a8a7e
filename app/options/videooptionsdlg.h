#pragma once
// The Video Options dialogs: resize, frame rate and time-lapse of the
// edit-output record of a capture mode (screen, device, network camera).
#include "app/options/encoderdialog.h"
#include "gui/widgets/decimalinput.h"
#include "gui/window.h"
#include "video/videoformat.h"

struct LVideoOptionsPreset {
  int32_t width;
  int32_t height;
  const char* label;
};

class LVideoOptionsDlg : public LDialog {
 public:
  LVideoFormat fmtSource;
  bool bResizeAllowed;
  bool bFrameRateChangeAllowed;
  bool bConstrained = false;
  int32_t iPresetWidth = 0;
  int32_t iPresetHeight = 0;
  int32_t iCaptureMode = 0;
  int32_t nPresets = 5;

  static const LVideoOptionsPreset arrPresets[5];

  LVideoOptionsDlg(const LVideoFormat& source, bool resizeAllowed, bool frameRateChangeAllowed);
  virtual bool Open(WindowRef parent) = 0;

  LVideoOptionsPreset GetFixedFrameSize() const;
  double GetFixedFrameRate() const;
  void ApplyPresetWithAspectRatio(int& width, int& height, int sourceWidth, int sourceHeight, int presetWidth,
                                  int presetHeight) const;
  void UpdatePresetsPullDown(int width, int height, int listId);
  void UpdateDimensions(int listId, int keepId, int widthId, int heightId);

 protected:
  // The other dimension follows a typed one when the aspect is kept.
  void DimensionTyped(bool width, int keepId, int widthId, int heightId, int listId);
  // True while the dialog itself writes the size fields.
  virtual bool& Updating() = 0;
  // Fills the presets list (or the one fixed item) and the size fields.
  void InitSize(const LVideoOutputSettings::tagEditOutput& record, int resizeId, int listId, int keepId, int widthId,
                int heightId);
  // The time-lapse part of OK; false when refused.
  bool CmOkTimeLapse(LVideoOutputSettings::tagEditOutput& record, int boxId, int fieldId, int messageId, int unitId);
  void InitTimeLapse(const LVideoOutputSettings::tagEditOutput& record, int boxId, int inputId, int unitId, int max);
};

class LVideoOptionsScreenDlg : public LVideoOptionsDlg {
 public:
  using LVideoOptionsDlg::LVideoOptionsDlg;
  bool Open(WindowRef parent) override;
  void InitDialog() override;
  bool CmOk() override;
  void CmHelp() override;
  void EnableControls() override;
  void Command(int id, int) override;

 protected:
  bool& Updating() override;
};

class LVideoOptionsDeviceDlg : public LVideoOptionsDlg {
 public:
  LDecimalInputControl frameRate;
  bool bUpdating = false;

  using LVideoOptionsDlg::LVideoOptionsDlg;
  bool Open(WindowRef parent) override;
  void InitDialog() override;
  bool CmOk() override;
  void CmHelp() override;
  void EnableControls() override;
  void Command(int id, int) override;

 protected:
  bool& Updating() override { return bUpdating; }
  virtual const char* Title() const { return "Video Options: Device Output"; }
  virtual const char* HelpPage() const { return "oodevices"; }
};

class LVideoOptionsNetworkDlg : public LVideoOptionsDeviceDlg {
 public:
  using LVideoOptionsDeviceDlg::LVideoOptionsDeviceDlg;

 protected:
  const char* Title() const override { return "Video Options: Network Output"; }
  const char* HelpPage() const override { return "oonetwork"; }
};

// The dialog of a capture mode (0 and 3 screen, 1 network, 2 device) run
// modally; true on OK.
bool LVideoOptionsDialogOpen(WindowRef parent, int mode, const LVideoFormat& source, bool resizeAllowed,
                             bool frameRateChangeAllowed);
