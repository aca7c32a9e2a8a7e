#pragma once
// A window's toolbar: a band of fixed height above the content view (below a
// menu bar), holding buttons with a 32-pixel icon and a label, spaces,
// separators and drop-down buttons. Items are addressed by position. Main
// thread only.
#include <cstdint>

#include "gui/qt/paint.h"
#include "gui/qt/types.h"

// Where the toolbar's clicks go.
class LQtToolBarSink {
 public:
  virtual ~LQtToolBarSink() = default;
  // A button was clicked.
  virtual void ToolBarItemClicked(uint32_t command) = 0;
  // A drop-down button was pressed and released over it; it stays drawn pressed.
  virtual void ToolBarDropDownClicked(uint32_t command) = 0;
};

enum : int32_t {
  kLQtToolItemButton = 0,
  kLQtToolItemToggle = 1,    // a button that can be drawn checked
  kLQtToolItemDropDown = 2,  // 49 x 40, an icon and an arrow; a picture is needed
  kLQtToolItemFlexibleSpace = 3,
  kLQtToolItemSpace = 4,
  kLQtToolItemSeparator = 5,
};

// The sink stays the caller's. Creating again keeps the existing toolbar.
bool LQtToolBarCreate(WindowRef window, LQtToolBarSink* sink, int32_t height);
bool LQtToolBarDestroy(WindowRef window);
bool LQtToolBarExists(WindowRef window);
bool LQtToolBarSetHeight(WindowRef window, int32_t height);
bool LQtToolBarSetVisible(WindowRef window, bool visible);
bool LQtToolBarIsVisible(WindowRef window);
// The band the toolbar takes: 0 without one or while hidden.
int32_t LQtToolBarHeight(WindowRef window);

// Inserts at position (-1: at the end). The icon may be null (no picture).
bool LQtToolBarInsertItem(WindowRef window, int32_t position, int32_t kind, uint32_t command, const char* label,
                          const char* toolTip, ImageRef icon);
int32_t LQtToolBarItemCount(WindowRef window);
bool LQtToolBarRemoveItem(WindowRef window, int32_t position);
bool LQtToolBarClear(WindowRef window);
uint32_t LQtToolBarItemCommand(WindowRef window, int32_t position);
int32_t LQtToolBarItemKind(WindowRef window, int32_t position);  // -1 when none
bool LQtToolBarSetItemEnabled(WindowRef window, int32_t position, bool enabled);
bool LQtToolBarIsItemEnabled(WindowRef window, int32_t position);
bool LQtToolBarSetItemChecked(WindowRef window, int32_t position, bool checked);
bool LQtToolBarIsItemChecked(WindowRef window, int32_t position);
bool LQtToolBarSetItemToolTip(WindowRef window, int32_t position, const char* text);
bool LQtToolBarGetItemToolTip(WindowRef window, int32_t position, char* out, uint32_t size);
bool LQtToolBarGetItemLabel(WindowRef window, int32_t position, char* out, uint32_t size);
// The item's frame in the window's coordinates (the toolbar band's top is 0).
bool LQtToolBarGetItemFrame(WindowRef window, int32_t position, LQtRect& out);
// Drop-down buttons: drawn active or greyed; unpressing clears the pressed look.
bool LQtToolBarSetDropDownActive(WindowRef window, int32_t position, bool active, bool unpress);
bool LQtToolBarIsDropDownPressed(WindowRef window, int32_t position);
// The widget of an item, for tests: the button or drop-down view.
class QWidget;
QWidget* LQtToolBarItemWidget(WindowRef window, int32_t position);
