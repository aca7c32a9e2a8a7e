#include "gui/qt/timer.h"

#include "base/linux/mainlooptimer.h"

bool LQtTimerSet(void* owner, int id, uint32_t ms, LQtTimerProc proc) {
  return LMainLoopTimerSet(owner, id, ms, proc);
}

bool LQtTimerReset(void* owner, int id) { return LMainLoopTimerReset(owner, id); }

void LQtTimerResetAll(void* owner) { LMainLoopTimerResetAll(owner); }

bool LQtTimerIsSet(void* owner, int id) { return LMainLoopTimerIsSet(owner, id); }
