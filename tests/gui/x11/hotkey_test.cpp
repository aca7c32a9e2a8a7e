// System-wide hot keys on a real X server: keys typed through XTest while
// another window has the focus reach the registering window by id.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <string>
#include <utility>
#include <vector>

#include "base/gen/settings.h"
#include "gui/key.h"
#include "gui/qt/hotkeys.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/window.h"
#include "gui/window.h"
#include "tests/common/xtest_input.h"
#include "tests/gui/gui_test_util.h"

namespace gui_x11_hotkey_test {

namespace {

constexpr uint8_t kControl = 37, kAlt = 64, kNumLock = 77;

// A second connection to the X server: types like a keyboard, grabs like another program.
class OtherClient : public tavio_test::XTestInput {
 public:
  void Send(uint8_t type, uint8_t keycode) { KeyQueued(type, keycode); }
  void Grab(uint8_t keycode, uint16_t mods) {
    xcb_grab_key(c, 0, root, mods, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    Sync();
  }
  // The server's modifier state now.
  uint16_t Modifiers() {
    xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    const uint16_t mask = r ? r->mask & 0xff : 0;
    free(r);
    return mask;
  }
  // For a failure's message: where the keyboard's focus is, whether another
  // client holds the keyboard, and whether the key is grabbed on the root.
  std::string Describe(uint8_t keycode, uint16_t mods) {
    std::string text;
    if (xcb_get_input_focus_reply_t* f = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)) {
      text += "focus " + std::to_string(f->focus) + (f->focus == root ? " (root)" : "");
      free(f);
    }
    if (xcb_grab_keyboard_reply_t* g = xcb_grab_keyboard_reply(
            c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr)) {
      text += g->status == XCB_GRAB_STATUS_SUCCESS ? ", keyboard free" : ", keyboard grabbed elsewhere";
      if (g->status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
      free(g);
    }
    xcb_generic_error_t* e = xcb_request_check(
        c, xcb_grab_key_checked(c, 0, root, mods, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    text += e ? ", key grabbed" : ", key not grabbed";
    if (!e) xcb_ungrab_key(c, keycode, root, mods);
    free(e);
    text += ", modifiers " + std::to_string(Modifiers());
    return text;
  }
};

// The server's keymap as another program changes it: rows of keysyms by
// keycode and the modifier map, put back as they were when it goes.
class KeymapEditor {
 public:
  KeymapEditor() : c(xcb_connect(nullptr, nullptr)) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    first = setup->min_keycode;
    count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* r =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr);
    per = r->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r));
    free(r);
    xcb_get_modifier_mapping_reply_t* m = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    perModifier = m->keycodes_per_modifier;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(m);
    modifiers.assign(codes, codes + 8 * perModifier);
    free(m);
  }
  ~KeymapEditor() {
    SetModifiers(modifiers);
    xcb_change_keyboard_mapping(c, count, first, per, keysyms.data());
    Sync();
    xcb_disconnect(c);
  }
  xcb_keysym_t Keysym(uint8_t keycode) const { return keysyms[(keycode - first) * per]; }
  // The first keycode with no keysym at all.
  uint8_t SpareKeycode() const {
    for (int k = first + 1; k < first + count; ++k) {
      bool empty = true;
      for (int i = 0; i < per; ++i) empty = empty && keysyms[(k - first) * per + i] == 0;
      if (empty) return static_cast<uint8_t>(k);
    }
    return 0;
  }
  // One keycode's row: the unshifted and shifted keysym.
  void SetRow(uint8_t keycode, xcb_keysym_t plain, xcb_keysym_t shifted) {
    std::vector<xcb_keysym_t> row(per, 0);
    row[0] = plain;
    if (per > 1) row[1] = shifted;
    xcb_change_keyboard_mapping(c, 1, keycode, per, row.data());
    Sync();
  }
  // The keycode added to a modifier (0 = Shift ... 7 = Mod5), taken from any other.
  void AddToModifier(uint8_t keycode, int modifier) {
    std::vector<xcb_keycode_t> map = modifiers;
    for (xcb_keycode_t& k : map)
      if (k == keycode) k = 0;
    bool placed = false;
    for (int i = 0; i < perModifier && !placed; ++i)
      if (map[modifier * perModifier + i] == 0) {
        map[modifier * perModifier + i] = keycode;
        placed = true;
      }
    EXPECT_TRUE(placed);
    SetModifiers(map);
  }
  void Sync() { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

 private:
  void SetModifiers(std::vector<xcb_keycode_t> map) {
    // Busy while a modifier key is down; none is held between chords.
    xcb_set_modifier_mapping_reply_t* r =
        xcb_set_modifier_mapping_reply(c, xcb_set_modifier_mapping(c, perModifier, map.data()), nullptr);
    EXPECT_TRUE(r && r->status == XCB_MAPPING_STATUS_SUCCESS);
    free(r);
  }
  xcb_connection_t* c;
  uint8_t first = 0, count = 0, per = 0, perModifier = 0;
  std::vector<xcb_keysym_t> keysyms;
  std::vector<xcb_keycode_t> modifiers;
};

// Whether this program reads the keysym at the keycode now.
bool Reads(uint8_t keycode, uint32_t keysym) {
  uint32_t now = 0;
  return LQtXKeysymOfKeycode(keycode, 0, now) && now == keysym;
}

uint8_t KeyCodeOf(uint32_t code) {
  uint32_t keycode = 0, keysym = 0;
  EXPECT_TRUE(LQtNativeKeyFromCode(code, keycode, keysym));
  return static_cast<uint8_t>(keycode);
}

struct Hit {
  bool pressed;
  unsigned id;
};

class HotKeyWindow : public LWindow, public LHotKeyHandler {
 public:
  std::vector<Hit> hits;
  void EvHotKey(unsigned id) override { hits.push_back({true, id}); }
  void EvHotKeyReleased(unsigned id) override { hits.push_back({false, id}); }
};

bool Same(const std::vector<Hit>& a, const std::vector<Hit>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].pressed != b[i].pressed || a[i].id != b[i].id) return false;
  return true;
}

}  // namespace

