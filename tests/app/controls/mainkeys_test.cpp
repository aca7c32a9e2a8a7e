// The main window's key map, hot keys, menu bar, tool bar and tool tips, with
// the commands caught before they act.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>
#include <string>
#include <vector>

#include "app/maincommands.h"
#include "app/mainmenus.h"
#include "app/settings.h"
#include "base/gen/recordstore.h"
#include "base/gen/sharedsettings.h"
#include "base/gen/settings.h"
#include "gui/qt/mainframe.h"
#include "gui/qt/menu.h"
#include "gui/qt/toolbar.h"
#include "gui/qt/window.h"

namespace app_controls_mainkeys_test {

namespace {

// Records the commands it gets; passes them on when asked.
class KeyedMain : public MainDialog {
 public:
  // Notes the command before deciding whether to pass it on, so the list holds the commands that
  // arrived even when none of them acts.
  void Command(int id, int code) override {
    commands.push_back(id);
    if (passOn) MainDialog::Command(id, code);
  }
  std::vector<int> commands;
  bool passOn = false;
};

// The ids are copied out before the first deletion, so the list is not walked while it shrinks. It
// handles up to 64 records in one call.
void ClearHotKeys() {
  LHotKeyList list;
  int ids[64];
  const int n = list.GetIds(ids, 64);
  for (int i = 0; i < n; ++i) list.Delete(ids[i]);
  // Starts the numbering afresh, so that ids do not depend on which tests ran before.
  LRecordList<LUserSettingsRecord, LHotKey>("Hotkey/Details").SetInt("MaxID", 0);
}

// Writes the record directly, without the checks that SetHotKey makes. Tests can so store commands
// that do not exist, such as 99, and choose the order of the records.
int AddHotKey(int command, LKey key) {
  LHotKeyList list;
  const int id = list.Add();
  list.Set(id, command, key);
  return id;
}

// Commands may be posted rather than called, and handling one event can post the next. Several
// rounds let such chains finish before a test looks at the list.
void Drain() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// Here the window builds its own menu bar, tool bar and tips from the program's tables, and
// KeyedMain catches the commands. Hot keys live in the settings store, so they are cleared both
// before and after each test.
class MainKeys : public testing::Test {
 protected:
  void SetUp() override {
    ClearHotKeys();
    LUserSettingSet<bool>("Hotkey", "Enabled", true);
    LUserSettingSet<int>("Settings", "CaptureMode", 0);
    LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", 0);
    LUserSettingSet<int>("Settings", "Zoom", 100);
    LUserSettingSet<bool>("Settings", "FollowCursor", false);
    LSettings::SetTargetHWND(nullptr);
    ASSERT_TRUE(w.CreateCarbonWindow(900, 600, kDocumentWindowClass, 0, 0));
    w.SetThisProperty(&w);
    // Commands sent and posted to the window reach Command.
    w.InstallWindowEventHandler();
    for (int id = kIdRecord; id <= kIdSnapshot; ++id)
      w.AddButton(id, "B", LButtonFlags(), 20 + 50 * (id - 100), 500, 40, 20);
    w.AddStatic(kIdSelectionMap, "map", 600, 20, 200, 100);
    Build();
  }
  void TearDown() override {
    w.LToolBar::pToolBarWindow = nullptr;
    LMainMenu::Reset();
    w.DestroyCommon();
    ClearHotKeys();
    LUserSettingSet<bool>("Hotkey", "Enabled", true);
  }
  // Follows the dependencies: the help links join a menu bar that exists, and the tips are filled
  // in last, when the controls and the tool bar are there to carry them.
  void Build() {
    w.CreateMenu();
    w.helpLinks.Init(w, kMainHelpLinks);
    w.SetToolBarName("TestMainKeys");
    w.CreateToolBar();
    w.AddTools(w.toolTip, kMainToolTips, kMainToolTipCount, nullptr, 0);
    w.UpdateToolTips();
  }
  // One line per item: text|id|shortcut|enabled|checked; "-" a separator,
  // ">title" a submenu, "<" its end.
  static void DumpMenu(MenuRef menu, std::string& out) {
    for (uint32_t i = 0; i < LQtCountMenuItems(menu); ++i) {
      if (LQtIsMenuItemSeparator(menu, i)) {
        out += "-\n";
        continue;
      }
      // A submenu has no command of its own. It is written out between its title and "<", and the
      // rest of the loop is skipped for it.
      if (MenuRef sub = LQtGetItemSubmenu(menu, i)) {
        char title[260] = "";
        LQtGetMenuTitle(sub, title, sizeof title);
        out += std::string(">") + title + "\n";
        DumpMenu(sub, out);
        out += "<\n";
        continue;
      }
      const uint32_t id = LQtGetMenuItemCommand(menu, i);
      char text[260] = "", key[64] = "";
      LQtGetMenuCommandText(menu, id, text, sizeof text);
      LQtGetMenuCommandShortcutText(menu, id, key, sizeof key);
      // A checked item ends in "x" and an unchecked one in a bare bar, for example
      // "Record|1001|F5|on|".
      out += std::string(text) + "|" + std::to_string(id) + "|" + key + "|" +
             (LQtIsMenuCommandEnabled(menu, id) ? "on" : "off") + "|" +
             (LQtGetMenuCommandMark(menu, id) != kMenuMarkNone ? "x" : "") + "\n";
    }
  }
  std::string Dump(const char* title) {
    MenuRef menu = LQtMenuBarFindMenu(w.hwndDlg, title);
    // Tells a missing menu from one that is there but empty.
    if (!menu) return "(none)";
    std::string out;
    DumpMenu(menu, out);
    return out;
  }
  std::vector<std::string> Titles() {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < LMainMenu::GetMenuCount(); ++i) {
      char title[260] = "";
      LQtGetMenuTitle(LMainMenu::GetMenu(i), title, sizeof title);
      out.push_back(title);
    }
    return out;
  }
  // The enabled field of the item anywhere in the bar.
  bool Enabled(uint32_t id) {
    std::string all;
    for (uint32_t i = 0; i < LMainMenu::GetMenuCount(); ++i) DumpMenu(LMainMenu::GetMenu(i), all);
    // The bars on both sides keep a short id from matching inside a longer one.
    const std::string tag = "|" + std::to_string(id) + "|";
    const size_t at = all.find(tag);
    // An item that is nowhere in the bar reads as disabled, so a test that expects "off" does not
    // prove that the item exists.
    if (at == std::string::npos) return false;
    // Skips the shortcut. In "Record|1001|F5|on|" the tag ends before "F5", the next bar follows
    // it, and one further on stands "on|".
    const size_t enabled = all.find('|', at + tag.size()) + 1;
    return all.compare(enabled, 3, "on|") == 0;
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
    // Differs from an empty tip, so that a missing item shows up in the failure message.
    return "(none)";
  }

