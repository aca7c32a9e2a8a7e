/*
 * Builds a window's toolbar from item tables and keeps its state by command. Table entries are
 * copied into items, onBar maps each bar position to an index in items, and dropDowns holds the
 * sent command and enabled state of drop-down entries. Set-up runs through CreateToolBar,
 * AddToolBarItems and UpdateToolBar in that order, since the last needs the window and the full
 * item list. Later calls find a command's position through onBar, so the bar and onBar must change
 * together. Clicks go to the window as commands or open the share menu.
 */
#include "gui/toolbar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

#include "base/gen/settings.h"
#include "base/gen/utf8cut.h"
#include "gui/guiresources.h"
#include "gui/iconids.h"
#include "gui/key.h"
#include "gui/mainmenu.h"
#include "gui/qt/menu.h"
#include "gui/qt/paint.h"
#include "gui/qt/property.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/sharelinks.h"
#include "gui/window.h"

namespace {

constexpr uint32_t kTagToolBar = LFourCC("Tool");
// One handler serves the toolbars of all windows. While it is null, a click on the share item goes
// straight to the menu.
LToolBar::ShareLinkHandler gShareLinkHandler = nullptr;

// Kinds 3, 9 and 15 are treated like the named kind 14: they get a dropDowns entry, a drop-down
// item on the bar and the taller bar.
bool IsDropDownKind(uint8_t kind) { return kind == 3 || kind == 9 || kind == 14 || kind == 15; }

// The copy comes from malloc, so it has to be released with free, as the destructor does. The
// result is null when memory runs out.
char* CopyText(char const* text) {
  const size_t n = strlen(text);
  char* p = static_cast<char*>(malloc(n + 1));
  if (p) memcpy(p, text, n + 1);
  return p;
}

const LToolBar::ToolBarItem kFlexibleSpace = {LToolBar::kKindFlexibleSpace, 0, 0, nullptr, nullptr, nullptr, 0, 0};
const LToolBar::ToolBarItem kHelpItem = {LToolBar::kKindButton, kLCommandHelp, kIconHelp, "Help", "Help",
                                         "Display the manual", 0, 0};
const LToolBar::ToolBarItem kShareItem = {LToolBar::kKindDropDown, LToolBar::kShareCommand, kIconShare, "Share",
                                          "Share", "Share Tavio", 0, 0};
// Ctrl+/ (the key code 0 names the character).
const LKeyToCommandMap kHelpKey[] = {{0, 0x0100, '/', kLCommandHelp}};

}  // namespace

LToolBar::~LToolBar() {
  // The window object is read here, so it must outlive the toolbar. If the property stayed,
  // GetToolBar would go on returning the destroyed object.
  if (pToolBarWindow) {
    LQtRemoveProperty(pToolBarWindow->hwndDlg, kTagToolBar);
    LQtToolBarDestroy(pToolBarWindow->hwndDlg);
  }
  for (ToolBarItem* i : items) {
    // Only texts flagged as owned are freed; the others still belong to the caller's table.
    if (i->bOwnsLabel) free(const_cast<char*>(i->label));
    if (i->bOwnsHelpText) free(const_cast<char*>(i->helpText));
    delete i;
  }
}

void LToolBar::SetShareLinkHandler(ShareLinkHandler handler) { gShareLinkHandler = handler; }

void LToolBar::SetToolBarName(char const* name) {
  // szName is also the settings key in UpdateToolBar and StoreToolbarState, so the name has to be
  // set before the items are. A null name counts as empty.
  LStringCopyCut(szName, name ? name : "", sizeof szName);
  const std::string id = std::string("rud.ozuzirazeva.tavio.") + szName;
  LStringCopyCut(szIdentifier, id.c_str(), sizeof szIdentifier);
}

void LToolBar::SetToolBar(LWindow& window, ToolBarItem const* list, unsigned long count, LKeyToCommandMap const* keys,
                          unsigned long keyCount) {
  _SetToolBar(window, list, count, keys, keyCount);
}

