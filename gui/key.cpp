/*
 * Turns raw keyboard events into key operations, names and compares keys, and ties system-wide hot
 * keys to the user's stored list. A window's events pass through Proc to HandleKeyEvent, which
 * records them in the shared KeyDown and calls the virtual operations. For hot keys,
 * HotKeyHandlerInit must come before HotKeyStart, because registering needs the window.
 * HotKeyStart puts each stored key into the slot numbered by its position in the list, and the
 * desktop's events come back with that slot number.
 */
#include "gui/key.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/gen/sharedsettings.h"
#include "gui/mainmenu.h"
#include "gui/qt/hotkeys.h"
#include "gui/qt/keys.h"
#include "gui/window.h"

namespace {

// Bytes from 128 up count as printable, as they are taken for Latin-1 characters.
bool Printable(uint8_t c) { return c >= 32 && c != 127; }

// Only ASCII is folded, so accented letters that differ in case stay different keys.
uint8_t Upper(uint8_t c) { return c < 128 ? static_cast<uint8_t>(toupper(c)) : c; }

// UTF-8 of a Latin-1 byte.
void AppendLatin1(LStringLongTemplate<char>& out, uint8_t c) {
  // Room for two UTF-8 bytes and the ending zero.
  char text[3] = {};
  if (c < 0x80) {
    text[0] = static_cast<char>(c);
  } else {
    // The upper two bits go into the lead byte and the lower six into the next: 0xE9 becomes 0xC3
    // 0xA9.
    text[0] = static_cast<char>(0xC0 | (c >> 6));
    text[1] = static_cast<char>(0x80 | (c & 0x3F));
  }
  out.Append(text);
}

// The desktop's names, in its order: Command is Ctrl, Option is Alt, Control is Super.
void AppendModifierNames(LStringLongTemplate<char>& out, uint32_t mods) {
  // Each name brings its own "+", which the key's name follows. Caps lock adds nothing.
  if (mods & kLKeyCommand) out.Append("Ctrl+");
  if (mods & kLKeyOption) out.Append("Alt+");
  if (mods & kLKeyShift) out.Append("Shift+");
  if (mods & kLKeyControl) out.Append("Super+");
}

// The codes do not follow the order of the keys, so each has its own case. An unlisted code gives
// no name, which leaves just the modifiers in the description.
char const* FunctionKeyName(uint32_t code) {
  switch (code) {
    case 122: return "F1";
    case 120: return "F2";
    case 99: return "F3";
    case 118: return "F4";
    case 96: return "F5";
    case 97: return "F6";
    case 98: return "F7";
    case 100: return "F8";
    case 101: return "F9";
    case 109: return "F10";
    case 103: return "F11";
    case 111: return "F12";
    case 105: return "F13";
    case 107: return "F14";
    case 113: return "F15";
    case 106: return "F16";
    case 110: return "Menu";
    default: return "";
  }
}

char const* SpecialKeyName(uint32_t code, uint8_t c) {
  switch (c) {
    case 0: return "";
    case 1: return "Home";
    case 3: return "Enter";
    case 4: return "End";
    case 5: return "Insert";
    case 8: return "Backspace";
    case 9: return "Tab";
    case 10:
    case 13: return "Return";
    case 11: return "Page Up";
    case 12: return "Page Down";
    // Two keys share this character, and only the key code tells them apart.
    case 27: return code == 71 ? "Num Lock" : code == 53 ? "Esc" : "";
    case 28: return "Left";
    case 29: return "Right";
    case 30: return "Up";
    case 31: return "Down";
    case 127: return "Delete";
    default: return "Unknown";
  }
}

}  // namespace

// ---- LKey

bool LKey::operator==(LKey const& other) const {
  const uint32_t m1 = modifiers & ~static_cast<uint32_t>(kLKeyCapsLock);
  const uint32_t m2 = other.modifiers & ~static_cast<uint32_t>(kLKeyCapsLock);
  // For printable keys the code plays no part, so a key written as {0, Command, 'W'} equals the
  // typed 'w' with Command, whatever its code.
  const bool p1 = Printable(character), p2 = Printable(other.character);
  if (p1 != p2 || m1 != m2) return false;
  if (p1) return Upper(character) == Upper(other.character);
  // The character is left out here, so escape matches with character 27 as well as with the 0 that
  // HandleKeyEvent gives it.
  return keyCode == other.keyCode;
}

