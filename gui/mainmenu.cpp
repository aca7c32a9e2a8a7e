/*
 * Builds the main window's menu bar from a flat table of entries and changes its items afterwards
 * by command id. LMenuAdd() and LMenuAddItems() call each other for nested menus and hand one
 * running index along, and each item ends in LMenu::AddItem(), which attaches its shortcut. The
 * bar acted on is that of gWindow, which SetMenuFromMainWindow() sets and Reset() clears, so that
 * call comes before menus are added to the bar. LMainMenu's changes by id go through
 * ForEachMenu(), which offers them to the bar's menus in turn until one reports that it took them.
 */
#include "gui/mainmenu.h"

#include <cstring>

#include "base/gen/settings.h"
#include "gui/qt/mainframe.h"
#include "gui/qt/menu.h"
#include "gui/qt/window.h"
#include "gui/window.h"

namespace {

WindowRef gWindow = nullptr;

// Tests whether a text is present, not what it says: (-1, "File") matches (-1, true) and (-1,
// null) matches (-1, false), which is how a menu's start is told from its end.
bool Matches(LMenuItem const& e, int32_t id, bool withText) { return e.id == id && (e.text != nullptr) == withText; }

// Refuses a typed key to the menus (it goes to the window as a key event): with
// no main window, in the main window (whose key handler maps keys itself), and
// in a field that takes typed text.
bool MenuEventHandler(LQtEvent&, void*) {
  if (!gWindow) return true;
  const WindowRef active = LQtGetActiveWindow();
  if (active == gWindow) return true;
  return LQtIsTextEntryFocused(active);
}

// The first entry with the command wins, so a second shortcut for it later in the table is not
// shown in the menu. A null table finds nothing. The answer points into the caller's table.
const LKeyToCommandMap* FindKey(unsigned long command, LKeyToCommandMap const* keys, unsigned long keyCount) {
  for (unsigned long i = 0; keys && i < keyCount; ++i)
    if (keys[i].command == command) return &keys[i];
  return nullptr;
}

LKey KeyOf(LKeyToCommandMap const& k) { return LKey(k.keyCode, k.modifiers, static_cast<uint8_t>(k.character)); }

// f answers true to stop the walk. The count is read once before the loop, so f must not add or
// delete menus of the bar.
template <class F>
void ForEachMenu(F f) {
  for (uint32_t i = 0, n = LQtMenuBarCountMenus(gWindow); i < n; ++i)
    if (f(LQtMenuBarGetMenu(gWindow, i))) return;
}

void SetAllMenus(bool enable) {
  ForEachMenu([&](MenuRef m) {
    LQtSetMenuEnabled(m, enable);
    // False keeps the walk going, so that every menu of the bar is switched.
    return false;
  });
}

}  // namespace

// ---- building

unsigned long LMenuAdd(LWindow& window, MenuRef parent, LMenuItem const* items, unsigned long index,
                       unsigned long count, LKeyToCommandMap const* keys, unsigned long keyCount) {
  // items[index] must be the entry that opens the menu. With (-1, "File"), (1, "Open"), (0, null),
  // (-1, null) and index 0, the title is taken from entry 0, LMenuAddItems() starts at 1, uses up
  // the end entry at 3, and 4 is returned.
  char title[260];
  LPrepareForMenuItem(title, items[index].text);
  ++index;
  MenuRef menu = nullptr;
  if (!parent) {
    // The old menu of that title goes before the new one is appended, so building from a table
    // again replaces menus instead of doubling them. The new one goes to the end of the bar.
    if (MenuRef old = LQtMenuBarFindMenu(gWindow, title)) LQtMenuBarDeleteMenu(gWindow, old);
    menu = LMainMenu::AddMenu(title);
  } else {
    menu = LQtCreateMenu();
    // A submenu that could not be attached has no parent to hold it, so it is released here and
    // its entries take the path for a missing menu.
    if (menu && !LMenu::AddMenu(parent, title, menu)) {
      LQtReleaseMenu(menu);
      menu = nullptr;
    }
    if (menu) LMenu::InstallKeyMatching(menu);
  }
  if (!menu) {
    // The entries are walked all the same, so the table stays in step.
    MenuRef scratch = LQtCreateMenu();
    LMenuAddItems(window, scratch, items, index, count, keys, keyCount);
    LQtReleaseMenu(scratch);
    return index;
  }
  LMenuAddItems(window, menu, items, index, count, keys, keyCount);
  return index;
}

