#pragma once
// Value views: sliders, scroll bars, progress bars, date and time clocks,
// little arrows, tab bars, links, and tool tips shown at once over a view.
// Main thread only.
#include <cstdint>

#include "gui/qt/types.h"

enum : uint32_t {
  kControlKindSlider = LFourCC("sldr"),
  kControlKindScrollBar = LFourCC("sbar"),
  kControlKindClock = LFourCC("clck"),
  kControlKindLittleArrows = LFourCC("larr"),
  kControlKindTabBar = LFourCC("tabb"),
  kControlKindHyperLink = LFourCC("hlnk"),
  kControlKindProgressBar = LFourCC("prgb"),
};

// A user action on a slider, scroll bar or little arrows, sent to the view
// with the part in kEventParamControlPart (int16_t). For scroll bars it comes
// before the view moves: the handler sets the value it wants (the view keeps
// its own step otherwise). For sliders and arrows it comes after.
enum : uint32_t { kEventControlTrack = 11 };
enum : int16_t {
  kControlPartUpArrow = 20,
  kControlPartDownArrow = 21,
  kControlPartPageUp = 22,
  kControlPartPageDown = 23,
  kControlPartIndicator = 129,
};

// A horizontal slider, or a scroll bar (vertical when h > w).
ControlRef LQtCreateSlider(ControlRef parent, const LQtRect& frame, int32_t min, int32_t max);
ControlRef LQtCreateScrollBar(ControlRef parent, const LQtRect& frame);
// Range, value (no event) and steps of sliders, scroll bars and little arrows.
bool LQtSetValueRange(ControlRef control, int32_t min, int32_t max);
bool LQtGetValueRange(ControlRef control, int32_t& min, int32_t& max);
bool LQtSetValue(ControlRef control, int32_t value);  // held within the range
int32_t LQtGetValue(ControlRef control);
// The page step (a scroll bar's thumb) and the arrow step.
bool LQtSetValueSteps(ControlRef control, int32_t page, int32_t single);
bool LQtGetValueSteps(ControlRef control, int32_t& page, int32_t& single);
bool LQtSetSliderTickCount(ControlRef control, int32_t count);
int32_t LQtGetSliderTickCount(ControlRef control);

// A date clock (year, month, day) or a time clock (hours and minutes). A
// user change sends kEventControlValueFieldChanged to the clock; code does not.
ControlRef LQtCreateClock(ControlRef parent, const LQtRect& frame, bool time);
struct LQtClockValue {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
bool LQtSetClockValue(ControlRef clock, const LQtClockValue& value);  // all zero: the earliest it shows
bool LQtGetClockValue(ControlRef clock, LQtClockValue& out);

// Two arrows that step a value by the step within the range, repeating while
// held; each step sends kEventControlTrack (part 20 up, 21 down).
ControlRef LQtCreateLittleArrows(ControlRef parent, const LQtRect& frame);

// A horizontal progress bar: a fraction from 0 to 1, or moving without one.
ControlRef LQtCreateProgressBar(ControlRef parent, const LQtRect& frame);
bool LQtProgressSetFraction(ControlRef control, double fraction);
bool LQtProgressSetIndeterminate(ControlRef control, bool on);
double LQtProgressGetFraction(ControlRef control);  // -1 when indeterminate or no bar

// A bar of tabs. A user's choice of tab sends kEventControlValueFieldChanged
// to the bar after the bar changed; code changes send nothing. Positions are 0-based.
ControlRef LQtCreateTabBar(ControlRef parent, const LQtRect& frame);
bool LQtTabBarInsert(ControlRef control, int32_t position, const char* title);
bool LQtTabBarRemove(ControlRef control, int32_t position);
int32_t LQtTabBarCount(ControlRef control);
bool LQtTabBarGetTitle(ControlRef control, int32_t position, char* out, uint32_t size);
int32_t LQtTabBarGetSelected(ControlRef control);  // -1 when none
bool LQtTabBarSetSelected(ControlRef control, int32_t position);
// The framed area below the tabs, in the bar's coordinates.
bool LQtTabBarGetContentRect(ControlRef control, LQtRect& out);

// Shows text as a tool tip over area (the view's coordinates) at once; empty text hides it.
bool LQtShowToolTipAt(ControlRef control, const LQtRect& area, const char* text);
// The tool-tip text of a view, empty when none.
bool LQtGetControlHelpTag(ControlRef control, char* out, uint32_t size);

// The tool tip and the accessible description of a view together.
bool LQtSetControlToolTip(ControlRef control, const char* text);

// Link text in blue (0xRRGGBB), underlined, aligned 0 left, 1 centre, 2 right;
// the pointing hand while enabled. A click on an enabled link sends
// kEventControlHit to it.
ControlRef LQtCreateHyperLink(ControlRef parent, const LQtRect& frame, const char* text, uint32_t rgb,
                              int32_t alignment);
