// The main window's keys and hot keys.
#include <cctype>
#include <cstdio>

#include "app/options/hotkeypage.h"
#include "app/maindialog.h"
#include "app/mainmenus.h"
#include "app/settings.h"
#include "base/gen/settings.h"

namespace {

// Application command of each hot-key command; 0 for none.
constexpr int kHotKeyToAppCommand[kHotKeyCount] = {kCmdRecord,   kCmdPause, 0,           kCmdStop,       kCmdFindDlg,
                                                   kCmdSnapshot, 0,         kCmdZoom25,  2332,           2333,
                                                   2334,         2335,      kCmdZoom200, kCmdFollowMouse};

struct DefaultHotKey {
  int command;
  LKey key;
};
// Keys 97, 98 and 100 are F6, F7 and F8. Without Command they are already window keys in
// kMainKeyMap, so the modifier keeps the global keys apart from them.
const DefaultHotKey kDefaultHotKeys[] = {
    {kHotKeyStop, LKey(98, kLKeyCommand, kLKeyCharFunction)},
    {kHotKeySnapshot, LKey(97, kLKeyCommand, kLKeyCharFunction)},
    {kHotKeyZoom200, LKey(19, kLKeyCommand | kLKeyOption, '2')},
    {kHotKeyZoom100, LKey(18, kLKeyCommand | kLKeyOption, '1')},
    {kHotKeyFollowMouse, LKey(100, kLKeyCommand, kLKeyCharFunction)},
};

}  // namespace

// Reverse lookup in the table: 2332 gives 8. Entries of 0 are skipped, so command 0 finds nothing
// and gives -1.
int MainDialog::ConvertAppCmdToHotKeyCmd(int command) const {
  for (int i = 0; i < kHotKeyCount; ++i)
    if (kHotKeyToAppCommand[i] != 0 && kHotKeyToAppCommand[i] == command) return i;
  return -1;
}

// True means the key is used up. That holds for keys meant for another window too, so the frame
// doesn't act on them.
bool MainDialog::EvKeyDown(LKey key) {
  // Keys of a window in front of this one are not ours to act on.
  if (GetFrontNonFloatingWindow() != hwndDlg) return true;
  if (MapKeyToCommand(key, kMainKeyMap, kMainKeyMapCount)) return true;
  // The frame's own keys (quit, minimise).
  return LMainWindow::EvKeyDown(key);
}

// A window ID above 0 means one window is captured, and then zoom does not apply.
bool MainDialog::IsZoomAllowed() const {
  return GetCaptureMode() == 0 && LUserSettingGet<int>("Settings", "ScreenCaptureWindowID", 0) <= 0;
}

bool MainDialog::IsFollowMouseAllowed() const { return IsZoomAllowed() && LSettings::GetTargetHWND() == nullptr; }

void MainDialog::EvHotKey(unsigned id) {
  // Read at each press, so switching hot keys off works at once.
  if (!LUserSettingGet<bool>("Hotkey", "Enabled", true)) return;
  const int command = LHotKeyPage::MapHotKeyToCommand(id);
  switch (command) {
    case kHotKeyRecord:
    case kHotKeyPause:
    case kHotKeyStop:
      SendCommand(command == kHotKeyRecord ? kIdRecord : command == kHotKeyPause ? kIdPause : kIdStop);
      ClearEventQueue();
      return;
    case kHotKeyRestart:
      CmRecordRestart();
      return;
    case kHotKeyFinder:
    case kHotKeySnapshot:
      Command(kHotKeyToAppCommand[command], 0);
      return;
    case kHotKeyFollowMouse:
      if (IsFollowMouseAllowed()) Command(kCmdFollowMouse, 0);
      return;
    // The range check also guards the table index, so the zoom commands must stay consecutive in
    // kHotKeyToAppCommand.
    default:
      // Zoom; where its menu items are enabled.
      if (command >= kHotKeyZoom25 && command <= kHotKeyZoom200 && IsZoomAllowed())
        Command(kHotKeyToAppCommand[command], 0);
      return;
  }
}

// The buffer is emptied first, so on false the caller holds an empty string.
bool MainDialog::GetHotKey(char* text, int command) const {
  text[0] = 0;
  LKey key;
  if (!GetActiveHotKey(command, key)) return false;
  key.GetDescription(text);
  return text[0] != 0;
}

void MainDialog::SetHotKey(int command, LKey key) {
  // Letters are stored in upper case, so 'l' and 'L' compare as one key below.
  if (key.character < 128) key.character = static_cast<uint8_t>(toupper(key.character));
  LHotKeyList list;
  int ids[4096];
  const int n = list.GetIds(ids, 4096);
  // A key already held stays with its record: one key, one record.
  for (int i = 0; i < n; ++i)
    if (list.GetKey(ids[i]) == key) return;
  // A command keeps its record and gets the new key there; a new record is added only when it has
  // none.
  for (int i = 0; i < n; ++i)
    if (list.GetCommand(ids[i]) == command) {
      list.Set(ids[i], command, key);
      return;
    }
  list.Set(list.Add(), command, key);
}

void MainDialog::SetDefaultGlobalHotKeys() {
  // Through SetHotKey, a default whose key is already held is dropped, while a command's other key
  // is replaced.
  for (const DefaultHotKey& d : kDefaultHotKeys) SetHotKey(d.command, d.key);
}
