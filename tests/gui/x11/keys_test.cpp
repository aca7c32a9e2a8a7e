// Keys typed on the real X server through XTest reach the program's windows
// with the framework's key codes, modifier bits and characters, under any layout
// and shift state; menu shortcuts are matched before the window sees the key.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QKeyEvent>
#include <cstdlib>
#include <vector>

#include "gui/qt/events.h"
#include "gui/qt/keys.h"
#include "gui/qt/menu.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "tests/common/xtest_input.h"
#include "tests/gui/gui_test_util.h"

namespace gui_x11_keys_test {

namespace {

// xkb key codes of the modifier keys (evdev + 8).
constexpr uint8_t kShift = 50, kControl = 37, kAlt = 64, kSuper = 133, kCapsLock = 66;

// A second connection to the X server that types like a keyboard.
using FakeKeyboard = tavio_test::XTestInput;

uint8_t KeyCodeOf(uint32_t code) {
  uint32_t keycode = 0, keysym = 0;
  EXPECT_TRUE(LQtNativeKeyFromCode(code, keycode, keysym)) << code;
  return static_cast<uint8_t>(keycode);
}

struct Key {
  uint32_t kind, code, mods;
  uint8_t character;
};

// A shown, active window that records its key and command events.
class KeyWindow {
 public:
  KeyWindow() {
    EXPECT_TRUE(LQtCreateWindow(kDocumentWindowClass, 0, LQtRect{100, 100, 240, 120}, &window));
    LQtCreateStaticText(LQtGetWindowContentView(window), LQtRect{10, 10, 200, 20}, "Type here");
    static const LQtEventTypeSpec types[] = {{kEventClassKeyboard, kEventRawKeyDown},
                                             {kEventClassKeyboard, kEventRawKeyUp},
                                             {kEventClassCommand, kEventCommandProcess}};
    LQtInstallEventHandler(LQtGetWindowEventTarget(window), Record, 3, types, this);
    LQtShowWindow(window, true);
    LQtSelectWindow(window);
    active = PumpUntil([this] { return LQtIsWindowActive(window) && QApplication::focusWindow(); });
  }
  ~KeyWindow() {
    LQtDisposeWindow(window);
    Pump();
  }

  // Waits (bounded) for the key's release: every event of the chord is in.
  bool WaitForKeyUp() {
    return PumpUntil([this] { return !keys.empty() && keys.back().kind == kEventRawKeyUp; });
  }
  std::vector<Key> Downs() const {
    std::vector<Key> downs;
    for (const Key& k : keys)
      if (k.kind == kEventRawKeyDown) downs.push_back(k);
    return downs;
  }

  WindowRef window = nullptr;
  bool active = false;
  std::vector<Key> keys;
  std::vector<HICommand> commands;

 private:
  static bool Record(LQtEvent& e, void* user) {
    auto* self = static_cast<KeyWindow*>(user);
    if (e.GetClass() == kEventClassCommand) {
      HICommand cmd{0, 0};
      e.Get(kEventParamDirectObject, cmd);
      self->commands.push_back(cmd);
      return true;
    }
    Key k{e.GetKind(), 0, 0, 0};
    e.Get(kEventParamKeyCode, k.code);
    e.Get(kEventParamKeyModifiers, k.mods);
    e.Get(kEventParamKeyChar, k.character);
    self->keys.push_back(k);
    return true;
  }
};

// Records the keysyms that the X server sends, to see which layout is in force.
class KeysymSpy : public QObject {
 public:
  KeysymSpy() { qApp->installEventFilter(this); }
  ~KeysymSpy() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) keysyms.push_back(static_cast<QKeyEvent*>(e)->nativeVirtualKey());
    return false;
  }
  std::vector<uint32_t> keysyms;
};

// Sets a keyboard layout on the test display, and the US layout again after.
class Layout {
 public:
  explicit Layout(const char* command) { ok = system(command) == 0; }
  ~Layout() { EXPECT_EQ(system("setxkbmap -layout us -option ''"), 0); }
  bool ok;
};

}  // namespace