  KeyedMain w;
};

}  // namespace

TEST_F(MainKeys, MenuBarReadsBackAsTheTable) {
  LUserSettingSet<bool>("Hotkey", "Enabled", false);
  w.iGuiState = kGuiIdle;
  w.EnableControls();
  const std::vector<std::string> titles = Titles();
  const std::vector<std::string> table = {"File", "Screen Capture", "Effects", "View"};
  // The bar may hold more menus, such as Help, so the first four are compared. The check must be
  // fatal because begin() + 4 needs that many titles.
  ASSERT_GE(titles.size(), table.size());
  EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + 4), table);
  EXPECT_EQ(Dump("File"),
            "Record|1001|F5|on|\n"
            "Pause|1002|F6|off|\n"
            "Stop|1003|F7|off|\n"
            "-\n"
            "Capture Snap-Shot|2010|F8|on|\n"
            "-\n"
            "Schedule Recording...|2007|Ctrl+R|on|\n"
            "Manage Recordings...|1004|Ctrl+L|on|\n"
            // The frame's own item.
            "-\n"
            "Close Window|" + std::to_string(kLCommandCloseWindow) + "|Ctrl+W|on|\n");
  // 100% carries the mark because SetUp stored a zoom of 100. Follow Mouse Cursor is on but
  // unmarked, as following was stored as off.
  EXPECT_EQ(Dump("Screen Capture"),
            "Select Desktop Rectangle to Capture...|2014||on|\n"
            "Select Application Window to Capture...|2200||on|\n"
            "Capture Whole Desktop|2017||on|\n"
            "-\n"
            "Follow Mouse Cursor|2019||on|\n"
            ">Zoom\n"
            "25%|2331||on|\n"
            "50%|2332||on|\n"
            "75%|2333||on|\n"
            "100%|2334||on|x\n"
            "150%|2335||on|\n"
            "200%|2336||on|\n"
            "<\n");
  EXPECT_EQ(Dump("Effects"),
            "Text Caption|2011||on|\n"
            "Color and Video Effects|2012||on|\n"
            "Watermark Image...|2013||on|\n");
  // Full Screen is off because screen mode is the source; the other sources turn it on.
  EXPECT_EQ(Dump("View"),
            "Show Preview at Actual Size|2018||on|\n"
            "Full Screen|2020|Alt+Return|off|\n");
  // Looks for two entries and leaves the rest of the Help menu open.
  const std::string help = Dump("Help");
  EXPECT_NE(help.find("See Recommended Hardware|9021|"), std::string::npos) << help;
  EXPECT_NE(help.find("Video Tutorials|9022|"), std::string::npos) << help;
}

