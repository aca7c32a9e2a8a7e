/*
 * Parses, formats and computes local dates and clock times on top of localtime_r and mktime. Times
 * are split into tm fields by Decode and put back together by mktime, which normalizes fields out
 * of range. The text parsers share ReadColonInts, which leaves values it did not read as the
 * caller preset them. Most readers of a stored time treat 0 as unset.
 */
#include "base/gen/datetime.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Reads up to `count` integers separated by ':' the way sscanf("%d:%d...")
// does, but saturates instead of overflowing. Answers how many were read.
int ReadColonInts(const char* text, int32_t* values, int count) {
  const char* p = text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      if (*p != ':') return i;
      ++p;
    }
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Stops at the first missing number, so the count tells which entries are set; text after the
    // last number is not looked at.
    if (*p < '0' || *p > '9') return i;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
      if (v <= INT32_MAX) v = v * 10 + (*p - '0');
    if (negative) v = -v;
    values[i] = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
  }
  return count;
}

bool Decode(int64_t t, tm& out) {
  time_t value = static_cast<time_t>(t);
  return localtime_r(&value, &out) != nullptr;
}

}  // namespace

bool LDayTime::ValidateDateHHCMMCSS(const char* text) {
  // The preset -1 makes a missing hour or minute fail the range check, while missing seconds count
  // as 0: "7" is refused, "7:30" accepted.
  int32_t v[3] = {-1, -1, 0};
  ReadColonInts(text, v, 3);
  if (v[0] == 24) return v[1] == 0 && v[2] == 0;
  return v[0] >= 0 && v[0] <= 23 && v[1] >= 0 && v[1] <= 59 && v[2] >= 0 && v[2] <= 59;
}

void LDayTime::_GetText(char* out) const {
  snprintf(out, 32, "%.2d:%.2d:%.2d", iSeconds / 3600, (iSeconds % 3600) / 60, iSeconds % 60);
}

LDayTimeMillisec::LDayTimeMillisec(const char* text) {
  int32_t v[4] = {0, 0, 0, 0};
  int n = ReadColonInts(text, v, 4);
  // 64-bit sum, clamped: the field is 32 bits.
  int64_t s = int64_t{v[0]} * 3600 + int64_t{v[1]} * 60 + v[2];
  iSeconds = s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : static_cast<int32_t>(s);
  iMilliseconds = n == 4 ? v[3] : 0;
}

// Clears only the tm base, leaving bValid alone.
LDateTimeDecoder::LDateTimeDecoder() { memset(static_cast<tm*>(this), 0, sizeof(tm)); }

LDateTimeDecoder::LDateTimeDecoder(int64_t t) : LDateTimeDecoder() {
  bValid = Decode(t, *this);
  if (!bValid) memset(static_cast<tm*>(this), 0, sizeof(tm));
}

bool LDateTimeDecoder::IsLastDayOfMonth() const {
  // A decoder that failed has day 0, which matches no month's length.
  return tm_mday == LDateTime::GetNumberOfDaysInMonth(tm_year + 1900, tm_mon + 1);
}

int64_t LDateTime::Now() { return static_cast<int64_t>(time(nullptr)); }

int64_t LDateTime::SetDateTime(int64_t& out, int year, int month, int day, int hour, int minute,
                               int second) {
  tm fields{};
  fields.tm_sec = second;
  fields.tm_min = minute;
  fields.tm_hour = hour;
  fields.tm_mday = day;
  fields.tm_mon = month - 1;
  // Up to 69 means 2000-2069, and 70 to 1899 is taken as an offset from 1900: 24 and 124 both give
  // 2024, 99 gives 1999.
  if (year <= 69)
    fields.tm_year = year + 100;
  else if (year < 1900)
    fields.tm_year = year;
  else
    fields.tm_year = year - 1900;
  // -1 lets mktime find out whether daylight saving applies on that date.
  fields.tm_isdst = -1;
  time_t result = mktime(&fields);
  if (result == static_cast<time_t>(-1)) return -1;
  out = static_cast<int64_t>(result);
  return out;
}

int64_t LDateTime::SetDayTime(LDayTime seconds) {
  if (t == 0) t = Now();
  tm fields;
  if (!Decode(t, fields)) return -1;
  int32_t s = seconds.iSeconds;
  // Hours above 23 carry into the following day: 90000 seconds is hour 25, so 01:00 a day later.
  fields.tm_hour = s / 3600;
  fields.tm_min = (s / 60) % 60;
  fields.tm_sec = s % 60;
  // The new clock time may lie on the other side of a daylight-saving change than the old one.
  fields.tm_isdst = -1;
  time_t result = mktime(&fields);
  if (result != static_cast<time_t>(-1)) t = static_cast<int64_t>(result);
  return static_cast<int64_t>(result);
}

void LDateTime::GetDateTime(int64_t t, char* date, char* time) {
  date[0] = 0;
  time[0] = 0;
  tm fields;
  if (t == 0 || !Decode(t, fields)) return;
  snprintf(date, 32, "%.4d-%.2d-%.2d", fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
  snprintf(time, 32, "%.2d:%.2d:%.2d", fields.tm_hour, fields.tm_min, fields.tm_sec);
}

void LDateTime::GetDateTime(char* out) const {
  char date[32], time[32];
  GetDateTime(t, date, time);
  snprintf(out, 260, "%s %s", date, time);
}

void LDateTime::GetTimeInLocalFormat(char* out) const {
  char date[32];
  // The date part is formatted only to be discarded; out needs 32 bytes.
  GetDateTime(t, date, out);
}

void LDateTime::GetDateYYYYHMMHDDTimeHHCMM(int64_t t, char* date, char* time) {
  date[0] = 0;
  time[0] = 0;
  tm fields;
  if (t == 0 || !Decode(t, fields)) return;
  snprintf(date, 32, "%.4d-%.2d-%.2d", fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
  snprintf(time, 32, "%.2d:%.2d", fields.tm_hour, fields.tm_min);
}

LDayTime LDateTime::GetDayTime() const {
  tm fields;
  if (t == 0 || !Decode(t, fields)) return LDayTime(0);
  return LDayTime(fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec);
}

uint32_t LDateTime::GetWeekDay() const {
  tm fields;
  // Unlike in GetDayTime, 0 is decoded like any other time and gives the weekday of the epoch in
  // local time.
  if (!Decode(t, fields)) return 0;
  return 1u << fields.tm_wday;
}

int LDateTime::GetNumberOfDaysInMonth(int year, int month) {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
      return 31;
    case 4: case 6: case 9: case 11:
      return 30;
    case 2:
      // Century years are leap years only when divisible by 400: 2000 has 29 days, 1900 has 28.
      if (year % 400 == 0) return 29;
      if (year % 100 == 0 || year % 4 != 0) return 28;
      return 29;
    default:
      return 0;
  }
}
