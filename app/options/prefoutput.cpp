// The Output page of the preferences.
#include <cstring>

#include "app/options/preferences.h"
#include "app/options/prefnaming.h"
#include "app/settings.h"
#include "base/gen/file.h"
#include "base/gen/settings.h"
#include "base/linux/bookmarks.h"
#include "gui/webpages.h"

namespace {

// Edits the destination folder and naming of recordings, the low-space warning and an optional
// mirror folder. kNaming adds, fills, enables and stores the naming controls, while the page
// supplies the file extension and looks after the rest. InitDialog loads the controls first and
// then refreshes the examples, counter and enabled state. CmOk checks the name format, the
// destination and the mirror folder in that order, and a refusal returns false before the settings
// further down are written.
constexpr char kSection[] = "Settings";
// Being constexpr it keeps no state, so the calls below hand it the dialog or page to work on.
constexpr LPrefsNaming kNaming{LPrefsNamingIdsOf<LOutputPage>(),
                               {"Prompt for file name before recording starts", "Next auto number: 0", "PromptForName",
                                "FileNameFormat", "AutoNumber", false, false}};

}  // namespace

const LDialog::OpenGenData LOutputPage::kGenData{747, 508, "Output", false, DlgGendlgOUTPUT};

void DlgGendlgOUTPUT(LDialog& d, int x0, int y0, bool) {
  y0 -= 12;  // the sheet adds its own top margin
  using P = LOutputPage;
  const LInputFlags number{};
  LInputFlags readOnly{};
  readOnly.bReadOnly = 1;
  d.AddStatic(P::kIdSpaceLabel, "Warn when hard drive space is low (below MB):", x0 + 18, y0 + 16, 330);
  d.AddInputUpDown(P::kIdSpace, number, x0 + 360, y0 + 14, 120);
  kNaming.AddControls(d, x0, y0 + 46);
  d.AddCheckBox(P::kIdMirror, "Mirror recording to this folder (e.g., network or backup drive)", x0 + 18, y0 + 420,
                700, 18);
  // Read-only: the folder is picked with the button beside it, not typed.
  d._AddInput(P::kIdMirrorFolder, readOnly, x0 + 40, y0 + 448, 612);
  d.AddButton(P::kIdMirrorButton, "...", 0, x0 + 662, y0 + 447, 52, 22);
}

void LOutputPage::InitDialog() {
  UDInit(kIdSpace, 1, 2000000, 50);
  UDSetInt(kIdSpace, LUserSettingGet<int>(kSection, "WarnSpaceBelow", 300));
  kNaming.Show(*this);
  char text[260] = "";
  LSettings::GetVideoFolderPath(text);
  SetText(kIdFolder, text);
  SetCheck(kIdMirror, LUserSettingGet<bool>(kSection, "SendFolder", false));
  _LUserSettingGetString(kSection, "SendFolderDir", "", text);
  // A stored folder that cannot be written to now, such as one on an unplugged drive, is shown as
  // empty, so CmOk refuses to mirror until one is picked.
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
  return kNaming.ShowExamples(*this, extension);
}

void LOutputPage::UpdateAutoNumberCounter() { kNaming.ShowCounter(*this); }

void LOutputPage::EnableControls() {
  kNaming.Enable(*this);
  EnableControl(kIdMirrorFolder, GetCheck(kIdMirror));
  EnableControl(kIdMirrorButton, GetCheck(kIdMirror));
}

void LOutputPage::Command(int id, int) {
  if (kNaming.Command(*this, id)) {
    UpdateAutoNameFormat();
  } else if (id == kIdMirrorButton) {
    char folder[260] = "";
    GetText(kIdMirrorFolder, folder, sizeof folder);
    // folder is both where browsing starts and where the choice comes back, so an empty field gets
    // a starting point first.
    if (!folder[0]) LFile::GetUserSpecialFolder(folder, kLFolderMovies, "");
    if (LFile::BrowseFolder(hwndDlg, folder, "Browse for folder", nullptr)) SetText(kIdMirrorFolder, folder);
  }
  EnableControls();
}

bool LOutputPage::CmOk() {
  // A format that is not in use cannot block OK, because UsesFormat is asked first.
  if (kNaming.UsesFormat(*this) && !UpdateAutoNameFormat()) return false;
  kNaming.Store(*this);
  LUserSettingSet<int>(kSection, "WarnSpaceBelow", UDGetInt(kIdSpace));
  char folder[260] = "", current[260] = "";
  LSettings::GetVideoFolderPath(current);
  if (!kNaming.TakeFolder(*this, current, folder)) return false;
  LSettings::SetVideoFolderPath(folder);

  const bool mirror = GetCheck(kIdMirror);
  char mirrorFolder[260] = "";
  GetText(kIdMirrorFolder, mirrorFolder, sizeof mirrorFolder);
  if (mirror) {
    // The first test that fails picks the message. The empty text has to go first, since the other
    // two need a path.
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
    // Mirroring may have been switched off after a refusal, whose tip would otherwise stay up.
    BubbleTipHide();
  }
  LUserSettingSet<bool>(kSection, "SendFolder", mirror);
  LUserSettingSetString(kSection, "SendFolderDir", mirrorFolder);
  if (mirrorFolder[0]) LSandboxBookmarkManager::AddFilePathToSettings(mirrorFolder, false, "SendFolderDir");
  return true;
}

void LOutputPage::CmHelp() { LOpenHelpPage(hwndDlg, "output"); }