// Source and recording state work on different items. The source alone decides follow, zoom and
// full screen, the state alone decides Record, Pause and Stop, and the select items need both to
// allow them.
TEST_F(MainKeys, MenuStatesByRecordingStateAndSource) {
  struct Source {
    const char* name;
    int mode;
    int windowId;
    bool select, follow, zoom, fullScreen;
  } const sources[] = {
      {"screen", 0, 0, true, true, true, false},
      {"window target", 0, 0x400001, true, false, false, false},
      {"camera", 2, 0, false, false, false, true},
      {"device", 1, 0, false, false, false, true},
  };
  // The order counts: the hidden preview comes right after recording and keeps its buttons. Its
  // idle column is still true, so the select items are on while Record is off.
  struct State {
    enGUISTATE state;
    bool record, pause, stop, idle;
  } const states[] = {
      {kGuiIdle, true, false, false, true},
      {kGuiPaused, true, false, true, false},
      {kGuiRecording, false, true, true, false},
      // The buttons keep what recording left.
      {kGuiPreviewHidden, false, true, true, true},
  };
  for (const Source& s : sources) {
    LUserSettingSet<int>("Settings", "CaptureMode", s.mode);
    LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", s.windowId);
    for (const State& st : states) {
      w.iGuiState = st.state;
      w.EnableControls();
      const std::string at = std::string(s.name) + "/" + std::to_string(st.state);
      EXPECT_EQ(Enabled(1001), st.record) << at;
      EXPECT_EQ(Enabled(1002), st.pause) << at;
      EXPECT_EQ(Enabled(1003), st.stop) << at;
      for (uint32_t id : {2014u, 2017u, 2200u}) EXPECT_EQ(Enabled(id), s.select && st.idle) << at << " " << id;
      EXPECT_EQ(Enabled(2019), s.follow) << at;
      for (uint32_t id = 2331; id <= 2336; ++id) EXPECT_EQ(Enabled(id), s.zoom) << at << " " << id;
      EXPECT_EQ(Enabled(2020), s.fullScreen) << at;
      // These do not depend on source or state at all.
      for (uint32_t id : {2010u, 2007u, 1004u, 2011u, 2012u, 2013u, 2018u}) EXPECT_TRUE(Enabled(id)) << at << " " << id;
    }
  }
}

