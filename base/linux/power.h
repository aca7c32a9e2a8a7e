#pragma once
// System sleep notices and inhibitors (logind on the system bus) and display
// sleep (the session's screen saver, org.freedesktop.ScreenSaver). Where the
// session has none of them the calls quietly do nothing. Main thread only.
#include <cstdint>

// Called on the main thread with true before the system sleeps and false after it woke.
typedef void (*LPowerSleepNoticeProc)(bool goingToSleep, void* context);
// False when no sleep notices can be had; the callback is kept all the same.
bool LPowerRegisterSleepNotice(LPowerSleepNoticeProc proc, void* context);
void LPowerUnregisterSleepNotice();
// Holds or releases a delay inhibitor for sleep, so the program gets its time
// before the system sleeps. False when none could be taken.
bool LPowerHoldSleepDelay(bool hold);
bool LPowerIsHoldingSleepDelay();

// Keeps the display awake: answers a cookie, 0 when the session has no screen saver service.
uint32_t LPowerDisplaySleepInhibit(const char* reason);
void LPowerDisplaySleepUnInhibit(uint32_t cookie);
// Ends a running screen saver (counts as user activity).
void LPowerDisplayWake();

// The display-sleep assertion held during a screen recording: one inhibit
// cookie at a time.
class LPowerManagement_10_6_AndLaterOnly {
 public:
  uint32_t nAssertionID = 0;

  // True when the display is kept awake (also when it already was).
  bool DisableDisplaySleeping();
  void AllowDisplaySleeping();
};

extern LPowerManagement_10_6_AndLaterOnly gPowerManagement_10_6_AndLaterOnly;