TEST(HotKeys, PressedAndReleasedByIdAlsoWithNumLock) {
  ASSERT_TRUE(LHotKeyHandler::HotKeysAvailable());
  HotKeyWindow w;
  ASSERT_TRUE(w.CreateCarbonWindow(100, 60, kDocumentWindowClass, 0, 0));
  w.HotKeyHandlerInit(w);
  // By its character (code 0), and by key code.
  w.RegisterHotKey(31, LKey(0, kLKeyCommand | kLKeyOption, 'K'));
  w.RegisterHotKey(2, LKey(0x64, 0, kLKeyCharFunction));  // F8
  w.RegisterHotKey(32, LKey(0x65, 0, kLKeyCharFunction));  // ignored
  w.RegisterHotKey(3, LKey());                             // ignored
  EXPECT_TRUE(w.IsHotKeyRegistered(31));
  EXPECT_TRUE(w.IsHotKeyRegistered(2));
  EXPECT_FALSE(w.IsHotKeyRegistered(3));
  OtherClient keyboard;
  const uint8_t k = KeyCodeOf(0x28), f8 = KeyCodeOf(0x64), f9 = KeyCodeOf(0x65);
  keyboard.Chord({kControl, kAlt}, k);
  ASSERT_TRUE(PumpUntil([&] { return w.hits.size() >= 2; }, 20000));
  EXPECT_TRUE(Same(w.hits, {{true, 31}, {false, 31}}));
  // Held down: auto-repeat presses again, the key is pressed once.
  w.hits.clear();
  keyboard.Send(XCB_KEY_PRESS, f8);
  keyboard.Send(XCB_KEY_PRESS, f8);
  keyboard.Send(XCB_KEY_PRESS, f8);
  keyboard.Send(XCB_KEY_RELEASE, f8);
  ASSERT_TRUE(PumpUntil([&] { return w.hits.size() >= 2; }, 20000));
  Pump();
  EXPECT_TRUE(Same(w.hits, {{true, 2}, {false, 2}}));
  // With Num Lock on.
  w.hits.clear();
  keyboard.Chord({}, kNumLock);
  keyboard.Chord({kControl, kAlt}, k);
  keyboard.Chord({}, kNumLock);
  ASSERT_TRUE(PumpUntil([&] { return w.hits.size() >= 2; }, 20000));
  EXPECT_TRUE(Same(w.hits, {{true, 31}, {false, 31}}));
  // F9 was never registered (id 32); an unregistered key is silent.
  w.hits.clear();
  w.UnregisterHotKey(31);
  EXPECT_FALSE(w.IsHotKeyRegistered(31));
  keyboard.Chord({}, f9);
  keyboard.Chord({kControl, kAlt}, k);
  keyboard.Chord({}, f8);
  ASSERT_TRUE(PumpUntil([&] { return w.hits.size() >= 2; }, 20000));
  Pump();
  EXPECT_TRUE(Same(w.hits, {{true, 2}, {false, 2}}));
  w.HotKeyStop();
  w.DestroyCommon();
  Pump();
}

