// The menu bar built from tables, its shortcuts, changes by command id, and
// which typed keys the menus leave to the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "base/gen/settings.h"
#include "base/gen/sharedsettings.h"
#include "gui/mainmenu.h"
#include "gui/menu.h"
#include "gui/savepanel.h"
#include "gui/qt/mainframe.h"
#include "gui/qt/menu.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/window.h"
#include "tests/gui/gui_test_util.h"

namespace gui_menu_test {

namespace {

// Builds a menu bar from a table of items and a table of keys, then checks its structure, texts,
// shortcuts, changes by command id and its enabling around modal windows. MenuWindow hands both
// tables to LMainMenu, and the helpers read the result back through the LQt calls, so a check sees
// what the menus really hold. LMainMenu is reached through static calls and its menus belong to no
// test object: Build has to run before the first lookup, and TearDown resets the menus before the
// window goes. The later tests send key events and push modal windows to see when the menus act.
const LMenuItem kItems[] = {
    {-1, "File"},
    {1001, "&Record\tCtrl+R"},
    {-2019, "Follow Mouse Cursor"},
    {0, nullptr},
    {0, "skipped"},
    {-1, "Zoom"},
    {-2331, "25%"},
    {-2336, "200%"},
    {-1, nullptr},
    {1002, "Sto&p && Save"},
    {5, nullptr},
    {-1, nullptr},
    {-1, "Edit"},
    {1003, "Copy"},
    {1004, "Extra"},
    {-1, nullptr},
};
// A row holds a key code, modifiers, a character and the command to run. The letter's case does
// not decide about Shift, only the modifier does: 'R' with kLModCommand shows as Ctrl+R, 'a' with
// kLModShift added as Ctrl+Shift+A. Command 1004 has a bare 'x', which the typed key test needs.
const LKeyToCommandMap kKeys[] = {
    {0, kLModCommand, 'R', 1001},
    {0, kLModCommand | kLModShift, 'a', 2019},
    {96, 0, 16, 2331},            // F5
    {0x7B, 0, 28, 2336},          // left arrow
    {0x0C, kLModCommand, 'q', 1003},  // reserved: no shortcut
    {0x07, 0, 'x', 1004},
};

// A window whose menu bar is the program's, recording the commands it gets.
class MenuWindow : public LWindow {
 public:
  std::vector<uint32_t> commands;
  // Ties menu command 2019 to hot key command 13, the number the hot key test stores in its
  // record; -1 says that a command has no hot key.
  int ConvertAppCmdToHotKeyCmd(int command) const override { return command == 2019 ? 13 : -1; }
  void Build() {
    LMainMenu::SetMenuFromMainWindow(*this, kItems, sizeof kItems / sizeof kItems[0], kKeys,
                                     sizeof kKeys / sizeof kKeys[0]);
  }
};

// Asks the top-level menus in turn and stops at the first that knows the command. Commands in a
// submenu are found through its parent, as 2331 in Zoom is through File. The result is empty when
// no menu answers.
std::string Shortcut(uint32_t command) {
  char text[64] = "";
  for (uint32_t i = 0; i < LMainMenu::GetMenuCount(); ++i)
    if (LQtGetMenuCommandShortcutText(LMainMenu::GetMenu(i), command, text, sizeof text)) break;
  return text;
}

std::string Text(uint32_t command) {
  char text[260] = "";
  for (uint32_t i = 0; i < LMainMenu::GetMenuCount(); ++i)
    if (LQtGetMenuCommandText(LMainMenu::GetMenu(i), command, text, sizeof text)) break;
  return text;
}

// Flattens one menu level into numbers so that a whole menu compares in one step: a command id for
// an item, 0xFFFFFFFF for a separator, and 0 for an item that opens a submenu. Submenu contents
// need a call of their own.
std::vector<uint32_t> Items(MenuRef menu) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < LQtCountMenuItems(menu); ++i)
    out.push_back(LQtIsMenuItemSeparator(menu, i) ? 0xFFFFFFFF : LQtGetMenuItemCommand(menu, i));
  return out;
}

std::string Title(MenuRef menu) {
  char t[260] = "";
  LQtGetMenuTitle(menu, t, sizeof t);
  return t;
}

class MenuTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(w.CreateCarbonWindow(300, 200, kDocumentWindowClass, 0, 0)); }
  void TearDown() override {
    // The menus are shared by the whole program, so without this the next test would start with
    // the menus of this one.
    LMainMenu::Reset();
    w.DestroyCommon();
    Pump();
  }
  MenuWindow w;
};

}  // namespace

