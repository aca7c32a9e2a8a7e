#pragma once
// The views of the about box: a tab bar and a link. Main thread only.
#include <cstdint>

#include "gui/qt/types.h"

enum : uint32_t {
  kControlKindTabs = LFourCC("tabs"),
  kControlKindLink = LFourCC("link"),
};

// A bar of tabs drawn over a frame: choosing a tab sends the view a
// kEventControlValueFieldChanged event (controls.h).
ControlRef LQtCreateTabControl(ControlRef parent, const LQtRect& frame);
bool LQtTabAppend(ControlRef control, const char* title);
bool LQtTabRemove(ControlRef control, int32_t index);  // 0-based
uint32_t LQtTabCount(ControlRef control);
bool LQtTabGetTitle(ControlRef control, int32_t index, char* out, uint32_t size);
int32_t LQtTabGetSelected(ControlRef control);  // 0-based, -1 when none
bool LQtTabSetSelected(ControlRef control, int32_t index);

// Underlined link text; a click sends the view a kEventControlHit event.
ControlRef LQtCreateLink(ControlRef parent, const LQtRect& frame, const char* text);

// Shows the picture in an icon view (controls.h), scaled to the view; the view
// keeps its own copy.
struct OpaqueImageRef;
bool LQtSetIconViewImage(ControlRef control, OpaqueImageRef* image);

// The text shown when the pointer rests over the view.
bool LQtSetControlHelpTag(ControlRef control, const char* text);