TEST(HotKeys, AKeyTakenByAnotherProgramLeavesTheSlotEmpty) {
  HotKeyWindow w;
  ASSERT_TRUE(w.CreateCarbonWindow(100, 60, kDocumentWindowClass, 0, 0));
  w.HotKeyHandlerInit(w);
  OtherClient other;
  other.Grab(KeyCodeOf(0x67), 0);  // F11, plain
  w.RegisterHotKey(5, LKey(0x67, 0, kLKeyCharFunction));
  EXPECT_FALSE(w.IsHotKeyRegistered(5));
  // Another key still works.
  w.RegisterHotKey(6, LKey(0x6D, 0, kLKeyCharFunction));  // F10
  EXPECT_TRUE(w.IsHotKeyRegistered(6));
  w.DestroyCommon();
  Pump();
}

TEST(HotKeys, KeyCharactersComeFromTheXKeymap) {
  struct Case {
    LKey key;
    uint32_t character;
  } const cases[] = {
      {LKey(0x01, 0, 0), 's'},
      {LKey(0x01, kLKeyShift, 0), 'S'},
      {LKey(0x12, kLKeyShift | kLKeyCommand, '1'), '!'},
      {LKey(0, kLKeyCommand, 'a'), 'a'},           // code 0 with 'a' is the A key
      {LKey(0, kLKeyCommand, 'K'), 'K'},           // a key by its character
      {LKey(0x60, 0, kLKeyCharFunction), 16},      // F5 gives no character: the stored one
  };
  for (const Case& c : cases) EXPECT_EQ(c.key.GetCharUTF32(), c.character) << std::hex << c.key.Pack();
}

namespace {

// The user's stored hot keys, in id order.
void StoreHotKeys(const std::vector<LKey>& keys) {
  LUserSettingDeleteSection("Hotkey");
  LHotKeyList list;
  int command = 0;
  for (const LKey& key : keys) ASSERT_TRUE(list.Set(list.Add(), command++, key));
}

// A shown, focused window that records the keys it is typed.
class FocusWindow : public LWindow, public LKeyHandler {
 public:
  std::vector<LKey> downs;
  bool EvKeyDown(LKey key) override {
    downs.push_back(key);
    return true;
  }
  bool Show() {
    if (!CreateCarbonWindow(200, 80, kDocumentWindowClass, 0, 0)) return false;
    InitKeyHandler(*this);
    ShowWindow(true);
    LQtSelectWindow(hwndDlg);
    return PumpUntil([this] { return LQtIsWindowActive(hwndDlg) && QApplication::focusWindow(); }, 20000);
  }
  bool Got(uint32_t code) const {
    for (const LKey& k : downs)
      if (k.keyCode == code) return true;
    return false;
  }
};

}  // namespace

