#pragma once
// The main window's menu bar, built from a table of items with their
// shortcuts from a key table, and changed afterwards by command id. Items
// reach the main window as menu commands. Main thread only.
#include <cstdint>

#include "gui/qt/types.h"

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

class LMainMenu {
 public:
  static void SetMenuFromMainWindow(LWindow& window, LMenuItem const* items, unsigned long count,
                                    LKeyToCommandMap const* keys, unsigned long keyCount);
  // Adds the menu titled caption at the end of the bar (null when there is no window).
  static MenuRef AddMenu(char const* caption);
  static MenuRef GetMenuByCaption(char const* caption);
  static MenuRef GetMenu(uint32_t index);
  static uint32_t GetMenuCount();
  static bool DeleteMenu(MenuRef menu);
  static bool AppendItem(MenuRef menu, char const* text, uint32_t command, LKeyToCommandMap const* keys = nullptr,
                         unsigned long keyCount = 0);
  static bool AppendSeparator(MenuRef menu);
  // Gives the command's item the shortcut.
  static bool SetShortcut(uint32_t command, uint32_t keyCode, uint32_t modifiers, uint8_t character);

  static void EnableMenuItemList(unsigned const* ids, bool enable);
  static void EnableMenuItem(unsigned id, bool enable);
  static void CheckMenuItem(unsigned id, bool check);
  static void CheckMenuRadioItem(unsigned first, unsigned last, unsigned id);
  static void SetMenuTitle(unsigned id, char const* text);
  static void InsertMenuSeparator(unsigned id, unsigned);
  // Forgets the window (when it goes).
  static void Reset();

  static WindowRef GetWindow();

  // Ids of menus made by the program, counting up from 6000.
  static int GenerateMenuID();
};

// Converts between an index counting only the real items of a pop-up list's
// menu and one counting its separators too (forward: real to menu position).
int ShiftMenuIndex(ControlRef control, int index, bool forward);
