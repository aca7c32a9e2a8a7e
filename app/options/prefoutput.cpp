// The Output and Snapshots pages of the preferences.
#include <cstdio>
#include <cstring>

#include "app/options/preferences.h"
#include "app/settings.h"
#include "base/gen/file.h"
#include "base/gen/settings.h"
#include "base/linux/bookmarks.h"
#include "gui/alert.h"
#include "gui/webpages.h"

namespace {

constexpr char kSection[] = "Settings";
constexpr char kDefaultPattern[] = "Untitled %autonumber%";
constexpr char kInvalidFormat[] =
    "INVALID FORMAT - requires either %autonumber%, %YYYY%, %MM%, %DD%, %HH%, %MIN% or %SS%";
constexpr char kResetText[] =
    "Auto number was reset to 1.\nPlease backup the recorded files and remove them from the destination "
    "folder.\nOtherwise, the auto number will ignore the existing files and use the first available number.";
constexpr char kInvalidFolderTitle[] = "Invalid output folder";
constexpr uint64_t kMinFreeBytes = 1024;

// The examples carry the extension of the current choice: the recording
// format, or the snapshot type chosen on the page.
bool UpdateExamples(LWindow& page, int patternId, int examplesId, bool snapshot, const char* extension) {
  char pattern[260] = "";
  page.GetText(patternId, pattern, sizeof pattern);
  if (!CheckAutoNameFormat(pattern)) {
    page.SetStaticText(examplesId, kInvalidFormat);
    return false;
  }
  char names[3][260];
  for (unsigned n = 1; n <= 3; ++n) {
    if (snapshot)
      LSettings::GetSnapshotFileNameForPreview(pattern, names[n - 1], n);
    else
      LSettings::GetFileNameForPreview(pattern, names[n - 1], n);
  }
  char text[900];
  snprintf(text, sizeof text, "%s%s\n%s%s\n%s%s\netc.", names[0], extension, names[1], extension, names[2], extension);
  page.SetStaticText(examplesId, text);
  return true;
}

void UpdateCounter(LWindow& page, int id, const char* key) {
  char text[64];
  snprintf(text, sizeof text, "Next Auto Number: %d", LUserSettingGet<int>(kSection, key, 1));
  page.SetStaticText(id, text);
}

void ResetCounter(LWindow& page, int id, const char* key) {
  LUserSettingSet<int>(kSection, key, 1);
  LAlert::DisplayOkInfo(page.hwndDlg, kResetText, "Tavio");
  UpdateCounter(page, id, key);
}

// Checks the folder box and creates a missing folder after asking. False
// refuses OK; current is put back into the box when the user declines.
bool CheckOrCreateFolder(LWindow& page, int boxId, const char* folder, const char* current, bool askFirst) {
  if (!folder[0]) {
    page.BubbleTipRun(boxId, "Output folder is invalid. Please try again.", 2, kInvalidFolderTitle);
    return false;
  }
  if (LFile::TestFolderExists(folder)) return true;
  char parent[260] = "";
  LFile::_GetFolderFromPath(parent, folder);
  const bool hasParent = parent[0] && LFile::TestFolderExists(parent);
  if (!askFirst && !hasParent) {
    page.BubbleTipRun(boxId, "Cannot create the specified folder. Please enter a valid folder.", 2,
                      kInvalidFolderTitle);
    return false;
  }
  if (!LAlertWithButtonText::DisplayOkCancel(page.hwndDlg,
                                             "The specified output folder doesn't exist. Do you want to create it now?",
                                             "Create Folder", "Create Folder", "Cancel")) {
    page.SetText(boxId, current);
    return false;
  }
  if (!hasParent) {
    page.BubbleTipRun(boxId, "Cannot create the specified folder. Please enter a valid folder.", 2,
                      kInvalidFolderTitle);
    return false;
  }
  if (!LFile::CreateFolderTree(folder) || !LFile::TestFolderExists(folder)) {
    page.BubbleTipRun(boxId, "Cannot create the specified folder. Please try again.", 2, kInvalidFolderTitle);
    return false;
  }
  return true;
}

// OK's first steps on either page: the pattern (when chosen) and the prompt
// switch are stored; false when the pattern is refused.
template <class Page>
bool StoreNaming(Page& page, const char* formatKey, const char* promptKey) {
  if (page.GetCheck(Page::kIdUseFormat)) {
    if (!page.UpdateAutoNameFormat()) return false;
    char pattern[260] = "";
    page.GetText(Page::kIdFormat, pattern, sizeof pattern);
    LUserSettingSetString(kSection, formatKey, pattern);
  }
  LUserSettingSet<bool>(kSection, promptKey, page.GetCheck(Page::kIdPrompt));
  return true;
}

// The folder box's text, checked (and created) as CheckOrCreateFolder does.
template <class Page>
bool TakeFolder(Page& page, const char* current, bool askFirst, char (&folder)[260]) {
  page.GetText(Page::kIdFolder, folder, sizeof folder);
  return CheckOrCreateFolder(page, Page::kIdFolder, folder, current, askFirst);
}

}  // namespace