TEST(StoredHotKeys, APressGivesOneEventByPositionAndStopFreesEverySlot) {
  ASSERT_TRUE(LHotKeyHandler::HotKeysAvailable());
  LUserSettingSet<bool>("Hotkey", "Enabled", true);
  // F4, F9, F12 at ids 0, 1, 2; id 0 deleted: F9 is position 0, F12 position 1.
  StoreHotKeys({LKey(0x76, 0, kLKeyCharFunction), LKey(0x65, 0, kLKeyCharFunction), LKey(0x6F, 0, kLKeyCharFunction)});
  LHotKeyList().Delete(0);
  HotKeyWindow w;
  ASSERT_TRUE(w.CreateCarbonWindow(100, 60, kDocumentWindowClass, 0, 0));
  w.HotKeyHandlerInit(w);
  w.HotKeyStart();
  EXPECT_TRUE(w.IsHotKeyRegistered(0));
  EXPECT_TRUE(w.IsHotKeyRegistered(1));
  EXPECT_FALSE(w.IsHotKeyRegistered(2));
  OtherClient keyboard;
  const uint8_t f9 = KeyCodeOf(0x65), f12 = KeyCodeOf(0x6F);
  keyboard.Send(XCB_KEY_PRESS, f12);
  keyboard.Send(XCB_KEY_PRESS, f12);
  keyboard.Send(XCB_KEY_RELEASE, f12);
  ASSERT_TRUE(PumpUntil([&] { return w.hits.size() >= 2; }, 20000));
  Pump();
  EXPECT_TRUE(Same(w.hits, {{true, 1}, {false, 1}}));

  // F12's record goes while the keys are registered; stopping frees its slot
  // too, so a focused window gets both keys again.
  LHotKeyList().Delete(2);
  w.HotKeyStop();
  for (unsigned id = 0; id < LHotKeyHandler::kMaxHotKeys; ++id) EXPECT_FALSE(w.IsHotKeyRegistered(id)) << id;
  w.hits.clear();
  FocusWindow focus;
  ASSERT_TRUE(focus.Show());
  // A key typed while the window manager still moves the focus onto the new
  // window reaches no client (seen under load: neither key came, a key typed
  // later did): each key is typed again until the window has it. A key still
  // grabbed would never come.
  for (auto [keycode, code] : {std::pair<uint8_t, uint32_t>{f12, 0x6F}, {f9, 0x65}}) {
    bool got = false;
    for (int typed = 0; typed < 10 && !got; ++typed) {
      keyboard.Chord({}, keycode);
      got = PumpUntil([&] { return focus.Got(code); }, 2000);
    }
    EXPECT_TRUE(got) << "key " << std::hex << code << " never reached the focused window";
  }
  EXPECT_TRUE(w.hits.empty());
  focus.DestroyKeyHandler();
  focus.DestroyCommon();
  w.DestroyCommon();
  Pump();
  LUserSettingDeleteSection("Hotkey");
}

TEST(StoredHotKeys, DisabledGrabsNothing) {
  StoreHotKeys({LKey(0x65, 0, kLKeyCharFunction), LKey(0, kLKeyCommand | kLKeyOption, 'K')});
  HotKeyWindow w;
  ASSERT_TRUE(w.CreateCarbonWindow(100, 60, kDocumentWindowClass, 0, 0));
  w.HotKeyHandlerInit(w);
  struct Case {
    bool enabled;
    bool registered;
  } const cases[] = {{false, false}, {true, true}, {false, false}};
  for (const Case& c : cases) {
    LUserSettingSet<bool>("Hotkey", "Enabled", c.enabled);
    // A start while disabled also lets go of what an earlier start took.
    w.HotKeyStart();
    EXPECT_EQ(w.IsHotKeyRegistered(0), c.registered) << c.enabled;
    EXPECT_EQ(w.IsHotKeyRegistered(1), c.registered) << c.enabled;
  }
  w.HotKeyStop();
  w.DestroyCommon();
  Pump();
  LUserSettingDeleteSection("Hotkey");
}

