/*
 * Checks LSkedNextStart, which works out the next start of a schedule from its first start, its
 * repeat flags, its weekday mask and the current time. The fixture fixes the zone to Berlin, and
 * the helper At turns wall-clock times into seconds, so the expected values follow the summer time
 * changes. One test runs a table of single calls; the other feeds each result back as the current
 * time for a year. Both depend on the zone being set before At is called.
 */
#include "helpers/skedmate/nextstart.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

namespace helpers_nextstart_test {

namespace {

// Sets TZ for one test and puts the earlier state back. tzset has to follow each change so that
// the C library takes up the new zone.
class NextStart : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TZ");
    // Kept apart from the text, because an unset TZ must be unset again and not left as an empty
    // string.
    hadTZ = old != nullptr;
    // Copied, since the setenv below may invalidate the pointer from getenv.
    if (hadTZ) oldTZ = old;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTZ)
      setenv("TZ", oldTZ.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  bool hadTZ = false;
  std::string oldTZ;
};

// A Berlin wall-clock time; dst -1 lets the zone decide.
int64_t At(int y, int mo, int d, int h, int mi, int s, int dst = -1) {
  tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  t.tm_isdst = dst;
  return mktime(&t);
}

}  // namespace

TEST_F(NextStart, Table) {
  // 2026: Monday 5 January; summer time from 29 March 02:00 to 25 October 03:00.
  struct Case {
    const char* what;
    // Already holds the lead: 23:59:55 belongs to a schedule meant for 00:00:05.
    int64_t start;
    bool daily, weekly;
    // Bit 1 is Monday and bit 3 Wednesday, so 0x0A means both; bit 7 names no day. The bits refer
    // to the day the schedule is meant for, so a Monday one may start on Sunday evening.
    uint32_t mask;
    int64_t now;
    // Strictly later than now, or -1 for never. From 10:00 on 28 March to 09:00 the next day is 22
    // hours, not 23, because the change skips one.
    int64_t expected;
  } cases[] = {
      {"daily 09:00 at 10:00: in 23 hours", At(2026, 1, 5, 9, 0, 0), true, false, 0, At(2026, 1, 5, 10, 0, 0),
       At(2026, 1, 5, 10, 0, 0) + 23 * 3600},
      {"daily: still 09:00 after the spring change", At(2026, 3, 20, 9, 0, 0), true, false, 0,
       At(2026, 3, 28, 10, 0, 0), At(2026, 3, 29, 9, 0, 0)},
      {"daily: still 09:00 after the autumn change", At(2026, 3, 20, 9, 0, 0), true, false, 0,
       At(2026, 10, 24, 10, 0, 0), At(2026, 10, 25, 9, 0, 0)},
      {"daily 02:30 on the spring day: where the gap ends, lead kept", At(2026, 1, 5, 2, 30, 0), true, false, 0,
       At(2026, 3, 28, 12, 0, 0), At(2026, 3, 29, 3, 0, 0) - kSkedLeadSeconds},
      {"daily 02:30: normal again the day after", At(2026, 1, 5, 2, 30, 0), true, false, 0,
       At(2026, 3, 29, 12, 0, 0), At(2026, 3, 30, 2, 30, 0)},
      {"daily 02:30 on the autumn day: the first one", At(2026, 1, 5, 2, 30, 0), true, false, 0,
       At(2026, 10, 25, 1, 0, 0), At(2026, 10, 25, 2, 30, 0, 1)},
      {"daily 02:30 on the autumn day: not the repeated one", At(2026, 1, 5, 2, 30, 0), true, false, 0,
       At(2026, 10, 25, 2, 30, 0, 1), At(2026, 10, 26, 2, 30, 0)},
      {"weekly mask 0x82: Mondays only", At(2026, 1, 5, 9, 0, 0), false, true, 0x82, At(2026, 1, 6, 10, 0, 0),
       At(2026, 1, 12, 9, 0, 0)},
      {"weekly Monday and Wednesday from a Sunday", At(2026, 1, 4, 9, 0, 0), false, true, 0x0A,
       At(2026, 1, 4, 10, 0, 0), At(2026, 1, 5, 9, 0, 0)},
      {"weekly: the same day later on", At(2026, 1, 5, 9, 0, 0), false, true, 0x02, At(2026, 1, 5, 8, 0, 0),
       At(2026, 1, 5, 9, 0, 0)},
      {"daily and weekly: daily", At(2026, 1, 5, 9, 0, 0), true, true, 0x02, At(2026, 1, 6, 10, 0, 0),
       At(2026, 1, 7, 9, 0, 0)},
      {"weekly without a day: never", At(2026, 1, 5, 9, 0, 0), false, true, 0x80, At(2026, 1, 6, 10, 0, 0), -1},
      {"lead across midnight: Monday 00:00:05 starts on Sunday", At(2026, 1, 11, 23, 59, 55), false, true, 0x02,
       At(2026, 1, 10, 12, 0, 0), At(2026, 1, 11, 23, 59, 55)},
      {"lead across midnight, daily: the same evening", At(2026, 1, 11, 23, 59, 55), true, false, 0,
       At(2026, 1, 10, 23, 59, 54), At(2026, 1, 10, 23, 59, 55)},
      {"lead across midnight, daily: just past, the next evening", At(2026, 1, 11, 23, 59, 55), true, false, 0,
       At(2026, 1, 10, 23, 59, 55), At(2026, 1, 11, 23, 59, 55)},
      {"once ahead", At(2026, 3, 5, 18, 45, 0), false, false, 0, At(2026, 3, 5, 18, 44, 59),
       At(2026, 3, 5, 18, 45, 0)},
      {"once now: never", At(2026, 3, 5, 18, 45, 0), false, false, 0, At(2026, 3, 5, 18, 45, 0), -1},
      {"once past: never", At(2026, 3, 5, 18, 45, 0), false, false, 0, At(2026, 3, 6, 0, 0, 0), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LSkedNextStart(c.start, c.daily, c.weekly, c.mask, c.now), c.expected);
  }
}

TEST_F(NextStart, DailyRepeatsKeepTheTimeOfDayForAYear) {
  // Stepping from each start to the next: every one reads 08:59:50.
  int64_t t = At(2026, 1, 1, 8, 59, 50);
  // 366 steps lead from 1 January 2026 to 2 January 2027, across both clock changes.
  for (int i = 0; i < 366; ++i) {
    // The first start stays fixed and only the current time moves on, as with a stored schedule.
    const int64_t next = LSkedNextStart(At(2026, 1, 1, 8, 59, 50), true, false, 0, t);
    ASSERT_GT(next, t);
    const time_t tt = next;
    tm local;
    localtime_r(&tt, &local);
    ASSERT_EQ(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, 8 * 3600 + 59 * 60 + 50) << i;
    // The longest step is 25 hours, across the autumn change; more would mean a skipped day.
    ASSERT_LE(next - t, 25 * 3600) << i;
    t = next;
  }
}

}  // namespace helpers_nextstart_test
