#pragma once
// The dialog of the picture laid over every recorded frame ("OverlayEffect").
#include "gui/window.h"

enum : int {
  kWmIdEnabled = 103,
  kWmIdPath = 104,
  kWmIdPathLabel = 105,
  kWmIdBrowse = 106,
  kWmIdOpacity = 109,
  kWmIdOpacityLabel = 110,
  kWmIdOpacityText = 111,
  kWmIdLine = 112,
  kWmIdKeepAspect = 113,
  kWmIdMode = 114,
  kWmIdHGroup = 118,
  kWmIdLeft = 119,
  kWmIdCenter = 120,
  kWmIdRight = 121,
  kWmIdVGroup = 122,
  kWmIdTop = 123,
  kWmIdMiddle = 124,
  kWmIdBottom = 125,
  kWmIdResize = 127,
  kWmIdResizeLabel = 128,
  kWmIdResizeText = 129,
  kWmIdMargin = 130,
  kWmIdMarginLabel = 132,
  kWmIdWidth = 133,
  kWmIdWidthText = 134,
  kWmIdWidthLabel = 135,
  kWmIdHeight = 136,
  kWmIdHeightText = 137,
  kWmIdHeightLabel = 138,
  kWmIdX = 139,
  kWmIdXLabel = 141,
  kWmIdY = 142,
  kWmIdYLabel = 144,
};

void DlgGendlgWATERMARK(LDialog& dialog, int x0, int y0, bool withButtons);

class LWatermarkDlg : public LDialog {
 public:
  static const OpenGenData kGenData;
  // Width over height of the pixel size while keep-aspect is on; 0 without one.
  double dRatio = 0;
  bool bUpdating = false;

  ~LWatermarkDlg() override;
  bool Open(WindowRef parent) { return LDialog::Open(parent, kGenData); }
  void InitDialog() override;
  bool CmOk() override;
  void CmHelp() override;
  void EnableControls() override;
  void Command(int id, int) override;

  void CmBrowseWaterMark();
  // The chosen picture: loaded, it fills the path and the pixel size and
  // becomes "SourceDir"; otherwise the alert and nothing changes.
  bool UseWatermarkFile(const char* path);

 private:
  void TakeRatio(int width, int height);
};

// Runs the dialog; true when OK stored the settings.
bool OpenWatermarkDialog(WindowRef parent);
