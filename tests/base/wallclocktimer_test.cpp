#include "base/linux/wallclocktimer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <time.h>

namespace base_wallclocktimer_test {

namespace {

// Waits until the descriptor is readable (no bound that a slow machine could miss).
void WaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, -1) < 0) {
  }
}

}  // namespace

TEST(WallClockTimer, NotOpenDoesNothing) {
  LWallClockTimer t;
  EXPECT_EQ(t.Fd(), -1);
  EXPECT_FALSE(t.ArmAt(time(nullptr) + 60));
  EXPECT_FALSE(t.IsArmed());
  EXPECT_EQ(t.Read(), LWallClockTimer::kNothing);
}

TEST(WallClockTimer, APassedTimeFiresOnceAndDisarms) {
  for (int64_t when : {int64_t(0), int64_t(1), int64_t(time(nullptr)) - 3600}) {
    SCOPED_TRACE(when);
    LWallClockTimer t;
    ASSERT_TRUE(t.Open());
    ASSERT_TRUE(t.ArmAt(when));
    EXPECT_TRUE(t.IsArmed());
    WaitReadable(t.Fd());
    EXPECT_EQ(t.Read(), LWallClockTimer::kFired);
    EXPECT_FALSE(t.IsArmed());
    EXPECT_EQ(t.Read(), LWallClockTimer::kNothing);
  }
}

TEST(WallClockTimer, AFutureTimeHasNothingToReadAndDisarmStopsIt) {
  LWallClockTimer t;
  ASSERT_TRUE(t.Open());
  ASSERT_TRUE(t.ArmAt(int64_t(time(nullptr)) + 86400));
  EXPECT_EQ(t.Read(), LWallClockTimer::kNothing);
  EXPECT_TRUE(t.IsArmed());
  // Rearmed for the past after a disarm: it fires for the new time only.
  t.Disarm();
  EXPECT_FALSE(t.IsArmed());
  ASSERT_TRUE(t.ArmAt(1));
  WaitReadable(t.Fd());
  EXPECT_EQ(t.Read(), LWallClockTimer::kFired);
  t.Close();
  EXPECT_EQ(t.Fd(), -1);
}

}  // namespace base_wallclocktimer_test
