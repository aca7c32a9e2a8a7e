#include "base/linux/mainlooptimer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "base/gen/handoff.h"

namespace {

using Clock = std::chrono::steady_clock;
using Key = std::pair<void*, int>;

struct Entry {
  LMainLoopTimerProc proc = nullptr;
  Clock::time_point due;
  bool armed = false;
  bool forgotten = false;   // reset: removed when the main thread next looks at it
  bool syncPosted = false;  // a sync event for this key is queued
  QTimer* timer = nullptr;  // made, started, stopped and deleted on the main thread only
};

class Service;

// Everything below is under gMutex; the timer objects are touched only on the
// main thread (which also holds gMutex while doing so).
std::mutex gMutex;
std::condition_variable gCallbackDone;
std::map<Key, Entry> gEntries;
Service* gService = nullptr;
uint32_t gTimerObjects = 0;
std::vector<void*> gRunning;  // owners whose callback is running (nested loops stack them)

QEvent::Type SyncEventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// Asks the main thread to make a key's timer match its entry.
class SyncEvent : public QEvent {
 public:
  explicit SyncEvent(Key k) : QEvent(SyncEventType()), key(k) { LHandOffRelease(this); }
  ~SyncEvent() override { LHandOffAcquire(this); }
  Key key;
};

void Fire(Key key, QTimer* timer);

// Main thread, under gMutex. May erase the entry.
void ApplyLocked(std::map<Key, Entry>::iterator it);

class Service : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != SyncEventType()) return QObject::event(e);
    LHandOffAcquire(e);
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gEntries.find(static_cast<SyncEvent*>(e)->key);
    if (it != gEntries.end()) ApplyLocked(it);
    return true;
  }
};

void ApplyLocked(std::map<Key, Entry>::iterator it) {
  Entry& e = it->second;
  e.syncPosted = false;
  if (e.forgotten) {
    if (e.timer) {
      e.timer->stop();
      // Later: the timer may be the one whose timeout is running.
      e.timer->deleteLater();
      --gTimerObjects;
    }
    gEntries.erase(it);
    return;
  }
  if (!e.armed) {
    if (e.timer) e.timer->stop();
    return;
  }
  if (!e.timer) {
    QTimer* timer = new QTimer(gService);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    const Key key = it->first;
    QObject::connect(timer, &QTimer::timeout, timer, [key, timer] { Fire(key, timer); });
    e.timer = timer;
    ++gTimerObjects;
  }
  // Rounded up: a timer started for the whole milliseconds below the due time
  // would wake before it and be restarted with 0 until then, spinning the loop.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(e.due - Clock::now()).count();
  e.timer->start(static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
}

bool OnServiceThreadLocked() { return gService && gService->thread() == QThread::currentThread(); }

void SyncLocked(std::map<Key, Entry>::iterator it) {
  if (OnServiceThreadLocked()) {
    ApplyLocked(it);
    return;
  }
  if (it->second.syncPosted) return;
  it->second.syncPosted = true;
  QCoreApplication::postEvent(gService, new SyncEvent(it->first), Qt::HighEventPriority);
}

void Fire(Key key, QTimer* timer) {
  std::unique_lock<std::mutex> lock(gMutex);
  auto it = gEntries.find(key);
  if (it == gEntries.end()) return;
  Entry& e = it->second;
  if (e.timer != timer || !e.armed || e.forgotten) return;
  // Re-armed later from another thread and its sync not yet here, or woken early.
  if (Clock::now() < e.due) {
    ApplyLocked(it);
    return;
  }
  e.armed = false;
  const LMainLoopTimerProc proc = e.proc;
  gRunning.push_back(key.first);
  lock.unlock();
  proc(key.first, key.second);
  lock.lock();
  gRunning.erase(std::find(gRunning.begin(), gRunning.end(), key.first));
  gCallbackDone.notify_all();
}

// The application is going: its timers go with it, armed or not.
void DropService() {
  std::lock_guard<std::mutex> lock(gMutex);
  gEntries.clear();
  delete gService;
  gService = nullptr;
  gTimerObjects = 0;
}

Service* ServiceLocked() {
  if (gService) return gService;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return nullptr;
  gService = new Service;
  // Made on whichever thread armed first; it lives on the main thread.
  if (gService->thread() != app->thread()) gService->moveToThread(app->thread());
  qAddPostRoutine(DropService);
  return gService;
}

}  // namespace

bool LMainLoopTimerSet(void* owner, int id, uint32_t ms, LMainLoopTimerProc proc) {
  if (!proc) return false;
  std::lock_guard<std::mutex> lock(gMutex);
  if (!ServiceLocked()) return false;
  auto it = gEntries.try_emplace(Key{owner, id}).first;
  Entry& e = it->second;
  e.proc = proc;
  e.armed = true;
  e.forgotten = false;
  e.due = Clock::now() + std::chrono::milliseconds(ms);
  SyncLocked(it);
  return true;
}

bool LMainLoopTimerReset(void* owner, int id) {
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gEntries.find(Key{owner, id});
  if (it == gEntries.end() || it->second.forgotten) return false;
  const bool wasArmed = it->second.armed;
  it->second.armed = false;
  it->second.forgotten = true;
  SyncLocked(it);
  return wasArmed;
}

void LMainLoopTimerResetAll(void* owner) {
  std::unique_lock<std::mutex> lock(gMutex);
  auto it = gEntries.lower_bound(Key{owner, INT_MIN});
  while (it != gEntries.end() && it->first.first == owner) {
    auto next = std::next(it);
    if (!it->second.forgotten) {
      it->second.armed = false;
      it->second.forgotten = true;
      SyncLocked(it);
    }
    it = next;
  }
  // The main thread may be inside this owner's callback (that is where it
  // would call this), so only other threads wait.
  if (OnServiceThreadLocked()) return;
  gCallbackDone.wait(lock, [owner] { return std::find(gRunning.begin(), gRunning.end(), owner) == gRunning.end(); });
}

bool LMainLoopTimerIsSet(void* owner, int id) {
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gEntries.find(Key{owner, id});
  return it != gEntries.end() && it->second.armed && !it->second.forgotten;
}

uint32_t LMainLoopTimerObjectCount() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gTimerObjects;
}