uint32_t LKey::GetCharUTF32() const {
  // Code 0 is also the real code of the A key. With any other character it marks a key given by
  // character alone, for which the keymap would answer with the wrong letter.
  if (keyCode == 0 && character != 'a' && character != 'A') return character;
  uint32_t c = 0;
  if (LQtKeyCharacterOfCode(keyCode, modifiers, c)) return c;
  return character;
}

// A character beyond ASCII is cut to its lead byte: U+00E9 gives 0xC3 and U+20AC gives 0xE2.
// EvChar receives no more than this byte.
char LKey::GetChar() const {
  const uint32_t c = GetCharUTF32();
  if (c < 0x80) return static_cast<char>(c);
  if (c < 0x800) return static_cast<char>(0xC0 | (c >> 6));
  if (c < 0x10000) return static_cast<char>(0xE0 | (c >> 12));
  return static_cast<char>(0xF0 | (c >> 18));
}

void LKey::GetGlyphDescription(LStringLongTemplate<char>& out) const {
  out = "";
  if (IsEmpty()) return;
  AppendModifierNames(out, modifiers);
  // A lone modifier: its name without the joining "+".
  if (keyCode == 0 && character == 0) {
    // All four names together take 21 characters, so 64 is ample.
    char names[64];
    snprintf(names, sizeof names, "%s", out.GetText());
    const size_t n = strlen(names);
    // Caps lock alone is not the empty key, yet it adds no name, so there may be no "+" to cut.
    if (n > 0) names[n - 1] = 0;
    out = names;
    return;
  }
  if (Printable(character)) {
    AppendLatin1(out, Upper(character));
    return;
  }
  // These three codes are tested before the character, so they get their names whichever special
  // character they carry.
  if (keyCode == 64) {
    out.Append("F17");
  } else if (keyCode == 79) {
    out.Append("F18");
  } else if (keyCode == 80) {
    out.Append("F19");
  } else if (character == kLKeyCharFunction) {
    out.Append(FunctionKeyName(keyCode));
  } else {
    out.Append(SpecialKeyName(keyCode, character));
  }
}

void LKey::GetDescription(LStringLongTemplate<char>& out) const {
  // The glyph form would show a bare blank here, so the space bar is spelled out.
  if (character == ' ') {
    out = "";
    AppendModifierNames(out, modifiers);
    out.Append("Space");
    return;
  }
  GetGlyphDescription(out);
}

// The buffer must hold 260 bytes; longer text is cut at 259 characters. The empty key gives an
// empty string.
void LKey::GetDescription(char* out260) const {
  out260[0] = 0;
  if (IsEmpty()) return;
  LStringLongTemplate<char> text;
  GetDescription(text);
  snprintf(out260, 260, "%s", text.GetText());
}

bool LKey::IsReserved() const {
  const uint8_t c = character;
  // The modifiers must match as a whole: Ctrl+Q is reserved, Ctrl+Shift+Q is not.
  if (modifiers == kLKeyCommand) return c == 'Q' || c == 'q' || c == 'H' || c == 'h' || c == ',';
  if (modifiers == (kLKeyCommand | kLKeyOption)) return c == 'h' || c == '?';
  if (modifiers == (kLKeyCommand | kLKeyShift)) return c == '?';
  return false;
}

// ---- LKeyHandler

LKey LKeyHandler::KeyDown;

// The installed handler holds a pointer to this object and must not outlive it.
LKeyHandler::~LKeyHandler() { DestroyKeyHandler(); }

void LKeyHandler::InitKeyHandler(LWindow& window) {
  static const LQtEventTypeSpec types[] = {{kEventClassKeyboard, kEventRawKeyDown},
                                           {kEventClassKeyboard, kEventRawKeyRepeat},
                                           {kEventClassKeyboard, kEventRawKeyUp},
                                           {kEventClassKeyboard, kEventRawKeyModifiersChanged}};
  // Without this a second call would leave two handlers, and each key would arrive twice.
  DestroyKeyHandler();
  hKeyHandler = LQtInstallEventHandler(LQtGetWindowEventTarget(window.hwndDlg), Proc,
                                       sizeof(types) / sizeof(types[0]), types, this);
}

void LKeyHandler::DestroyKeyHandler() {
  if (hKeyHandler) LQtRemoveEventHandler(hKeyHandler);
  hKeyHandler = nullptr;
}