TEST(MenuText, PreparedTexts) {
  // A tab cuts off the rest, a single & is dropped and a double one becomes one. In "&&&x" the
  // first two give "&" and the third is dropped, which leaves "&x". Null gives an empty text.
  struct Case {
    const char* in;
    const char* out;
  } const cases[] = {{"&Record\tCtrl+R", "Record"}, {"A && B", "A & B"}, {"&&&x", "&x"},
                     {nullptr, ""},                 {"\tx", ""},         {"plain", "plain"}};
  for (const Case& c : cases) {
    char out[260];
    LPrepareForMenuItem(out, c.in);
    EXPECT_STREQ(out, c.out) << (c.in ? c.in : "null");
  }
}

// A pop-up menu shows its texts as the menu bar does, with or without key maps.
TEST(MenuText, PopupMenuItemsArePrepared) {
  struct Case {
    const char* in;
    const char* shown;
  } const cases[] = {{"&Record", "Record"}, {"&Capture a snap-shot", "Capture a snap-shot"},
                     {"Save && Quit", "Save & Quit"}, {"Snapshot\tF8", "Snapshot"}, {"Plain", "Plain"}};
  for (bool withKeys : {false, true}) {
    auto made = withKeys ? std::make_unique<LPopupMenu>(kKeys, sizeof kKeys / sizeof kKeys[0])
                         : std::make_unique<LPopupMenu>();
    LPopupMenu& menu = *made;
    int id = 500;
    for (const Case& c : cases) ASSERT_TRUE(menu.AppendMenuItem(id++, c.in)) << c.in;
    // Restarts at the first id, so the texts are read back in the order in which they were
    // appended.
    id = 500;
    for (const Case& c : cases) {
      char text[260] = "";
      ASSERT_TRUE(LQtGetMenuCommandText(menu.hMenu, static_cast<uint32_t>(id++), text, sizeof text));
      EXPECT_STREQ(text, c.shown) << c.in << (withKeys ? " with keys" : "");
    }
  }
}

TEST_F(MenuTest, BuiltFromTheTable) {
  LUserSettingSet<bool>("Hotkey", "Enabled", true);
  // In the item table -1 with a text opens a menu, or a submenu when one is already open, and -1
  // without a text closes the innermost one. Other negative ids stand for their absolute value, so
  // -2019 becomes command 2019. An id of 0 without a text is a separator.
  w.Build();
  ASSERT_EQ(LMainMenu::GetMenuCount(), 2u);
  MenuRef file = LMainMenu::GetMenuByCaption("File");
  ASSERT_NE(file, nullptr);
  // GetMenuByIndex counts from 1, while GetMenu, as the helpers use it, counts from 0.
  EXPECT_EQ(file, LMainMenu::GetMenuByIndex(1));
  EXPECT_EQ(Title(LMainMenu::GetMenuByIndex(2)), "Edit");
  // Items, the separator, the submenu; a (0, text) and a text-less entry are skipped.
  const std::vector<uint32_t> fileItems = {1001, 2019, 0xFFFFFFFF, 0, 1002};
  EXPECT_EQ(Items(file), fileItems);
  MenuRef zoom = LMainMenu::GetMenuByCaption("Zoom");
  ASSERT_NE(zoom, nullptr);
  // Positions within a menu count from 0 and include separators: 1001, 2019 and the separator take
  // 0 to 2, so the submenu is at 3.
  EXPECT_EQ(LQtGetItemSubmenu(file, 3), zoom);
  EXPECT_EQ(Items(zoom), (std::vector<uint32_t>{2331, 2336}));
  EXPECT_EQ(Text(1001), "Record");
  EXPECT_EQ(Text(2019), "Follow Mouse Cursor");
  EXPECT_EQ(Text(1002), "Stop & Save");
  struct Case {
    uint32_t command;
    const char* shortcut;
  } const cases[] = {{1001, "Ctrl+R"}, {2019, "Ctrl+Shift+A"}, {2331, "F5"},
                     {2336, "Left"},   {1003, ""},             {1002, ""}};
  // Command 1003 has a row in the key table but its key is reserved, and 1002 has no row at all;
  // both end up without a shortcut.
  for (const Case& c : cases) EXPECT_EQ(Shortcut(c.command), c.shortcut) << c.command;
  // Built again: the menus are replaced, not added.
  w.Build();
  EXPECT_EQ(LMainMenu::GetMenuCount(), 2u);
}

