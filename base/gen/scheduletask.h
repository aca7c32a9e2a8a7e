#pragma once
// The run-time copy of one active scheduled task and its timing tests. Times
// of day are local seconds since midnight; the forms with a clock take "now"
// as seconds since 1970, so they can be asked about any moment.
#include <cstdint>

#include "base/gen/list.h"
#include "base/gen/recordstore.h"

enum : int32_t {
  kScheduleOnce = 0,
  kScheduleDaily = 1,
  kScheduleWeekly = 2,
};

struct ScheduledTaskHelper : LListable<ScheduledTaskHelper> {
  char szName[260];
  char szTitle[260];
  bool bActive = false;
  int32_t iRecurrence = kScheduleDaily;
  int32_t iWeekDays = 0;
  int64_t tStart = 0;
  int64_t tEnd = 0;
  bool bCaptureSound = true;
  char szSoundDevice[260];
  int32_t iVideoDevice = 0;
  bool bRunning = false;
  bool bDone = false;

  explicit ScheduledTaskHelper(const LScheduleRecord& record);

  bool IsStarting() const;
  bool IsStarting(int64_t now) const;
  bool IsStartingIn(int seconds) const;
  bool IsStartingIn(int seconds, int64_t now) const;
  bool IsEnding() const;
  bool IsEnding(int64_t now) const;
  // Milliseconds; a window past midnight counts to the next day's end. A
  // repeating task's window is measured on the local day of now.
  int64_t GetDuration() const;
  int64_t GetDuration(int64_t now) const;

  // Whether the task may run on the local day of now.
  bool IsOnDay(int64_t now) const;
};