bool LKeyHandler::Proc(LQtEvent& event, void* userData) {
  LKey key;
  uint8_t character = 0;
  event.Get(kEventParamKeyCode, key.keyCode);
  event.Get(kEventParamKeyModifiers, key.modifiers);
  // An event without a character leaves 0, and the key is then told by its code.
  if (event.Get(kEventParamKeyChar, character)) key.character = character;
  return static_cast<LKeyHandler*>(userData)->HandleKeyEvent(event.GetKind(), key);
}

bool LKeyHandler::HandleKeyEvent(uint32_t kind, LKey key) {
  // Plain escape is {53, 0, 0}.
  if (key.keyCode == 53 && key.modifiers == 0) key.character = 0;
  switch (kind) {
    case kEventRawKeyDown:
      // Stored before the call, so that IsKeyPressed already sees this key from within EvKeyDown.
      KeyDown = key;
      if (EvKeyDown(key)) return true;
      // Reached only when EvKeyDown did not take the key. The answer of EvChar is ignored: of the
      // keys that get here, only the help key is reported as handled.
      EvChar(KeyDown.GetChar());
      return KeyDown == LKey(114, 0, kLKeyCharHelp);
    case kEventRawKeyRepeat:
      KeyDown = key;
      if (EvKeyRepeat(key)) return true;
      EvChar(KeyDown.GetChar());
      return false;
    case kEventRawKeyUp:
      // The modifiers stay, because the next modifier change is worked out against them.
      KeyDown.keyCode = 0;
      KeyDown.character = 0;
      return EvKeyUp(key);
    case kEventRawKeyModifiersChanged: {
      const uint32_t before = KeyDown.modifiers;
      KeyDown.modifiers = key.modifiers;
      KeyDown.character = 0;
      // Reports each changed modifier as a key of its own. From 0x0100 to 0x0300 only the shift
      // bit differs, so EvKeyDown gets {0, 0x0200, 0}. The first call that takes its key ends the
      // loop.
      for (uint32_t bit : {kLKeyCommand, kLKeyShift, kLKeyOption, kLKeyControl}) {
        const bool was = before & bit, is = key.modifiers & bit;
        if (was == is) continue;
        const LKey lone(0, bit, 0);
        if (is ? EvKeyDown(lone) : EvKeyUp(lone)) return true;
      }
      return false;
    }
    default:
      return false;
  }
}

bool LKeyHandler::MapKeyToCommand(LWindow& window, LKey key, LKeyToCommandMap const* table, unsigned long count) {
  // A null table skips the search and leaves the built-in keys below. As the table comes first, it
  // can give those keys another command.
  for (unsigned long i = 0; table && i < count; ++i) {
    const LKey entry(table[i].keyCode, table[i].modifiers, static_cast<uint8_t>(table[i].character));
    if (entry == key) {
      window.PostCommand(static_cast<int>(table[i].command));
      return true;
    }
  }
  if (key == LKey(0, kLKeyCommand, '/')) {
    window.CmHelp();
    return true;
  }
  // Escape is tested by its code, since HandleKeyEvent clears its character when no modifier is
  // held.
  if (key == LKey(0, kLKeyCommand, 'W') || (key.keyCode == 53 && key.modifiers == 0 && window.IsModal())) {
    window.PostCommand(static_cast<int>(kLCommandCancel));
    return true;
  }
  return false;
}

bool LKeyHandler::IsKeyPressed(LKey key) {
  const uint32_t now = LQtGetCurrentKeyModifiers();
  // The code and character come from the last event, but the modifiers are read afresh.
  if (key == LKey(KeyDown.keyCode, now, KeyDown.character)) return true;
  // A lone modifier packs to its own bit. This finds it among others: with 0x0300 held, the
  // comparison above fails for shift (512), but the bit test succeeds.
  switch (key.Pack()) {
    case 512:
    case 256:
    case 4096:
    case 2048:
      return (now & key.Pack()) != 0;
    default:
      return false;
  }
}

// ---- LHotKeyHandler

LHotKeyHandler::~LHotKeyHandler() {
  // Gives the keys back to the desktop; a grabbed key would otherwise outlive the object that
  // answers it.
  for (unsigned id = 0; id < kMaxHotKeys; ++id) UnregisterHotKey(id);
  if (hHandler) LQtRemoveEventHandler(hHandler);
}

bool LHotKeyHandler::HotKeysAvailable() { return LQtHotKeysAvailable(); }

