// The Other page of the preferences.
#include "app/options/preferences.h"
#include "app/options/scheduler.h"
#include "base/gen/settings.h"
#include "gui/webpages.h"

namespace {

// Fills one preferences page from the "Settings" section and writes it back on OK. InitDialog and
// CmOk both walk kBoxes for the plain booleans and treat the inverted, mapped and login settings
// by hand, so a change to one method needs its mirror in the other. InitDialog has to run first,
// since it records in bRunAtLoginShown what CmOk later compares with. In between, Command and
// EnableControls keep the interval field in step with its box.
constexpr char kSection[] = "Settings";

// A new row gets its box loaded and saved, but the control itself still has to be added in
// DlgGendlgOTHER.
struct BoxKey {
  int id;
  const char* key;
  // Counts only until the first OK, because CmOk then writes every row whether it was changed or
  // not.
  bool def;
};
// The boxes stored as they are shown.
constexpr BoxKey kBoxes[] = {
    {LOtherPage::kIdRecordWhenRun, "RecordWhenRun", false},
    {LOtherPage::kIdWarnMinimizing, "WarnMinimizingTavio", true},
    {LOtherPage::kIdWarnMpg, "WarnHighResolution1", true},
    {LOtherPage::kIdWarnAvi, "WarnHighResolution2", true},
    {LOtherPage::kIdLaunchPlay, "LaunchPlayWhenStop", false},
    {LOtherPage::kIdRecordTone, "RecordTone", true},
    {LOtherPage::kIdStoppedTone, "StoppedTone", true},
    {LOtherPage::kIdIntervalTone, "IntervalTone", false},
};

}  // namespace

const LDialog::OpenGenData LOtherPage::kGenData{747, 500, "Other", false, DlgGendlgOTHER};

void DlgGendlgOTHER(LDialog& d, int x0, int y0, bool) {
  y0 -= 12;  // the sheet adds its own top margin
  using P = LOtherPage;
  d.AddGroup(P::kIdStartGroup, "Startup and Exit", LGroupBoxFlags{}, x0 + 18, y0 + 12, 711, 78);
  d.AddCheckBox(P::kIdRunAtLogin, "Run Tavio when computer starts", x0 + 32, y0 + 38, 680, 18);
  d.AddCheckBox(P::kIdRecordWhenRun, "Start recording automatically when Tavio runs", x0 + 32, y0 + 62, 680, 18);
  d.AddGroup(P::kIdDialogsGroup, "Dialogs", LGroupBoxFlags{}, x0 + 18, y0 + 102, 711, 150);
  d.AddCheckBox(P::kIdWarnMinimizing, "Display notification when starting screen capture if Tavio will be hidden",
                x0 + 32, y0 + 128, 680, 18);
  d.AddCheckBox(P::kIdWarnMpg, "Display notification when recording in high resolution MPG", x0 + 32, y0 + 152, 680,
                18);
  d.AddCheckBox(P::kIdWarnAvi, "Display notification when recording in high resolution AVI, MOV, MP4 or FLV", x0 + 32,
                y0 + 176, 680, 18);
  d.AddCheckBox(P::kIdWarnTimeLapse, "Display No Audio from 'Enable Time-lapse' in Video Options dialog", x0 + 32,
                y0 + 200, 680, 18);
  d.AddCheckBox(P::kIdLaunchPlay, "Show recordings dialog when recording stops", x0 + 32, y0 + 224, 680, 18);
  d.AddGroup(P::kIdRenderGroup, "Rendering Method", LGroupBoxFlags{}, x0 + 18, y0 + 264, 711, 78);
  // The group spans both buttons below: it ends at 290 + 44 = 334, past the second one's 314 + 18
  // = 332.
  d.AddRadioButtonGroup(-1, "", x0 + 32, y0 + 290, 680, 44);
  d.AddRadioButton(P::kIdOpenGL, "OpenGL Hardware Accelerated Rendering", x0 + 32, y0 + 290, 680, 18);
  d.AddRadioButton(P::kIdSoftware, "Software Rendering", x0 + 32, y0 + 314, 680, 18);
  d.AddGroup(P::kIdToneGroup, "Tone", LGroupBoxFlags{}, x0 + 18, y0 + 354, 711, 110);
  d.AddCheckBox(P::kIdRecordTone, "Sound record tone when recording starts", x0 + 32, y0 + 380, 680, 18);
  d.AddCheckBox(P::kIdStoppedTone, "Sound stopped tone when recording stops", x0 + 32, y0 + 404, 680, 18);
  d.AddCheckBox(P::kIdIntervalTone, "Sound record tone every (seconds):", x0 + 32, y0 + 430, 300, 18);
  d.AddInputUpDown(P::kIdInterval, LInputFlags{}, x0 + 340, y0 + 428, 100);
}

void LOtherPage::InitDialog() {
  for (const BoxKey& b : kBoxes) SetCheck(b.id, LUserSettingGet<bool>(kSection, b.key, b.def));
  // The box shows the opposite of the key: a stored true leaves it clear. CmOk inverts it back.
  SetCheck(kIdWarnTimeLapse, !LUserSettingGet<bool>(kSection, "WarnFrameCaptureRate", true));
  bRunAtLoginShown = LAutoRun::IsRunUser();
  SetCheck(kIdRunAtLogin, bRunAtLoginShown);
  // Any stored number but 1 shows as software, so exactly one of the two buttons is checked.
  const bool openGL = LUserSettingGet<int>(kSection, "VideoRenderer", 1) == 1;
  SetCheck(kIdOpenGL, openGL);
  SetCheck(kIdSoftware, !openGL);
  UDInit(kIdInterval, 1, 3600, 1);
  UDSetInt(kIdInterval, LUserSettingGet<int>(kSection, "IntervalSecs", 30));
  // Last, because it reads the interval box that the loop above has set.
  EnableControls();
}

void LOtherPage::EnableControls() { UDEnable(kIdInterval, GetCheck(kIdIntervalTone)); }

void LOtherPage::Command(int id, int) {
  if (id == kIdIntervalTone) EnableControls();
}

bool LOtherPage::CmOk() {
  for (const BoxKey& b : kBoxes) LUserSettingSet<bool>(kSection, b.key, GetCheck(b.id));
  LUserSettingSet<bool>(kSection, "WarnFrameCaptureRate", !GetCheck(kIdWarnTimeLapse));
  LUserSettingSet<int>(kSection, "VideoRenderer", GetCheck(kIdOpenGL) ? 1 : 0);
  // The helper's answer may not be in yet: an untouched box changes nothing.
  const bool runAtLogin = GetCheck(kIdRunAtLogin);
  if (runAtLogin != bRunAtLoginShown) LAutoRun::SetRunUser(runAtLogin);
  // With the tone off the field is disabled and its number is not written, so the seconds stored
  // earlier stay.
  if (GetCheck(kIdIntervalTone)) LUserSettingSet<int>(kSection, "IntervalSecs", UDGetInt(kIdInterval));
  return true;
}

void LOtherPage::CmHelp() { LOpenHelpPage(hwndDlg, "other"); }