void LToolBar::_SetToolBar(LWindow& window, ToolBarItem const* list, unsigned long count,
                           LKeyToCommandMap const* keys, unsigned long keyCount) {
  // An empty table creates no bar. As long as pToolBarWindow is null, the calls that act on bar
  // items return without effect.
  if (count == 0) return;
  CreateToolBar(window);
  AddToolBarItems(list, count, keys, keyCount);
  UpdateToolBar();
}

void LToolBar::SetToolBarWithHelp(LWindow& window, ToolBarItem const* list, unsigned long count,
                                  LKeyToCommandMap const* keys, unsigned long keyCount) {
  if (count == 0) return;
  CreateToolBar(window);
  AddToolBarItems(list, count, keys, keyCount);
  AddToolBarItems(&kFlexibleSpace, 1, nullptr, 0);
  AddToolBarItems(&kHelpItem, 1, kHelpKey, 1);
  UpdateToolBar();
}

void LToolBar::SetMainToolBarWithHelp(LWindow& window, ToolBarItem const* list, unsigned long count,
                                      LKeyToCommandMap const* keys, unsigned long keyCount) {
  if (count == 0) return;
  CreateToolBar(window);
  AddToolBarItems(list, count, keys, keyCount);
  // Keys are matched by command, so passing the Help key with the space and the share item adds
  // nothing to them; only the Help item gets the key in its tip.
  AddToolBarItems(&kFlexibleSpace, 1, kHelpKey, 1);
  AddToolBarItems(&kShareItem, 1, kHelpKey, 1);
  AddToolBarItems(&kHelpItem, 1, kHelpKey, 1);
  UpdateToolBar();
  HandleToolBarItemDropdown(window, kShareCommand, kShareCommand);
  // Filled only while the menu is empty, so setting the toolbar again does not add the entries
  // twice.
  if (shareMenu.hMenu && LQtCountMenuItems(shareMenu.hMenu) == 0) {
    static const struct {
      int command;
      char const* text;
    } kShareItems[] = {{9310, "Share Tavio on Facebook"},
                       {9311, "Share Tavio on Twitter"},
                       {9312, "Share Tavio on Google+"},
                       {9315, "Share Tavio on StumbleUpon"},
                       {9316, "Share Tavio on LinkedIn"}};
    // A network without a host in this build is left out.
    for (const auto& item : kShareItems)
      if (LToolBarShareLinkBarOrButton::IsAvailable(item.command)) shareMenu.AppendMenuItem(item.command, item.text);
  }
}

void LToolBar::CreateToolBar(LWindow& window) {
  pToolBarWindow = &window;
  LQtToolBarCreate(window.hwndDlg, this, kHeight);
  // The window carries this object's address as a property, which is how the static GetToolBar
  // gets from a window reference back to the toolbar.
  LToolBar* self = this;
  LQtSetPropertyValue(window.hwndDlg, kTagToolBar, self);
}

LToolBar* LToolBar::GetToolBar(WindowRef window) {
  LToolBar* t = nullptr;
  if (!LQtGetPropertyValue(window, kTagToolBar, t)) return nullptr;
  return t;
}

void LToolBar::AddToolBarItems(ToolBarItem const* list, unsigned long count, LKeyToCommandMap const* keys,
                               unsigned long keyCount) {
  if (!list) return;
  for (unsigned long n = 0; n < count; ++n) {
    // The entry is copied, but its texts are still the table's, so they must outlive the toolbar.
    // Both ownership flags are cleared whatever the table holds, or the destructor could free
    // static text.
    auto* copy = new ToolBarItem(list[n]);
    copy->bOwnsLabel = 0;
    copy->bOwnsHelpText = 0;
    if (keys && copy->helpText && *copy->helpText) {
      // The first key with the item's command decides, even if its description is empty. With a
      // key described as K, "Display the manual" becomes "Display the manual (K)".
      for (unsigned long k = 0; k < keyCount; ++k) {
        if (keys[k].command != copy->command) continue;
        char description[260] = {};
        LKey(keys[k].keyCode, keys[k].modifiers, static_cast<uint8_t>(keys[k].character)).GetDescription(description);
        if (*description) {
          const std::string tag = std::string(copy->helpText) + " (" + description + ")";
          copy->helpText = CopyText(tag.c_str());
          copy->bOwnsHelpText = copy->helpText != nullptr;
          // Without memory for the longer text the item keeps the table's own. The flag was set
          // from the null pointer just before, so this text is not marked as owned.
          if (!copy->helpText) copy->helpText = list[n].helpText;
        }
        break;
      }
    }
    items.push_back(copy);
    // A drop-down starts out sending its own command; HandleToolBarItemDropdown can replace the
    // second value.
    if (IsDropDownKind(copy->kind)) dropDowns.push_back(DropDownState{copy->command, copy->command, true});
  }
}