TEST(HotKeys, ReleasedAfterItsModifierTheKeyIsPressedAgainNextTime) {
  ASSERT_TRUE(LHotKeyHandler::HotKeysAvailable());
  HotKeyWindow w;
  ASSERT_TRUE(w.CreateCarbonWindow(100, 60, kDocumentWindowClass, 0, 0));
  w.HotKeyHandlerInit(w);
  w.RegisterHotKey(2, LKey(0x64, kLKeyCommand, kLKeyCharFunction));  // Ctrl+F8
  w.RegisterHotKey(4, LKey(0x64, 0, kLKeyCharFunction));             // F8
  OtherClient keyboard;
  const uint8_t f8 = KeyCodeOf(0x64);
  // Each stroke told, and a few milliseconds let pass, before the next, as a
  // hand types: a press within a millisecond of the release, with the same
  // modifiers, is what X's auto-repeat sends.
  auto told = [&](size_t n) {
    if (!PumpUntil([&] { return w.hits.size() >= n; }, 20000)) return false;
    const unsigned at = LGetTickCountMS();
    return PumpUntil([&] { return LGetTickCountMS() - at >= 5; });
  };
  // Ctrl let go first, twice; then held on after Ctrl goes: its repeat is no F8.
  for (size_t i = 1; i <= 2; ++i) {
    keyboard.Send(XCB_KEY_PRESS, kControl);
    keyboard.Send(XCB_KEY_PRESS, f8);
    keyboard.Send(XCB_KEY_RELEASE, kControl);
    keyboard.Send(XCB_KEY_RELEASE, f8);
    ASSERT_TRUE(told(2 * i));
  }
  keyboard.Send(XCB_KEY_PRESS, kControl);
  keyboard.Send(XCB_KEY_PRESS, f8);
  keyboard.Send(XCB_KEY_RELEASE, kControl);
  keyboard.Send(XCB_KEY_PRESS, f8);
  keyboard.Send(XCB_KEY_RELEASE, f8);
  ASSERT_TRUE(told(6));
  // Then F8 alone.
  keyboard.Chord({}, f8);
  ASSERT_TRUE(told(8));
  Pump();
  EXPECT_TRUE(Same(w.hits, {{true, 2}, {false, 2}, {true, 2}, {false, 2}, {true, 2}, {false, 2}, {true, 4}, {false, 4}}));
  w.HotKeyStop();
  w.DestroyCommon();
  Pump();
}

TEST(HotKeys, EveryLockKeyCombinationReachesTheKey) {
  ASSERT_TRUE(LHotKeyHandler::HotKeysAvailable());
  constexpr uint8_t kCapsLock = 66;
  constexpr xcb_keysym_t kScrollLockSym = 0xff14, kF20 = 0xffd1;
  KeymapEditor keymap;
  constexpr uint8_t scrollLock = 78;  // its place on an evdev keymap
  ASSERT_EQ(keymap.Keysym(scrollLock), kScrollLockSym);
  // Scroll Lock on Mod3, told by a keymap change that this program follows.
  keymap.AddToModifier(scrollLock, 5);
  const uint8_t spare = keymap.SpareKeycode();
  ASSERT_NE(spare, 0);
  keymap.SetRow(spare, kF20, kF20);
  ASSERT_TRUE(PumpUntil([&] { return Reads(spare, kF20); }, 20000));
  Pump();

  HotKeyWindow w;
  ASSERT_TRUE(w.CreateCarbonWindow(100, 60, kDocumentWindowClass, 0, 0));
  w.HotKeyHandlerInit(w);
  w.RegisterHotKey(1, LKey(0x61, kLKeyCommand, kLKeyCharFunction));  // Ctrl+F6
  w.RegisterHotKey(3, LKey(0x13, kLKeyCommand | kLKeyOption, '2'));  // Ctrl+Alt+2
  OtherClient keyboard;
  const uint8_t f6 = KeyCodeOf(0x61), two = KeyCodeOf(0x13);
  // Each set of locks on (Caps, Num, Scroll), then off again.
  const std::vector<std::vector<uint8_t>> sets = {{},
                                                  {kCapsLock},
                                                  {kNumLock},
                                                  {scrollLock},
                                                  {kCapsLock, kNumLock},
                                                  {kNumLock, scrollLock},
                                                  {kCapsLock, kNumLock, scrollLock}};
  for (const auto& locks : sets) {
    w.hits.clear();
    for (uint8_t l : locks) keyboard.Chord({}, l);
    keyboard.Sync();
    if (locks.size() == 3) {
      EXPECT_EQ(keyboard.Modifiers(), XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 | XCB_MOD_MASK_3);
    }
    keyboard.Chord({kControl}, f6);
    keyboard.Chord({kControl, kAlt}, two);
    for (uint8_t l : locks) keyboard.Chord({}, l);
    ASSERT_TRUE(PumpUntil([&] { return w.hits.size() >= 4; }, 20000))
        << locks.size() << " locks, " << w.hits.size() << " hits; "
        << keyboard.Describe(f6, XCB_MOD_MASK_CONTROL);
    EXPECT_TRUE(Same(w.hits, {{true, 1}, {false, 1}, {true, 3}, {false, 3}})) << locks.size();
  }
  w.HotKeyStop();
  w.DestroyCommon();
  Pump();
}