void LHotKeyHandler::HotKeyHandlerInit(LWindow& window) {
  static const LQtEventTypeSpec types[] = {{kEventClassKeyboard, kEventHotKeyPressed},
                                           {kEventClassKeyboard, kEventHotKeyReleased}};
  // RegisterHotKey does nothing until this is set.
  pWindow = &window;
  if (hHandler) LQtRemoveEventHandler(hHandler);
  hHandler = LQtInstallEventHandler(LQtGetWindowEventTarget(window.hwndDlg), Proc, 2, types, this);
}

bool LHotKeyHandler::Proc(LQtEvent& event, void* userData) {
  uint32_t id = 0;
  // The id indexes hotKeys and picks a bit of refused, so one beyond the slots is left unhandled.
  if (!event.Get(kEventParamHotKeyID, id) || id >= kMaxHotKeys) return false;
  auto* self = static_cast<LHotKeyHandler*>(userData);
  // Queued before its slot was released: the key no longer means this.
  if (!self->IsHotKeyRegistered(id)) return true;
  if (event.GetKind() == kEventHotKeyPressed)
    self->EvHotKey(id);
  else
    self->EvHotKeyReleased(id);
  return true;
}

void LHotKeyHandler::RegisterHotKey(unsigned id, LKey key) {
  if (key.IsEmpty() || id >= kMaxHotKeys || !pWindow) return;
  // Releases the slot's old key and clears its refused bit, so the bit speaks only of the
  // registration that follows.
  UnregisterHotKey(id);
  hotKeys[id] = LQtRegisterHotKey(key.keyCode, key.modifiers, key.character, id,
                                  LQtGetWindowEventTarget(pWindow->hwndDlg));
  // Where the desktop offers no hot keys, a 0 does not mean that this key was turned down, so no
  // bit is set. Slot 3 sets bit value 8; ids below 32 fit the 32 bits.
  if (hotKeys[id] == 0 && HotKeysAvailable()) refused |= 1u << id;
}

void LHotKeyHandler::UnregisterHotKey(unsigned id) {
  if (id >= kMaxHotKeys) return;
  LQtUnregisterHotKey(hotKeys[id]);
  hotKeys[id] = 0;
  refused &= ~(1u << id);
}

bool LHotKeyHandler::HotKeysActive() {
  return LUserSettingGet<bool>("Hotkey", "Enabled", true) && HotKeysAvailable();
}

bool LHotKeyHandler::GetActiveHotKey(int command, LKey& key) const {
  key = LKey();
  if (command < 0 || !HotKeysActive()) return false;
  LHotKeyList list;
  int ids[kMaxHotKeys];
  const int n = list.GetIds(ids, kMaxHotKeys);
  // Refusals are kept by slot, which is the record's position and not its id: of the records 0, 2
  // and 5, the last has slot 2. The answer holds only while the list is as HotKeyStart last read
  // it.
  for (int position = 0; position < n; ++position) {
    if (list.GetCommand(ids[position]) != command) continue;
    const LKey found = list.GetKey(ids[position]);
    // The first record with the command decides; a later one with a usable key is not tried.
    if (found.IsEmpty() || IsHotKeyRefused(static_cast<unsigned>(position))) return false;
    key = found;
    return true;
  }
  return false;
}

void LHotKeyHandler::HotKeyStart() {
  // Comes before the setting is read, so calling this after hot keys were switched off releases
  // them.
  HotKeyStop();
  if (!LUserSettingGet<bool>("Hotkey", "Enabled", true)) return;
  LKey keys[kMaxHotKeys];
  const int n = LHotKeyList().GetKeys(keys, kMaxHotKeys);
  // An empty key still uses up its position, though nothing is registered for it, so slots and
  // positions stay in step.
  for (int i = 0; i < n; ++i) RegisterHotKey(static_cast<unsigned>(i), keys[i]);
}

void LHotKeyHandler::HotKeyStop() {
  // Every slot, not the list's positions: a deleted record's key stays grabbed otherwise.
  for (unsigned id = 0; id < kMaxHotKeys; ++id) UnregisterHotKey(id);
}

// ---- LHotKeyList