TEST_F(MainKeys, ZoomAndMarksFromTheSettings) {
  // The six steps from 25 to 200 map to 2331 to 2336. A value that is no step, such as 33, 0 or
  // -200, falls back to the 100% item, so one item is marked in every case.
  struct Case {
    int zoom;
    uint32_t checked;
  } const cases[] = {{25, 2331}, {150, 2335}, {200, 2336}, {100, 2334}, {33, 2334}, {0, 2334}, {-200, 2334}};
  for (const Case& c : cases) {
    LUserSettingSet<int>("Settings", "Zoom", c.zoom);
    w.UpdateMenuKeyboardShortcuts();
    // Fetched after each update and not kept from before, so that the marks are read from the menu
    // now in the bar.
    MenuRef zoom = LMainMenu::GetMenuByCaption("Zoom");
    ASSERT_NE(zoom, nullptr);
    for (uint32_t id = 2331; id <= 2336; ++id)
      EXPECT_EQ(LQtGetMenuCommandMark(zoom, id) != kMenuMarkNone, id == c.checked) << c.zoom << " " << id;
  }
  LUserSettingSet<bool>("Settings", "FollowCursor", true);
  w.bActualSizePreview = true;
  w.bCaptionPanel = true;
  w.UpdateMenuKeyboardShortcuts();
  EXPECT_NE(Dump("Screen Capture").find("Follow Mouse Cursor|2019||on|x"), std::string::npos);
  EXPECT_NE(Dump("View").find("Show Preview at Actual Size|2018||on|x"), std::string::npos);
  EXPECT_NE(Dump("Effects").find("Text Caption|2011||on|x"), std::string::npos);
  // The line break right after the last bar shows that the mark field is empty: the caption's mark
  // must not spread to its neighbour.
  EXPECT_NE(Dump("Effects").find("Color and Video Effects|2012||on|\n"), std::string::npos);
  w.bActualSizePreview = w.bCaptionPanel = false;
}

// Updating the shortcuts repeatedly must not add menus a second time or lose the help entries.
// Three rounds would make anything that piles up show in the titles or in iCount.
TEST_F(MainKeys, RebuildKeepsOneOfEachMenuAndTheHelpLinks) {
  const std::vector<std::string> before = Titles();
  for (int i = 0; i < 3; ++i) w.UpdateMenuKeyboardShortcuts();
  EXPECT_EQ(Titles(), before);
  const std::string help = Dump("Help");
  EXPECT_NE(help.find("See Recommended Hardware|9021|"), std::string::npos) << help;
  EXPECT_NE(help.find("Video Tutorials|9022|"), std::string::npos) << help;
  EXPECT_EQ(w.helpLinks.iCount, 2);
}

TEST_F(MainKeys, EachMapRowRunsItsCommandOnce) {
  w.ShowWindow(true);
  Drain();
  // The keys are meant for the front window, so the test stops here if this one did not get to the
  // front.
  ASSERT_EQ(LWindow::GetFrontNonFloatingWindow(), w.hwndDlg);
  // Runs over the program's own table, so a new row is covered without a change here.
  for (const LKeyToCommandMap& row : kMainKeyMap) {
    // The second F8 row is never reached.
    if (row.command == static_cast<uint32_t>(kCmdSnapshot)) continue;
    w.commands.clear();
    const LKey key(row.keyCode, row.modifiers, static_cast<uint8_t>(row.character));
    EXPECT_TRUE(w.EvKeyDown(key)) << row.command;
    Drain();
    // Compares the whole list, so a command that arrives twice fails just like one that does not
    // arrive.
    EXPECT_EQ(w.commands, std::vector<int>{static_cast<int>(row.command)}) << row.command;
  }
  // A key of no row is not taken.
  w.commands.clear();
  EXPECT_FALSE(w.EvKeyDown(LKey(101, 0, kLKeyCharFunction)));
  Drain();
  EXPECT_TRUE(w.commands.empty());
}