bool LPrefsBrowseOutputFolder(LWindow& page, int boxId, const char* title) {
  char folder[260] = "";
  page.GetText(boxId, folder, sizeof folder);
  for (;;) {
    if (!LFile::BrowseFolder(page.hwndDlg, folder, title, nullptr)) return false;
    if (LFile::GetDriveFreeSpace(folder) >= kMinFreeBytes) break;
    LAlert::DisplayOkError(page.hwndDlg,
                           "There is no free space on the selected drive folder. Please select another folder and "
                           "try again.",
                           "No free space");
  }
  page.SetText(boxId, folder);
  return true;
}

// ---- output page

const LDialog::OpenGenData LOutputPage::kGenData{747, 508, "Output", false, DlgGendlgOUTPUT};

void DlgGendlgOUTPUT(LDialog& d, int x0, int y0, bool) {
  y0 -= 12;  // the sheet adds its own top margin
  using P = LOutputPage;
  const LInputFlags number{};
  LInputFlags readOnly{};
  readOnly.bReadOnly = 1;
  d.AddStatic(P::kIdSpaceLabel, "Warn when hard drive space is low (below MB):", x0 + 18, y0 + 16, 330);
  d.AddInputUpDown(P::kIdSpace, number, x0 + 360, y0 + 14, 120);
  d.AddGroup(P::kIdFolderGroup, "Destination Folder", LGroupBoxFlags{}, x0 + 18, y0 + 46, 711, 62);
  d._AddInput(P::kIdFolder, readOnly, x0 + 32, y0 + 72, 620);
  d.AddButton(P::kIdFolderButton, "...", 0, x0 + 662, y0 + 71, 52, 22);
  d.AddGroup(P::kIdNameGroup, "Output File Name", LGroupBoxFlags{}, x0 + 18, y0 + 120, 711, 280);
  d.AddRadioButtonGroup(-1, "", x0 + 32, y0 + 144, 680, 48);
  d.AddRadioButton(P::kIdPrompt, "Prompt for file name before recording starts", x0 + 32, y0 + 144, 600, 18);
  d.AddRadioButton(P::kIdUseFormat, "Use this file name format", x0 + 32, y0 + 170, 600, 18);
  d.AddStatic(P::kIdFormatLabel, "Format:", x0 + 54, y0 + 200, 80);
  d._AddInput(P::kIdFormat, LInputFlags{}, x0 + 140, y0 + 198, 440);
  d.AddButton(P::kIdFormatReset, "Reset", 0, x0 + 590, y0 + 197, 120, 22);
  d.AddStatic(P::kIdExampleLabel, "Example:", x0 + 54, y0 + 232, 80);
  d.AddStatic(P::kIdExamples, "", x0 + 140, y0 + 232, 570, 80);
  d.AddStatic(P::kIdCounter, "Next auto number: 0", x0 + 54, y0 + 354, 300);
  d.AddButton(P::kIdCounterReset, "Reset Auto Number", 0, x0 + 530, y0 + 351, 180, 22);
  d.AddCheckBox(P::kIdMirror, "Mirror recording to this folder (e.g., network or backup drive)", x0 + 18, y0 + 420,
                700, 18);
  d._AddInput(P::kIdMirrorFolder, readOnly, x0 + 40, y0 + 448, 612);
  d.AddButton(P::kIdMirrorButton, "...", 0, x0 + 662, y0 + 447, 52, 22);
}

void LOutputPage::InitDialog() {
  UDInit(kIdSpace, 1, 2000000, 50);
  UDSetInt(kIdSpace, LUserSettingGet<int>(kSection, "WarnSpaceBelow", 300));
  const bool prompt = LUserSettingGet<bool>(kSection, "PromptForName", false);
  SetCheck(kIdPrompt, prompt);
  SetCheck(kIdUseFormat, !prompt);
  char text[260] = "";
  _LUserSettingGetString(kSection, "FileNameFormat", kDefaultPattern, text);
  SetText(kIdFormat, text);
  LSettings::GetVideoFolderPath(text);
  SetText(kIdFolder, text);
  SetCheck(kIdMirror, LUserSettingGet<bool>(kSection, "SendFolder", false));
  _LUserSettingGetString(kSection, "SendFolderDir", "", text);
  if (text[0] && !LFile::TestFolderWritable(text)) text[0] = 0;
  SetText(kIdMirrorFolder, text);
  UpdateAutoNameFormat();
  UpdateAutoNumberCounter();
  EnableControls();
}