void LToolBar::GetKnownItemList(LStringLongTemplate<char>& out) const {
  std::string list;
  for (ToolBarItem const* i : items) {
    // Entries without an identifier, such as the flexible space, leave no trace in the list.
    // Adding only a separator to a table therefore does not count as a change in UpdateToolBar.
    if (i->kind == kKindAllowedOnly || !i->identifier) continue;
    if (!list.empty()) list += ' ';
    list += i->identifier;
  }
  out = list.c_str();
}

void LToolBar::UpdateToolBar() {
  if (!pToolBarWindow) return;
  LStringLongTemplate<char> known, stored;
  GetKnownItemList(known);
  _LUserSettingGetString("ToolBar", szName, "", stored);
  // The bar is built from the table's default set; a stored list that
  // differs says the table changed since, and the arrangement is reset.
  if (LQtToolBarItemCount(pToolBarWindow->hwndDlg) == 0 || !known.Equals(stored)) ResetToolBarItems();
  // The old list must have been read and compared before this replaces it, or a changed table
  // would go unnoticed.
  LUserSettingSetString("ToolBar", szName, known.GetText());
  ShowToolBar(LUserSettingGet<bool>("ToolBarState", szName, true));
}

void LToolBar::ResetToolBarItems() {
  LQtToolBarClear(pToolBarWindow->hwndDlg);
  onBar.clear();
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i]->kind == kKindAllowedOnly) continue;
    // The size of onBar is the next free position. For a table of a button, a kind 2 entry and
    // another button, the last has index 2 but goes to position 1.
    CreateItem(items[i], static_cast<int>(onBar.size()));
  }
  FitHeight();
}

void LToolBar::CreateItem(ToolBarItem const* item, int position) {
  // The item is looked up by address, so it should be one of the pointers in items. The -1 marks
  // one that is not found, which is why readers of onBar test for negative values before indexing.
  int index = -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == item) index = static_cast<int>(i);
  int32_t kind;
  // Entries without an identifier give only spacing. Command 1 makes a fixed space and is tested
  // before the kind; an entry that fits none of the cases adds nothing to the bar.
  if (!item->identifier) {
    if (item->command == 1)
      kind = kLQtToolItemSpace;
    else if (item->kind == kKindFlexibleSpace)
      kind = kLQtToolItemFlexibleSpace;
    else if (item->kind == kKindSeparator)
      kind = kLQtToolItemSeparator;
    else
      return;
  } else if (IsDropDownKind(item->kind)) {
    kind = kLQtToolItemDropDown;
  } else if (item->kind == kKindSelectable) {
    kind = kLQtToolItemToggle;
  } else {
    kind = kLQtToolItemButton;
  }
  ImageRef image = nullptr;
  if (item->icon) {
    LGuiIcon icon(static_cast<int>(item->icon));
    if (!icon.IsEmpty()) image = icon.CreateCGImageRefWithSpecificSize(32);
  }
  // A drop-down item without its icon is not shown.
  const bool made = LQtToolBarInsertItem(pToolBarWindow->hwndDlg, position, kind, item->command, item->label,
                                         item->helpText, image);
  LQtImageRelease(image);
  // Recorded only after a successful insert, so an item the bar refused does not shift the
  // positions that onBar gives for the items behind it.
  if (made) onBar.insert(onBar.begin() + position, index);
}

