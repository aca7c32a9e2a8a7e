// The folder, file name and auto number controls of the Output and Snapshots
// pages.
#include "app/options/prefnaming.h"

#include <cstdio>

#include "app/settings.h"
#include "base/gen/file.h"
#include "base/gen/settings.h"
#include "gui/alert.h"

namespace {

constexpr char kSection[] = "Settings";
// Serves both as the fallback when no format is stored and as the text that Reset puts in.
constexpr char kDefaultPattern[] = "Untitled %autonumber%";
constexpr char kInvalidFormat[] =
    "INVALID FORMAT - requires either %autonumber%, %YYYY%, %MM%, %DD%, %HH%, %MIN% or %SS%";
constexpr char kResetText[] =
    "Auto number was reset to 1.\nPlease backup the recorded files and remove them from the destination "
    "folder.\nOtherwise, the auto number will ignore the existing files and use the first available number.";
constexpr char kInvalidFolderTitle[] = "Invalid output folder";
// The smallest accepted amount: a folder with exactly 1024 bytes free passes, one with 1023 is
// refused.
constexpr uint64_t kMinFreeBytes = 1024;

// Checks the folder box and creates a missing folder after asking. False
// refuses OK; current is put back into the box when the user declines.
bool CheckOrCreateFolder(LWindow& page, int boxId, const char* folder, const char* current, bool askFirst) {
  if (!folder[0]) {
    page.BubbleTipRun(boxId, "Output folder is invalid. Please try again.", 2, kInvalidFolderTitle);
    return false;
  }
  // An existing folder is accepted without any question, so the steps below deal only with a
  // missing one.
  if (LFile::TestFolderExists(folder)) return true;
  char parent[260] = "";
  LFile::_GetFolderFromPath(parent, folder);
  // An empty parent counts as missing, so a text without a usable parent path is refused below.
  const bool hasParent = parent[0] && LFile::TestFolderExists(parent);
  // For a folder A/B where A is missing too, this refuses at once when askFirst is false. When it
  // is true the user is asked first and gets the same refusal after agreeing.
  if (!askFirst && !hasParent) {
    page.BubbleTipRun(boxId, "Cannot create the specified folder. Please enter a valid folder.", 2,
                      kInvalidFolderTitle);
    return false;
  }
  if (!LAlertWithButtonText::DisplayOkCancel(page.hwndDlg,
                                             "The specified output folder doesn't exist. Do you want to create it now?",
                                             "Create Folder", "Create Folder", "Cancel")) {
    // Only declining restores the old folder; the refusals leave the entered text in the box.
    page.SetText(boxId, current);
    return false;
  }
  if (!hasParent) {
    page.BubbleTipRun(boxId, "Cannot create the specified folder. Please enter a valid folder.", 2,
                      kInvalidFolderTitle);
    return false;
  }
  // Success is not taken from the return value alone: the folder must also be found afterwards.
  if (!LFile::CreateFolderTree(folder) || !LFile::TestFolderExists(folder)) {
    page.BubbleTipRun(boxId, "Cannot create the specified folder. Please try again.", 2, kInvalidFolderTitle);
    return false;
  }
  return true;
}

}  // namespace

// The box changes only once a folder with enough space is chosen; cancelling at any round returns
// false and leaves it as it was.
bool LPrefsBrowseOutputFolder(LWindow& page, int boxId, const char* title) {
  char folder[260] = "";
  page.GetText(boxId, folder, sizeof folder);
  for (;;) {
    if (!LFile::BrowseFolder(page.hwndDlg, folder, title, nullptr)) return false;
    // A refused folder stays in the buffer, which is handed to the next round of browsing.
    if (LFile::GetDriveFreeSpace(folder) >= kMinFreeBytes) break;
    LAlert::DisplayOkError(page.hwndDlg,
                           "There is no free space on the selected drive folder. Please select another folder and "
                           "try again.",
                           "No free space");
  }
  page.SetText(boxId, folder);
  return true;
}

void LPrefsNaming::AddControls(LDialog& d, int x0, int y) const {
  // The braces clear every flag before one is set. The folder box cannot be typed into, so the
  // user changes it through the "..." button.
  LInputFlags readOnly{};
  readOnly.bReadOnly = 1;
  d.AddGroup(ids.folderGroup, "Destination Folder", LGroupBoxFlags{}, x0 + 18, y, 711, 62);
  d._AddInput(ids.folder, readOnly, x0 + 32, y + 26, 620);
  d.AddButton(ids.folderButton, "...", 0, x0 + 662, y + 25, 52, 22);
  d.AddGroup(ids.nameGroup, "Output File Name", LGroupBoxFlags{}, x0 + 18, y + 74, 711, 280);
  // Spans y + 98 to y + 146 and so encloses both radio buttons, which end at y + 116 and y + 142.
  d.AddRadioButtonGroup(-1, "", x0 + 32, y + 98, 680, 48);
  d.AddRadioButton(ids.prompt, setup.promptText, x0 + 32, y + 98, 600, 18);
  d.AddRadioButton(ids.useFormat, "Use this file name format", x0 + 32, y + 124, 600, 18);
  d.AddStatic(ids.formatLabel, "Format:", x0 + 54, y + 154, 80);
  d._AddInput(ids.format, LInputFlags{}, x0 + 140, y + 152, 440);
  d.AddButton(ids.formatReset, "Reset", 0, x0 + 590, y + 151, 120, 22);
  d.AddStatic(ids.exampleLabel, "Example:", x0 + 54, y + 186, 80);
  d.AddStatic(ids.examples, "", x0 + 140, y + 186, 570, 80);
  d.AddStatic(ids.counter, setup.counterText, x0 + 54, y + 308, 300);
  d.AddButton(ids.counterReset, "Reset Auto Number", 0, x0 + 530, y + 305, 180, 22);
}

