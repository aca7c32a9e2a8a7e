/*
 * Shows the hot-keys as a two-column list on a settings page and lets the user add, change and
 * delete them through a small dialog. The records are reached through LHotKeyList objects created
 * where they are needed, and each list row carries its record's id as item data. A command is a
 * number that indexes the name table. Edits go to the records at once, after which InitHotKeysList
 * rebuilds the list, while the enable box is saved only by the page's CmOk. The dialog runs Check
 * before it writes a record.
 */
#include "app/options/hotkeypage.h"

#include <cctype>
#include <cstdlib>

#include "base/gen/settings.h"
#include "gui/alert.h"
#include "gui/controlflags.h"
#include "gui/qt/property.h"
#include "gui/widgets/smalldialogs.h"
#include "gui/webpages.h"

// The position is the command number kept in the hot-key records, so reordering would give
// existing keys other commands. The empty name at 6 holds its number without being offered: "Zoom
// 25%" is command 7.
const char* const kHotKeyCommandNames[kHotKeyCommandCount + 1] = {
    "Record",    "Pause",     "Start New Recording", "Stop",      "Open Recording List",
    "Snap-shot", "",          "Zoom 25%",            "Zoom 50%",  "Zoom 75%",
    "Zoom 100%", "Zoom 150%", "Zoom 200%",           "Follow Mouse Cursor", nullptr};

// The empty LKey at the end is the stop mark for a loop such as the one in Check, so it must stay
// last.
const LKey kHotKeyProgramKeys[11] = {
    LKey(0, kLKeyCommand, 'O'), LKey(0, kLKeyCommand, 'L'), LKey(0, kLKeyCommand, 'R'), LKey(0, kLKeyCommand, 'W'),
    LKey(0, kLKeyCommand, 'D'), LKey(0, kLKeyCommand, 'S'), LKey(96, 0, kLKeyCharFunction),
    LKey(97, 0, kLKeyCharFunction), LKey(98, 0, kLKeyCharFunction), LKey(100, 0, kLKeyCharFunction), LKey()};

const uint32_t kHotKeyReservedKeys[27] = {
    0x157,    0x151, 0x14E, 0x14F, 0x153, 0x353, 0x780010, 0x150, 0x12C, 0x12F, 0x152, 0x15A, 0x35A, 0x158,
    0x143,    0x156, 0x330108, 0x141, 0x310020, 0x350000, 0x146, 0x147, 0x347, 0x148, 0x948, 0x14D, 0x94D};

namespace {

constexpr int kHelpArticle = 10224;
constexpr int kMaxRecords = 256;
constexpr int kListWidth = 665;

const LVColDynamicGlobal kColumns[] = {{"Key", 35, 0, true}, {"Command", 65, 0, true}, {nullptr, 0, 0, false}};

bool Enabled() { return LUserSettingGet<bool>("Hotkey", "Enabled", true); }

// Walks up from the start so that a number beyond the table meets the closing nullptr and gives
// false, and no entry past the end is read. Command 6 gives false too, because its name is empty.
bool HasName(const char* const* names, int command) {
  if (command < 0) return false;
  for (int i = 0; names[i]; ++i)
    if (i == command) return names[i][0] != 0;
  return false;
}

}  // namespace

// ---- the page

const LDialog::OpenGenData LHotKeyPage::kGenData{747, 522, "Hot-Keys", false, DlgGendlgLHOTKEYPAGE};

void DlgGendlgLHOTKEYPAGE(LDialog& d, int x0, int y0, bool) {
  d.AddCheckBox(LHotKeyPage::kIdEnabled, "Enable system-wide hot-keys", x0 + 18, y0 + 14, 711, 20);
  d.AddGroup(LHotKeyPage::kIdGroup, "Key assignment", LGroupBoxFlags{}, x0 + 38, y0 + 40, 691, 472);
  LListFlags flags;
  flags.bSortableHeader = 1;
  flags.bNoIcon = 1;
  d.AddList(LHotKeyPage::kIdList, x0 + 50, y0 + 66, kListWidth, 400, flags);
  d.AddButton(LHotKeyPage::kIdAdd, "Add...", 0, x0 + 50, y0 + 476, 217, 20);
  d.AddButton(LHotKeyPage::kIdChange, "Change...", 0, x0 + 273, y0 + 476, 218, 20);
  d.AddButton(LHotKeyPage::kIdDelete, "Delete...", 0, x0 + 497, y0 + 476, 218, 20);
}