TEST(GuiX11Keys, TypedKeysCarryTheFrameworkCodes) {
  FakeKeyboard keyboard;
  ASSERT_TRUE(keyboard.Ok());
  KeyWindow w;
  ASSERT_TRUE(w.active);
  struct Case {
    std::vector<uint8_t> modifiers;
    uint32_t code;
    uint32_t mods;
    uint8_t character;
  };
  const Case cases[] = {
      {{kShift}, 0x12, shiftKey, '1'},                          // Shift+1 is still the "1" key
      {{kControl, kShift}, 0x12, cmdKey | shiftKey, '1'},       // Ctrl+Shift+1
      {{kControl}, 0x00, cmdKey, 'a'},                          // Ctrl+A
      {{kShift}, 0x00, shiftKey, 'a'},                          // Shift+A
      {{kSuper, kAlt}, 0x2C, optionKey | controlKey, '/'},      // Super is Control, Alt is Option
      {{}, 0x53, 0, '1'},                                       // keypad 1, num lock off
      {{}, 0x43, 0, '*'},                                       // keypad *
      {{}, 0x4C, 0, kEnterCharCode},                            // keypad Enter
      {{}, 0x60, 0, kFunctionKeyCharCode},                      // F5
      {{}, 0x7A, 0, kFunctionKeyCharCode},                      // F1
      {{kShift}, 0x6F, shiftKey, kFunctionKeyCharCode},         // Shift+F12
      {{}, 0x7B, 0, kLeftArrowCharCode},                        // Left
      {{}, 0x35, 0, kEscapeCharCode},                           // Escape
  };
  for (const Case& c : cases) {
    w.keys.clear();
    keyboard.Chord(c.modifiers, KeyCodeOf(c.code));
    ASSERT_TRUE(w.WaitForKeyUp()) << std::hex << c.code;
    const std::vector<Key> downs = w.Downs();
    ASSERT_EQ(downs.size(), 1u) << std::hex << c.code;
    EXPECT_EQ(downs[0].code, c.code);
    EXPECT_EQ(downs[0].mods, c.mods) << std::hex << c.code;
    EXPECT_EQ(downs[0].character, c.character) << std::hex << c.code;
    EXPECT_EQ(w.keys.back().code, c.code);
  }
  EXPECT_TRUE(w.commands.empty());
}

TEST(GuiX11Keys, NonLatinLayoutKeepsCodesAndLatinCharacters) {
  // Caps Lock switches between the two groups.
  Layout layout("setxkbmap -layout us,ru -option grp:caps_toggle");
  ASSERT_TRUE(layout.ok);
  FakeKeyboard keyboard;
  ASSERT_TRUE(keyboard.Ok());
  KeyWindow w;
  ASSERT_TRUE(w.active);
  KeysymSpy spy;
  keyboard.Chord({}, kCapsLock);
  struct Case {
    std::vector<uint8_t> modifiers;
    uint32_t code;
    uint32_t mods;
    uint8_t character;
    uint32_t keysym;  // what the Russian layout gives the key
  };
  const Case cases[] = {
      {{}, 0x00, 0, 'a', 0x6c6},                           // Cyrillic_ef
      {{kControl}, 0x00, cmdKey, 'a', 0x6c6},              // Ctrl+A
      {{kShift}, 0x29, shiftKey, ';', 0x6f6},              // Cyrillic_ZHE
      {{kControl, kShift}, 0x12, cmdKey | shiftKey, '1', 0x21},
  };
  for (const Case& c : cases) {
    w.keys.clear();
    spy.keysyms.clear();
    keyboard.Chord(c.modifiers, KeyCodeOf(c.code));
    ASSERT_TRUE(w.WaitForKeyUp()) << std::hex << c.code;
    ASSERT_FALSE(spy.keysyms.empty());
    EXPECT_EQ(spy.keysyms.back(), c.keysym) << "the Russian layout is not in force";
    const std::vector<Key> downs = w.Downs();
    ASSERT_EQ(downs.size(), 1u) << std::hex << c.code;
    EXPECT_EQ(downs[0].code, c.code);
    EXPECT_EQ(downs[0].mods, c.mods) << std::hex << c.code;
    EXPECT_EQ(downs[0].character, c.character) << std::hex << c.code;
  }
  keyboard.Chord({}, kCapsLock);
}

