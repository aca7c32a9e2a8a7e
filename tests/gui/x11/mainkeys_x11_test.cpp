// The main window's hot keys, menus, tool bar and tips on a real X server,
// where hot keys can be grabbed: keys typed through XTest while another
// client's window has the focus, the commands caught before they act; and the
// open menus and the tool bar's tips grabbed to PNGs.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

// Before Qt's headers: Qt defines "slots" as a word.
#include "app/maincommands.h"
#include "app/mainmenus.h"
#include "app/settings.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QToolButton>
#include <QToolTip>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/gen/recordstore.h"
#include "base/gen/sharedsettings.h"
#include "base/gen/settings.h"
#include "gui/qt/hotkeys.h"
#include "gui/qt/keys.h"
#include "gui/qt/mainframe.h"
#include "gui/qt/menu.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/toolbar.h"
#include "gui/qt/window.h"
#include "tests/common/xtest_input.h"
#include "tests/gui/gui_test_util.h"
#include "tests/gui/x11/gallery.h"

namespace gui_x11_mainkeys_x11_test {

namespace {

// Types real key chords from a second X connection and checks what the application's window does
// with them. The fixture clears the stored hot keys and writes the settings it depends on before
// it creates the window, and clears the keys again afterwards, since they live in user settings
// that outlast a test. Build() is left to each test, because some must change or block a hot key
// before the menus and tips are made. The small lookup helpers then read shortcut and tip texts
// back from the finished widgets, and KeyedMain's list shows which commands arrived.
constexpr uint8_t kControlKey = 37, kAltKey = 64;

// Turns a key code of the application into the X server's key code, which XTest and key grabs
// need. X key codes fit in 8 bits, so the narrowing loses nothing. A failed conversion is reported
// but does not stop the test.
uint8_t KeyCodeOf(uint32_t code) {
  uint32_t keycode = 0, keysym = 0;
  EXPECT_TRUE(LQtNativeKeyFromCode(code, keycode, keysym));
  return static_cast<uint8_t>(keycode);
}

// Another X client: its own focused window, a keyboard through XTest, grabs.
class OtherClient : public tavio_test::XTestInput {
 public:
  // The connection and the root window come from the base class. The window selects key presses
  // and not releases, so one typed key counts once in TakeKeyPresses().
  OtherClient() {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    id = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_KEY_PRESS;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, root, 40, 40, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, XCB_CW_EVENT_MASK, &events);
    xcb_map_window(c, id);
    Sync();
  }
  // Runs before the base class's destructor, so the connection is still there to carry the
  // request.
  ~OtherClient() {
    xcb_destroy_window(c, id);
    Sync();
  }
  // X refuses the focus to a window that is not viewable, which is why the constructor maps it
  // first. Should the window vanish, the focus reverts to the pointer root.
  void Focus() {
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME);
    Sync();
  }
  // Hides the base class's method of the same name; without the qualified call it would call
  // itself without end.
  void Chord(const std::vector<uint8_t>& mods, uint8_t key) {
    XTestInput::Chord(mods, key);
    Sync();
  }
  // A grab on the root window takes the key whichever window has the focus. It matches the
  // modifiers exactly: a grab with Ctrl does not take the bare key.
  void Grab(uint8_t keycode, uint16_t mods) {
    xcb_grab_key(c, 0, root, mods, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    Sync();
  }
  // Presses of other keys than Ctrl and Alt that reached this client's window
  // since the last call.
  int TakeKeyPresses() {
    // Drains the queue without waiting, so a second call counts only what came in between. Ctrl
    // and Alt are left out because the modifier's own press reaches the focused window even when
    // the chord it starts is grabbed.
    int n = 0;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      // The top bit only marks events sent by another client, so it is masked off before the type
      // is compared.
      if ((e->response_type & 0x7F) == XCB_KEY_PRESS) {
        const uint8_t key = reinterpret_cast<xcb_key_press_event_t*>(e)->detail;
        if (key != kControlKey && key != kAltKey) ++n;
      }
      // xcb hands over each event in allocated memory that the caller must free.
      free(e);
    }
    return n;
  }

