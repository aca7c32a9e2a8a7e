#pragma once
// Menus with command ids and marks, popped up at a point. Main thread only.
#include <cstdint>

#include "gui/qt/types.h"

enum : uint32_t { kMenuMarkNone = 0, kMenuMarkCheck = 1, kMenuMarkDiamond = 2 };

// Sent to a menu (then the application) when a typed key equals the shortcut
// of one of its enabled items, before anything else sees the key; parameters:
// "----" the MenuRef and the key's code, modifiers and character (keys.h). A
// handler that takes it says no item matches: the key goes to the window as a
// key event. Otherwise the item's command goes, from the menu, to the key's
// window (then the application), and the window gets no key event.
enum : uint32_t { kEventMenuMatchKey = 7 };

MenuRef LQtCreateMenu();
void LQtReleaseMenu(MenuRef menu);
// Text is UTF-8 as shown; command 0 sends nothing.
bool LQtAppendMenuItem(MenuRef menu, const char* text, uint32_t command);
bool LQtAppendMenuSeparator(MenuRef menu);
// The menu takes the submenu.
bool LQtAppendSubmenu(MenuRef menu, const char* text, MenuRef submenu);
uint32_t LQtCountMenuItems(MenuRef menu);
// Act on the first item with the command, in the menu or its submenus.
bool LQtEnableMenuCommand(MenuRef menu, uint32_t command, bool enable);
bool LQtSetMenuCommandMark(MenuRef menu, uint32_t command, uint32_t mark);
// Gives the item a shortcut of the framework's key: by its character when that is
// printable, else by its key code. False when the key has no counterpart.
bool LQtSetMenuCommandShortcut(MenuRef menu, uint32_t command, uint32_t keyCode, uint32_t modifiers,
                               uint8_t character);
// Whether typed keys are matched against the shortcuts of the menu's items
// (menus of the menu bar), in the order the menus were given. Off by default.
bool LQtSetMenuMatchesKeys(MenuRef menu, bool match);
// The shortcut as shown in the menu ("Ctrl+Shift+A"), empty when none.
bool LQtGetMenuCommandShortcutText(MenuRef menu, uint32_t command, char* out, uint32_t size);

// Changes by command, on the first item with the command in the menu or its
// submenus; false when no item carries it.
bool LQtSetMenuCommandText(MenuRef menu, uint32_t command, const char* text);
bool LQtRemoveMenuCommand(MenuRef menu, uint32_t command);
// A new item (a separator when text is null) after the item with the command.
bool LQtInsertMenuItemAfterCommand(MenuRef menu, uint32_t after, const char* text, uint32_t command);
// A new item after the 0-based position (before the first for a negative one).
bool LQtInsertMenuItemAt(MenuRef menu, int32_t after, const char* text, uint32_t command);
void LQtClearMenu(MenuRef menu);
// The whole menu: its title in the bar, its items and their shortcuts.
bool LQtSetMenuEnabled(MenuRef menu, bool enable);
bool LQtIsMenuEnabled(MenuRef menu);
bool LQtGetMenuTitle(MenuRef menu, char* out, uint32_t size);
// The submenu of the item at the 0-based position, null when it has none.
MenuRef LQtGetItemSubmenu(MenuRef menu, uint32_t index);
// Whether the item's text and mark (kMenuMark...) and enabling, by command.
bool LQtGetMenuCommandText(MenuRef menu, uint32_t command, char* out, uint32_t size);
uint32_t LQtGetMenuCommandMark(MenuRef menu, uint32_t command);
bool LQtIsMenuCommandEnabled(MenuRef menu, uint32_t command);
// The command of the item at the 0-based position, 0 for a separator or submenu.
uint32_t LQtGetMenuItemCommand(MenuRef menu, uint32_t index);
bool LQtIsMenuItemSeparator(MenuRef menu, uint32_t index);

// Whether the keyboard focus of the window is in a field that takes typed
// text (line or text edit, combo box, spin box).
bool LQtIsTextEntryFocused(WindowRef window);

// Pops the menu up with its top-left at a global point and tracks it until it
// is dismissed; events keep being dispatched meanwhile. The menu's target gets
// menu opening and closed events around the tracking. Answers the chosen
// item's command, 0 when none was chosen.
uint32_t LQtPopUpMenu(MenuRef menu, int32_t x, int32_t y);
// Ends the tracking of the menu, if any, as if dismissed.
void LQtCancelMenuTracking(MenuRef menu);
// The menu being tracked, null when none.
MenuRef LQtGetTrackedMenu();

// The mouse position, global pixels.
void LQtGetMousePosition(int32_t& x, int32_t& y);