TEST_F(MenuTest, HotKeyShortcutsWhileEnabled) {
  LRecordList<LUserSettingsRecord, LHotKey> records("Hotkey/Details");
  const unsigned id = records.Add();
  LHotKey item;
  records.Get(id, item);
  // 13 is what MenuWindow returns for command 2019, so this record competes with the Ctrl+Shift+A
  // of the key table.
  item.SetInt("Command", 13);
  item.SetInt("Key", static_cast<int>(LKey(0x01, kLModCommand | kLModOption, 's').Pack()));
  // Enabled comes first, so the second build also proves that the shortcut falls back to the key
  // table once hot keys are off.
  for (bool enabled : {true, false}) {
    LUserSettingSet<bool>("Hotkey", "Enabled", enabled);
    w.Build();
    // Shown only where the desktop can grab it.
    const bool active = enabled && LHotKeyHandler::HotKeysAvailable();
    EXPECT_EQ(Shortcut(2019), active ? "Ctrl+Alt+S" : "Ctrl+Shift+A");
  }
  // TearDown resets only the menus and the window. The stored record, its id counter and the
  // enabled flag would otherwise carry over into later tests.
  records.Delete(id);
  records.SetInt("MaxID", 0);
  LUserSettingSet<bool>("Hotkey", "Enabled", true);
}

TEST_F(MenuTest, ChangedByCommand) {
  w.Build();
  MenuRef file = LMainMenu::GetMenuByCaption("File");
  // A new title goes through the same preparation as a table text: the & is dropped and the tab
  // with what follows is cut.
  LMainMenu::SetMenuTitle(2019, "Follow &Mouse\tx");
  EXPECT_EQ(Text(2019), "Follow Mouse");
  // The new id comes first, then the command after which the item goes. The separator call
  // differs: it names the command to follow first, so the line lands behind 3000.
  LMainMenu::InsertMenuItem(3000, 1001, "New &Item");
  LMainMenu::InsertMenuSeparator(3000, 3001);
  LMainMenu::RemoveMenuItem(1002);
  // The neighbour 2336 sits in the Zoom submenu, so the new item must go there and not into File.
  LMainMenu::InsertMenuItem(3002, 2336, "300%");
  EXPECT_EQ(Items(file), (std::vector<uint32_t>{1001, 3000, 0xFFFFFFFF, 2019, 0xFFFFFFFF, 0}));
  EXPECT_EQ(Items(LMainMenu::GetMenuByCaption("Zoom")), (std::vector<uint32_t>{2331, 2336, 3002}));
  EXPECT_EQ(Text(3000), "New Item");
  // Unknown commands change nothing.
  LMainMenu::RemoveMenuItem(9999);
  LMainMenu::SetMenuTitle(9999, "x");
  EXPECT_EQ(Items(file).size(), 6u);

  // The list ends at the 0, which is no command itself. Its two commands lie in different menus,
  // so one call has to reach both.
  const unsigned list[] = {1001, 1003, 0};
  LMainMenu::EnableMenuItemList(list, false);
  EXPECT_FALSE(LQtIsMenuCommandEnabled(file, 1001));
  EXPECT_FALSE(LQtIsMenuCommandEnabled(LMainMenu::GetMenuByCaption("Edit"), 1003));
  // The range spans 1002, which was removed above, so ids without an item must not stop it.
  LMainMenu::EnableMenuItemRange(1001, 1003, true);
  EXPECT_TRUE(LQtIsMenuCommandEnabled(file, 1001));

  MenuRef zoom = LMainMenu::GetMenuByCaption("Zoom");
  // The arguments are the first and last id of the group and the one to mark. Ids between 2331 and
  // 3002 that have no item do no harm.
  LMainMenu::CheckMenuRadioItem(2331, 3002, 2336);
  EXPECT_EQ(LQtGetMenuCommandMark(zoom, 2336), uint32_t(kMenuMarkDiamond));
  EXPECT_EQ(LQtGetMenuCommandMark(zoom, 2331), uint32_t(kMenuMarkNone));
  // Same group, but with a check mark: marking 2331 must also clear the diamond that 2336 got
  // above.
  LMainMenu::CheckMenuItem(2331, 3002, 2331);
  EXPECT_EQ(LQtGetMenuCommandMark(zoom, 2331), uint32_t(kMenuMarkCheck));
  EXPECT_EQ(LQtGetMenuCommandMark(zoom, 2336), uint32_t(kMenuMarkNone));

  LMainMenu::DisableMenus();
  for (uint32_t i = 0; i < LMainMenu::GetMenuCount(); ++i) EXPECT_FALSE(LQtIsMenuEnabled(LMainMenu::GetMenu(i)));
  LMainMenu::EnableMenus();
  for (uint32_t i = 0; i < LMainMenu::GetMenuCount(); ++i) EXPECT_TRUE(LQtIsMenuEnabled(LMainMenu::GetMenu(i)));
}

TEST_F(MenuTest, HelpMenuIsMadeOnFirstRequest) {
  w.Build();
  // Looks in the menu bar directly, since GetMenuByCaption would create the menu and spoil the
  // check.
  EXPECT_EQ(LQtMenuBarFindMenu(w.hwndDlg, "Help"), nullptr);
  MenuRef help = LMainMenu::GetMenuByCaption("Help");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(LQtCountMenuItems(help), 0u);
  // A second request has to find the menu made by the first one; otherwise the count below would
  // be 4 instead of 3.
  EXPECT_EQ(LMainMenu::GetMenuByCaption("Help"), help);
  EXPECT_EQ(LMainMenu::GetMenuCount(), 3u);
}

