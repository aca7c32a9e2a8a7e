// Keys: values, packing, descriptions and reserved keys; key events of a window
// as key operations; keys mapped to commands.
#include "gui/key.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/gen/sharedsettings.h"
#include "gui/mainmenu.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/window.h"
#include "gui/window.h"
#include "tests/gui/gui_test_util.h"

namespace gui_key_test {

namespace {

// In descriptions kCmd reads as Ctrl, kOpt as Alt and kCtl as Super.
constexpr uint32_t kCmd = kLKeyCommand, kShift = kLKeyShift, kOpt = kLKeyOption, kCtl = kLKeyControl,
                   kCaps = kLKeyCapsLock;

std::string Describe(LKey k) {
  char out[260];
  k.GetDescription(out);
  return out;
}

}  // namespace

TEST(Key, PackedFormAndEquality) {
  // Equality goes two ways: printable keys compare by character, ignoring case, and by modifiers,
  // while the others compare by key code. Caps lock does not count. So (53, 0, 0) equals (53, 0,
  // 27) although the characters differ.
  struct Case {
    LKey a;
    LKey b;
    bool equal;
  } const cases[] = {
      // Command-shift-S, packed 0x0353, also with caps lock.
      {LKey::FromPacked(0x0353), LKey(0, kCmd | kShift, 'S'), true},
      {LKey::FromPacked(0x0353), LKey(0, kCmd | kShift | kCaps, 'S'), true},
      {LKey(0, kCmd, 'a'), LKey(0, kCmd, 'A'), true},
      {LKey(0x00, kCmd, 'a'), LKey(0x0B, kCmd, 'a'), true},  // printable: by character
      {LKey(0, kCmd, 'a'), LKey(0, kCmd | kShift, 'a'), false},
      // F5 equals another F5 only by key code.
      {LKey(96, 0, 16), LKey(96, 0, 16), true},
      {LKey(96, 0, 16), LKey(97, 0, 16), false},
      // Printable and not printable never equal.
      {LKey(0x24, 0, 13), LKey(0x24, 0, 'm'), false},
      {LKey(53, 0, 0), LKey(53, 0, 27), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << std::hex << c.a.Pack() << " " << c.b.Pack();
    EXPECT_EQ(c.b == c.a, c.equal);
  }
  // The low byte is the character, the next byte the modifiers, and the key code stands above
  // them. Command is 0x100, shift 0x200 and 'S' 0x53, together 0x0353; key code 120 is 0x78 and
  // character 16 is 0x10, together 0x780010.
  EXPECT_EQ(LKey(0, kCmd | kShift, 'S').Pack(), 0x0353u);
  EXPECT_EQ(LKey(120, 0, 16).Pack(), 0x780010u);
  EXPECT_TRUE(LKey(0, kCmd | kShift, 's') == 0x0353u);
  // The same number as an int and not unsigned: the comparison must compile and hold for both.
  EXPECT_TRUE(LKey(0, kCmd | kShift, 's') == 0x0353);
  EXPECT_TRUE(LKey() == 0u);
  EXPECT_TRUE(LKey().IsEmpty());
  // The way back: 0x33 is key code 51, 0x01 in the middle is command, and 0x08 is the character.
  const LKey unpacked = LKey::FromPacked(0x330108);
  EXPECT_EQ(unpacked.keyCode, 51u);
  EXPECT_EQ(unpacked.modifiers, kCmd);
  EXPECT_EQ(unpacked.character, 8);
}

TEST(Key, Descriptions) {
  // Modifiers come in the fixed order Ctrl, Alt, Shift, Super, with no plus sign left over when
  // there is no key. Keys with character 16 are told apart by key code, 96 being F5 and 122 F1;
  // one without a name, such as 108, gives an empty text.
  struct Case {
    LKey key;
    const char* text;
  } const cases[] = {
      {LKey(), ""},
      {LKey(0, kCmd, 's'), "Ctrl+S"},
      {LKey(0, kCmd | kCtl | kShift | kOpt, 'a'), "Ctrl+Alt+Shift+Super+A"},
      {LKey(0, kCmd, 0), "Ctrl"},
      {LKey(0x31, kOpt, ' '), "Alt+Space"},
      {LKey(96, 0, 16), "F5"},
      {LKey(122, kShift, 16), "Shift+F1"},
      {LKey(110, 0, 16), "Menu"},
      {LKey(108, 0, 16), ""},
      {LKey(64, 0, 16), "F17"},
      {LKey(79, 0, 0), "F18"},
      {LKey(80, 0, 0), "F19"},
      {LKey(0x73, 0, 1), "Home"},
      {LKey(0x4C, 0, 3), "Enter"},
      {LKey(0x72, 0, 5), "Insert"},
      {LKey(0x33, 0, 8), "Backspace"},
      {LKey(0x30, 0, 9), "Tab"},
      {LKey(0x24, 0, 13), "Return"},
      {LKey(0x74, 0, 11), "Page Up"},
      {LKey(0x79, 0, 12), "Page Down"},
      {LKey(71, 0, 27), "Num Lock"},
      {LKey(53, 0, 27), "Esc"},
      {LKey(0x7B, 0, 28), "Left"},
      {LKey(0x7C, 0, 29), "Right"},
      {LKey(0x7E, 0, 30), "Up"},
      {LKey(0x7D, 0, 31), "Down"},
      {LKey(0x75, 0, 127), "Delete"},
      {LKey(0x66, 0, 2), "Unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(c.key), c.text) << std::hex << c.key.Pack();
}

TEST(Key, ReservedKeys) {
  // Case does not matter for the letter, but the modifiers decide: H is reserved with kCmd and
  // with kCmd and kOpt together, yet free with kOpt alone.
  struct Case {
    LKey key;
    bool reserved;
  } const cases[] = {
      {LKey(0, kCmd, 'Q'), true},       {LKey(0, kCmd, 'q'), true},
      {LKey(0, kCmd, ','), true},       {LKey(0, kCmd, 'H'), true},
      {LKey(0, kCmd | kOpt, 'h'), true}, {LKey(0, kCmd | kOpt, '?'), true},
      {LKey(0, kCmd | kShift, '?'), true}, {LKey(0, kCmd, 'W'), false},
      {LKey(0, kCmd | kShift, 'Q'), false}, {LKey(0, kOpt, 'h'), false},
      {LKey(0, kCmd | kCaps, 'q'), false},  // modifiers compared exactly
  };
  for (const Case& c : cases) EXPECT_EQ(c.key.IsReserved(), c.reserved) << std::hex << c.key.Pack();
}

TEST(Key, CharacterOfAKeyGivenByItsCharacter) {
  // Without an X keymap (offscreen) every key answers its stored character.
  EXPECT_EQ(LKey(0, kCmd, 'S').GetCharUTF32(), uint32_t('S'));
  // The stored case is kept here, although comparing keys ignores it.
  EXPECT_EQ(LKey(0, kCmd, 'a').GetCharUTF32(), uint32_t('a'));
  EXPECT_EQ(LKey(96, 0, 16).GetCharUTF32(), 16u);
  // Character 0xE9 is two bytes in UTF-8, 0xC3 0xA9, and GetChar returns the first of them.
  EXPECT_EQ(LKey(0, 0, 0xE9).GetChar(), static_cast<char>(0xC3));
}

namespace {

// One recorded call. A "char" entry fills c and leaves the key empty; the other entries fill the
// key and leave c at 0.
struct Seen {
  std::string what;
  LKey key;
  char c = 0;
};

// A shown window whose key handler records every call.
class KeyWindow : public LWindow, public LKeyHandler {
 public:
  std::vector<Seen> seen;
  // The answer of EvKeyDown. True means the key was used, and then no EvChar follows for it.
  bool takeDown = false;

  bool EvChar(char c) override {
    seen.push_back({"char", LKey(), c});
    return false;
  }
  bool EvKeyDown(LKey k) override {
    seen.push_back({"down", k});
    return takeDown;
  }
  bool EvKeyRepeat(LKey k) override {
    seen.push_back({"repeat", k});
    return false;
  }
  bool EvKeyUp(LKey k) override {
    seen.push_back({"up", k});
    return false;
  }
};

// Compares all three fields as they stand. operator== would be too lenient for these tests: it
// passes over the key code of printable keys and the character of Escape.
bool SameKey(const LKey& a, const LKey& b) {
  return a.keyCode == b.keyCode && a.modifiers == b.modifiers && a.character == b.character;
}

}  // namespace

class KeyEvents : public testing::Test {
 protected:
  void SetUp() override {
    // The last key of any window, left by other tests.
    LKeyHandler::KeyDown = LKey();
    ASSERT_TRUE(w.CreateCarbonWindow(200, 100, kDocumentWindowClass, 0, 0));
    w.InitKeyHandler(w);
    w.ShowWindow(true);
    LQtSelectWindow(w.hwndDlg);
    // Activation arrives through events, so it has to be waited for. If it never comes, the
    // assertion fails and gtest skips the body of the test but still runs TearDown.
    ASSERT_TRUE(PumpUntil([&] { return LQtIsWindowActive(w.hwndDlg); }));
    widget = LQtAsWindow(w.hwndDlg);
  }
  void TearDown() override {
    // The key handler goes first, while its window still exists; events left over are then run so
    // that they do not reach the next test.
    w.DestroyKeyHandler();
    w.DestroyCommon();
    Pump();
  }
  // A key event as the window system delivers it (through the application's filters).
  void Raw(QEvent::Type type, int key, Qt::KeyboardModifiers mods) {
    // Sent directly and not posted, so the calls are recorded when Raw returns. Unlike
    // QTest::keyPress it sends no extra events for the modifiers, so seen[0] is the key itself.
    QKeyEvent e(type, key, mods);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : widget, &e);
  }
  KeyWindow w;
  QWidget* widget = nullptr;
};

TEST_F(KeyEvents, KeysReachTheKeyOperations) {
  // Shift+A: the character is the unshifted one.
  QTest::keyPress(widget, Qt::Key_A, Qt::ShiftModifier);
  QTest::keyRelease(widget, Qt::Key_A, Qt::ShiftModifier);
  // QTest presses shift before A and releases it after A, hence the first and last entries. A lone
  // modifier has key code 0 and character 0. The down call comes before the character, and
  // releasing brings no character.
  const std::vector<Seen> expected = {
      {"down", LKey(0, kShift, 0)},    {"down", LKey(0x00, kShift, 'a')}, {"char", LKey(), 'a'},
      {"up", LKey(0x00, kShift, 'a')}, {"up", LKey(0, kShift, 0)},
  };
  ASSERT_EQ(w.seen.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(w.seen[i].what, expected[i].what) << i;
    EXPECT_TRUE(SameKey(w.seen[i].key, expected[i].key)) << i << " " << std::hex << w.seen[i].key.Pack();
    EXPECT_EQ(w.seen[i].c, expected[i].c) << i;
  }
  // Shift+1 gives '1'; Ctrl+Shift+S the key {code of S, cmd + shift, 's'}.
  w.seen.clear();
  QTest::keyClick(widget, Qt::Key_Exclam, Qt::ShiftModifier);
  w.seen.clear();
  Raw(QEvent::KeyPress, Qt::Key_1, Qt::ShiftModifier);
  ASSERT_FALSE(w.seen.empty());
  EXPECT_TRUE(SameKey(w.seen[0].key, LKey(0x12, kShift, '1')));
  Raw(QEvent::KeyRelease, Qt::Key_1, Qt::ShiftModifier);
  w.seen.clear();
  Raw(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_FALSE(w.seen.empty());
  EXPECT_TRUE(SameKey(w.seen[0].key, LKey(0x01, kCmd | kShift, 's')));
  // Holds although key code 0x01 is not in the packed number, because printable keys compare by
  // character and modifiers.
  EXPECT_TRUE(w.seen[0].key == 0x0353u);
  Raw(QEvent::KeyRelease, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
}

TEST_F(KeyEvents, PlainEscapeHasNoCharacter) {
  QTest::keyClick(widget, Qt::Key_Escape);
  ASSERT_GE(w.seen.size(), 1u);
  EXPECT_TRUE(SameKey(w.seen[0].key, LKey(53, 0, 0)));
  w.seen.clear();
  // With a modifier it keeps its character.
  Raw(QEvent::KeyPress, Qt::Key_Escape, Qt::AltModifier);
  ASSERT_GE(w.seen.size(), 1u);
  EXPECT_TRUE(SameKey(w.seen[0].key, LKey(53, kOpt, 27)));
}

TEST_F(KeyEvents, ReleasingShiftUnderCtrlReleasesShiftOnly) {
  // Each event carries the modifiers held before it: none when Ctrl goes down, Ctrl when Shift
  // goes down, and both when Shift goes up.
  Raw(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
  Raw(QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier);
  ASSERT_EQ(w.seen.size(), 2u);
  EXPECT_TRUE(SameKey(w.seen[0].key, LKey(0, kCmd, 0)));
  EXPECT_EQ(w.seen[1].what, "down");
  // The call names only the key that moved, while KeyDown gathers the modifiers held, here both.
  EXPECT_TRUE(SameKey(w.seen[1].key, LKey(0, kShift, 0)));
  EXPECT_EQ(LKeyHandler::KeyDown.modifiers, kCmd | kShift);
  w.seen.clear();
  Raw(QEvent::KeyRelease, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(w.seen.size(), 1u);
  EXPECT_EQ(w.seen[0].what, "up");
  EXPECT_TRUE(SameKey(w.seen[0].key, LKey(0, kShift, 0)));
  // Ctrl still counts as held after Shift is released; only the shift bit is gone.
  EXPECT_EQ(LKeyHandler::KeyDown.modifiers, kCmd);
  Raw(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
  ASSERT_EQ(w.seen.size(), 2u);
  EXPECT_TRUE(SameKey(w.seen[1].key, LKey(0, kCmd, 0)));
}

TEST_F(KeyEvents, KeyDownTakenKeepsTheCharacterBack) {
  w.takeDown = true;
  QTest::keyClick(widget, Qt::Key_B);
  for (const Seen& s : w.seen) EXPECT_NE(s.what, "char");
}

namespace {

// A dialog with a key handler that records its commands.
class KeyDialog : public LMacKeyDialog<LDialog> {
 public:
  std::vector<int> commands;
  // Runs inside InitDialog, so a test case can act on the dialog while it is being opened.
  std::function<void(KeyDialog&)> onInit;
  int helps = 0;
  void InitDialog() override {
    if (onInit) onInit(*this);
  }
  void CmHelp() override { ++helps; }
  void Command(int id, int) override { commands.push_back(id); }
};

}  // namespace

// Runs the dialog modally; a command 5000 posted last ends it with OK.
class RunDialog : public KeyDialog {
 public:
  void Command(int id, int x) override {
    KeyDialog::Command(id, x);
    // Commands posted earlier are handled first. If a cancel has already begun to close the
    // dialog, bClosing keeps this one from closing it again with OK.
    if (id == 5000 && !bClosing) Close(static_cast<int>(kLCommandOk));
  }
};

TEST(KeyMap, TableHelpCloseAndEscape) {
  // The first entry matches by character, so (0x0F, kCmd, 'r') finds it despite another key code
  // and case. The second matches by key code 96.
  static const LKeyToCommandMap table[] = {{0, kLModCommand, 'R', 1001}, {96, 0, 16, 1002}};
  // Keys that are not in the table can still be taken: Ctrl+/ calls CmHelp, Ctrl+W cancels even
  // with bModal false, and Escape cancels only with bModal true. Ctrl+B is left alone.
  struct Case {
    LKey key;
    bool modal;
    bool taken;
    bool cancels;  // the cancel command was posted: the run ends with it
    int command;   // posted from the table
    int helps;
  } const cases[] = {
      {LKey(0x0F, kCmd, 'r'), true, true, false, 1001, 0},
      {LKey(96, 0, 16), false, true, false, 1002, 0},
      {LKey(0x2C, kCmd, '/'), true, true, false, 0, 1},
      {LKey(0x0D, kCmd, 'w'), false, true, true, 0, 0},
      {LKey(53, 0, 0), true, true, true, 0, 0},
      {LKey(53, 0, 0), false, false, false, 0, 0},
      {LKey(0x0B, kCmd, 'b'), true, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    RunDialog dlg;
    bool taken = false;
    dlg.onInit = [&](KeyDialog& d) {
      // bModal has the value of the case only during the call. It is set back to true because the
      // dialog itself runs modally.
      d.bModal = c.modal;
      // The last argument is the number of entries and must be changed along with the table.
      taken = d.MapKeyToCommand(c.key, table, 2);
      d.bModal = true;
      // Posted after the mapping, so it is handled behind whatever command the key has posted.
      d.PostCommand(5000);
    };
    // Returns when the dialog has closed, true for the OK of command 5000 and false for a cancel.
    // The locals captured by reference therefore outlive their use.
    const bool ok = dlg.OpenBlankNonResizable(nullptr, 60, 40);
    EXPECT_EQ(taken, c.taken) << std::hex << c.key.Pack();
    EXPECT_EQ(!ok, c.cancels) << std::hex << c.key.Pack();
    if (c.command) {
      ASSERT_FALSE(dlg.commands.empty());
      // Command 5000 is recorded too, but it was posted last, so the command from the table is at
      // the front.
      EXPECT_EQ(dlg.commands.front(), c.command);
    }
    EXPECT_EQ(dlg.helps, c.helps);
  }
}

TEST(KeyMap, IsKeyPressedForLoneModifiers) {
  // Nothing is held in the test.
  for (uint32_t packed : {512u, 256u, 4096u, 2048u}) EXPECT_FALSE(LKeyHandler::IsKeyPressed(LKey::FromPacked(packed)));
  // KeyDown is set by hand to act as a held S; 'S' matches 's' whatever the key code. It is shared
  // by all windows, so it is emptied again for later tests.
  LKeyHandler::KeyDown = LKey(0x01, 0, 's');
  EXPECT_TRUE(LKeyHandler::IsKeyPressed(LKey(0, 0, 'S')));
  LKeyHandler::KeyDown = LKey();
}

TEST(HotKeyList, ReadsKeysInIdOrder) {
  // The list below is not given these records; it finds them because both work on the same stored
  // settings.
  LRecordList<LUserSettingsRecord, LHotKey> records("Hotkey/Details");
  for (int id : {0, 1, 2}) {
    ASSERT_EQ(records.Add(), unsigned(id));
    LHotKey item;
    records.Get(unsigned(id), item);
    item.SetInt("Command", id == 2 ? 5 : 3);
    // Ids 0 and 1 both belong to command 3, with different keys, and id 2 to command 5.
    item.SetInt("Key", id == 0 ? 0x0353 : id == 1 ? 0x0241 : 0x780010);
  }
  // This leaves a gap, ids 0 and 2. Reading has to step over it and count two keys, not stop at
  // the missing one.
  records.Delete(1);
  LHotKeyList list;
  EXPECT_TRUE(list.GetKeyForCommand(3) == LKey(0, kCmd | kShift, 'S'));
  EXPECT_EQ(list.GetKeyForCommand(5).Pack(), 0x780010u);
  // A command without a record gives an empty key.
  EXPECT_TRUE(list.GetKeyForCommand(4).IsEmpty());
  LKey keys[32];
  ASSERT_EQ(list.GetKeys(keys, 32), 2);
  EXPECT_EQ(keys[0].Pack(), 0x0353u);
  EXPECT_EQ(keys[1].Pack(), 0x780010u);
  // A counter written huge by someone else is walked only so far.
  records.SetInt("MaxID", 0x7fffffff);
  EXPECT_EQ(list.GetKeys(keys, 32), 2);
  // The stored settings outlive these objects. The records and the counter are cleared so that Add
  // starts from 0 again the next time.
  records.Delete(0);
  records.Delete(2);
  records.SetInt("MaxID", 0);
}

}  // namespace gui_key_test