// Fills only the two radio buttons and the format; the folder, examples and counter are left to
// other calls. Without a stored switch the format is the choice.
void LPrefsNaming::Show(LWindow& page) const {
  const bool prompt = LUserSettingGet<bool>(kSection, setup.promptKey, false);
  page.SetCheck(ids.prompt, prompt);
  page.SetCheck(ids.useFormat, !prompt);
  char text[260] = "";
  _LUserSettingGetString(kSection, setup.formatKey, kDefaultPattern, text);
  page.SetText(ids.format, text);
}

bool LPrefsNaming::ShowExamples(LWindow& page, const char* extension) const {
  char pattern[260] = "";
  page.GetText(ids.format, pattern, sizeof pattern);
  // Checked before any name is made, so a bad format shows the message in place of examples and
  // the caller gets false.
  if (!CheckAutoNameFormat(pattern)) {
    page.SetStaticText(ids.examples, kInvalidFormat);
    return false;
  }
  char names[3][260];
  // The samples use the numbers 1 to 3, not the stored counter, so they stay the same whatever the
  // next number is.
  for (unsigned n = 1; n <= 3; ++n) {
    if (setup.bSnapshot)
      LSettings::GetSnapshotFileNameForPreview(pattern, names[n - 1], n);
    else
      LSettings::GetFileNameForPreview(pattern, names[n - 1], n);
  }
  char text[900];
  // Three names of up to 259 characters plus the line breaks and "etc." take 784, which leaves 115
  // for the three extensions; anything longer is cut off.
  snprintf(text, sizeof text, "%s%s\n%s%s\n%s%s\netc.", names[0], extension, names[1], extension, names[2], extension);
  page.SetStaticText(ids.examples, text);
  return true;
}

void LPrefsNaming::ShowCounter(LWindow& page) const {
  char text[64];
  snprintf(text, sizeof text, "Next Auto Number: %d", LUserSettingGet<int>(kSection, setup.counterKey, 1));
  page.SetStaticText(ids.counter, text);
}

void LPrefsNaming::Enable(LWindow& page) const {
  // Works by id range, so the ids between these two must all belong to the format and counter
  // controls. While prompting is chosen, the counter's reset button is off as well.
  page.EnableControlRange(ids.formatLabel, ids.counterReset, page.GetCheck(ids.useFormat));
}

bool LPrefsNaming::Command(LWindow& page, int id) const {
  if (id == ids.folderButton) {
    LPrefsBrowseOutputFolder(page, ids.folder, "Locate output folder:");
  } else if (id == ids.formatReset) {
    page.SetText(ids.format, kDefaultPattern);
    // Reports true so that the page renews its examples for the default format.
    return true;
  } else if (id == ids.counterReset) {
    // Written at once, without waiting for Store, so cancelling the page afterwards does not bring
    // the old number back.
    LUserSettingSet<int>(kSection, setup.counterKey, 1);
    LAlert::DisplayOkInfo(page.hwndDlg, kResetText, "Tavio");
    ShowCounter(page);
  }
  return id == ids.format || id == ids.examplesCommand;
}

// Stores the format unchecked, so the caller has to test it first, as ShowExamples does. While
// prompting is chosen, an edited format is dropped and the stored one stays.
void LPrefsNaming::Store(LWindow& page) const {
  if (page.GetCheck(ids.useFormat)) {
    char pattern[260] = "";
    page.GetText(ids.format, pattern, sizeof pattern);
    LUserSettingSetString(kSection, setup.formatKey, pattern);
  }
  LUserSettingSet<bool>(kSection, setup.promptKey, page.GetCheck(ids.prompt));
}

// The folder is filled in even when the result is false, so the caller must use it only after
// true. Taking the array by reference keeps its size of 260 known to sizeof.
bool LPrefsNaming::TakeFolder(LWindow& page, const char* current, char (&folder)[260]) const {
  page.GetText(ids.folder, folder, sizeof folder);
  return CheckOrCreateFolder(page, ids.folder, folder, current, setup.bAskFirst);
}