TEST_F(MainKeys, EscapeAndAltReturnInScreenModeDoNothing) {
  // Lets the real handlers run. Both commands do arrive, but in screen mode neither may change
  // bFullScreen.
  w.passOn = true;
  w.ShowWindow(true);
  Drain();
  w.EvKeyDown(LKey(53, 0, 0));
  w.EvKeyDown(LKey(36, kLKeyOption, 13));
  Drain();
  EXPECT_EQ(w.commands, (std::vector<int>{kCmdLeaveFullScreen, kCmdFullScreen}));
  EXPECT_FALSE(w.bFullScreen);
}

// Hot keys have their own numbers, apart from the menu's command ids. 2 and 6 have no row: 2
// stands for a stop followed by a record, which no single menu item does, and 6 does nothing.
// Button ids such as 102 are not converted and give -1, like any other unknown command.
TEST_F(MainKeys, HotKeyCommandsBothWays) {
  struct Case {
    int hotKey;
    int app;
  } const cases[] = {{0, 1001}, {1, 1002}, {3, 1003}, {4, 1004}, {5, 2010}, {7, 2331}, {8, 2332},
                     {9, 2333}, {10, 2334}, {11, 2335}, {12, 2336}, {13, 2019}};
  for (const Case& c : cases) EXPECT_EQ(w.ConvertAppCmdToHotKeyCmd(c.app), c.hotKey) << c.app;
  for (int other : {0, 102, 103, 104, 105, 2007, 2004, 2020, 2330, 2337, -1, static_cast<int>(kLCommandPreferences)})
    EXPECT_EQ(w.ConvertAppCmdToHotKeyCmd(other), -1) << other;
}

TEST_F(MainKeys, HotKeysRunTheirActions) {
  // One record per command 0-13, at positions 0-13.
  for (int command = 0; command < 14; ++command) AddHotKey(command, LKey(0, kLKeyCommand | kLKeyShift, 'A' + command));
  struct Mode {
    const char* name;
    int mode;
    int windowId;
    bool zoom, follow;
  } const modes[] = {
      {"screen", 0, 0, true, true},
      {"window target", 0, 0x400001, false, false},
      {"camera", 2, 0, false, false},
  };
  for (const Mode& m : modes) {
    LUserSettingSet<int>("Settings", "CaptureMode", m.mode);
    LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", m.windowId);
    // The index is the hot key's command. Entries 0 to 6 are the same for each source, 7 to 12 are
    // the zoom steps 2331 to 2336, and 13 is follow. The last two groups stay empty where the
    // source does not allow them. Entry 2 checks the order too: stop must come before record.
    const std::vector<std::vector<int>> expected = {
        {102},  {103},  {104, 102}, {104},  {1004}, {2010},
        {},  // 6: nothing
        m.zoom ? std::vector<int>{2331} : std::vector<int>{}, m.zoom ? std::vector<int>{2332} : std::vector<int>{},
        m.zoom ? std::vector<int>{2333} : std::vector<int>{}, m.zoom ? std::vector<int>{2334} : std::vector<int>{},
        m.zoom ? std::vector<int>{2335} : std::vector<int>{}, m.zoom ? std::vector<int>{2336} : std::vector<int>{},
        m.follow ? std::vector<int>{2019} : std::vector<int>{},
    };
    for (unsigned position = 0; position < 14; ++position) {
      w.commands.clear();
      // Takes the position in the list, not the record's id. Both equal the command's number here
      // just because the list was empty and was filled in order.
      w.EvHotKey(position);
      Drain();
      EXPECT_EQ(w.commands, expected[position]) << m.name << " " << position;
    }
  }
}

