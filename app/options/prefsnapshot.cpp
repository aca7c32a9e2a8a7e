// The Snapshots page of the preferences.
#include "app/options/preferences.h"
#include "app/options/prefnaming.h"
#include "app/settings.h"
#include "base/gen/settings.h"
#include "gui/webpages.h"

namespace {

// Edits the folder, naming, picture type and options of snapshots. kNaming handles the naming
// controls and the folder, while the page tells it the extension that matches the chosen type. The
// picture type ties the parts together: a change refreshes the example names and enables the
// quality list or greys it. CmOk checks the format and then the folder, and returns false at the
// first refusal; the type, quality and boxes are written after both have passed.
constexpr char kSection[] = "Settings";
constexpr LPrefsNaming kNaming{LPrefsNamingIdsOf<LSnapshotPage>(),
                               {"Prompt for file name", "Next Auto Number: 0", "SnapshotPromptForName",
                                "SnapshotFileNameFormat", "SnapshotAutoNumber", true, true}};

}  // namespace

const LDialog::OpenGenData LSnapshotPage::kGenData{747, 522, "Snapshots", false, DlgGendlgSNAPSHOT};

void DlgGendlgSNAPSHOT(LDialog& d, int x0, int y0, bool) {
  y0 -= 16;  // the sheet adds its own top margin
  using P = LSnapshotPage;
  kNaming.AddControls(d, x0, y0 + 12);
  d.AddGroup(P::kIdTypeGroup, "Snapshot Type", LGroupBoxFlags{}, x0 + 18, y0 + 378, 711, 62);
  d.AddStatic(P::kIdTypeLabel, "Format:", x0 + 32, y0 + 406, 70);
  d.AddPullDownList(P::kIdType, x0 + 110, y0 + 404, 160);
  d.AddStatic(P::kIdQualityLabel, "Quality:", x0 + 300, y0 + 406, 70);
  d.AddPullDownList(P::kIdQuality, x0 + 380, y0 + 404, 220);
  d.AddCheckBox(P::kIdFlash, "Show flash when taking a snapshot", x0 + 18, y0 + 452, 700, 18);
  d.AddCheckBox(P::kIdTone, "Play shutter sound when capturing a snapshot", x0 + 18, y0 + 474, 700, 18);
  d.AddCheckBox(P::kIdOverwrite, "Warn when overwriting an existing snapshot", x0 + 18, y0 + 496, 700, 18);
}

void LSnapshotPage::InitDialog() {
  char text[260] = "";
  LSettings::GetSnapshotFolderPath(text);
  SetText(kIdFolder, text);
  kNaming.Show(*this);
  // The order fixes the meaning of the index: UpdateAutoNameFormat, EnableControls and CmOk all
  // take 0 as .jpg and 1 as .png.
  PDLAddString(kIdType, ".jpg");
  PDLAddString(kIdType, ".png");
  PDLSetCurSel(kIdType, LSettings::GetSnapShotFormat() != 0 ? 1 : 0);
  // The list index is what gets stored, 0 for high to 2 for low, so reordering these would change
  // the meaning of saved settings.
  PDLAddString(kIdQuality, "High quality");
  PDLAddString(kIdQuality, "Regular quality");
  PDLAddString(kIdQuality, "Low quality");
  PDLSetCurSel(kIdQuality, LUserSettingGetInt(kSection, "SnapshotQuality", 1, 0, 2));
  SetCheck(kIdFlash, LUserSettingGet<bool>(kSection, "SnapshotFlash", true));
  SetCheck(kIdTone, LUserSettingGet<bool>(kSection, "SnapshotTone", true));
  SetCheck(kIdOverwrite, LUserSettingGet<bool>(kSection, "SnapshotOverwrite", true));
  UpdateAutoNameFormat();
  UpdateAutoNumberCounter();
  EnableControls();
}

// Shows the examples and hands back the verdict of ShowExamples, which CmOk uses to refuse a
// format.
bool LSnapshotPage::UpdateAutoNameFormat() {
  return kNaming.ShowExamples(*this, PDLGetCurSel(kIdType) == 1 ? ".png" : ".jpg");
}

void LSnapshotPage::UpdateAutoNumberCounter() { kNaming.ShowCounter(*this); }

void LSnapshotPage::EnableControls() {
  EnableControl(kIdQuality, PDLGetCurSel(kIdType) == 0);
  EnableControl(kIdQualityLabel, PDLGetCurSel(kIdType) == 0);
  kNaming.Enable(*this);
}

void LSnapshotPage::Command(int id, int) {
  // kNaming has to come first so that it sees every id; the type counts too, since it changes the
  // extension in the examples.
  if (kNaming.Command(*this, id) || id == kIdType) UpdateAutoNameFormat();
  EnableControls();
}

bool LSnapshotPage::CmOk() {
  if (kNaming.UsesFormat(*this) && !UpdateAutoNameFormat()) return false;
  kNaming.Store(*this);
  char folder[260] = "", current[260] = "";
  LSettings::GetSnapshotFolderPath(current);
  if (!kNaming.TakeFolder(*this, current, folder)) return false;
  LSettings::SetSnapshotFolderPath(folder);
  LUserSettingSet<int>(kSection, "SnapshotFormat", PDLGetCurSel(kIdType) == 1 ? 1 : 0);
  // No selection gives a negative index; 1 is then stored, the same default InitDialog uses.
  LUserSettingSet<int>(kSection, "SnapshotQuality", PDLGetCurSel(kIdQuality) < 0 ? 1 : PDLGetCurSel(kIdQuality));
  LUserSettingSet<bool>(kSection, "SnapshotFlash", GetCheck(kIdFlash));
  LUserSettingSet<bool>(kSection, "SnapshotTone", GetCheck(kIdTone));
  LUserSettingSet<bool>(kSection, "SnapshotOverwrite", GetCheck(kIdOverwrite));
  return true;
}

void LSnapshotPage::CmHelp() { LOpenHelpPage(hwndDlg, "snapshot"); }
