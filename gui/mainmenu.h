#pragma once
// The main window's menu bar, built from a table of items with their
// shortcuts from a key table (or the user's hot keys), and changed afterwards
// by command id. Items reach the main window as menu commands. Main thread only.
#include <cstdint>

#include "gui/key.h"
#include "gui/qt/types.h"
#include "gui/texthelpers.h"

class LWindow;

// One entry: (-1, text) opens a menu or submenu, (-1, null) ends it, (0, null)
// is a separator, (id >= 1, text) an item, (id < -1, text) an item of -id.
struct LMenuItem {
  int32_t id;
  char const* text;
};

// A shortcut: key code, modifier bits (0x0100 command, 0x0200 shift, 0x0800
// option, 0x1000 control), character, and the command it runs.
struct LKeyToCommandMap {
  uint32_t keyCode;
  uint32_t modifiers;
  uint32_t character;
  uint32_t command;
};

enum : uint32_t {
  kLModCommand = 0x0100,
  kLModShift = 0x0200,
  kLModOption = 0x0800,
  kLModControl = 0x1000,
};


// Building from a table (see LMenuItem). parent null: a menu of the bar, which
// replaces one of the same title. Answers the index after the menu's end entry.
unsigned long LMenuAdd(LWindow& window, MenuRef parent, LMenuItem const* items, unsigned long index,
                       unsigned long count, LKeyToCommandMap const* keys, unsigned long keyCount);
void LMenuAddItems(LWindow& window, MenuRef menu, LMenuItem const* items, unsigned long& index, unsigned long count,
                   LKeyToCommandMap const* keys, unsigned long keyCount);
// The item's shortcut: the user's hot key of the command while "Hotkey"/"Enabled"
// holds and one is set, else the first key-table entry with the command.
void LMenuAddItem(LWindow& window, MenuRef menu, unsigned long command, char const* text,
                  LKeyToCommandMap const* keys, unsigned long keyCount);

class LMenu {
 public:
  static bool AddItem(MenuRef menu, unsigned long command, char const* text);
  // No shortcut for the empty key or a reserved one.
  static bool AddItem(MenuRef menu, unsigned long command, char const* text, LKey key);
  static bool AddMenu(MenuRef menu, char const* title, MenuRef submenu);
  // After the 0-based position after.
  static bool InsertItem(MenuRef menu, unsigned long command, int after, char const* text);
  static bool SetItemText(MenuRef menu, unsigned long command, char const* text);
  static void Clear(MenuRef menu);
  // Lets typed keys match the menu's shortcuts, through the key-match filter.
  static void InstallKeyMatching(MenuRef menu);
};

// A menu with the key table its items take their shortcuts from. A null menu
// stands for the menu bar.
class LMenuRef {
 public:
  LMenuRef(MenuRef m, LKeyToCommandMap const* k = nullptr, unsigned long n = 0) : menu(m), keys(k), keyCount(n) {}
  bool AppendMenuItem(unsigned long command, char const* text);
  bool AppendMenuItemWithShortcut(unsigned long command, char const* text, LKey key);
  void CheckMenuRadioItem(unsigned first, unsigned last, unsigned checked);
  // The menu's items with that command.
  void EnableMenuItem(unsigned int command, bool enable);
  unsigned GetNumberOfItems() const;
  bool IsMainMenu() const { return menu == nullptr; }
  void Release();
  MenuRef GetMenuByCaption(char const* caption) const;

  MenuRef menu;
  LKeyToCommandMap const* keys;
  unsigned long keyCount;
};

class LMainMenu {
 public:
  static void SetMenuFromMainWindow(LWindow& window, LMenuItem const* items, unsigned long count,
                                    LKeyToCommandMap const* keys, unsigned long keyCount);
  // Adds the menu titled caption at the end of the bar (null when there is no window).
  static MenuRef AddMenu(char const* caption);
  // "Help" is made, empty, when the bar has none.
  static MenuRef GetMenuByCaption(char const* caption);
  static MenuRef GetMenu(uint32_t index);  // 0-based
  static MenuRef GetMenuByIndex(uint32_t index);  // 1-based
  static uint32_t GetMenuCount();
  static bool DeleteMenu(MenuRef menu);
  static bool AppendItem(MenuRef menu, char const* text, uint32_t command, LKeyToCommandMap const* keys = nullptr,
                         unsigned long keyCount = 0);
  static bool AppendSeparator(MenuRef menu);
  // Gives the command's item the shortcut.
  static bool SetShortcut(uint32_t command, uint32_t keyCode, uint32_t modifiers, uint8_t character);

  // By command id, on the first item with it anywhere in the bar.
  static void EnableMenuItemList(unsigned const* ids, bool enable);
  static void EnableMenuItem(unsigned id, bool enable);
  static void EnableMenuItemRange(unsigned first, unsigned last, bool enable);
  static void CheckMenuItem(unsigned id, bool check);
  static void CheckMenuItem(unsigned first, unsigned last, unsigned checked);
  static void CheckMenuRadioItem(unsigned first, unsigned last, unsigned checked);
  static void SetMenuTitle(unsigned id, char const* text);
  static void InsertMenuItem(unsigned id, unsigned existing, char const* text);
  static void InsertMenuSeparator(unsigned id, unsigned separatorId);
  static void RemoveMenuItem(unsigned id);
  // The whole bar, every menu and submenu.
  static void EnableMenus();
  static void DisableMenus();
  // Forgets the window (when it goes).
  static void Reset();

  static WindowRef GetWindow();

  // Ids of menus made by the program, counting up from 6000.
  static int GenerateMenuID();
};

// Converts between an index counting only the real items of a pop-up list's
// menu and one counting its separators too (forward: real to menu position).
int ShiftMenuIndex(ControlRef control, int index, bool forward);
