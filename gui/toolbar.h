#pragma once
// A window's toolbar built from a static item table: items with icon, label
// and help tag (with the command's key), enable, check, hide and show by
// command, the stored arrangement and shown state, and drop-down buttons
// that send a command and stay pressed while their menu is open.
#include <cstdint>
#include <vector>

#include "base/gen/stringlong.h"
#include "gui/menu.h"
#include "gui/qt/toolbar.h"
#include "gui/qt/types.h"

class LWindow;
struct LKeyToCommandMap;
struct RECT;

class LToolBar : public LQtToolBarSink {
 public:
  // One entry of an item table.
  struct ToolBarItem {
    uint8_t kind;  // 0 button, 2 allowed only, 5 flexible space, 6 separator, 7 selectable, 14 drop-down
    uint32_t command;
    uint32_t icon;
    char const* identifier;
    char const* label;
    char const* helpText;
    uint8_t bOwnsLabel;
    uint8_t bOwnsHelpText;
  };
  enum : uint8_t {
    kKindButton = 0,
    kKindAllowedOnly = 2,
    kKindFlexibleSpace = 5,
    kKindSeparator = 6,
    kKindSelectable = 7,
    kKindDropDown = 14,
  };
  enum : uint32_t { kShareCommand = 9303 };
  enum { kHeight = 56, kHeightWithDropDown = 64 };

  LToolBar() = default;
  ~LToolBar() override;
  LToolBar(LToolBar const&) = delete;
  LToolBar& operator=(LToolBar const&) = delete;

  virtual void SetToolBar(LWindow& window, ToolBarItem const* items, unsigned long count,
                          LKeyToCommandMap const* keys, unsigned long keyCount);
  virtual void SetToolBarSmallIcons(LWindow& window, ToolBarItem const* items, unsigned long count,
                                    LKeyToCommandMap const* keys, unsigned long keyCount) {
    SetToolBar(window, items, count, keys, keyCount);
  }

  void SetToolBarName(char const* name);
  char const* GetToolBarName() const { return szName; }
  char const* GetToolBarIdentifier() const { return szIdentifier; }
  void _SetToolBar(LWindow& window, ToolBarItem const* items, unsigned long count, LKeyToCommandMap const* keys,
                   unsigned long keyCount);
  void SetToolBarWithHelp(LWindow& window, ToolBarItem const* items, unsigned long count,
                          LKeyToCommandMap const* keys, unsigned long keyCount);
  void SetMainToolBarWithHelp(LWindow& window, ToolBarItem const* items, unsigned long count,
                              LKeyToCommandMap const* keys, unsigned long keyCount);
  void CreateToolBar(LWindow& window);
  void AddToolBarItems(ToolBarItem const* items, unsigned long count, LKeyToCommandMap const* keys,
                       unsigned long keyCount);
  void UpdateToolBar();
  void StoreToolbarState(bool visible) const;
  void ShowToolBar(bool show);
  bool IsToolBarVisible() const;
  void EnableToolBarItem(unsigned long command, bool enable);
  void SetToolBarItemCheck(unsigned long command, bool check);
  void HideToolBarItem(unsigned long command);
  void ShowToolBarItem(unsigned long command);
  void HideToolBarItem(unsigned long command, bool hide);
  void SetToolBarItemToolTip(unsigned long command, char const* text);
  void HandleToolBarItemDropdown(LWindow& window, int command, int dropdownCommand);
  bool GetToolBarItemBounds(unsigned long command, RECT& rect) const;
  static int GetToolBarHeight(WindowRef window);
  static void UpdateDropdownItems(WindowRef window, bool active);
  static LToolBar* GetToolBar(WindowRef window);

  // The identifiers of every item not of kind 2, separated by spaces.
  void GetKnownItemList(LStringLongTemplate<char>& out) const;
  unsigned long GetItemCount() const { return static_cast<unsigned long>(items.size()); }
  ToolBarItem const* GetItem(unsigned long i) const { return items[i]; }
  // The share button's menu (9310 to 9316), filled by SetMainToolBarWithHelp.
  LPopupMenu& GetShareMenu() { return shareMenu; }

  // The toolbar's clicks.
  void ToolBarItemClicked(uint32_t command) override;
  void ToolBarDropDownClicked(uint32_t command) override;

  // Takes the share commands of the main window's toolbar; registered by the program.
  typedef bool (*ShareLinkHandler)(LWindow& window, int command);
  static void SetShareLinkHandler(ShareLinkHandler handler);

  LWindow* pToolBarWindow = nullptr;
  bool bSomeItemSelected = false;

 private:
  struct DropDownState {
    uint32_t command;
    uint32_t dropDownCommand;
    bool enabled;
  };
  void ResetToolBarItems();
  void CreateItem(ToolBarItem const* item, int position);
  int FindOnBar(uint32_t command) const;
  bool HasDropDownItem() const;
  void FitHeight();
  DropDownState* FindDropDown(uint32_t command);

  std::vector<ToolBarItem*> items;
  std::vector<int> onBar;  // table index of each item on the bar
  std::vector<DropDownState> dropDowns;
  char szName[260] = {};
  char szIdentifier[260] = {};
  LPopupMenu shareMenu;
};