TEST(GuiX11Keys, MenuShortcutsAreMatchedBeforeTheWindow) {
  FakeKeyboard keyboard;
  ASSERT_TRUE(keyboard.Ok());
  KeyWindow w;
  ASSERT_TRUE(w.active);
  MenuRef menu = LQtCreateMenu();
  MenuRef sub = LQtCreateMenu();
  ASSERT_TRUE(LQtAppendMenuItem(menu, "Record", 1001));
  ASSERT_TRUE(LQtAppendMenuItem(menu, "Stop", 1002));
  ASSERT_TRUE(LQtAppendMenuItem(sub, "Zoom", 1003));
  ASSERT_TRUE(LQtAppendSubmenu(menu, "View", sub));
  ASSERT_TRUE(LQtSetMenuCommandShortcut(menu, 1001, 0x12, cmdKey | shiftKey, '1'));
  ASSERT_TRUE(LQtSetMenuCommandShortcut(menu, 1002, 0x60, 0, kFunctionKeyCharCode));
  ASSERT_TRUE(LQtSetMenuCommandShortcut(menu, 1003, 0, cmdKey, 'a'));

  // Not yet matched: the keys go to the window.
  keyboard.Chord({kControl, kShift}, KeyCodeOf(0x12));
  ASSERT_TRUE(w.WaitForKeyUp());
  EXPECT_EQ(w.Downs().size(), 1u);
  EXPECT_TRUE(w.commands.empty());

  // Matched: the item's command comes from the menu and the window sees no key down.
  ASSERT_TRUE(LQtSetMenuMatchesKeys(menu, true));
  const std::pair<uint8_t, std::vector<uint8_t>> typed[] = {
      {KeyCodeOf(0x12), {kControl, kShift}}, {KeyCodeOf(0x60), {}}, {KeyCodeOf(0x00), {kControl}}};
  const uint32_t expected[] = {1001, 1002, 1003};
  for (size_t i = 0; i < 3; ++i) {
    w.keys.clear();
    w.commands.clear();
    keyboard.Chord(typed[i].second, typed[i].first);
    ASSERT_TRUE(w.WaitForKeyUp());
    EXPECT_TRUE(w.Downs().empty()) << expected[i];
    ASSERT_EQ(w.commands.size(), 1u) << expected[i];
    EXPECT_EQ(w.commands[0].commandID, expected[i]);
    EXPECT_EQ(w.commands[0].attributes, kHICommandFromMenu);
  }

  // A disabled item matches nothing.
  LQtEnableMenuCommand(menu, 1002, false);
  w.keys.clear();
  w.commands.clear();
  keyboard.Chord({}, KeyCodeOf(0x60));
  ASSERT_TRUE(w.WaitForKeyUp());
  EXPECT_EQ(w.Downs().size(), 1u);
  EXPECT_TRUE(w.commands.empty());

  // A menu that says no item matches sends the key to the window instead.
  struct Asked {
    MenuRef menu = nullptr;
    uint32_t code = 0, mods = 0;
    uint8_t character = 0;
  } asked;
  const LQtEventTypeSpec match{kEventClassMenu, kEventMenuMatchKey};
  LQtInstallEventHandler(
      LQtGetMenuEventTarget(sub),
      [](LQtEvent& e, void* user) {
        auto* a = static_cast<Asked*>(user);
        e.Get(kEventParamDirectObject, a->menu);
        e.Get(kEventParamKeyCode, a->code);
        e.Get(kEventParamKeyModifiers, a->mods);
        e.Get(kEventParamKeyChar, a->character);
        return true;
      },
      1, &match, &asked);
  w.keys.clear();
  w.commands.clear();
  keyboard.Chord({kControl}, KeyCodeOf(0x00));
  ASSERT_TRUE(w.WaitForKeyUp());
  EXPECT_EQ(asked.menu, sub);
  EXPECT_EQ(asked.code, 0x00u);
  EXPECT_EQ(asked.mods, static_cast<uint32_t>(cmdKey));
  EXPECT_EQ(asked.character, 'a');
  ASSERT_EQ(w.Downs().size(), 1u);
  EXPECT_EQ(w.Downs()[0].mods, static_cast<uint32_t>(cmdKey));
  EXPECT_TRUE(w.commands.empty());
  LQtReleaseMenu(menu);
}

}  // namespace gui_x11_keys_test
