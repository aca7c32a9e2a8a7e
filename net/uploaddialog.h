#pragma once
// "Upload files": three service buttons over the chosen service's panel; on
// Upload the panel's fields go into the export settings with the type.
#include "gui/commandlink.h"
#include "gui/embeddedwindow.h"
#include "gui/guiresources.h"
#include "net/sharingpanels.h"
#include "net/videoexport.h"

class LVideoExportPanelUpload : public LEmbeddedWindow, public LCoolButtonContainer {
 public:
  enum { kYouTube = 11500, kFacebook = 11501, kFlickr = 11502 };
  int32_t iType;
  LVideoExportSettings::tagUpload upload;
  LVideoExportPanelYoutube panelYoutube;
  LVideoExportPanelFacebook panelFacebook;
  LVideoExportPanelFlickr panelFlickr;
  LGuiIcon icons[3];

  LVideoExportPanelUpload(int type, const LVideoExportSettings::tagUpload& settings);
  void InitDialog() override;
  void DestroyDialog() override;
  void EnableControls() override;
  void Command(int id, int) override;
  void LayoutControls(int x, int y, int width, int height) override;
  void EvShow(LWindow& parent);
  // 0 video service, 1 social network, 2 photo service.
  int GetSelectedType() const;
  bool SaveSettings(LVideoExportSettings::tagUpload& out);
};

class LUploadDialog : public LDialog {
 public:
  enum { kPrompt = 101, kLine = 102, kLowerLine = 103 };
  LVideoExportSettings& settings;
  LVideoExportPanelUpload* pPanel = nullptr;
  char szFileName[260] = {};

  explicit LUploadDialog(LVideoExportSettings& s) : settings(s) {}
  ~LUploadDialog() override;
  // True when the user pressed Upload and the settings were accepted.
  bool Open(WindowRef parent, const char* fileName);
  void InitDialog() override;
  void DestroyDialog() override;
  bool CmOk() override;
  void CmHelp() override;
};

void DlgGendlgUPLOADDIALOG(LDialog& dialog, int x, int y, bool buttons);
// The export type of a panel index: 5, 8 or 9.
int LUploadTypeOfIndex(int index);
