#pragma once
// One keyboard key with modifiers, the key handler that turns a window's key
// events into calls of its key operations, and the window's system-wide hot
// keys. Main thread only.
#include <cstdint>

#include "base/gen/stringlong.h"
#include "gui/qt/events.h"
#include "gui/qt/types.h"

class LWindow;
struct LKeyToCommandMap;

// Modifier bits of a key.
enum : uint32_t {
  kLKeyCommand = 0x0100,
  kLKeyShift = 0x0200,
  kLKeyCapsLock = 0x0400,
  kLKeyOption = 0x0800,
  kLKeyControl = 0x1000,
};

// Characters of the special keys.
enum : uint8_t { kLKeyCharHelp = 5, kLKeyCharFunction = 16, kLKeyCharEscape = 27 };

class LKey {
 public:
  LKey() = default;
  LKey(uint32_t code, uint32_t mods, uint8_t ch) : keyCode(code), modifiers(mods), character(ch) {}
  // key code x 65536 + (modifiers AND 0xFF00) + character.
  static LKey FromPacked(uint32_t packed) {
    return LKey(packed >> 16, packed & 0xFF00, static_cast<uint8_t>(packed & 0xFF));
  }
  uint32_t Pack() const { return keyCode * 65536u + (modifiers & 0xFF00u) + character; }
  bool IsEmpty() const { return Pack() == 0; }

  // Caps lock is ignored; printable keys compare by upper-cased character,
  // others by key code; modifiers exactly.
  bool operator==(LKey const& other) const;
  bool operator==(unsigned packed) const { return *this == FromPacked(packed); }
  bool operator==(int packed) const { return *this == FromPacked(static_cast<uint32_t>(packed)); }

  // The character the key gives: the stored one for code 0 with a character
  // other than 'a'/'A', else the keymap's (stored one without a keymap).
  uint32_t GetCharUTF32() const;
  // The first byte of that character's UTF-8 form.
  char GetChar() const;
  // The desktop's names of the modifiers and the key, "Ctrl+Shift+R" ("Space"
  // for the space bar).
  void GetDescription(LStringLongTemplate<char>& out) const;
  void GetDescription(char* out260) const;
  void GetGlyphDescription(LStringLongTemplate<char>& out) const;
  // Keys the desktop keeps for itself.
  bool IsReserved() const;

  uint32_t keyCode = 0;
  uint32_t modifiers = 0;
  uint8_t character = 0;
};

// Receives the raw key events of a window as key operations.
class LKeyHandler {
 public:
  virtual ~LKeyHandler();
  virtual bool EvChar(char) { return false; }
  virtual bool EvKeyDown(LKey) { return false; }
  virtual bool EvKeyRepeat(LKey) { return false; }
  virtual bool EvKeyUp(LKey) { return false; }

  void InitKeyHandler(LWindow& window);
  void DestroyKeyHandler();

  // The first table entry equal to the key has its command posted to the
  // window; else Ctrl+/ runs CmHelp, Ctrl+W posts cancel, escape posts cancel
  // to a modal window. False when nothing took the key.
  static bool MapKeyToCommand(LWindow& window, LKey key, LKeyToCommandMap const* table, unsigned long count);
  // The key is down now, or it is a lone modifier (packed 512, 256, 4096, 2048) held now.
  static bool IsKeyPressed(LKey key);
  // The key handler's part for one keyboard event; true when handled.
  bool HandleKeyEvent(uint32_t kind, LKey key);

  // The last key pressed in any window.
  static LKey KeyDown;

 private:
  static bool Proc(LQtEvent& event, void* userData);
  EventHandlerRef hKeyHandler = nullptr;
};

// A dialog with a key handler that maps keys to commands.
template <class D>
class LMacKeyDialog : public D, public LKeyHandler {
 public:
  // By default only Ctrl+/, Ctrl+W and escape (in a modal window) act.
  bool EvKeyDown(LKey key) override { return MapKeyToCommand(key, nullptr, 0); }
  bool MapKeyToCommand(LKey key, LKeyToCommandMap const* table, unsigned long count) {
    return LKeyHandler::MapKeyToCommand(*this, key, table, count);
  }
};

// The window's system-wide hot keys, by id 0 to 31.
class LHotKeyHandler {
 public:
  enum { kMaxHotKeys = 32 };
  virtual ~LHotKeyHandler();
  virtual void EvHotKey(unsigned id) = 0;
  virtual void EvHotKeyReleased(unsigned) {}

  void HotKeyHandlerInit(LWindow& window);
  // Nothing for the empty key or an id above 31; a key the desktop refuses
  // leaves the slot empty.
  void RegisterHotKey(unsigned id, LKey key);
  void UnregisterHotKey(unsigned id);
  // Registers the user's hot-key list by position when "Hotkey"/"Enabled" is
  // on; slots left from an earlier start are released first.
  void HotKeyStart();
  // Releases every slot that holds a registration.
  void HotKeyStop();
  bool IsHotKeyRegistered(unsigned id) const { return id < kMaxHotKeys && hotKeys[id] != 0; }
  // The slot's key was refused at its last registration (another program holds it).
  bool IsHotKeyRefused(unsigned id) const { return id < kMaxHotKeys && (refused >> id & 1u) != 0; }
  bool AnyHotKeyRefused() const { return refused != 0; }
  // False where the desktop gives no system-wide hot keys (Wayland).
  static bool HotKeysAvailable();
  // "Hotkey"/"Enabled" is on and the desktop gives system-wide hot keys.
  static bool HotKeysActive();
  // The key of the first record with the hot-key command while hot keys are
  // active, unless empty or refused; false otherwise.
  bool GetActiveHotKey(int command, LKey& key) const;

 private:
  static bool Proc(LQtEvent& event, void* userData);
  uintptr_t hotKeys[kMaxHotKeys] = {};
  uint32_t refused = 0;
  LWindow* pWindow = nullptr;
  EventHandlerRef hHandler = nullptr;
};

// The user's hot keys: numbered records under "Hotkey", sub-record "Details",
// each with the fields "Command" and "Key" (packed). A record's position is its
// rank among the existing records in id order.
class LHotKeyList {
 public:
  LHotKeyList() = default;
  // The key of the first record (by id) whose command is command; else empty.
  LKey GetKeyForCommand(int command) const;
  // The id of the first record (by id) whose command is command; else -1.
  int GetIndexForCommand(int command) const;
  // The records' keys in id order (their positions); at most max.
  int GetKeys(LKey* keys, int max) const;
  // The records' ids in id order; at most max.
  int GetIds(int* ids, int max) const;
  int GetCount() const;
  // The id of the record at the position; -1 when there is none.
  int GetIdAtPosition(int position) const;
  bool Exists(int id) const;
  // The record's fields; 0 and the empty key when it is missing.
  int GetCommand(int id) const;
  LKey GetKey(int id) const;
  // The lowest free id below "MaxID", else "MaxID" (which grows by one).
  int Add();
  // Stores both fields of the record id; false for an id out of range.
  bool Set(int id, int command, LKey key);
  // The id becomes free for Add; "MaxID" stays.
  void Delete(int id);
};