bool LToolBar::HasDropDownItem() const {
  for (int i : onBar)
    if (i >= 0 && IsDropDownKind(items[static_cast<size_t>(i)]->kind)) return true;
  return false;
}

void LToolBar::FitHeight() {
  // A single drop-down on the bar raises the height from 56 to 64, so this has to run again
  // whenever items are added or removed.
  if (pToolBarWindow) LQtToolBarSetHeight(pToolBarWindow->hwndDlg, HasDropDownItem() ? kHeightWithDropDown : kHeight);
}

int LToolBar::FindOnBar(uint32_t command) const {
  // The result is a bar position, not a table index: with onBar {0, 2}, the command of items[2]
  // gives 1. A table item that is not on the bar gives -1.
  for (size_t p = 0; p < onBar.size(); ++p)
    if (onBar[p] >= 0 && items[static_cast<size_t>(onBar[p])]->command == command) return static_cast<int>(p);
  return -1;
}

LToolBar::DropDownState* LToolBar::FindDropDown(uint32_t command) {
  for (DropDownState& d : dropDowns)
    if (d.command == command) return &d;
  return nullptr;
}

void LToolBar::StoreToolbarState(bool visible) const {
  // This only records the state for the next UpdateToolBar, while ShowToolBar changes the display
  // without recording it. A lasting change needs both.
  if (pToolBarWindow) LUserSettingSet<bool>("ToolBarState", szName, visible);
}

void LToolBar::ShowToolBar(bool show) {
  if (pToolBarWindow) LQtToolBarSetVisible(pToolBarWindow->hwndDlg, show);
}

bool LToolBar::IsToolBarVisible() const { return pToolBarWindow && LQtToolBarIsVisible(pToolBarWindow->hwndDlg); }

void LToolBar::EnableToolBarItem(unsigned long command, bool enable) {
  // Command 0 is what the built-in flexible space carries, so it does not name an item to enable.
  if (command == 0 || !pToolBarWindow) return;
  const int p = FindOnBar(static_cast<uint32_t>(command));
  if (p < 0) return;
  LQtToolBarSetItemEnabled(pToolBarWindow->hwndDlg, p, enable);
  // Also kept here because UpdateDropdownItems passes over disabled drop-downs.
  if (DropDownState* d = FindDropDown(static_cast<uint32_t>(command))) d->enabled = enable;
}

void LToolBar::SetToolBarItemCheck(unsigned long command, bool check) {
  if (!pToolBarWindow) return;
  const int p = FindOnBar(static_cast<uint32_t>(command));
  if (p < 0) return;
  LQtToolBarSetItemChecked(pToolBarWindow->hwndDlg, p, check);
  // A newly checked item settles the flag at once. After an uncheck the bar has to be scanned,
  // since another item may still be checked.
  bSomeItemSelected = check;
  if (!check)
    for (int i = 0; i < LQtToolBarItemCount(pToolBarWindow->hwndDlg); ++i)
      if (LQtToolBarIsItemChecked(pToolBarWindow->hwndDlg, i)) bSomeItemSelected = true;
}

void LToolBar::HideToolBarItem(unsigned long command) {
  if (!pToolBarWindow) return;
  const int p = FindOnBar(static_cast<uint32_t>(command));
  if (p < 0) return;
  LQtToolBarRemoveItem(pToolBarWindow->hwndDlg, p);
  // Later entries move down one place: hiding position 1 of {0, 1, 2} leaves {0, 2}, so the
  // command of items[2] is then found at 1.
  onBar.erase(onBar.begin() + p);
  FitHeight();
}

void LToolBar::ShowToolBarItem(unsigned long command) {
  if (!pToolBarWindow || FindOnBar(static_cast<uint32_t>(command)) >= 0) return;
  for (size_t i = 0; i < items.size(); ++i) {
    // The kind is not tested, so an entry of kind 2, which ResetToolBarItems leaves out, can be
    // put on the bar here.
    if (items[i]->command != command || !items[i]->identifier) continue;
    // The table index serves as the position but is capped at the end of the bar, beyond which
    // onBar could not insert: items[5] with four items shown goes to position 4.
    const int at = std::min(static_cast<int>(i), static_cast<int>(onBar.size()));
    CreateItem(items[i], at);
  }
  FitHeight();
}

