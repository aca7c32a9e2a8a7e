// The Audio page of the preferences.
#include <cstdio>

#include "app/options/preferences.h"
#include "base/gen/settings.h"
#include "gui/webpages.h"

const LDialog::OpenGenData LAudioPage::kGenData{747, 115, "Audio", false, DlgGendlgAUDIO};

// The normal controls and the DV text are all created here, with kIdIntro and kIdDvText at the
// same spot; EnableControls shows one set at a time.
void DlgGendlgAUDIO(LDialog& d, int x0, int y0, bool) {
  y0 -= 12;  // the sheet adds its own top margin
  using P = LAudioPage;
  d.AddStatic(P::kIdIntro, "To record audio, select from the options below.", x0 + 18, y0 + 14, 700);
  d.AddCheckBox(P::kIdCapture, "Capture sound", x0 + 18, y0 + 42, 300, 18);
  d.AddStatic(P::kIdNameLabel, "Name:", x0 + 40, y0 + 72, 80);
  d.AddPullDownList(P::kIdDevice, x0 + 130, y0 + 70, 300);
  d.AddButton(P::kIdMixer, "System Mixer...", 0, x0 + 540, y0 + 70, 150, 20);
  d.AddStatic(P::kIdDvText, "Audio is enabled", x0 + 18, y0 + 14, 700);
}

void LAudioPage::InitDialog() {
  LSoundCaptureDevice stored;
  _LUserSettingGetString("Settings", "SoundMoniker", "", stored.szMoniker);
  sound.Init(deviceControls, stored);
  SetCheck(kIdCapture, LUserSettingGet<bool>("Settings", "CaptureSound", true));
  // Removed, not hidden: its id 16608 lies inside the range that EnableControls shows, so a hidden
  // button would come back.
  RemoveControl(kIdMixer);
  SetControlWidthPixels(kIdDevice, 390);
  // Must come before the call below, which returns at once while this is false.
  bReady = true;
  EnableControls();
}

void LAudioPage::DestroyDialog() {
  sound.Destroy();
  LPropertyPage::DestroyDialog();
}

void LAudioPage::EnableControls() {
  if (!bReady) return;
  bool dv = false;
  // For a mode other than 2 no device is built and dv stays false, which gives the normal
  // controls.
  if (iCaptureMode == 2) dv = LVideoCaptureDevice("Settings", "Webcam").IsDVCamera();
  ShowControlRange(kIdIntro, kIdNormalLast, !dv);
  ShowControl(kIdDvText, dv);
  if (dv) {
    char text[400];
    // The shared name starts out empty, so the text then reads "Recording audio from input
    // device".
    snprintf(text, sizeof text, "Recording audio from %s", szDeviceName[0] ? szDeviceName : "input device");
    SetStaticText(kIdDvText, text);
    return;
  }
  EnableControl(kIdCapture, true);
  sound.Enable(GetCheck(kIdCapture));
  EnableControl(kIdNameLabel, GetCheck(kIdCapture));
}

bool LAudioPage::CmOk() {
  const bool capture = GetCheck(kIdCapture);
  // Compared before the new value is written below, and with the same default as InitDialog, so an
  // untouched box that was never stored does not count as a change.
  if (LUserSettingGet<bool>("Settings", "CaptureSound", true) != capture) bChanged = true;
  LSoundCaptureDevice stored;
  _LUserSettingGetString("Settings", "SoundMoniker", "", stored.szMoniker);
  // Without a stored choice the list shows the default input: left as it
  // is, nothing is stored and recordings go on following the default.
  if (!stored.szMoniker[0]) stored.GetFirstAvailableDevice();
  if (sound.Apply(stored)) {
    LUserSettingSetString("Settings", "SoundMoniker", stored.szMoniker);
    bChanged = true;
  }
  LUserSettingSet<bool>("Settings", "CaptureSound", capture);
  LUserSettingSet<bool>("Settings", "CaptureSoundFromMic", capture);
  LUserSettingSet<bool>("Settings", "CaptureSoundFromMouseClicks", false);
  LUserSettingSet<bool>("Settings", "CaptureSoundFromSpeakers", false);
  // Called after the settings are written, so whatever reads them from here on finds the new
  // values.
  if (pMain) pMain->CmToggleSound(capture);
  return true;
}

// Nothing needs undoing, because this page writes its settings only in CmOk.
bool LAudioPage::CmCancel() {
  BubbleTipHide();
  return true;
}

void LAudioPage::CmHelp() { LOpenHelpPage(hwndDlg, "audio"); }
