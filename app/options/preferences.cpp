// The preferences sheet and the pages it holds.
#include <cstdint>

#include "app/options/hotkeypage.h"
#include "app/options/preferences.h"
#include "gui/alert.h"

namespace {

// The hot-keys page as laid out in the sheet, which adds its own top margin.
void DlgGendlgHOTKEYSINSHEET(LDialog& d, int x0, int y0, bool buttons) {
  DlgGendlgLHOTKEYPAGE(d, x0, y0 - 12, buttons);
}

}  // namespace

namespace {

// A recording that began while the sheet was up (a scheduled one) is stopped
// by the new settings: asked first, as at the sheet's opening.
class LPreferencesSheet : public LPropertySheet {
 public:
  explicit LPreferencesSheet(LPreferencesHost& m) : main(m) {}
  bool CmOk() override {
    if (main.IsRecordingOrPaused()) {
      if (!LAlertWithButtonText::DisplayOkCancel(
              hwndDlg, "If you continue, your recording will be stopped. Are you sure you want to change settings?",
              "Preferences", "Continue and Change Settings", "Cancel"))
        return false;
      main.StopRecording();
      main.StopPreview();
      main.StopRecordingFinalize();
    }
    return LPropertySheet::CmOk();
  }

 private:
  LPreferencesHost& main;
};

}  // namespace

bool OpenSettingsDialog(OpaqueWindowPtr* parent, bool& changed, LPreferencesHost& main, const LKeyToCommandMap*,
                        unsigned long, unsigned long startPage, int openMode) {
  int captureMode = -1;
  char deviceName[260] = "";
  LPreferencesSheet sheet(main);
  LVideoPage video(changed, &main, captureMode, deviceName, openMode);
  LAudioPage audio(changed, &main, captureMode, deviceName);
  LOutputPage output;
  LHotKeyPage hotKeys(kHotKeyCommandNames, kHotKeyProgramKeys);
  LRecordPage record(changed, &main);
  LSnapshotPage snapshot;
  LOtherPage other;
  sheet.AddPage(video, LVideoPage::kGenData, nullptr);
  sheet.AddPage(audio, LAudioPage::kGenData, nullptr);
  sheet.AddPage(output, LOutputPage::kGenData, nullptr);
  const LDialog::OpenGenData& hk = LHotKeyPage::kGenData;
  const LDialog::OpenGenData hotKeysInSheet{hk.width, hk.height, hk.caption, hk.bCloseButton, DlgGendlgHOTKEYSINSHEET};
  sheet.AddPage(hotKeys, hotKeysInSheet, nullptr);
  sheet.AddPage(record, LRecordPage::kGenData, nullptr);
  sheet.AddPage(snapshot, LSnapshotPage::kGenData, nullptr);
  sheet.AddPage(other, LOtherPage::kGenData, nullptr);
  sheet.iInitialPage = static_cast<int32_t>(startPage);
  return sheet.Open(parent, "Tavio Preferences");
}