void LToolBar::HideToolBarItem(unsigned long command, bool hide) {
  if (hide)
    HideToolBarItem(command);
  else
    ShowToolBarItem(command);
}

void LToolBar::SetToolBarItemToolTip(unsigned long command, char const* text) {
  if (!pToolBarWindow) return;
  const int p = FindOnBar(static_cast<uint32_t>(command));
  if (p >= 0) LQtToolBarSetItemToolTip(pToolBarWindow->hwndDlg, p, text);
}

void LToolBar::HandleToolBarItemDropdown(LWindow&, int command, int dropdownCommand) {
  // Changes what a click sends, not the command that identifies the item. Items that are not
  // drop-downs have no entry and are left alone.
  if (DropDownState* d = FindDropDown(static_cast<uint32_t>(command)))
    d->dropDownCommand = static_cast<uint32_t>(dropdownCommand);
}

bool LToolBar::GetToolBarItemBounds(unsigned long command, RECT& rect) const {
  rect = RECT{0, 0, 0, 0};
  if (!pToolBarWindow) return false;
  const int p = FindOnBar(static_cast<uint32_t>(command));
  if (p < 0 || !IsDropDownKind(items[static_cast<size_t>(onBar[static_cast<size_t>(p)])]->kind)) return false;
  LQtRect r;
  if (!LQtToolBarGetItemFrame(pToolBarWindow->hwndDlg, p, r)) return false;
  // The frame is widened by 4 pixels on each side: x 100 and width 40 give left 96 and right 144.
  // Top and bottom are fixed, and the earlier failure returns leave the rectangle all zero.
  rect.left = r.x - 4;
  rect.right = rect.left + r.w + 8;
  rect.top = 0;
  rect.bottom = 56;
  return true;
}

int LToolBar::GetToolBarHeight(WindowRef window) { return LQtToolBarHeight(window); }

void LToolBar::UpdateDropdownItems(WindowRef window, bool active) {
  LToolBar* t = GetToolBar(window);
  if (!t || !t->pToolBarWindow) return;
  for (size_t p = 0; p < t->onBar.size(); ++p) {
    const int i = t->onBar[p];
    if (i < 0 || !IsDropDownKind(t->items[static_cast<size_t>(i)]->kind)) continue;
    DropDownState* d = t->FindDropDown(t->items[static_cast<size_t>(i)]->command);
    // A disabled drop-down keeps the active state it had.
    if (d && !d->enabled) continue;
    LQtToolBarSetDropDownActive(window, static_cast<int32_t>(p), active, true);
  }
}

void LToolBar::ToolBarItemClicked(uint32_t command) {
  if (!pToolBarWindow) return;
  // An edit in progress is committed first.
  LQtClearKeyboardFocus(pToolBarWindow->hwndDlg);
  pToolBarWindow->SendCommand(static_cast<int>(command));
}

void LToolBar::ToolBarDropDownClicked(uint32_t command) {
  if (!pToolBarWindow) return;
  LWindow& window = *pToolBarWindow;
  LQtClearKeyboardFocus(window.hwndDlg);
  DropDownState* d = FindDropDown(command);
  const uint32_t sent = d ? d->dropDownCommand : command;
  if (sent == kShareCommand) {
    // The handler is asked first and returns true when it has taken the command. Otherwise the
    // menu opens, provided the share item is on the bar to place it by.
    if (!gShareLinkHandler || !gShareLinkHandler(window, static_cast<int>(sent))) {
      RECT r;
      if (GetToolBarItemBounds(kShareCommand, r)) {
        // The menu's top-left at the item's bottom-left; the band starts below the title.
        const LPoint at{r.left, r.bottom};
        window.DisplayPopupMenuAtPointLeftAlign(shareMenu, at);
      }
    }
  } else {
    window.RunCommand(static_cast<int>(sent));
  }
  // The command may have closed the window, so its controls are refreshed only if it is still
  // valid.
  if (window.IsWindowValid()) window.EnableControls();
}
