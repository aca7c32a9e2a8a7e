// System-wide hot keys on a real X server: keys typed through XTest while
// another window has the focus reach the registering window by id.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <vector>

#include "gui/key.h"
#include "gui/qt/hotkeys.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/window.h"
#include "tests/gui/gui_test_util.h"

namespace {

constexpr uint8_t kControl = 37, kAlt = 64, kNumLock = 77;

// A second connection to the X server: types like a keyboard, grabs like another program.
class OtherClient {
 public:
  OtherClient() : c(xcb_connect(nullptr, nullptr)) {}
  ~OtherClient() { xcb_disconnect(c); }
  void Send(uint8_t type, uint8_t keycode) {
    xcb_test_fake_input(c, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
  }
  void Chord(const std::vector<uint8_t>& mods, uint8_t key) {
    for (uint8_t m : mods) Send(XCB_KEY_PRESS, m);
    Send(XCB_KEY_PRESS, key);
    Send(XCB_KEY_RELEASE, key);
    for (auto m = mods.rbegin(); m != mods.rend(); ++m) Send(XCB_KEY_RELEASE, *m);
  }
  void Grab(uint8_t keycode, uint16_t mods) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_grab_key(c, 0, root, mods, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_aux_sync();
  }
  void xcb_aux_sync() { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
  xcb_connection_t* c;
};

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