// index is shared with the caller and moves past whatever is used up here. The walk ends after
// this menu's own end entry, or at count when the table has none.
void LMenuAddItems(LWindow& window, MenuRef menu, LMenuItem const* items, unsigned long& index, unsigned long count,
                   LKeyToCommandMap const* keys, unsigned long keyCount) {
  while (index < count) {
    LMenuItem const& e = items[index];
    if (Matches(e, -1, false)) {
      ++index;
      return;
    }
    if (Matches(e, -1, true)) {
      // The nested menu's entries, its end entry included, are used up by the call. The walk goes
      // on with the entry after them, still in this menu.
      index = LMenuAdd(window, menu, items, index, count, keys, keyCount);
      continue;
    }
    ++index;
    if (Matches(e, 0, false)) {
      LQtAppendMenuSeparator(menu);
    } else if (e.text && (e.id >= 1 || e.id < -1)) {
      // An id of -5 gives command 5. Negating in 64 bits keeps the lowest int32_t value from
      // overflowing. Entries that fit no form, such as an id without text, are passed over.
      const unsigned long command = static_cast<unsigned long>(e.id >= 1 ? int64_t(e.id) : -int64_t(e.id));
      LMenuAddItem(window, menu, command, e.text, keys, keyCount);
    }
  }
}

void LMenuAddItem(LWindow& window, MenuRef menu, unsigned long command, char const* text,
                  LKeyToCommandMap const* keys, unsigned long keyCount) {
  // An active hot key of the command is shown in place of the table's key.
  const int hotKeyCommand = window.ConvertAppCmdToHotKeyCmd(static_cast<int>(command));
  LKey hotKey;
  bool active = false;
  // A window that handles hot keys itself is asked for its active key. For other windows the key
  // comes from the hot key list, provided hot keys are active and the command has a hot key
  // number, which is not negative.
  if (auto const* handler = dynamic_cast<LHotKeyHandler const*>(&window)) {
    active = handler->GetActiveHotKey(hotKeyCommand, hotKey);
  } else if (hotKeyCommand >= 0 && LHotKeyHandler::HotKeysActive()) {
    hotKey = LHotKeyList().GetKeyForCommand(hotKeyCommand);
    active = !hotKey.IsEmpty();
  }
  if (active) {
    LMenu::AddItem(menu, command, text, hotKey);
    return;
  }
  if (LKeyToCommandMap const* k = FindKey(command, keys, keyCount))
    LMenu::AddItem(menu, command, text, KeyOf(*k));
  else
    LMenu::AddItem(menu, command, text);
}

// ---- LMenu

bool LMenu::AddItem(MenuRef menu, unsigned long command, char const* text) {
  char prepared[260];
  LPrepareForMenuItem(prepared, text);
  return LQtAppendMenuItem(menu, prepared, static_cast<uint32_t>(command));
}

bool LMenu::AddItem(MenuRef menu, unsigned long command, char const* text, LKey key) {
  // The item has to exist first, because the shortcut is attached by looking its command up in the
  // menu. The result tells of the item: one left without a shortcut still counts as added.
  if (!AddItem(menu, command, text)) return false;
  if (key == 0u || key.IsReserved()) return true;
  // A printable character is the item's key (shown upper-cased); other keys go
  // by key code. The key's own character is kept for matching typed keys, which
  // carry the unshifted character.
  uint8_t character = key.character;
  // Control codes and 127 are not printable, so the key's UTF-32 character is tried in their
  // place. If that is 97, the item gets 'a'; if it lies outside 32 to 126, the key's own character
  // stays.
  if (character < 32 || character == 127) {
    const uint32_t c = key.GetCharUTF32();
    if (c > 31 && c < 127) character = static_cast<uint8_t>(c);
  }
  // Caps Lock is masked out, so the state of that lock when the key was recorded does not become
  // part of the shortcut.
  LQtSetMenuCommandShortcut(menu, static_cast<uint32_t>(command), key.keyCode,
                            key.modifiers & ~static_cast<uint32_t>(kLKeyCapsLock), character);
  return true;
}

bool LMenu::AddMenu(MenuRef menu, char const* title, MenuRef submenu) {
  return LQtAppendSubmenu(menu, title, submenu);
}

bool LMenu::InsertItem(MenuRef menu, unsigned long command, int after, char const* text) {
  char prepared[260];
  LPrepareForMenuItem(prepared, text);
  return LQtInsertMenuItemAt(menu, after, prepared, static_cast<uint32_t>(command));
}

bool LMenu::SetItemText(MenuRef menu, unsigned long command, char const* text) {
  char prepared[260];
  LPrepareForMenuItem(prepared, text);
  return LQtSetMenuCommandText(menu, static_cast<uint32_t>(command), prepared);
}

