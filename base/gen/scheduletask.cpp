/*
 * Decides when a scheduled task starts and ends and how long it runs. The LScheduleRecord methods
 * turn the stored text fields into times and a recurrence, and ScheduledTaskHelper copies them
 * once, so later edits to the record need a new helper. The tests combine a check of the local
 * date with a comparison of seconds since midnight, where an end before the start means a window
 * past midnight. They change no state; bRunning has to be kept up to date from outside.
 */
#include "base/gen/scheduletask.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/gen/datetime.h"

namespace {

bool Local(int64_t t, tm& out) {
  const time_t tt = static_cast<time_t>(t);
  // Refuses a value that a narrower time_t would cut to another moment.
  if (static_cast<int64_t>(tt) != t) return false;
  return localtime_r(&tt, &out) != nullptr;
}

// Seconds since local midnight; 0 when the time cannot be broken down.
int32_t DayTime(int64_t t) {
  tm f;
  if (!Local(t, f)) return 0;
  // 13:30:15 gives 46800 + 1800 + 15 = 48615.
  return f.tm_hour * 3600 + f.tm_min * 60 + f.tm_sec;
}

// The local date of day, days later, at the time of day seconds.
int64_t OnDay(int64_t day, int32_t seconds, int days = 0) {
  tm f;
  if (!Local(day, f)) return day;
  // mktime carries days past the month's end: January 31 plus 1 becomes February 1.
  f.tm_mday += days;
  f.tm_hour = seconds / 3600;
  f.tm_min = seconds / 60 % 60;
  f.tm_sec = seconds % 60;
  // Lets mktime work out daylight saving for the new date and time instead of keeping the state of
  // day.
  f.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&f));
}

bool SameLocalDate(int64_t a, int64_t b) {
  tm x, y;
  if (!Local(a, x) || !Local(b, y)) return false;
  return x.tm_year == y.tm_year && x.tm_mon == y.tm_mon && x.tm_mday == y.tm_mday;
}

int64_t ReadTime(const LRecord& r, const char* key) {
  char text[260];
  r.GetString(key, "0", text);
  // Read as 64-bit because GetInt would not hold seconds past January 2038.
  return strtoll(text, nullptr, 10);
}

void WriteTime(LRecord& r, const char* key, int64_t t) {
  char text[32];
  snprintf(text, sizeof text, "%" PRId64, t);
  r.SetString(key, text);
}

}  // namespace

int64_t LScheduleRecord::GetStartDateTime() const { return ReadTime(*this, "StartTime"); }
int64_t LScheduleRecord::GetEndDateTime() const { return ReadTime(*this, "EndTime"); }
void LScheduleRecord::SetStartDateTime(const LDateTime& t) { WriteTime(*this, "StartTime", t.t); }
void LScheduleRecord::SetEndDateTime(const LDateTime& t) { WriteTime(*this, "EndTime", t.t); }

// The daily flag is asked first and defaults to true, so a record with neither field, or with both
// set, is daily.
int LScheduleRecord::GetRecurrence() const {
  if (GetBool("RunEveryday", true)) return kScheduleDaily;
  if (GetBool("RunWeekly", false)) return kScheduleWeekly;
  return kScheduleOnce;
}

// Writes both flags each time, so an old one cannot outrank the new choice. An unknown value
// changes nothing.
void LScheduleRecord::SetRecurrence(int recurrence) {
  switch (recurrence) {
    case kScheduleOnce:
      SetString("RunEveryday", "0");
      SetString("RunWeekly", "0");
      break;
    case kScheduleDaily:
      SetString("RunEveryday", "1");
      SetString("RunWeekly", "0");
      break;
    case kScheduleWeekly:
      SetString("RunEveryday", "0");
      SetString("RunWeekly", "1");
      break;
    default:
      break;
  }
}

ScheduledTaskHelper::ScheduledTaskHelper(const LScheduleRecord& record) {
  snprintf(szName, sizeof szName, "%s", record.szName);
  record.GetString("Title", "", szTitle);
  bActive = record.GetBool("Active", true);
  iRecurrence = record.GetRecurrence();
  iWeekDays = record.GetInt("WeekDays", 0);
  tStart = record.GetStartDateTime();
  tEnd = record.GetEndDateTime();
  bCaptureSound = record.GetBool("CaptureSound", true);
  record.GetString("SoundDevice", "", szSoundDevice);
  iVideoDevice = record.GetInt("VideoDevice", 0);
}

bool ScheduledTaskHelper::IsOnDay(int64_t now) const {
  switch (iRecurrence) {
    case kScheduleOnce:
      return SameLocalDate(now, tStart);
    case kScheduleWeekly: {
      tm f;
      if (!Local(now, f)) return false;
      // Bit 0 is Sunday: a mask of 10 (bits 1 and 3) means Monday and Wednesday. A mask of 0
      // matches no day.
      return (iWeekDays & (1 << f.tm_wday)) != 0;
    }
    default:
      return true;
  }
}

bool ScheduledTaskHelper::IsStarting() const { return IsStarting(LDateTime::Now()); }

// True from the start time until the end, unless already running. For 22:00 to 02:00, 23:00 passes
// through the last line, since the start lies after the end; 01:00 is before the start and gives
// false.
bool ScheduledTaskHelper::IsStarting(int64_t now) const {
  if (bRunning || !IsOnDay(now)) return false;
  const int32_t s = DayTime(tStart), e = DayTime(tEnd), n = DayTime(now);
  if (n < s) return false;
  if (n < e) return true;
  if (n == e) return false;
  return s > e;
}

bool ScheduledTaskHelper::IsStartingIn(int seconds) const { return IsStartingIn(seconds, LDateTime::Now()); }

bool ScheduledTaskHelper::IsStartingIn(int seconds, int64_t now) const {
  if (!IsOnDay(now)) return false;
  // Negative before the start: at 08:59:30 for a 09:00 start it is -30, which lies within a notice
  // of 60 seconds.
  const int32_t d = DayTime(now) - DayTime(tStart);
  return -seconds <= d && d <= 0;
}

bool ScheduledTaskHelper::IsEnding() const { return IsEnding(LDateTime::Now()); }

bool ScheduledTaskHelper::IsEnding(int64_t now) const {
  if (iRecurrence == kScheduleOnce && !SameLocalDate(now, tEnd)) return false;
  const int32_t s = DayTime(tStart), e = DayTime(tEnd), n = DayTime(now);
  // For 22:00 to 02:00, 23:00 is the evening part and not yet the end; at 02:00 this test no
  // longer applies and the task ends.
  if (e < s && n >= s) return false;
  return n >= e;
}

int64_t ScheduledTaskHelper::GetDuration() const { return GetDuration(LDateTime::Now()); }

int64_t ScheduledTaskHelper::GetDuration(int64_t now) const {
  int64_t start = tStart, end = tEnd;
  if (iRecurrence != kScheduleOnce) {
    // The stored dates are the day the task was saved; a day with a clock
    // change is an hour shorter or longer, so measure the window of now's day.
    start = OnDay(now, DayTime(tStart));
    end = OnDay(now, DayTime(tEnd));
    // For 22:00 to 02:00 the end first falls 20 hours before the start, so it moves to the next
    // day.
    if (end <= start) end = OnDay(now, DayTime(tEnd), 1);
  }
  if (end > start) return (end - start) * 1000;
  // A single task stored with one date for 22:00 and 02:00 gives -72000 + 86400 = 14400 seconds,
  // or 14400000 ms.
  return (end - start + 86400) * 1000;
}