namespace {

// Record ids are read from settings others may write: the walk is bounded.
constexpr int kMaxRecordIds = 4096;

using HotKeyRecords = LRecordList<LUserSettingsRecord, LHotKey>;

char const kListPath[] = "Hotkey/Details";

// Calls f(id, record) for each existing record in id order until f answers false.
template <class F>
void ForEachRecord(F f) {
  HotKeyRecords list(kListPath);
  // "MaxID" is one above the highest id in use, so the loop stops before it.
  int bound = list.GetInt("MaxID", 0);
  if (bound > kMaxRecordIds) bound = kMaxRecordIds;
  for (int i = 0; i < bound; ++i) {
    char name[16];
    snprintf(name, sizeof name, "%d", i);
    // Deleted records leave gaps, which are skipped and not passed to f.
    if (!list.TestSubRecordExists(name)) continue;
    LHotKey item;
    list.Get(static_cast<unsigned>(i), item);
    if (!f(i, item)) return;
  }
}

// A record without a "Key" field gives the empty key. The cast brings back packed values that were
// stored as negative numbers.
LKey KeyOf(LHotKey const& item) { return LKey::FromPacked(static_cast<uint32_t>(item.GetInt("Key", 0))); }

}  // namespace

LKey LHotKeyList::GetKeyForCommand(int command) const {
  const int id = GetIndexForCommand(command);
  return id < 0 ? LKey() : GetKey(id);
}

int LHotKeyList::GetIndexForCommand(int command) const {
  int found = -1;
  ForEachRecord([&](int id, LHotKey const& item) {
    // A record without a "Command" field counts as command 0. Answering false below ends the walk
    // at the first match.
    if (item.GetInt("Command", 0) != command) return true;
    found = id;
    return false;
  });
  return found;
}

int LHotKeyList::GetKeys(LKey* keys, int max) const {
  int n = 0;
  ForEachRecord([&](int, LHotKey const& item) {
    // Tested before the write, so no more than max entries are touched, and a max of 0 writes
    // nothing.
    if (n >= max) return false;
    keys[n++] = KeyOf(item);
    return true;
  });
  return n;
}

int LHotKeyList::GetIds(int* ids, int max) const {
  int n = 0;
  ForEachRecord([&](int id, LHotKey const&) {
    if (n >= max) return false;
    ids[n++] = id;
    return true;
  });
  return n;
}

int LHotKeyList::GetCount() const {
  int n = 0;
  ForEachRecord([&](int, LHotKey const&) {
    ++n;
    return true;
  });
  return n;
}

int LHotKeyList::GetIdAtPosition(int position) const {
  int found = -1, n = 0;
  if (position < 0) return -1;
  ForEachRecord([&](int id, LHotKey const&) {
    // Counts existing records from 0: with the ids 0, 2 and 5, position 1 gives id 2.
    if (n++ != position) return true;
    found = id;
    return false;
  });
  return found;
}

bool LHotKeyList::Exists(int id) const {
  // The same limit as in the walk, so an id that ForEachRecord cannot reach does not count as
  // existing.
  if (id < 0 || id >= kMaxRecordIds) return false;
  char name[16];
  snprintf(name, sizeof name, "%d", id);
  return HotKeyRecords(kListPath).TestSubRecordExists(name);
}

int LHotKeyList::GetCommand(int id) const {
  if (!Exists(id)) return 0;
  LHotKey item;
  HotKeyRecords(kListPath).Get(static_cast<unsigned>(id), item);
  return item.GetInt("Command", 0);
}

LKey LHotKeyList::GetKey(int id) const {
  if (!Exists(id)) return LKey();
  LHotKey item;
  HotKeyRecords(kListPath).Get(static_cast<unsigned>(id), item);
  return KeyOf(item);
}

int LHotKeyList::Add() { return static_cast<int>(HotKeyRecords(kListPath).Add()); }

bool LHotKeyList::Set(int id, int command, LKey key) {
  if (id < 0 || id >= kMaxRecordIds) return false;
  HotKeyRecords list(kListPath);
  // Keeps "MaxID" above the new id, or the walk would never reach the record: id 7 with a "MaxID"
  // of 3 raises it to 8.
  if (list.GetInt("MaxID", 0) <= id) list.SetInt("MaxID", id + 1);
  LHotKey item;
  list.Get(static_cast<unsigned>(id), item);
  // "Command" goes through the key's packing: the number itself for 0 .. 255.
  const bool a = item.SetInt("Command", static_cast<int>(LKey::FromPacked(static_cast<uint32_t>(command)).Pack()));
  // Stored even when the command could not be; the result is true only if both succeeded.
  const bool b = item.SetInt("Key", static_cast<int>(key.Pack()));
  return a && b;
}

void LHotKeyList::Delete(int id) {
  if (id < 0 || id >= kMaxRecordIds) return;
  // Later records move down one position: with 0, 1 and 2 stored, deleting 1 moves record 2 to
  // position 1. Registered slots follow only at the next HotKeyStart.
  HotKeyRecords(kListPath).Delete(static_cast<unsigned>(id));
}
