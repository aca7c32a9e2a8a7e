#pragma once
// System sleep notices and inhibitors (logind on the system bus) and display
// sleep (the session's screen saver). Where the session has none of them the
// calls quietly do nothing. Main thread only.
#include <cstdint>

// Called on the main thread with true before the system sleeps and false after it woke.
typedef void (*LQtSleepNoticeProc)(bool goingToSleep, void* context);
// False when no sleep notices can be had; the callback is kept all the same.
bool LQtPowerRegisterSleepNotice(LQtSleepNoticeProc proc, void* context);
void LQtPowerUnregisterSleepNotice();
// Holds or releases a delay inhibitor for sleep, so the program gets its time
// before the system sleeps. False when none could be taken.
bool LQtPowerHoldSleepDelay(bool hold);
bool LQtPowerIsHoldingSleepDelay();

// Keeps the display awake: answers a cookie, 0 when the session has no screen saver service.
uint32_t LQtDisplaySleepInhibit(const char* reason);
void LQtDisplaySleepUnInhibit(uint32_t cookie);
// Ends a running screen saver (counts as user activity).
void LQtDisplayWake();