TEST_F(MainKeys, HotKeysWithoutARecordOrOffDoNothing) {
  const int a = AddHotKey(0, LKey(101, 0, kLKeyCharFunction));
  AddHotKey(99, LKey(109, 0, kLKeyCharFunction));
  const int c = AddHotKey(3, LKey(103, 0, kLKeyCharFunction));
  // Deleting the first record moves the others up: command 99 goes from position 1 to 0 and Stop
  // from 2 to 1.
  LHotKeyList().Delete(a);
  struct Case {
    bool enabled;
    unsigned position;
    std::vector<int> expected;
  } const cases[] = {
      {true, 0, {}},        // command 99
      {true, 1, {104}},     // Stop, now at position 1
      {true, 2, {}},        // past the end
      {true, 31, {}},
      {false, 1, {}},       // hot keys off
  };
  for (const Case& k : cases) {
    LUserSettingSet<bool>("Hotkey", "Enabled", k.enabled);
    w.commands.clear();
    w.EvHotKey(k.position);
    Drain();
    EXPECT_EQ(w.commands, k.expected) << k.enabled << " " << k.position;
  }
  // One record is left now, so position 1, which ran Stop a moment ago, lies past the end.
  LHotKeyList().Delete(c);
  LUserSettingSet<bool>("Hotkey", "Enabled", true);
  w.commands.clear();
  w.EvHotKey(1);
  Drain();
  EXPECT_TRUE(w.commands.empty());
}

TEST_F(MainKeys, DefaultHotKeysInOrderOncePerCommand) {
  MainDialog::SetDefaultGlobalHotKeys();
  // The second call must find each command already present and add nothing, so five records remain
  // and not ten.
  MainDialog::SetDefaultGlobalHotKeys();
  LHotKeyList list;
  int ids[16];
  const int n = list.GetIds(ids, 16);
  // Fatal, because the loop below indexes two arrays of five with n.
  ASSERT_EQ(n, 5);
  const int commands[] = {3, 5, 12, 10, 13};
  // A packed key holds the key code, the modifiers and the character, one byte each from the top.
  // 0x620110 is key code 98, modifier 1 and the function-key character, which reads as Ctrl+F7.
  // 0x130932 is key code 19, modifiers 9 and the character '2', so Ctrl+Alt+2.
  const uint32_t keys[] = {0x620110, 0x610110, 0x130932, 0x120931, 0x640110};
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(list.GetCommand(ids[i]), commands[i]) << i;
    EXPECT_EQ(list.GetKey(ids[i]).Pack(), keys[i]) << i;
  }
}

// Ctrl+F7 is the default for Stop, but Record already holds it here and Stop has F9. Both records
// must survive, and the four remaining defaults bring the count to 2 + 4 = 6.
TEST_F(MainKeys, DefaultsMoveNoKeyAlreadyTaken) {
  const LKey f9(101, 0, kLKeyCharFunction), ctrlF7(98, kLKeyCommand, kLKeyCharFunction);
  const int stop = AddHotKey(kHotKeyStop, f9);
  const int record = AddHotKey(kHotKeyRecord, ctrlF7);
  MainDialog::SetDefaultGlobalHotKeys();
  LHotKeyList list;
  EXPECT_EQ(list.GetCommand(stop), kHotKeyStop);
  EXPECT_TRUE(list.GetKey(stop) == f9);
  EXPECT_EQ(list.GetCommand(record), kHotKeyRecord);
  EXPECT_TRUE(list.GetKey(record) == ctrlF7);
  // The other four were added; Stop's record kept F9.
  EXPECT_EQ(list.GetCount(), 6);
  EXPECT_EQ(list.GetIndexForCommand(kHotKeyStop), stop);
  // A command's own record is re-keyed; a key held elsewhere stays there.
  MainDialog::SetHotKey(kHotKeyStop, LKey(103, 0, kLKeyCharFunction));
  EXPECT_TRUE(list.GetKey(stop) == LKey(103, 0, kLKeyCharFunction));
  // Record holds this key, so the request is dropped whole: Pause gets no record, not even one
  // without a key, and the count stays at 6.
  MainDialog::SetHotKey(kHotKeyPause, ctrlF7);
  EXPECT_EQ(list.GetIndexForCommand(kHotKeyPause), -1);
  EXPECT_EQ(list.GetCount(), 6);
  // Characters are stored upper-cased.
  MainDialog::SetHotKey(kHotKeyPause, LKey(0, kLKeyCommand, 'p'));
  EXPECT_EQ(list.GetKey(list.GetIndexForCommand(kHotKeyPause)).Pack(), 0x0150u);
}

