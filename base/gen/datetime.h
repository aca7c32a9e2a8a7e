#pragma once
// Calendar time and time of day in the process's local time zone.
#include <cstdint>
#include <ctime>

// Seconds since local midnight.
class LDayTime {
 public:
  int32_t iSeconds = 0;

  LDayTime() = default;
  explicit LDayTime(int32_t seconds) : iSeconds(seconds) {}

  // "h:m[:s]" with 0-23, 0-59, 0-59, or exactly 24:00[:00].
  static bool ValidateDateHHCMMCSS(const char* text);
  // "hh:mm:ss"; hours may exceed 23. out holds at least 32 bytes.
  void _GetText(char* out) const;
};

// "h:m:s[:ms]" as seconds since midnight and milliseconds; no range check.
struct LDayTimeMillisec {
  int32_t iSeconds = 0;
  int32_t iMilliseconds = 0;

  LDayTimeMillisec() = default;
  explicit LDayTimeMillisec(const char* text);
};

// A broken-down local time.
class LDateTimeDecoder : public tm {
 public:
  LDateTimeDecoder();
  explicit LDateTimeDecoder(int64_t t);
  // False when t cannot be broken down (the fields are then zero).
  bool bValid = false;
  bool IsLastDayOfMonth() const;
};

// Seconds since 1970 UTC, 64-bit whatever time_t is; 0 means unset.
class LDateTime {
 public:
  int64_t t = 0;

  LDateTime() = default;
  explicit LDateTime(int64_t value) : t(value) {}

  static int64_t Now();
  // Local time from the fields (two-digit and 1900-based years accepted);
  // -1 when it cannot be represented, out then unchanged.
  static int64_t SetDateTime(int64_t& out, int year, int month, int day, int hour, int minute,
                             int second);
  int64_t SetDateTime(int year, int month, int day, int hour, int minute, int second) {
    return SetDateTime(t, year, month, day, hour, minute, second);
  }
  // Sets the clock time of the stored date (today when unset).
  int64_t SetDayTime(LDayTime seconds);

  // "yyyy-mm-dd" and "hh:mm:ss"; both empty for 0. Buffers of at least 32 bytes.
  static void GetDateTime(int64_t t, char* date, char* time);
  // "yyyy-mm-dd hh:mm:ss" into 260 bytes; a single space when unset.
  void GetDateTime(char* out) const;
  void GetDateTimeInLocalFormat(char* out) const { GetDateTime(out); }
  void GetTimeInLocalFormat(char* out) const;
  // "yyyy-mm-dd" and "hh:mm".
  static void GetDateYYYYHMMHDDTimeHHCMM(int64_t t, char* date, char* time);

  LDayTime GetDayTime() const;
  // 1 << weekday: Sunday 1 ... Saturday 64; 0 when the time cannot be broken down.
  uint32_t GetWeekDay() const;
  static int GetNumberOfDaysInMonth(int year, int month);
};