void LMenu::Clear(MenuRef menu) { LQtClearMenu(menu); }

void LMenu::InstallKeyMatching(MenuRef menu) {
  static const LQtEventTypeSpec type{kEventClassMenu, kEventMenuMatchKey};
  LQtSetMenuMatchesKeys(menu, true);
  LQtInstallEventHandler(LQtGetMenuEventTarget(menu), MenuEventHandler, 1, &type, nullptr);
}

// ---- LMenuRef

bool LMenuRef::AppendMenuItem(unsigned long command, char const* text) {
  if (LKeyToCommandMap const* k = FindKey(command, keys, keyCount))
    return LMenu::AddItem(menu, command, text, KeyOf(*k));
  return LMenu::AddItem(menu, command, text);
}

bool LMenuRef::AppendMenuItemWithShortcut(unsigned long command, char const* text, LKey key) {
  return LMenu::AddItem(menu, command, text, key);
}

void LMenuRef::CheckMenuRadioItem(unsigned first, unsigned last, unsigned checked) {
  // The second test ends the loop when id wraps round: with first 5 and last 0xFFFFFFFF, the step
  // after the last id gives 0, which is below 5.
  for (unsigned id = first; id <= last && id >= first; ++id)
    LQtSetMenuCommandMark(menu, id, id == checked ? kMenuMarkDiamond : kMenuMarkNone);
}

void LMenuRef::EnableMenuItem(unsigned int command, bool enable) {
  if (IsMainMenu())
    LMainMenu::EnableMenuItem(command, enable);
  else
    LQtEnableMenuCommand(menu, command, enable);
}

unsigned LMenuRef::GetNumberOfItems() const {
  return IsMainMenu() ? LMainMenu::GetMenuCount() : LQtCountMenuItems(menu);
}

void LMenuRef::Release() {
  // The menu bar is not this object's to release. Afterwards menu is null, which IsMainMenu()
  // reads as the bar, so later calls on the object would act on the bar.
  if (!IsMainMenu()) LQtReleaseMenu(menu);
  menu = nullptr;
}

namespace {
// Searches depth first and compares a menu's own title before those of its submenus. The match is
// exact, so callers pass the caption through LPrepareForMenuItem() first.
MenuRef FindByCaption(MenuRef menu, char const* caption) {
  char title[260];
  LQtGetMenuTitle(menu, title, sizeof title);
  if (strcmp(title, caption) == 0) return menu;
  for (uint32_t i = 0, n = LQtCountMenuItems(menu); i < n; ++i)
    if (MenuRef sub = LQtGetItemSubmenu(menu, i))
      if (MenuRef found = FindByCaption(sub, caption)) return found;
  return nullptr;
}
}  // namespace

MenuRef LMenuRef::GetMenuByCaption(char const* caption) const {
  if (IsMainMenu()) return LMainMenu::GetMenuByCaption(caption);
  char prepared[260];
  LPrepareForMenuItem(prepared, caption);
  return FindByCaption(menu, prepared);
}

// ---- LMainMenu

void LMainMenu::SetMenuFromMainWindow(LWindow& window, LMenuItem const* items, unsigned long count,
                                      LKeyToCommandMap const* keys, unsigned long keyCount) {
  // The window is set even when items is null, which is how a caller gets a bar ready for
  // AddMenu() without a table.
  gWindow = window.hwndDlg;
  unsigned long index = 0;
  while (items && index < count) {
    // Entries outside a menu, such as an item before the first title, are skipped one at a time.
    if (!Matches(items[index], -1, true)) {
      ++index;
      continue;
    }
    index = LMenuAdd(window, nullptr, items, index, count, keys, keyCount);
  }
}

MenuRef LMainMenu::AddMenu(char const* caption) {
  MenuRef menu = LQtMenuBarAppendMenu(gWindow, caption);
  if (menu) LMenu::InstallKeyMatching(menu);
  return menu;
}

MenuRef LMainMenu::GetMenuByCaption(char const* caption) {
  char prepared[260];
  LPrepareForMenuItem(prepared, caption);
  // "Help" is looked for among the bar's own menus and made if missing, so asking for it can
  // change the bar. Other captions are searched for down through the submenus.
  if (strcmp(prepared, "Help") == 0) {
    MenuRef help = LQtMenuBarFindMenu(gWindow, prepared);
    return help ? help : AddMenu(prepared);
  }
  for (uint32_t i = 0, n = LQtMenuBarCountMenus(gWindow); i < n; ++i)
    if (MenuRef found = FindByCaption(LQtMenuBarGetMenu(gWindow, i), prepared)) return found;
  return nullptr;
}