// Goes from list position to record id to command, and gives -1 when there is no record at that
// position.
int LHotKeyPage::MapHotKeyToCommand(unsigned position) {
  LHotKeyList list;
  const int id = list.GetIdAtPosition(static_cast<int>(position));
  return id < 0 ? -1 : list.GetCommand(id);
}

void LHotKeyPage::InitDialog() {
  SetCheck(kIdEnabled, Enabled());
  if (!LHotKeyHandler::HotKeysAvailable()) {
    // Under the check box, where the desktop gives no system-wide keys.
    AddStatic(-1, "System-wide hot-keys are not available on this desktop.", 38, 36, 691, 18);
    // Both controls move down 18 pixels to make room for the notice and lose 18 in height, so
    // their bottom edges stay at 512 and 466 and the buttons below need not move.
    MoveControlPixels(kIdGroup, 38, 58, 691, 454);
    MoveControlPixels(kIdList, 50, 84, kListWidth, 382);
  }
  LVInit(kIdList, kColumns, nullptr);
  LVSorterInit(*this, kIdList);
  ControlRef list = FindControlHandle(kIdList);
  // A double click and a change of selection reach Command as these two ids, beside those of the
  // buttons.
  LQtSetPropertyValue(list, kLTagListDoubleClickCmd, static_cast<int32_t>(kCmdChangeSelected));
  LQtSetPropertyValue(list, kLTagListSelChangeCmd, static_cast<int32_t>(kCmdSelectionChanged));
  InitHotKeysList();
}

void LHotKeyPage::DestroyDialog() { LPropertyPage::DestroyDialog(); }

// Reads all records afresh, up to kMaxRecords, and skips those whose command has no name. Clearing
// the list also drops the selection, so EnableControls runs at the end to update the buttons.
void LHotKeyPage::InitHotKeysList() {
  LVClear(kIdList);
  LHotKeyList hotKeys;
  int ids[kMaxRecords];
  const int n = hotKeys.GetIds(ids, kMaxRecords);
  for (int i = 0; i < n; ++i) {
    const int command = hotKeys.GetCommand(ids[i]);
    if (!HasName(pCommandNames, command)) continue;
    char description[260];
    hotKeys.GetKey(ids[i]).GetDescription(description);
    // The id goes with the row because sorting changes row positions. CmChange and CmRemove find
    // their record by it.
    const int row = LVAddString(kIdList, description, -1, static_cast<unsigned>(ids[i]));
    LVSetColumnString(kIdList, row, 1, pCommandNames[command]);
  }
  if (LListView* view = LListView::GetListView(*this, kIdList)) {
    // 35 to 65 of the width inside the scroll bar.
    const int usable = kListWidth - 16;
    // The usable width is 649, so the first column gets 227 by integer division and the second the
    // remaining 422. Subtracting, and not taking 65 percent, leaves no gap from rounding.
    view->SetColumnWidth(0, usable * 35 / 100);
    view->SetColumnWidth(1, usable - usable * 35 / 100);
    view->ApplySorting();
  }
  EnableControls();
}

// Digit runs by value (F2 before F10); turned round for a descending column,
// as every sorter's answer is.
int LHotKeyPage::LVCompareFunc(LListViewSorter* sorter, char const* a, char const* b) {
  if (!a) a = "";
  if (!b) b = "";
  // Skips the common start but stops at a digit even when both are equal, so that whole numbers
  // are compared. For "F2" and "F10" it passes the F and then weighs 2 against 10.
  while (*a && *a == *b && !isdigit(static_cast<unsigned char>(*a))) {
    ++a;
    ++b;
  }
  if (isdigit(static_cast<unsigned char>(*a)) && isdigit(static_cast<unsigned char>(*b))) {
    const long va = strtol(a, nullptr, 10), vb = strtol(b, nullptr, 10);
    if (va != vb) {
      const int r = va < vb ? -1 : 1;
      LListView const* list = sorter ? sorter->pListView : pListView;
      return list && list->GetSortOrder() != 1 ? -r : r;
    }
  }
  // Reached when the numbers are equal or one side has no digit here. The base comparison gets
  // what is left of the two strings.
  return LListViewSorter::LVCompareFunc(sorter, a, b);
}

