/*
 * Passes timer requests to the main loop while timers are enabled and otherwise keeps them in one
 * list shared by the handlers. Enabling replays that list in order through TimerSet, and an
 * expired timer returns through TimerAction to the handler's EvTimer. Resetting, querying and
 * destroying must consider both places, because a request may be either queued or installed.
 */
#include "gui/timerhandler.h"

#include <vector>

#include "gui/qt/timer.h"

namespace {

struct LTimerListable {
  LTimerHandler* handler;
  int id;
  unsigned int ms;
};

bool bEnable = true;
std::vector<LTimerListable> lSuspendedTimers;

}  // namespace

LTimerHandler::~LTimerHandler() { TimerDestroy(); }

void LTimerHandler::TimerSet(int id, unsigned int ms) {
  if (id < 0) return;
  if (bEnable) {
    // The layer's timer re-armed under the same (object, id) replaces the old one.
    LQtTimerSet(this, id, ms, TimerAction);
    return;
  }
  for (const LTimerListable& t : lSuspendedTimers)
    if (t.handler == this && t.id == id) return;
  lSuspendedTimers.push_back(LTimerListable{this, id, ms});
}

void LTimerHandler::TimerReset(int id) {
  if (id < 0) return;
  if (LQtTimerReset(this, id)) return;
  for (auto it = lSuspendedTimers.begin(); it != lSuspendedTimers.end(); ++it)
    if (it->handler == this && it->id == id) {
      lSuspendedTimers.erase(it);
      return;
    }
}

bool LTimerHandler::TimerIsSet(int id) const {
  auto* self = const_cast<LTimerHandler*>(this);
  if (LQtTimerIsSet(self, id)) return true;
  for (const LTimerListable& t : lSuspendedTimers)
    if (t.handler == this && t.id == id) return true;
  return false;
}

void LTimerHandler::TimerDestroy(LWindow&) { TimerDestroy(); }

void LTimerHandler::TimerDestroy() {
  // The queue holds bare handler pointers, so the entries must go before the object does;
  // otherwise Enable would call TimerSet on a destroyed handler.
  std::erase_if(lSuspendedTimers, [this](const LTimerListable& t) { return t.handler == this; });
  LQtTimerResetAll(this);
}

void LTimerHandler::Enable(bool enable) {
  // Set before the replay, because TimerSet would otherwise put each request back in the queue.
  bEnable = enable;
  if (!enable) return;
  // Taken first: a replayed timer may not be queued again, but EvTimer cannot
  // run before the replay ends anyway.
  std::vector<LTimerListable> queued;
  queued.swap(lSuspendedTimers);
  for (const LTimerListable& t : queued) t.handler->TimerSet(t.id, t.ms);
}

bool LTimerHandler::IsEnabled() { return bEnable; }

int LTimerHandler::GetSuspendedCount() { return static_cast<int>(lSuspendedTimers.size()); }

void LTimerHandler::TimerAction(void* owner, int id) { static_cast<LTimerHandler*>(owner)->EvTimer(id); }
