#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/linux/power.h"

namespace base_power_test {

// Without a session bus there is no screen saver to ask: nothing happens and
// nothing fails loudly.
TEST(Power, DisplaySleepWithoutASessionBusQuietlyDoesNothing) {
  const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string saved = bus ? bus : "";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_EQ(LPowerDisplaySleepInhibit("Recording"), 0u);
  LPowerDisplaySleepUnInhibit(0);
  LPowerDisplayWake();
  LPowerManagement_10_6_AndLaterOnly shim;
  EXPECT_FALSE(shim.DisableDisplaySleeping());
  EXPECT_EQ(shim.nAssertionID, 0u);
  shim.AllowDisplaySleeping();
  if (bus) setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
}

}  // namespace base_power_test
