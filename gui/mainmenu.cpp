#include "gui/mainmenu.h"

#include <cstring>
#include <string>

#include "gui/qt/mainframe.h"
#include "gui/qt/menu.h"
#include "gui/window.h"

namespace {

WindowRef gWindow = nullptr;

// "&" marks a mnemonic and goes; a tab and what follows are cut.
std::string Prepare(char const* text) {
  std::string out;
  for (char const* p = text; p && *p && *p != '\t'; ++p)
    if (*p != '&') out += *p;
  return out;
}

void ApplyKey(uint32_t command, LKeyToCommandMap const* keys, unsigned long keyCount) {
  for (unsigned long i = 0; keys && i < keyCount; ++i)
    if (keys[i].command == command) {
      LMainMenu::SetShortcut(command, keys[i].keyCode, keys[i].modifiers, static_cast<uint8_t>(keys[i].character));
      return;
    }
}

// Fills menu from the entries after index up to its end entry; answers the index after it.
unsigned long AddItems(MenuRef menu, LMenuItem const* items, unsigned long index, unsigned long count,
                       LKeyToCommandMap const* keys, unsigned long keyCount, int depth) {
  while (index < count) {
    const LMenuItem& e = items[index++];
    if (e.id == -1 && !e.text) return index;
    if (e.id == -1) {
      MenuRef sub = LQtCreateMenu();
      index = AddItems(sub, items, index, count, keys, keyCount, depth + 1);
      if (!LQtAppendSubmenu(menu, Prepare(e.text).c_str(), sub)) LQtReleaseMenu(sub);
    } else if (e.id == 0 && !e.text) {
      LQtAppendMenuSeparator(menu);
    } else if (e.text && (e.id >= 1 || e.id < -1)) {
      const uint32_t command = static_cast<uint32_t>(e.id >= 1 ? e.id : -e.id);
      LQtAppendMenuItem(menu, Prepare(e.text).c_str(), command);
      ApplyKey(command, keys, keyCount);
    }
  }
  return index;
}

template <class F>
void ForEachMenu(F f) {
  for (uint32_t i = 0, n = LQtMenuBarCountMenus(gWindow); i < n; ++i)
    if (f(LQtMenuBarGetMenu(gWindow, i))) return;
}

}  // namespace

void LMainMenu::SetMenuFromMainWindow(LWindow& window, LMenuItem const* items, unsigned long count,
                                      LKeyToCommandMap const* keys, unsigned long keyCount) {
  gWindow = window.hwndDlg;
  unsigned long index = 0;
  while (items && index < count) {
    const LMenuItem& e = items[index++];
    if (e.id != -1 || !e.text) continue;
    const std::string title = Prepare(e.text);
    if (MenuRef old = GetMenuByCaption(title.c_str())) DeleteMenu(old);
    MenuRef menu = AddMenu(title.c_str());
    if (!menu) return;
    index = AddItems(menu, items, index, count, keys, keyCount, 0);
  }
}

MenuRef LMainMenu::AddMenu(char const* caption) { return LQtMenuBarAppendMenu(gWindow, caption); }

MenuRef LMainMenu::GetMenuByCaption(char const* caption) { return LQtMenuBarFindMenu(gWindow, caption); }

MenuRef LMainMenu::GetMenu(uint32_t index) { return LQtMenuBarGetMenu(gWindow, index); }

uint32_t LMainMenu::GetMenuCount() { return LQtMenuBarCountMenus(gWindow); }

bool LMainMenu::DeleteMenu(MenuRef menu) { return LQtMenuBarDeleteMenu(gWindow, menu); }

bool LMainMenu::AppendItem(MenuRef menu, char const* text, uint32_t command, LKeyToCommandMap const* keys,
                           unsigned long keyCount) {
  if (!LQtAppendMenuItem(menu, Prepare(text).c_str(), command)) return false;
  ApplyKey(command, keys, keyCount);
  return true;
}

bool LMainMenu::AppendSeparator(MenuRef menu) { return LQtAppendMenuSeparator(menu); }

bool LMainMenu::SetShortcut(uint32_t command, uint32_t keyCode, uint32_t modifiers, uint8_t character) {
  bool done = false;
  ForEachMenu([&](MenuRef m) { return done = LQtSetMenuCommandShortcut(m, command, keyCode, modifiers, character); });
  return done;
}

void LMainMenu::EnableMenuItemList(unsigned const* ids, bool enable) {
  for (unsigned const* p = ids; p && *p; ++p) EnableMenuItem(*p, enable);
}

void LMainMenu::EnableMenuItem(unsigned id, bool enable) {
  ForEachMenu([&](MenuRef m) { return LQtEnableMenuCommand(m, id, enable); });
}

void LMainMenu::CheckMenuItem(unsigned id, bool check) {
  ForEachMenu([&](MenuRef m) { return LQtSetMenuCommandMark(m, id, check ? kMenuMarkCheck : kMenuMarkNone); });
}

void LMainMenu::CheckMenuRadioItem(unsigned first, unsigned last, unsigned id) {
  for (unsigned i = first; i <= last && i >= first; ++i) CheckMenuItem(i, i == id);
}

// Renaming and inserting by id come with the menus themselves.
void LMainMenu::SetMenuTitle(unsigned, char const*) {}

void LMainMenu::InsertMenuSeparator(unsigned, unsigned) {}

void LMainMenu::Reset() { gWindow = nullptr; }

WindowRef LMainMenu::GetWindow() { return gWindow; }