TEST(HotKeys, AKeyByItsCharacterFollowsTheKeymapToEachKeyThatTypesIt) {
  ASSERT_TRUE(LHotKeyHandler::HotKeysAvailable());
  KeymapEditor keymap;
  const uint8_t k = KeyCodeOf(0x28), f9 = KeyCodeOf(0x65), spare = keymap.SpareKeycode();
  ASSERT_NE(spare, 0);
  ASSERT_EQ(keymap.Keysym(k), static_cast<xcb_keysym_t>('k'));
  HotKeyWindow w;
  ASSERT_TRUE(w.CreateCarbonWindow(100, 60, kDocumentWindowClass, 0, 0));
  w.HotKeyHandlerInit(w);
  w.RegisterHotKey(7, LKey(0, kLKeyCommand | kLKeyOption, 'K'));
  w.RegisterHotKey(8, LKey(0x65, 0, kLKeyCharFunction));  // F9, by place: stays
  OtherClient keyboard;
  // A second key types "k": both are the hot key.
  keymap.SetRow(spare, 'k', 'K');
  ASSERT_TRUE(PumpUntil([&] { return Reads(spare, 'k'); }, 20000));
  Pump();
  keyboard.Chord({kControl, kAlt}, spare);
  keyboard.Chord({kControl, kAlt}, k);
  ASSERT_TRUE(PumpUntil([&] { return w.hits.size() >= 4; }, 20000));
  EXPECT_TRUE(Same(w.hits, {{true, 7}, {false, 7}, {true, 7}, {false, 7}}));
  // The first key types something else now: only the second one is.
  w.hits.clear();
  keymap.SetRow(k, 'q', 'Q');
  ASSERT_TRUE(PumpUntil([&] { return Reads(k, 'q'); }, 20000));
  Pump();
  keyboard.Chord({kControl, kAlt}, k);
  keyboard.Chord({kControl, kAlt}, spare);
  keyboard.Chord({}, f9);
  ASSERT_TRUE(PumpUntil([&] { return w.hits.size() >= 4; }, 20000));
  Pump();
  EXPECT_TRUE(Same(w.hits, {{true, 7}, {false, 7}, {true, 8}, {false, 8}}));
  w.HotKeyStop();
  w.DestroyCommon();
  Pump();
}

TEST(HotKeys, HeldPastTheRepeatDelayAKeyIsPressedOnce) {
  ASSERT_TRUE(LHotKeyHandler::HotKeysAvailable());
  HotKeyWindow w;
  ASSERT_TRUE(w.CreateCarbonWindow(100, 60, kDocumentWindowClass, 0, 0));
  w.HotKeyHandlerInit(w);
  w.RegisterHotKey(2, LKey(0x64, kLKeyCommand, kLKeyCharFunction));  // Ctrl+F8
  OtherClient keyboard;
  const uint8_t f8 = KeyCodeOf(0x64);
  keyboard.Send(XCB_KEY_PRESS, kControl);
  keyboard.Send(XCB_KEY_PRESS, f8);
  // Held past the server's repeat delay (660 ms by default): X repeats a key
  // as a release and a press, which is no new press of the hot key.
  const unsigned start = LGetTickCountMS();
  EXPECT_TRUE(PumpUntil([&] { return LGetTickCountMS() - start >= 1500; }, 20000));
  keyboard.Send(XCB_KEY_RELEASE, f8);
  keyboard.Send(XCB_KEY_RELEASE, kControl);
  ASSERT_TRUE(PumpUntil([&] { return w.hits.size() >= 2; }, 20000));
  Pump();
  EXPECT_TRUE(Same(w.hits, {{true, 2}, {false, 2}}));
  w.HotKeyStop();
  w.DestroyCommon();
  Pump();
}

}  // namespace gui_x11_hotkey_test