MenuRef LMainMenu::GetMenu(uint32_t index) { return LQtMenuBarGetMenu(gWindow, index); }

MenuRef LMainMenu::GetMenuByIndex(uint32_t index) { return index ? LQtMenuBarGetMenu(gWindow, index - 1) : nullptr; }

uint32_t LMainMenu::GetMenuCount() { return LQtMenuBarCountMenus(gWindow); }

bool LMainMenu::DeleteMenu(MenuRef menu) { return LQtMenuBarDeleteMenu(gWindow, menu); }

bool LMainMenu::AppendItem(MenuRef menu, char const* text, uint32_t command, LKeyToCommandMap const* keys,
                           unsigned long keyCount) {
  if (LKeyToCommandMap const* k = FindKey(command, keys, keyCount))
    return LMenu::AddItem(menu, command, text, KeyOf(*k));
  return LMenu::AddItem(menu, command, text);
}

bool LMainMenu::AppendSeparator(MenuRef menu) { return LQtAppendMenuSeparator(menu); }

bool LMainMenu::SetShortcut(uint32_t command, uint32_t keyCode, uint32_t modifiers, uint8_t character) {
  bool done = false;
  // The assignment is also the answer to ForEachMenu(): the walk stops at the first menu that
  // accepts the shortcut, and done keeps the last answer.
  ForEachMenu([&](MenuRef m) { return done = LQtSetMenuCommandShortcut(m, command, keyCode, modifiers, character); });
  return done;
}

void LMainMenu::EnableMenuItemList(unsigned const* ids, bool enable) {
  // The list ends with a 0 id. A null list does nothing.
  for (unsigned const* p = ids; p && *p; ++p) EnableMenuItem(*p, enable);
}

void LMainMenu::EnableMenuItem(unsigned id, bool enable) {
  ForEachMenu([&](MenuRef m) { return LQtEnableMenuCommand(m, id, enable); });
}

void LMainMenu::EnableMenuItemRange(unsigned first, unsigned last, bool enable) {
  for (unsigned id = first; id <= last && id >= first; ++id) EnableMenuItem(id, enable);
}

void LMainMenu::CheckMenuItem(unsigned id, bool check) {
  ForEachMenu([&](MenuRef m) { return LQtSetMenuCommandMark(m, id, check ? kMenuMarkCheck : kMenuMarkNone); });
}

void LMainMenu::CheckMenuItem(unsigned first, unsigned last, unsigned checked) {
  // The range is cleared before the mark is set, since the other order would wipe it when checked
  // lies inside the range.
  for (unsigned id = first; id <= last && id >= first; ++id) CheckMenuItem(id, false);
  CheckMenuItem(checked, true);
}

void LMainMenu::CheckMenuRadioItem(unsigned first, unsigned last, unsigned checked) {
  for (unsigned id = first; id <= last && id >= first; ++id)
    ForEachMenu([&](MenuRef m) { return LQtSetMenuCommandMark(m, id, kMenuMarkNone); });
  ForEachMenu([&](MenuRef m) { return LQtSetMenuCommandMark(m, checked, kMenuMarkDiamond); });
}

void LMainMenu::SetMenuTitle(unsigned id, char const* text) {
  char prepared[260];
  LPrepareForMenuItem(prepared, text);
  ForEachMenu([&](MenuRef m) { return LQtSetMenuCommandText(m, id, prepared); });
}

void LMainMenu::InsertMenuItem(unsigned id, unsigned existing, char const* text) {
  char prepared[260];
  LPrepareForMenuItem(prepared, text);
  ForEachMenu([&](MenuRef m) { return LQtInsertMenuItemAfterCommand(m, existing, prepared, id); });
}

void LMainMenu::InsertMenuSeparator(unsigned id, unsigned separatorId) {
  // The null text is what makes the new entry a separator; separatorId becomes its command, by
  // which it can be removed later.
  ForEachMenu([&](MenuRef m) { return LQtInsertMenuItemAfterCommand(m, id, nullptr, separatorId); });
}

void LMainMenu::RemoveMenuItem(unsigned id) {
  ForEachMenu([&](MenuRef m) { return LQtRemoveMenuCommand(m, id); });
}

void LMainMenu::EnableMenus() { SetAllMenus(true); }

void LMainMenu::DisableMenus() { SetAllMenus(false); }

void LMainMenu::Reset() { gWindow = nullptr; }

WindowRef LMainMenu::GetWindow() { return gWindow; }
