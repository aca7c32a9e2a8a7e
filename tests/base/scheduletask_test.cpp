/*
 * These tests check when a scheduled task starts and ends, how long it lasts, and how its record
 * is stored. Most of them build a record in memory, turn it into a helper and ask that helper
 * about chosen moments, so the real clock plays no part. Times are in seconds while durations are
 * in milliseconds. The timing tests run in a fixed zone with daylight saving, which has to be set
 * before any local time is converted. The last tests cover the recurrence keys and a round trip
 * through a file store.
 */
#include "base/gen/scheduletask.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/gen/datetime.h"
#include "tests/common/test_env.h"

namespace base_scheduletask_test {

namespace {

// Local times in a zone with daylight saving; the zone is put back afterwards.
class ScheduleTiming : public testing::Test {
 protected:
  // Remembers whether TZ was set at all as well as its value, because unset and empty are
  // different states to restore.
  void SetUp() override {
    const char* tz = getenv("TZ");
    hadTz = tz != nullptr;
    // The text is copied because the setenv below may invalidate the pointer that getenv returned.
    if (tz) oldTz = tz;
    setenv("TZ", "Europe/Berlin", 1);
    // The C library has to be told to read TZ again, here and after restoring it.
    tzset();
  }
  void TearDown() override {
    if (hadTz)
      setenv("TZ", oldTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  bool hadTz = false;
  std::string oldTz;
};

// Turns a local date and time into seconds since 1970 by the zone in force at the call, so it
// belongs inside tests of the ScheduleTiming fixture. A result of -1 from the conversion fails the
// test.
int64_t At(int year, int month, int day, int hour, int minute, int second = 0) {
  int64_t t = 0;
  EXPECT_NE(LDateTime::SetDateTime(t, year, month, day, hour, minute, second), -1);
  return t;
}

// Builds a helper from a record that belongs to no list or store. weekDays is a bit mask with
// Sunday as bit 0, and is left at 0 where the recurrence doesn't use it.
ScheduledTaskHelper Task(int recurrence, int64_t start, int64_t end, int weekDays = 0) {
  LScheduleRecord r;
  r.SetRecurrence(recurrence);
  r.SetStartDateTime(LDateTime(start));
  r.SetEndDateTime(LDateTime(end));
  r.SetInt("WeekDays", weekDays);
  return ScheduledTaskHelper(r);
}

}  // namespace

// For a weekly task the saved date supplies only the times of day, and the mask picks the days.
// The saved Sunday is not in the mask, so 09:30 on that day doesn't start it. From 22 March 09:00
// to 30 March 09:00 is 191 real hours, not 192, so counting in steps of 24 hours would miss the
// last Monday's start by an hour.
TEST_F(ScheduleTiming, WeeklyTaskStartsOnItsWeekdaysOnly) {
  // Saved on Sunday 2026-03-22: Monday (bit 1) and Wednesday (bit 3), 09:00 to 10:00.
  const ScheduledTaskHelper t = Task(kScheduleWeekly, At(2026, 3, 22, 9, 0), At(2026, 3, 22, 10, 0), 2 | 8);
  struct Case {
    int64_t now;
    bool starting;
  } cases[] = {
      {At(2026, 3, 22, 9, 30), false},  // Sunday, the day it was saved
      {At(2026, 3, 23, 8, 59), false},  // Monday, before the start
      {At(2026, 3, 23, 9, 0), true},    // Monday at the start
      {At(2026, 3, 24, 9, 30), false},  // Tuesday
      {At(2026, 3, 25, 9, 30), true},   // Wednesday
      {At(2026, 3, 30, 9, 0), true},    // the next Monday, after the clocks went forward
      {At(2026, 3, 30, 10, 0), false},  // at the end
  };
  for (const Case& c : cases) EXPECT_EQ(t.IsStarting(c.now), c.starting) << c.now;
}

// An end time earlier than the start time means that the window runs into the next day. Here 23:00
// to 01:00 is the running part, and from 01:00 up to 23:00 the task counts as ending. The start
// belongs to the window and the end doesn't.
TEST_F(ScheduleTiming, DailyWindowPastMidnight) {
  const ScheduledTaskHelper t = Task(kScheduleDaily, At(2026, 10, 24, 23, 0), At(2026, 10, 24, 1, 0));
  struct Case {
    int64_t now;
    bool starting;
    bool ending;
  } cases[] = {
      {At(2026, 10, 24, 22, 59), false, true},  // between the end and the next start
      {At(2026, 10, 24, 23, 30), true, false},
      {At(2026, 10, 25, 0, 30), false, false},  // the night the clocks go back
      {At(2026, 10, 25, 1, 0), false, true},
      {At(2026, 10, 25, 12, 0), false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t.IsStarting(c.now), c.starting) << c.now;
    EXPECT_EQ(t.IsEnding(c.now), c.ending) << c.now;
  }
  // The end was saved 22 hours before the start on the same date, so the length has to be taken to
  // the following 01:00.
  EXPECT_EQ(t.GetDuration(), 2 * 3600 * 1000);
}

// A one-time task is tied to its full dates, not just to times of day. The same clock time a day
// before or after neither starts nor ends it, unlike a daily task, which would match again.
TEST_F(ScheduleTiming, OneTimeTaskOnlyOnItsDates) {
  const ScheduledTaskHelper t = Task(kScheduleOnce, At(2026, 6, 1, 10, 0), At(2026, 6, 2, 9, 0));
  EXPECT_TRUE(t.IsStarting(At(2026, 6, 1, 10, 0)));
  EXPECT_FALSE(t.IsStarting(At(2026, 6, 1, 9, 0)));
  EXPECT_FALSE(t.IsStarting(At(2026, 6, 3, 10, 30)));
  EXPECT_FALSE(t.IsStarting(At(2026, 5, 31, 10, 30)));
  EXPECT_TRUE(t.IsStartingIn(5, At(2026, 6, 1, 9, 59, 55)));
  EXPECT_FALSE(t.IsStartingIn(5, At(2026, 6, 2, 9, 59, 55)));
  EXPECT_TRUE(t.IsEnding(At(2026, 6, 2, 9, 0)));
  EXPECT_FALSE(t.IsEnding(At(2026, 6, 1, 9, 0)));
  EXPECT_FALSE(t.IsEnding(At(2026, 6, 3, 9, 30)));
  // From 10:00 on 1 June to 09:00 on 2 June is 23 hours.
  EXPECT_EQ(t.GetDuration(), 23 * 3600 * 1000);
}

// A repeating task's length is that of its window on the day it runs: the
// clocks go forward on 2026-03-29 and back on 2026-10-25 in this zone.
TEST_F(ScheduleTiming, RepeatingTaskLastsItsWindowOnTheDayItRuns) {
  constexpr int64_t kHour = 3600 * 1000;
  // The window 01:00 to 05:00 spans 4 hours by the clock, 3 real hours on 29 March and 5 on 25
  // October. The window 23:00 to 04:00 spans 5, 4 and 6 in the same way. The saved dates include
  // both change days to show that they don't affect the result.
  struct Case {
    const char* what;
    int savedMonth, savedDay;  // the date in 2026 the task was saved on
    int startHour, endHour;
    int64_t now;
    int64_t length;
  } const cases[] = {
      {"saved on an ordinary day, run on one", 3, 20, 1, 5, At(2026, 4, 1, 1, 0), 4 * kHour},
      {"saved when the clocks went forward", 3, 29, 1, 5, At(2026, 4, 1, 1, 0), 4 * kHour},
      {"saved when the clocks went back", 10, 25, 1, 5, At(2026, 11, 2, 1, 0), 4 * kHour},
      {"run when the clocks go forward", 3, 20, 1, 5, At(2026, 3, 29, 1, 0), 3 * kHour},
      {"run when the clocks go back", 3, 20, 1, 5, At(2026, 10, 25, 1, 0), 5 * kHour},
      {"past midnight into the night forward", 1, 5, 23, 4, At(2026, 3, 28, 23, 0), 4 * kHour},
      {"past midnight into the night back", 1, 5, 23, 4, At(2026, 10, 24, 23, 0), 6 * kHour},
      {"past midnight on an ordinary night", 10, 25, 23, 4, At(2026, 11, 2, 23, 0), 5 * kHour},
  };
  for (const Case& c : cases) {
    const int64_t start = At(2026, c.savedMonth, c.savedDay, c.startHour, 0);
    // The end gets the same date as the start, so hours such as 23 and 4 describe a window past
    // midnight.
    const int64_t end = At(2026, c.savedMonth, c.savedDay, c.endHour, 0);
    for (int recurrence : {kScheduleDaily, kScheduleWeekly}) {
      // 0x7F sets all seven weekday bits, so the weekly task runs on the same days as the daily
      // one and must give the same length.
      const ScheduledTaskHelper t = Task(recurrence, start, end, 0x7F);
      // The length is worth comparing only at a moment that lies inside a run, so a failure here
      // ends the test.
      ASSERT_TRUE(t.IsStarting(c.now)) << c.what;
      EXPECT_EQ(t.GetDuration(c.now), c.length) << c.what;
    }
  }
  // A one-time task lasts from its start to its end, however the clocks go.
  const ScheduledTaskHelper once = Task(kScheduleOnce, At(2026, 10, 25, 1, 0), At(2026, 10, 25, 5, 0));
  EXPECT_EQ(once.GetDuration(At(2026, 12, 1, 0, 0)), 5 * kHour);
}

// The question is whether the start moment lies between now and five seconds from now, both ends
// included. At 11:59:55 it is exactly five seconds away and at 12:00:00 it is now. One second
// later the answer is no, although the window itself is still open.
TEST_F(ScheduleTiming, StartingInFiveSeconds) {
  const ScheduledTaskHelper t = Task(kScheduleDaily, At(2026, 1, 5, 12, 0), At(2026, 1, 5, 13, 0));
  struct Case {
    int64_t now;
    bool soon;
  } cases[] = {
      {At(2026, 2, 1, 11, 59, 54), false}, {At(2026, 2, 1, 11, 59, 55), true},
      {At(2026, 2, 1, 11, 59, 59), true},  {At(2026, 2, 1, 12, 0, 0), true},
      {At(2026, 2, 1, 12, 0, 1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(t.IsStartingIn(5, c.now), c.soon) << c.now;
}

TEST_F(ScheduleTiming, RunningTaskIsNotStarting) {
  ScheduledTaskHelper t = Task(kScheduleDaily, At(2026, 1, 5, 12, 0), At(2026, 1, 5, 13, 0));
  EXPECT_TRUE(t.IsStarting(At(2026, 1, 6, 12, 30)));
  // The flag is set from outside, and it keeps a task from being started again while its window is
  // still open.
  t.bRunning = true;
  EXPECT_FALSE(t.IsStarting(At(2026, 1, 6, 12, 30)));
}

// RunEveryday is looked at first and counts as set when absent, so an empty record is a daily
// task. RunWeekly matters only once RunEveryday is "0", and when it is missing or "0" too the task
// runs once.
TEST(ScheduleRecord, RecurrenceFromItsTwoKeys) {
  struct Case {
    const char* everyday;  // null: absent
    const char* weekly;
    int recurrence;
  } cases[] = {{nullptr, nullptr, kScheduleDaily}, {"1", "1", kScheduleDaily}, {"0", "1", kScheduleWeekly},
               {"0", nullptr, kScheduleOnce},    {"0", "0", kScheduleOnce}};
  for (const Case& c : cases) {
    LScheduleRecord r;
    if (c.everyday) r.SetString("RunEveryday", c.everyday);
    if (c.weekly) r.SetString("RunWeekly", c.weekly);
    EXPECT_EQ(r.GetRecurrence(), c.recurrence);
  }
  LScheduleRecord r;
  r.SetRecurrence(kScheduleWeekly);
  r.SetRecurrence(7);  // writes nothing
  EXPECT_EQ(r.GetRecurrence(), kScheduleWeekly);
}

TEST(ScheduleRecord, WrittenAndReadBackWithTimesBeyond2038) {
  const std::string folder = tavio_test::HomeFolder() + "/sked";
  mkdir(folder.c_str(), 0777);
  LFileStoreDataStore store(folder.c_str());
  LDataStoreList<LFileStoreDataStore, LScheduleRecord> list(store, "ScheduleTasks");
  const int64_t start = 4102444800;  // 2100-01-01 UTC: past 32 bits
  {
    // This record goes out of scope before the list is read, so the values checked below have to
    // come from the store.
    LScheduleRecord r;
    list.CreateNewRecord(r, "Morning");
    r.SetString("Title", "Morning news");
    r.SetRecurrence(kScheduleOnce);
    r.SetStartDateTime(LDateTime(start));
    r.SetEndDateTime(LDateTime(start + 600));
    r.SetInt("VideoDevice", 2);
    r.SetString("CaptureSound", "0");
    r.SetString("SoundDevice", "mic:1");
    ASSERT_TRUE(r.Flush());
  }
  LDataStoreListIterator<LFileStoreDataStore, LScheduleRecord> it(list);
  ASSERT_FALSE(it.IsEnd());
  const ScheduledTaskHelper t(it.Get());
  EXPECT_STREQ(t.szName, "Morning");
  EXPECT_STREQ(t.szTitle, "Morning news");
  // Nothing in this test sets an active flag, so a new task counts as active by default.
  EXPECT_TRUE(t.bActive);
  EXPECT_EQ(t.iRecurrence, kScheduleOnce);
  EXPECT_EQ(t.tStart, start);
  EXPECT_EQ(t.tEnd, start + 600);
  EXPECT_EQ(t.iVideoDevice, 2);
  EXPECT_FALSE(t.bCaptureSound);
  EXPECT_STREQ(t.szSoundDevice, "mic:1");
  // A helper built from a stored record starts out neither running nor done.
  EXPECT_FALSE(t.bRunning);
  EXPECT_FALSE(t.bDone);
  EXPECT_EQ(t.GetDuration(), 600 * 1000);
}

}  // namespace base_scheduletask_test
