#pragma once
// One-shot main-loop timers addressed by (owner, id): the layer's names for
// the base library's timer service. Any thread may arm or cancel; the callback
// runs on the main thread.
#include <cstdint>

typedef void (*LQtTimerProc)(void* owner, int id);

// Arms the owner's timer id to call proc once after ms; re-arming replaces it.
bool LQtTimerSet(void* owner, int id, uint32_t ms, LQtTimerProc proc);
// Cancels one timer; false when it was not armed.
bool LQtTimerReset(void* owner, int id);
// Cancels every timer of the owner.
void LQtTimerResetAll(void* owner);
bool LQtTimerIsSet(void* owner, int id);
