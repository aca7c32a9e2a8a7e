/*
 * Keeps one-shot QTimers in a map keyed by owner and id, so a key has at most one armed timer.
 * Arming a key drops its previous timer. A timeout drops its own entry first and then calls the
 * callback with the owner and id. Cancelling uses the same drop, so the map holds just the timers
 * still to fire.
 */
#include "gui/qt/timer.h"

#include <QCoreApplication>
#include <QTimer>
#include <map>
#include <utility>

#include "gui/qt/qtlayer_p.h"

namespace {

struct Armed {
  QTimer* timer;
  LQtTimerProc proc;
};

std::map<std::pair<void*, int>, Armed> gTimers;

void Drop(std::map<std::pair<void*, int>, Armed>::iterator it) {
  // deleteLater: the timer may be the one whose timeout is running.
  it->second.timer->stop();
  it->second.timer->deleteLater();
  gTimers.erase(it);
}

}  // namespace

bool LQtTimerSet(void* owner, int id, uint32_t ms, LQtTimerProc proc) {
  LQT_MAIN_THREAD(false);
  if (!proc || !QCoreApplication::instance()) return false;
  const auto key = std::make_pair(owner, id);
  auto it = gTimers.find(key);
  if (it != gTimers.end()) Drop(it);
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, timer, [key, timer] {
    auto found = gTimers.find(key);
    // A timer that has been replaced must not use up the newer entry of its key.
    if (found == gTimers.end() || found->second.timer != timer) return;
    const LQtTimerProc call = found->second.proc;
    // Disarmed before the call, so the callback may arm it again.
    Drop(found);
    call(key.first, key.second);
  });
  gTimers[key] = Armed{timer, proc};
  // QTimer takes an int, so longer delays are cut to INT32_MAX milliseconds.
  timer->start(static_cast<int>(ms > INT32_MAX ? INT32_MAX : ms));
  return true;
}

bool LQtTimerReset(void* owner, int id) {
  LQT_MAIN_THREAD(false);
  auto it = gTimers.find(std::make_pair(owner, id));
  if (it == gTimers.end()) return false;
  Drop(it);
  return true;
}

void LQtTimerResetAll(void* owner) {
  LQT_MAIN_THREAD();
  // Pairs are ordered by owner first, so the owner's entries lie together, starting from the
  // smallest possible id.
  auto it = gTimers.lower_bound(std::make_pair(owner, INT32_MIN));
  while (it != gTimers.end() && it->first.first == owner) {
    // Fetched first, because Drop erases the entry that it points at.
    auto next = std::next(it);
    Drop(it);
    it = next;
  }
}

bool LQtTimerIsSet(void* owner, int id) {
  LQT_MAIN_THREAD(false);
  return gTimers.count(std::make_pair(owner, id)) > 0; }
