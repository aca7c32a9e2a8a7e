/*
 * Ties a pair of little arrows and the text field with the next id into one decimal input. Init
 * leaves pointers to the object and its window on the arrows and installs two handlers. A click
 * runs through ArrowsHandler to UpDownHandler, which finds the object again and has AdjustAmount
 * read, step and rewrite the text; typing goes through EditHandler, which tells the window. The
 * number is kept only as the field's text and is parsed anew when needed. While iID is 0, SetValue
 * and AdjustAmount do nothing and GetValue gives the minimum.
 */
#include "gui/widgets/decimalinput.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/gen/stringlong.h"
#include "gui/qt/controls.h"
#include "gui/qt/events.h"
#include "gui/qt/keys.h"
#include "gui/qt/property.h"
#include "gui/qt/valuecontrols.h"
#include "gui/qt/view.h"
#include "gui/window.h"

namespace {

constexpr uint32_t kTagControl = LFourCC("dict");
constexpr uint32_t kTagWindow = LFourCC("dicw");
constexpr uint32_t kTagEdit = LFourCC("Edit");
constexpr uint32_t kKeyCodeReturn = 36;

// The "C" numeric locale, made once: texts never follow the user's point.
locale_t NumericC() {
  static locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

bool ArrowsHandler(LQtEvent& event, void* userData) {
  int16_t part = 0;
  event.Get(kEventParamControlPart, part);
  LDecimalInputControl::UpDownHandler(static_cast<ControlRef>(userData), part);
  return true;
}

// Typing, pasting and dropping change the text; Return accepts it. The dialog
// hears of both unless the text is a lone minus sign.
bool EditHandler(LQtEvent& event, void* userData) {
  ControlRef field = static_cast<ControlRef>(userData);
  if (!LQtIsValidControl(field)) return false;
  if (event.GetClass() == kEventClassKeyboard) {
    uint32_t code = 0;
    event.Get(kEventParamKeyCode, code);
    // Other keys are passed over here, since the text they change arrives as its own event.
    if (code != kKeyCodeReturn) return false;
  }
  LStringLongTemplate<char> text;
  LWindow::_InputOrEditGetText(field, text);
  if (strcmp(text.GetText(), "-") == 0) return false;
  LWindow::CheckAndHandleControlEvent(kTagEdit, field);
  return false;
}

}  // namespace

LDecimalInputControl::~LDecimalInputControl() {
  // The arrows still carry a plain pointer to this object; without its handler a click no longer
  // leads there.
  LQtRemoveEventHandler(hArrowsHandler);
  LQtRemoveEventHandler(hEditHandler);
}

bool LDecimalInputControl::Init(LWindow& window, int id) {
  ControlRef arrows = window.FindControlHandle(id);
  ControlRef field = window.FindControlHandle(id + 1);
  // Tested before anything is stored, so a failed Init leaves the object as it was.
  if (!arrows || !field || LQtGetControlKind(arrows) != kControlKindLittleArrows) return false;
  pWindow = &window;
  iID = id;
  hEdit = field;
  LQtSetValueRange(arrows, -65535, 65535);
  LQtSetValueSteps(arrows, 0, 1);
  LDecimalInputControl* self = this;
  LWindow* owner = &window;
  LQtSetPropertyValue(arrows, kTagControl, self);
  LQtSetPropertyValue(arrows, kTagWindow, owner);
  // A second Init would otherwise leave the earlier handlers installed beside the new ones.
  LQtRemoveEventHandler(hArrowsHandler);
  LQtRemoveEventHandler(hEditHandler);
  const LQtEventTypeSpec track{kEventClassControl, kEventControlTrack};
  hArrowsHandler = LQtInstallEventHandler(LQtGetControlEventTarget(arrows), ArrowsHandler, 1, &track, arrows);
  const LQtEventTypeSpec edits[] = {{kEventClassTextField, kEventTextDidChange},
                                    {kEventClassKeyboard, kEventRawKeyDown}};
  hEditHandler = LQtInstallEventHandler(LQtGetControlEventTarget(field), EditHandler, 2, edits, field);
  return true;
}

void LDecimalInputControl::ConvertValueToString(double value, char* out) const {
  // Builds the format first: 3 decimals give "%.3f", which writes 0.5 as 0.500.
  char format[32];
  snprintf(format, sizeof format, "%%.%df", nDecimals);
  // uselocale switches the calling thread only and returns its former locale, which must be put
  // back after the formatting.
  const locale_t before = uselocale(NumericC());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  snprintf(out, 260, format, value);
#pragma GCC diagnostic pop
  uselocale(before);
}

double LDecimalInputControl::ParseNumber(char const* text) {
  char* end = nullptr;
  // Reading stops at the first character that does not fit, so "12abc" gives 12.
  const double v = strtod_l(text, &end, NumericC());
  // No digits at all reads as 0, as strtod answers.
  return end == text ? 0.0 : v;
}

double LDecimalInputControl::Limit(double n) const {
  // A NaN is no number: it passes no limit.
  if (std::isnan(n)) return fMinimum;
  if (n > fMaximum) return fMaximum;
  if (n > fMinimum) return n;
  return fMinimum;
}

void LDecimalInputControl::SetValue(LWindow& window, double value) {
  if (!iID) return;
  char text[260];
  ConvertValueToString(value, text);
  window.SetText(iID + 1, text);
}

double LDecimalInputControl::GetValue(LWindow const& window) const {
  if (!iID) return fMinimum;
  LStringLongTemplate<char> text;
  window.GetText(iID + 1, text);
  return Limit(ParseNumber(text.GetText()));
}

void LDecimalInputControl::AdjustAmount(LWindow& window, int direction) {
  if (!iID || !window.FindControlHandle(iID + 1)) return;
  LStringLongTemplate<char> text;
  window.GetText(iID + 1, text);
  if (text.length == 0) return;
  double v = ParseNumber(text.GetText());
  if (std::isnan(v)) v = fMinimum;
  // The sign is turned round: direction -1 with a step of 0.1 takes 1.0 to 1.1. A typed 5000 with
  // a maximum of 3600 comes back to 3600.
  const double n = Limit(v - direction * fStep);
  // At an end of the range the text stays just as it was typed.
  if (n == v) return;
  SetValue(window, n);
}

void LDecimalInputControl::UpDownHandler(ControlRef arrows, int16_t part) {
  LDecimalInputControl* self = nullptr;
  LWindow* window = nullptr;
  if (!LQtGetPropertyValue(arrows, kTagControl, self) || !self) return;
  if (!LQtGetPropertyValue(arrows, kTagWindow, window) || !window) return;
  window->SetFocus(self->iID + 1);
  // A part that is neither arrow gives 0, which changes the text only when its number lies outside
  // the range.
  const int direction = part == kControlPartUpArrow ? -1 : part == kControlPartDownArrow ? 1 : 0;
  self->AdjustAmount(*window, direction);
}