// Change works on a single record and so needs exactly one selected row, while Delete accepts
// several. With the box cleared the list and all three buttons are disabled.
void LHotKeyPage::EnableControls() {
  const bool on = GetCheck(kIdEnabled);
  const int selected = LVGetSelCount(kIdList);
  EnableControl(kIdList, on);
  EnableControl(kIdAdd, on);
  EnableControl(kIdChange, on && selected == 1);
  EnableControl(kIdDelete, on && selected >= 1);
}

void LHotKeyPage::Command(int id, int) {
  switch (id) {
    case kIdAdd: CmAdd(); break;
    case kIdChange:
    case kCmdChangeSelected: CmChange(); break;
    case kIdDelete: CmRemove(); break;
    case kIdEnabled:
    case kCmdSelectionChanged: EnableControls(); break;
    default: break;
  }
}

void LHotKeyPage::CmAdd() {
  LAddHotKeyDialog dlg(-1, pCommandNames, pProgramKeys, LKey());
  if (dlg.Open(hwndDlg)) InitHotKeysList();
}

void LHotKeyPage::CmChange() {
  // Checked again here because a double click also leads to this method, without passing through
  // the button.
  if (LVGetSelCount(kIdList) != 1) return;
  const int id = static_cast<int>(LVGetItemData(kIdList, LVGetCurSel(kIdList)));
  LAddHotKeyDialog dlg(id, pCommandNames, pProgramKeys, LHotKeyList().GetKey(id));
  if (dlg.Open(hwndDlg)) InitHotKeysList();
}

void LHotKeyPage::CmRemove() {
  if (LVGetSelCount(kIdList) < 1) return;
  if (!LAlertWithButtonText::DisplayOkCancel(hwndDlg, "Delete the selected hot-key(s)?", "Delete Hot-Key(s)",
                                             "Delete", "Cancel"))
    return;
  LHotKeyList hotKeys;
  // Only the records are deleted inside the loop. The rows stay until InitHotKeysList, so the
  // indexes and selection being read do not shift.
  for (int i = 0, n = LVGetCount(kIdList); i < n; ++i)
    if (LVGetSel(kIdList, i)) hotKeys.Delete(static_cast<int>(LVGetItemData(kIdList, i)));
  InitHotKeysList();
}

bool LHotKeyPage::CmOk() {
  LUserSettingSet<bool>("Hotkey", "Enabled", GetCheck(kIdEnabled));
  return true;
}

void LHotKeyPage::CmHelp() { LOpenKBWebPage(kHelpArticle); }

// ---- the dialog

void DlgGendlgLHOTKEYCHANGECOMMAND(LDialog& d, int x0, int y0, bool buttons) {
  d.AddGroup(LAddHotKeyDialog::kIdKeyGroup, "Hot-Key", LGroupBoxFlags{}, x0 + 18, y0 + 14, 549, 62);
  d.AddStatic(LAddHotKeyDialog::kIdKeyText, "", x0 + 30, y0 + 40, 360, 18);
  d.AddButton(LAddHotKeyDialog::kIdChangeKey, "Change...", 0, x0 + 396, y0 + 40, 157, 20);
  d.AddGroup(LAddHotKeyDialog::kIdCommandGroup, "Command", LGroupBoxFlags{}, x0 + 18, y0 + 86, 549, 60);
  d.AddPullDownList(LAddHotKeyDialog::kIdCommand, x0 + 30, y0 + 112, 523);
  if (!buttons) return;
  d.AddHelpButton(x0 + 18, y0 + 156);
  d.AddOkButton(x0 + 467, y0 + 156, 100);
  d.AddCancelButton(x0 + 353, y0 + 156, 100);
}

bool LAddHotKeyDialog::Open(WindowRef parent) {
  static const OpenGenData data{585, 192, "Change Hot-Key Command", true, DlgGendlgLHOTKEYCHANGECOMMAND};
  return LDialog::Open(parent, data);
}

