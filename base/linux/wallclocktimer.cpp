/*
 * Wraps a timerfd on the wall clock: Open makes it, ArmAt sets one expiry, and Read tells whether
 * it fired or the clock was set. After either event the owner must arm it again.
 */
#include "base/linux/wallclocktimer.h"

#include <errno.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstring>

bool LWallClockTimer::Open() {
  // Opening twice must not leak the first descriptor.
  Close();
  fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  return fd >= 0;
}

void LWallClockTimer::Close() {
  if (fd >= 0) close(fd);
  fd = -1;
  armed = false;
}

bool LWallClockTimer::ArmAt(int64_t when) {
  if (fd < 0) return false;
  // Zero would disarm: the earliest time still fires.
  if (when < 1) when = 1;
  itimerspec spec;
  memset(&spec, 0, sizeof spec);
  spec.it_value.tv_sec = static_cast<time_t>(when);
  // Catches a time that does not fit a narrower time_t.
  if (static_cast<int64_t>(spec.it_value.tv_sec) != when) return false;
  armed = timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
  return armed;
}

void LWallClockTimer::Disarm() {
  if (fd < 0) return;
  itimerspec spec;
  memset(&spec, 0, sizeof spec);
  // An all-zero expiry is how timerfd is told to stop.
  timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr);
  armed = false;
}

LWallClockTimer::Event LWallClockTimer::Read() {
  if (fd < 0) return kNothing;
  uint64_t expirations = 0;
  for (;;) {
    const ssize_t r = read(fd, &expirations, sizeof expirations);
    if (r == static_cast<ssize_t>(sizeof expirations)) {
      armed = false;
      return kFired;
    }
    if (r < 0 && errno == EINTR) continue;
    // TFD_TIMER_CANCEL_ON_SET makes read fail this way after the clock was changed in a jump.
    if (r < 0 && errno == ECANCELED) {
      armed = false;
      return kClockSet;
    }
    return kNothing;
  }
}