  xcb_window_t id = 0;
};

// Records the commands it gets; passes them on when asked.
class KeyedMain : public MainDialog {
 public:
  // The id is stored before the base class acts, so a test can already see it while the handler is
  // still running.
  void Command(int id, int code) override {
    commands.push_back(id);
    if (passOn) MainDialog::Command(id, code);
  }
  std::vector<int> commands;
  // While this is false the base class's handler is not reached, so a caught record command starts
  // no recording.
  bool passOn = false;
};

// The ids are copied out first, so the loop walks a local array and not the list it is deleting
// from. MaxID is a separate value and is reset on its own.
void ClearHotKeys() {
  LHotKeyList list;
  int ids[64];
  const int n = list.GetIds(ids, 64);
  for (int i = 0; i < n; ++i) list.Delete(ids[i]);
  LRecordList<LUserSettingsRecord, LHotKey>("Hotkey/Details").SetInt("MaxID", 0);
}

// At most 20 turns of about 10 ms each, some 200 ms in all; a turn ends early when no events are
// pending.
void Settle() {
  for (int j = 0; j < 20; ++j) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class MainKeysX11 : public testing::Test {
 protected:
  // A fatal failure in here skips the test's body, but TearDown() still runs. The stored keys are
  // cleared before the defaults are set, so no key from an earlier run can show up in the expected
  // texts.
  void SetUp() override {
    ASSERT_TRUE(LHotKeyHandler::HotKeysAvailable());
    ClearHotKeys();
    LUserSettingSet<bool>("Hotkey", "Enabled", true);
    LUserSettingSet<int>("Settings", "CaptureMode", 0);
    LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", 0);
    LUserSettingSet<int>("Settings", "Zoom", 100);
    LUserSettingSet<bool>("Settings", "FollowCursor", false);
    LSettings::SetTargetHWND(nullptr);
    MainDialog::SetDefaultGlobalHotKeys();
    ASSERT_TRUE(w.CreateCarbonWindow(900, 560, kDocumentWindowClass, 0, 0));
    w.SetThisProperty(&w);
    // Commands sent and posted to the window reach Command.
    w.InstallWindowEventHandler();
    // Tip() finds these buttons by id, so they must exist before Build() attaches the tips. They
    // stand 60 apart and are 50 wide: id 100 would be at x 20 and id 101 at x 80.
    for (int id = kIdRecord; id <= kIdSnapshot; ++id)
      w.AddButton(id, "B", LButtonFlags(), 20 + 60 * (id - 100), 480, 50, 24);
    w.AddStatic(kIdSelectionMap, "map", 600, 300, 200, 100);
    w.HotKeyHandlerInit(w);
  }
  void TearDown() override {
    gMainSettingsStandIn = nullptr;
    w.HotKeyStop();
    w.LToolBar::pToolBarWindow = nullptr;
    LMainMenu::Reset();
    w.DestroyCommon();
    Pump();
    ClearHotKeys();
    LUserSettingSet<bool>("Hotkey", "Enabled", true);
  }
  void Build() {
    w.CreateMenu();
    w.helpLinks.Init(w, kMainHelpLinks);
    w.SetToolBarName("TestMainKeysX11");
    w.CreateToolBar();
    w.AddTools(w.toolTip, kMainToolTips, kMainToolTipCount, nullptr, 0);
    w.UpdateToolTips();
    w.EnableControls();
  }
  // Looks in each menu and one level of submenus. An empty result means the command was found
  // without a shortcut, as for 2331; "(none)" means no menu has it.
  std::string Shortcut(uint32_t command) {
    char text[64] = "";
    for (uint32_t i = 0; i < LMainMenu::GetMenuCount(); ++i) {
      MenuRef m = LMainMenu::GetMenu(i);
      if (LQtGetMenuCommandShortcutText(m, command, text, sizeof text)) return text;
      for (uint32_t k = 0; k < LQtCountMenuItems(m); ++k)
        if (MenuRef sub = LQtGetItemSubmenu(m, k))
          if (LQtGetMenuCommandShortcutText(sub, command, text, sizeof text)) return text;
    }
    return "(none)";
  }
  std::string Tip(int id) {
    char text[260] = "";
    w.GetToolText(w.FindControlHandle(id), text);
    return text;
  }
  std::string ToolTip(uint32_t command) {
    for (int i = 0; i < LQtToolBarItemCount(w.hwndDlg); ++i)
      if (LQtToolBarItemCommand(w.hwndDlg, i) == command) {
        char text[260] = "";
        LQtToolBarGetItemToolTip(w.hwndDlg, i, text, sizeof text);
        return text;
      }
    return "(none)";
  }
  std::string HotKey(int command) {
    // The "x" shows whether a failed call clears the buffer: the tests expect "false:", and an
    // untouched buffer would give "false:x".
    char text[260] = "x";
    return w.GetHotKey(text, command) ? text : std::string("false:") + text;
  }
  // A widget has no window handle until its native window is made, hence the checks before
  // isExposed().
  bool Exposed() {
    auto* window = reinterpret_cast<QWidget*>(LQtAsWindow(w.hwndDlg));
    return window && window->windowHandle() && window->windowHandle()->isExposed();
  }

  KeyedMain w;
};

}  // namespace

