#pragma once
// The two small dialogs of the photo-sharing service's authorisation.
#include "gui/window.h"

class LFlickrAuthDlg : public LDialog {
 public:
  void CmHelp() override;
  // True when the user chose "Authorize...".
  bool Run(WindowRef parent);
};

class LFlickrAuthConfirmDlg : public LDialog {
 public:
  void CmHelp() override;
  // True when the user chose "Ready".
  bool Run(WindowRef parent);
};
