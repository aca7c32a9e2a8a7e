#pragma once
// One-shot timers of the main event loop addressed by (owner, id). They can be
// armed, re-armed and cancelled from any thread; the callback always runs on the
// main thread. Each (owner, id) keeps one timer object, reused when re-armed,
// until it is reset.
#include <cstdint>

typedef void (*LMainLoopTimerProc)(void* owner, int id);

// Arms the owner's timer id to call proc once, ms from now; re-arming moves the
// fire time (one call). The callback is disarmed before it runs, so it may arm
// its id again. False without an application.
bool LMainLoopTimerSet(void* owner, int id, uint32_t ms, LMainLoopTimerProc proc);
// Cancels and forgets one timer; false when it was not armed. After true the
// callback does not run.
bool LMainLoopTimerReset(void* owner, int id);
// Cancels and forgets every timer of the owner. Off the main thread it also
// waits for a running callback of the owner, so the owner may be freed after it.
void LMainLoopTimerResetAll(void* owner);
bool LMainLoopTimerIsSet(void* owner, int id);
// Timer objects the service keeps (armed, or kept for re-arming until reset).
uint32_t LMainLoopTimerObjectCount();