bool LOutputPage::UpdateAutoNameFormat() {
  char format[260] = "", extension[260] = "";
  LSettings::GetVideoFormat(format);
  LSettings::GetVideoExtensionFromVideoFormat(extension, format);
  return UpdateExamples(*this, kIdFormat, kIdExamples, false, extension);
}

void LOutputPage::UpdateAutoNumberCounter() { UpdateCounter(*this, kIdCounter, "AutoNumber"); }

void LOutputPage::EnableControls() {
  EnableControlRange(kIdFormatLabel, kIdCounterReset, GetCheck(kIdUseFormat));
  EnableControl(kIdMirrorFolder, GetCheck(kIdMirror));
  EnableControl(kIdMirrorButton, GetCheck(kIdMirror));
}

void LOutputPage::Command(int id, int) {
  switch (id) {
    case kIdFolderButton: LPrefsBrowseOutputFolder(*this, kIdFolder, "Locate output folder:"); break;
    case kIdFormatReset:
      SetText(kIdFormat, kDefaultPattern);
      UpdateAutoNameFormat();
      break;
    case kIdCounterReset: ResetCounter(*this, kIdCounter, "AutoNumber"); break;
    case kIdMirrorButton: {
      char folder[260] = "";
      GetText(kIdMirrorFolder, folder, sizeof folder);
      if (!folder[0]) LFile::GetUserSpecialFolder(folder, kLFolderMovies, "");
      if (LFile::BrowseFolder(hwndDlg, folder, "Browse for folder", nullptr)) SetText(kIdMirrorFolder, folder);
      break;
    }
    case kIdFormat:
    case kCmdExamples: UpdateAutoNameFormat(); break;
    default: break;
  }
  EnableControls();
}

bool LOutputPage::CmOk() {
  if (!StoreNaming(*this, "FileNameFormat", "PromptForName")) return false;
  LUserSettingSet<int>(kSection, "WarnSpaceBelow", UDGetInt(kIdSpace));
  char folder[260] = "", current[260] = "";
  LSettings::GetVideoFolderPath(current);
  if (!TakeFolder(*this, current, false, folder)) return false;
  LSettings::SetVideoFolderPath(folder);

  const bool mirror = GetCheck(kIdMirror);
  char mirrorFolder[260] = "";
  GetText(kIdMirrorFolder, mirrorFolder, sizeof mirrorFolder);
  if (mirror) {
    const char* refusal = nullptr;
    if (!mirrorFolder[0])
      refusal = "The folder specified is invalid. Please select a valid folder that you want to backup recordings.";
    else if (LFile::IsSameFile(mirrorFolder, folder))
      refusal = "Please select a folder that is different from the Destination Folder, or disable mirror recording.";
    else if (!LFile::TestFolderWritable(mirrorFolder))
      refusal =
          "You don't have the permission to write to the specified folder. Please select a valid folder to "
          "transmit recordings to.";
    if (refusal) {
      BubbleTipRun(kIdMirrorFolder, refusal, 2, "Invalid Folder");
      return false;
    }
  } else {
    BubbleTipHide();
  }
  LUserSettingSet<bool>(kSection, "SendFolder", mirror);
  LUserSettingSetString(kSection, "SendFolderDir", mirrorFolder);
  if (mirrorFolder[0]) LSandboxBookmarkManager::AddFilePathToSettings(mirrorFolder, false, "SendFolderDir");
  return true;
}

void LOutputPage::CmHelp() { LOpenHelpPage(hwndDlg, "output"); }

// ---- snapshots page

const LDialog::OpenGenData LSnapshotPage::kGenData{747, 522, "Snapshots", false, DlgGendlgSNAPSHOT};