namespace {

struct Commands {
  std::vector<uint32_t> ids;
  // A plain function pointer is installed as handler, so the Commands object to fill arrives as
  // the user pointer.
  static bool Proc(LQtEvent& e, void* u) {
    HICommand cmd{0, 0};
    if (e.Get(kEventParamDirectObject, cmd)) static_cast<Commands*>(u)->ids.push_back(cmd.commandID);
    return true;
  }
};

}  // namespace

TEST_F(MenuTest, ShortcutTypedIntoASecondaryWindowsFieldReachesTheField) {
  w.Build();
  w.ShowWindow(true);
  // A secondary window with a text field and a button.
  LWindow second;
  ASSERT_TRUE(second.CreateCarbonWindow(200, 100, kDocumentWindowClass, 0, 0));
  QWidget* content = LQtAsWindow(second.hwndDlg)->content;
  auto* field = new QLineEdit(content);
  field->setGeometry(10, 10, 120, 24);
  auto* button = new QPushButton(QStringLiteral("B"), content);
  button->setGeometry(10, 50, 60, 24);
  const LQtEventTypeSpec type{kEventClassCommand, kEventCommandProcess};
  Commands seen;
  LQtInstallEventHandler(LQtGetWindowEventTarget(second.hwndDlg), Commands::Proc, 1, &type, &seen);
  second.ShowWindow(true);
  LQtSelectWindow(second.hwndDlg);
  // Activation arrives through the event loop, so the test waits for it before it relies on the
  // focus.
  ASSERT_TRUE(PumpUntil([&] { return LQtIsWindowActive(second.hwndDlg); }));
  const auto type_x = [] {
    // Sent straight to the focus widget. The bare x is the shortcut of command 1004, so the field
    // and the menu both have a claim to it.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(QApplication::focusWidget(), &press);
  };
  field->setFocus();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == field; }));
  type_x();
  EXPECT_EQ(field->text(), QStringLiteral("x"));
  EXPECT_TRUE(seen.ids.empty());
  // Elsewhere in that window the shortcut runs the item.
  button->setFocus();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == button; }));
  type_x();
  EXPECT_EQ(seen.ids, std::vector<uint32_t>{1004});
  EXPECT_EQ(field->text(), QStringLiteral("x"));
  // In the main window the menus leave the key to the window.
  seen.ids.clear();
  Commands mainSeen;
  LQtInstallEventHandler(LQtGetWindowEventTarget(w.hwndDlg), Commands::Proc, 1, &type, &mainSeen);
  LQtSelectWindow(w.hwndDlg);
  ASSERT_TRUE(PumpUntil([&] { return LQtIsWindowActive(w.hwndDlg); }));
  QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  // The main window may have no focus widget, in which case the key goes to the window itself.
  QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : LQtAsWindow(w.hwndDlg), &press);
  EXPECT_TRUE(mainSeen.ids.empty());
  second.DestroyCommon();
}

// A file panel or an alert run over a modal window leaves the menus off: the
// modal window still blocks them.
TEST_F(MenuTest, APanelOrAlertOverAModalWindowLeavesTheMenusOff) {
  w.Build();
  MenuRef file = LMainMenu::GetMenuByCaption("File");
  ASSERT_NE(file, nullptr);
  // The handler answers false at once, so Run returns without showing a panel or filling the path.
  LSavePanel::SetHandler([](const LSavePanelRequest&, char*) { return false; });
  // No window exists behind this value. It only has to differ from the main window, and it works
  // as long as the modal stack does not dereference it.
  WindowRef modal = reinterpret_cast<WindowRef>(0x1);
  // The main window goes to the bottom of the stack. Alone there it leaves the menus on; the
  // second push is what turns them off.
  LApplication::PushModalWindow(w.hwndDlg);
  LApplication::PushModalWindow(modal);
  EXPECT_FALSE(LQtIsMenuEnabled(file));
  LSavePanelRequest request{};
  char path[260];
  EXPECT_FALSE(LSavePanel::Run(request, path));
  EXPECT_FALSE(LQtIsMenuEnabled(file));
  LApplication::PopModalWindow();
  EXPECT_TRUE(LQtIsMenuEnabled(file));
  // Over the main window alone they come back at the panel's end.
  EXPECT_FALSE(LSavePanel::Run(request, path));
  EXPECT_TRUE(LQtIsMenuEnabled(file));
  LApplication::PopModalWindow();
  // The handler is set through a static call and would otherwise answer the panels of later tests.
  LSavePanel::SetHandler(nullptr);
}

}  // namespace gui_menu_test