TEST_F(MainKeysX11, ActiveHotKeysInMenusTipsAndGetHotKey) {
  Build();
  struct Case {
    uint32_t command;
    const char* shortcut;
  } const cases[] = {
      {1001, "F5"},          {1002, "F6"},          {1003, "Ctrl+F7"}, {2010, "Ctrl+F6"},
      {2336, "Ctrl+Alt+2"},  {2334, "Ctrl+Alt+1"},  {2331, ""},        {2019, "Ctrl+F8"},
      {1004, "Ctrl+L"},      {2007, "Ctrl+R"},      {2020, "Alt+Return"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shortcut(c.command), c.shortcut) << c.command;
  EXPECT_EQ(Tip(kIdRecord), "Record (F5)");
  // A button's tip lists the fixed key and then the hot key, while the menu shows the hot key in
  // place of the fixed one: Stop is Ctrl+F7 there and F7 once hot keys are off.
  EXPECT_EQ(Tip(kIdStop), "Stop (F7) or (Ctrl+F7)");
  EXPECT_EQ(Tip(kIdSnapshot), "Capture a snap-shot to a .jpg or .png file (F8) or (Ctrl+F6)");
  EXPECT_EQ(ToolTip(1004), "Play and Manage Recording(s) in Output Folder (Ctrl+L)");
  EXPECT_EQ(HotKey(kHotKeyStop), "Ctrl+F7");
  EXPECT_EQ(HotKey(kHotKeyRecord), "false:");
  // A finder hot key joins the tool bar's tip.
  MainDialog::SetHotKey(kHotKeyFinder, LKey(109, 0, kLKeyCharFunction));
  // The tips were made before the finder key was set, so they have to be computed again.
  w.UpdateToolTips();
  EXPECT_EQ(ToolTip(1004), "Play and Manage Recording(s) in Output Folder (Ctrl+L) or (F10)");
  // Hot keys off: the map's keys, plain tips, no key for the start alert.
  LUserSettingSet<bool>("Hotkey", "Enabled", false);
  // Menus and tips are refreshed by separate calls, and both must follow the change of setting.
  w.UpdateMenuKeyboardShortcuts();
  w.UpdateToolTips();
  EXPECT_EQ(Shortcut(1003), "F7");
  EXPECT_EQ(Shortcut(2010), "F8");
  EXPECT_EQ(Shortcut(2336), "");
  EXPECT_EQ(Tip(kIdStop), "Stop (F7)");
  EXPECT_EQ(ToolTip(1004), "Play and Manage Recording(s) in Output Folder (Ctrl+L)");
  EXPECT_EQ(HotKey(kHotKeyStop), "false:");
}

TEST_F(MainKeysX11, AKeyAnotherProgramHoldsIsNamedNowhere) {
  OtherClient other;
  other.Grab(KeyCodeOf(97), XCB_MOD_MASK_CONTROL);  // Ctrl+F6
  // Must come after the other client's grab: X gives a key with its modifiers on one window to a
  // single client, so Ctrl+F6 is refused here.
  w.HotKeyStart();
  Build();
  EXPECT_EQ(HotKey(kHotKeySnapshot), "false:");
  EXPECT_EQ(Tip(kIdSnapshot), "Capture a snap-shot to a .jpg or .png file (F8)");
  EXPECT_EQ(Shortcut(2010), "F8");
  // One refused key does not cost the others: Stop keeps its hot key.
  EXPECT_EQ(HotKey(kHotKeyStop), "Ctrl+F7");
}

TEST_F(MainKeysX11, HotKeysReachTheWindowWhileAnotherHasTheFocus) {
  MainDialog::SetHotKey(kHotKeyRecord, LKey(101, 0, kLKeyCharFunction));  // F9
  Build();
  w.ShowWindow(true);
  w.HotKeyStart();
  OtherClient other;
  other.Focus();
  const uint8_t f9 = KeyCodeOf(101), f7 = KeyCodeOf(98), f6 = KeyCodeOf(97);
  other.Chord({}, f9);
  // Each command is awaited before the next chord is typed, which makes the order compared below
  // certain.
  ASSERT_TRUE(PumpUntil([&] { return !w.commands.empty(); }, 20000));
  other.Chord({kControlKey}, f7);
  ASSERT_TRUE(PumpUntil([&] { return w.commands.size() >= 2; }, 20000));
  other.Chord({kControlKey}, f6);
  ASSERT_TRUE(PumpUntil([&] { return w.commands.size() >= 3; }, 20000));
  // Gives a surplus command time to arrive, so a key reported twice would fail the comparison.
  Pump();
  EXPECT_EQ(w.commands, (std::vector<int>{kIdRecord, kIdStop, kCmdSnapshot}));
  EXPECT_EQ(other.TakeKeyPresses(), 0);
  // Off: nothing is grabbed, the focused window gets the keys.
  LUserSettingSet<bool>("Hotkey", "Enabled", false);
  w.HotKeyStart();
  w.commands.clear();
  other.Focus();
  other.Chord({}, f9);
  other.Chord({kControlKey}, f7);
  int presses = 0;
  // Each poll empties the queue, so the counts are added up until both keys have been seen.
  ASSERT_TRUE(PumpUntil([&] { return (presses += other.TakeKeyPresses()) >= 2; }, 20000));
  Pump();
  EXPECT_TRUE(w.commands.empty());
}

TEST_F(MainKeysX11, PreferencesStandInReKeysStop) {
  Build();
  w.ShowWindow(true);
  ASSERT_TRUE(PumpUntil([&] { return Exposed(); }, 20000));
  // The lambda below captures nothing, so its counter is static, and it is reset in case the test
  // runs again in the same process.
  static int runs = 0;
  runs = 0;
  // Takes the place of the settings dialog and changes the Stop key. Each run sets a different
  // key, so the second refresh cannot be mistaken for the first.
  gMainSettingsStandIn = [](MainDialog&, int, bool&) {
    ++runs;
    MainDialog::SetHotKey(kHotKeyStop, LKey(runs == 1 ? 109 : 103, 0, kLKeyCharFunction));  // F10, then F11
    return true;
  };
  w.passOn = true;
  // From a menu item, as a click chooses it.
  MenuRef app = LMainMenu::AddMenu("Tavio");
  ASSERT_NE(app, nullptr);
  LMainMenu::AppendItem(app, "Preferences...", kLCommandPreferences);
  QMenu* menu = LQtAsMenu(app);
  ASSERT_NE(menu, nullptr);
  QAction* pref = nullptr;
  for (QAction* a : menu->actions())
    if (a->text().startsWith("Preferences")) pref = a;
  ASSERT_NE(pref, nullptr);
  pref->trigger();
  ASSERT_TRUE(PumpUntil([&] { return runs == 1; }, 20000));
  Pump();
  EXPECT_EQ(Shortcut(1003), "F10");
  EXPECT_EQ(Tip(kIdStop), "Stop (F7) or (F10)");
  // By Ctrl+, in the window.
  EXPECT_TRUE(w.EvKeyDown(LKey(0, kLKeyCommand, ',')));
  ASSERT_TRUE(PumpUntil([&] { return runs == 2; }, 20000));
  Pump();
  EXPECT_EQ(Shortcut(1003), "F11");
  EXPECT_EQ(Tip(kIdStop), "Stop (F7) or (F11)");
  // The help links are there after each rebuild, and run.
  MenuRef help = LQtMenuBarFindMenu(w.hwndDlg, "Help");
  ASSERT_NE(help, nullptr);
  char text[260] = "";
  EXPECT_TRUE(LQtGetMenuCommandText(help, 9021, text, sizeof text));
  EXPECT_STREQ(text, "See Recommended Hardware");
  EXPECT_TRUE(LQtGetMenuCommandText(help, 9022, text, sizeof text));
  EXPECT_STREQ(text, "Video Tutorials");
  EXPECT_EQ(w.helpLinks.iCount, 2);
}

TEST_F(MainKeysX11, MenusOpenAndToolBarTips) {
  LUserSettingSet<bool>("Hotkey", "Enabled", true);
  Build();
  w.SizeWindowPixels(1024, 646);
  w.ShowWindow(true);
  ASSERT_TRUE(PumpUntil([&] { return Exposed(); }, 20000));
  Settle();
  struct Shot {
    const char* title;
    const char* submenu;
  } const shots[] = {{"File", nullptr}, {"Screen Capture", "Zoom"}, {"Effects", nullptr},
                     {"View", nullptr}, {"Help", nullptr}};
  for (const Shot& s : shots) {
    MenuRef ref = LQtMenuBarFindMenu(w.hwndDlg, s.title);
    ASSERT_NE(ref, nullptr) << s.title;
    LQtMenuBarOpenMenu(w.hwndDlg, ref);
    QMenu* menu = LQtAsMenu(ref);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return menu->windowHandle() && menu->windowHandle()->isExposed(); }, 20000));
    if (s.submenu) {
      for (QAction* a : menu->actions())
        if (a->menu() && a->text() == s.submenu) {
          menu->setActiveAction(a);
          QMenu* sub = a->menu();
          sub->popup(menu->mapToGlobal(menu->actionGeometry(a).topRight()));
          EXPECT_TRUE(PumpUntil([&] { return sub->windowHandle() && sub->windowHandle()->isExposed(); }, 20000));
        }
    }
    Settle();
    std::string name = std::string("MainMenu") + s.title;
    // Spaces are taken out of the file name: "Screen Capture" gives MainMenuScreenCapture.
    for (size_t i = name.find(' '); i != std::string::npos; i = name.find(' ')) name.erase(i, 1);
    EXPECT_FALSE(GalleryShootFromScreen(w.hwndDlg, name.c_str()).isNull()) << name;
    for (QAction* a : menu->actions())
      if (a->menu()) a->menu()->close();
    menu->close();
    Settle();
  }
  // Each tool-bar item with its tip showing.
  auto* window = reinterpret_cast<QWidget*>(LQtAsWindow(w.hwndDlg));
  for (QToolButton* b : window->findChildren<QToolButton*>()) {
    if (!b->isVisible() || b->toolTip().isEmpty()) continue;
    const QString label = b->text();
    // Shown directly below the middle of the button, with no pointer movement or hover delay
    // involved.
    QToolTip::showText(b->mapToGlobal(QPoint(b->width() / 2, b->height())), b->toolTip(), b);
    Settle();
    std::string name = "MainToolBarTip" + label.toStdString();
    for (size_t i = name.find(' '); i != std::string::npos; i = name.find(' ')) name.erase(i, 1);
    EXPECT_FALSE(GalleryShootFromScreen(w.hwndDlg, name.c_str()).isNull()) << name;
    QToolTip::hideText();
    Settle();
  }
}

}  // namespace gui_x11_mainkeys_x11_test