void LAddHotKeyDialog::InitDialog() {
  // The command number is stored as item data because the unnamed slot is left out: "Zoom 25%" is
  // entry 6 in the list but command 7.
  for (int i = 0; pCommandNames[i]; ++i)
    if (pCommandNames[i][0]) PDLAddString(kIdCommand, pCommandNames[i], static_cast<unsigned>(i));
  LHotKeyList hotKeys;
  if (iId >= 0) {
    key = hotKeys.GetKey(iId);
    char description[260];
    key.GetDescription(description);
    SetStaticText(kIdKeyText, description);
    const int entry = PDLFindItemData(kIdCommand, static_cast<unsigned>(hotKeys.GetCommand(iId)));
    PDLSetCurSel(kIdCommand, entry < 0 ? 0 : entry);
  } else {
    SetCaption("Add New Hot-Key");
    SetStaticText(kIdKeyText, "Click \"Change...\" to assign key");
    PDLSetCurSel(kIdCommand, 0);
  }
}

void LAddHotKeyDialog::Command(int id, int) {
  if (id == kIdChangeKey) CmChangeKey();
}

void LAddHotKeyDialog::CmChangeKey() {
  LKey pressed;
  // A cancelled prompt leaves the earlier key and its text in place. An accepted one changes only
  // the dialog's copy, which CmOk writes to the record.
  if (!LKeyChangeDialog(hwndDlg, pressed)) return;
  key = pressed;
  char description[260];
  key.GetDescription(description);
  SetStaticText(kIdKeyText, description);
}

// Returns 0 when the choice can be stored, otherwise the id of the control to point at, with title
// and text set. The first rule that fails decides the message.
int LAddHotKeyDialog::Check(LKey chosen, LKey before, int command, const LKey* programKeys, const char** title,
                            const char** text) {
  if (chosen.IsEmpty()) {
    *title = "Hot-key Required";
    *text = "Please click here to assign the hot-key.";
    return kIdChangeKey;
  }
  // A key that has not changed is not searched for, since the record being edited would itself be
  // found and reported as in use. The reserved keys are still checked.
  if (!(chosen == before)) {
    LKey keys[LHotKeyHandler::kMaxHotKeys * 8];
    const int n = LHotKeyList().GetKeys(keys, static_cast<int>(sizeof keys / sizeof keys[0]));
    bool used = false;
    for (int i = 0; i < n && !used; ++i) used = keys[i] == chosen;
    // programKeys may be null. Otherwise it is read up to its first empty key.
    for (int i = 0; programKeys && !programKeys[i].IsEmpty() && !used; ++i) used = programKeys[i] == chosen;
    if (used) {
      *title = "Key Already In Use";
      *text = "Sorry, the key you have chosen is already in use as a hot-key. Please choose another key.";
      return kIdChangeKey;
    }
  }
  for (uint32_t reserved : kHotKeyReservedKeys)
    if (chosen == reserved) {
      *title = "Key Is Reserved";
      *text = "Sorry, the key you have chosen can't be used as a hot-key. Please choose another key.";
      return kIdKeyText;
    }
  // A command may have only one key. When the holder equals before, it is the record being edited,
  // which may keep its command. For a new hot-key before is empty, so any holder is a conflict.
  const LKey holder = LHotKeyList().GetKeyForCommand(command);
  if (!holder.IsEmpty() && !(holder == before)) {
    *title = "Command Already Assigned A Key";
    *text =
        "Sorry, the command you have chosen already has a hot-key associated with it. Please choose another "
        "command.";
    return kIdCommand;
  }
  return 0;
}

bool LAddHotKeyDialog::CmOk() {
  const int entry = PDLGetCurSel(kIdCommand);
  const int command = entry < 0 ? 0 : static_cast<int>(PDLGetItemData(kIdCommand, entry));
  const char* title = nullptr;
  const char* text = nullptr;
  if (const int at = Check(key, keyBefore, command, pProgramKeys, &title, &text)) {
    PopupControlDataInvalid(at, text, title);
    return false;
  }
  // The record is added only after Check has passed, so a refused entry leaves no blank record
  // behind. The result of Set decides whether the dialog is accepted.
  LHotKeyList hotKeys;
  const int id = iId >= 0 ? iId : hotKeys.Add();
  return hotKeys.Set(id, command, key);
}

void LAddHotKeyDialog::CmHelp() { LOpenKBWebPage(kHelpArticle); }
