#pragma once
// A decimal value typed into the field of an up-down pair or stepped with its
// arrows, within a range and with a fixed number of decimals. Texts use "."
// whatever the locale.
#include <cstdint>

#include "gui/qt/types.h"

class LWindow;

class LDecimalInputControl {
 public:
  uint8_t nDecimals = 3;
  double fMinimum = 0.002;
  double fMaximum = 3600.0;
  double fStep = 0.1;
  LWindow* pWindow = nullptr;
  // The arrows; the field has this id plus 1.
  int32_t iID = 0;
  ControlRef hEdit = nullptr;
  EventHandlerRef hArrowsHandler = nullptr;
  EventHandlerRef hEditHandler = nullptr;

  LDecimalInputControl() = default;
  LDecimalInputControl(LDecimalInputControl const&) = delete;
  LDecimalInputControl& operator=(LDecimalInputControl const&) = delete;
  ~LDecimalInputControl();

  // False when the window has no up-down pair with the id.
  bool Init(LWindow& window, int id);
  // Not limited.
  void SetValue(LWindow& window, double value);
  // Limited to the range; the minimum without a field or for no number.
  double GetValue(LWindow const& window) const;
  // 260 bytes.
  void ConvertValueToString(double value, char* out) const;
  // -1 steps up, +1 down.
  void AdjustAmount(LWindow& window, int direction);
  // The arrows' action: part 20 up, 21 down.
  static void UpDownHandler(ControlRef arrows, int16_t part);

  // n when minimum < n <= maximum, the maximum above, else the minimum.
  double Limit(double n) const;
  // The text as a number, "." as the point; NaN when it is none.
  static double ParseNumber(char const* text);
};