void DlgGendlgSNAPSHOT(LDialog& d, int x0, int y0, bool) {
  y0 -= 16;  // the sheet adds its own top margin
  using P = LSnapshotPage;
  LInputFlags readOnly{};
  readOnly.bReadOnly = 1;
  d.AddGroup(P::kIdFolderGroup, "Destination Folder", LGroupBoxFlags{}, x0 + 18, y0 + 12, 711, 62);
  d._AddInput(P::kIdFolder, readOnly, x0 + 32, y0 + 38, 620);
  d.AddButton(P::kIdFolderButton, "...", 0, x0 + 662, y0 + 37, 52, 22);
  d.AddGroup(P::kIdNameGroup, "Output File Name", LGroupBoxFlags{}, x0 + 18, y0 + 86, 711, 280);
  d.AddRadioButtonGroup(-1, "", x0 + 32, y0 + 110, 680, 48);
  d.AddRadioButton(P::kIdPrompt, "Prompt for file name", x0 + 32, y0 + 110, 600, 18);
  d.AddRadioButton(P::kIdUseFormat, "Use this file name format", x0 + 32, y0 + 136, 600, 18);
  d.AddStatic(P::kIdFormatLabel, "Format:", x0 + 54, y0 + 166, 80);
  d._AddInput(P::kIdFormat, LInputFlags{}, x0 + 140, y0 + 164, 440);
  d.AddButton(P::kIdFormatReset, "Reset", 0, x0 + 590, y0 + 163, 120, 22);
  d.AddStatic(P::kIdExampleLabel, "Example:", x0 + 54, y0 + 198, 80);
  d.AddStatic(P::kIdExamples, "", x0 + 140, y0 + 198, 570, 80);
  d.AddStatic(P::kIdCounter, "Next Auto Number: 0", x0 + 54, y0 + 320, 300);
  d.AddButton(P::kIdCounterReset, "Reset Auto Number", 0, x0 + 530, y0 + 317, 180, 22);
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
  const bool prompt = LUserSettingGet<bool>(kSection, "SnapshotPromptForName", false);
  SetCheck(kIdPrompt, prompt);
  SetCheck(kIdUseFormat, !prompt);
  _LUserSettingGetString(kSection, "SnapshotFileNameFormat", kDefaultPattern, text);
  SetText(kIdFormat, text);
  PDLAddString(kIdType, ".jpg");
  PDLAddString(kIdType, ".png");
  PDLSetCurSel(kIdType, LSettings::GetSnapShotFormat() != 0 ? 1 : 0);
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

bool LSnapshotPage::UpdateAutoNameFormat() {
  return UpdateExamples(*this, kIdFormat, kIdExamples, true, PDLGetCurSel(kIdType) == 1 ? ".png" : ".jpg");
}

void LSnapshotPage::UpdateAutoNumberCounter() { UpdateCounter(*this, kIdCounter, "SnapshotAutoNumber"); }

void LSnapshotPage::EnableControls() {
  EnableControl(kIdQuality, PDLGetCurSel(kIdType) == 0);
  EnableControl(kIdQualityLabel, PDLGetCurSel(kIdType) == 0);
  EnableControlRange(kIdFormatLabel, kIdCounterReset, GetCheck(kIdUseFormat));
}

void LSnapshotPage::Command(int id, int) {
  switch (id) {
    case kIdFolderButton: LPrefsBrowseOutputFolder(*this, kIdFolder, "Locate output folder:"); break;
    case kIdFormatReset:
      SetText(kIdFormat, kDefaultPattern);
      UpdateAutoNameFormat();
      break;
    case kIdCounterReset: ResetCounter(*this, kIdCounter, "SnapshotAutoNumber"); break;
    case kIdType:
    case kIdFormat:
    case kCmdExamples: UpdateAutoNameFormat(); break;
    default: break;
  }
  EnableControls();
}

bool LSnapshotPage::CmOk() {
  if (!StoreNaming(*this, "SnapshotFileNameFormat", "SnapshotPromptForName")) return false;
  char folder[260] = "", current[260] = "";
  LSettings::GetSnapshotFolderPath(current);
  if (!TakeFolder(*this, current, true, folder)) return false;
  LSettings::SetSnapshotFolderPath(folder);
  LUserSettingSet<int>(kSection, "SnapshotFormat", PDLGetCurSel(kIdType) == 1 ? 1 : 0);
  LUserSettingSet<int>(kSection, "SnapshotQuality", PDLGetCurSel(kIdQuality) < 0 ? 1 : PDLGetCurSel(kIdQuality));
  LUserSettingSet<bool>(kSection, "SnapshotFlash", GetCheck(kIdFlash));
  LUserSettingSet<bool>(kSection, "SnapshotTone", GetCheck(kIdTone));
  LUserSettingSet<bool>(kSection, "SnapshotOverwrite", GetCheck(kIdOverwrite));
  return true;
}

void LSnapshotPage::CmHelp() { LOpenHelpPage(hwndDlg, "snapshot"); }
