#pragma once
// A position or duration in milliseconds, with its text forms. Conversions
// from and to sample counts saturate at the 32-bit limits instead of wrapping.
#include <cstdint>

class LSoundTime {
 public:
  int32_t ms = 0;

  LSoundTime() = default;
  explicit LSoundTime(int32_t milliseconds) : ms(milliseconds) {}

  // 0 when the rate is not positive.
  void SetSamples(int32_t samples, int32_t rate);
  int32_t GetSamples(int32_t rate) const;

  // Reads "h:mm:ss.fff" and its shorter and longer forms; '-' anywhere negates.
  void SetText(char const* text);
  // "h:mm:ss"
  char* _GetTextHMMSS(char* buffer) const;
  // "h:mm:ss.fff"
  char* _GetText(char* buffer) const;

  bool operator==(const LSoundTime&) const = default;
};

// "h:mm:ss.f", the tenths truncated.
char* LSoundTimeToText1NoRounding(LSoundTime const& time, char* buffer);