TEST_F(MainKeys, PlainTipsWithoutActiveHotKeys) {
  // Records exist for several commands, Stop and Record among them. The plain tips must therefore
  // come from the hot keys not being active, whatever the setting says, and not from an empty
  // list.
  MainDialog::SetDefaultGlobalHotKeys();
  AddHotKey(kHotKeyRecord, LKey(101, 0, kLKeyCharFunction));
  AddHotKey(kHotKeyFinder, LKey(109, 0, kLKeyCharFunction));
  for (bool enabled : {false, true}) {
    LUserSettingSet<bool>("Hotkey", "Enabled", enabled);
    // Offscreen nothing can be grabbed: never active here.
    ASSERT_FALSE(LHotKeyHandler::HotKeysActive());
    w.UpdateToolTips();
    EXPECT_EQ(Tip(kIdRecord), "Record (F5)");
    EXPECT_EQ(Tip(kIdPause), "Pause (F6)");
    EXPECT_EQ(Tip(kIdStop), "Stop (F7)");
    EXPECT_EQ(Tip(kIdSnapshot), "Capture a snap-shot to a .jpg or .png file (F8)");
    EXPECT_EQ(ToolTip(1004), "Play and Manage Recording(s) in Output Folder (Ctrl+L)");
    // Filled beforehand, to show that GetHotKey empties the buffer when it fails, so a caller can
    // append it without looking at the result.
    char key[260] = "x";
    EXPECT_FALSE(w.GetHotKey(key, kHotKeyStop));
    EXPECT_STREQ(key, "");
  }
}

TEST_F(MainKeys, ToolBarItemsAndTips) {
  struct Item {
    uint32_t command;
    const char* tip;
  } const items[] = {
      {2004, "Record from a web camera"},
      {2005, "Record from a network camera"},
      {2006, "Record the screen"},
      {2007, "Schedule for automatic recording (Ctrl+R)"},
      {1004, "Play and Manage Recording(s) in Output Folder (Ctrl+L)"},
      {static_cast<uint32_t>(kLCommandPreferences), "Adjust Program Preferences (Ctrl+,)"},
  };
  // A missing item gives "(none)" and fails as well, so this also checks that the bar has all six.
  for (const Item& i : items) EXPECT_EQ(ToolTip(i.command), i.tip) << i.command;
  EXPECT_EQ(Tip(kIdSelectionMap), "Selection map");
}

// Needs no window, so it does without the fixture. The character decides the name: key code 53
// alone gives an empty text and with character 27 it gives "Esc". For a function key the key code
// picks the number, as in 98 for F7. Letters are shown in upper case, and modifiers without a key
// leave no trailing plus.
TEST(MainKeyNames, LinuxNames) {
  struct Case {
    LKey key;
    const char* text;
  } const cases[] = {
      {LKey(0, kLKeyCommand | kLKeyShift, 'r'), "Ctrl+Shift+R"},
      {LKey(98, kLKeyCommand, kLKeyCharFunction), "Ctrl+F7"},
      {LKey(19, kLKeyCommand | kLKeyOption, '2'), "Ctrl+Alt+2"},
      {LKey(36, kLKeyOption, 13), "Alt+Return"},
      {LKey(53, 0, 0), ""},
      {LKey(53, 0, 27), "Esc"},
      {LKey(0, kLKeyCommand | kLKeyControl, 0), "Ctrl+Super"},
  };
  for (const Case& c : cases) {
    char out[260];
    c.key.GetDescription(out);
    EXPECT_STREQ(out, c.text) << std::hex << c.key.Pack();
  }
}

}  // namespace app_controls_mainkeys_test
