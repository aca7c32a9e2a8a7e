#pragma once
// Numbered one-shot timers of the main loop for an object on the main thread.
// A timer fires once; EvTimer may set it again for a period. While timers are
// disabled (main-window start-up), requests queue and are installed in their
// order when they are enabled again.
#include <atomic>
#include <cstdint>

#include "gui/qt/timer.h"

class LWindow;

class LTimerHandler {
 public:
  LTimerHandler() = default;
  // Stops the handler's timers, so none can reach a destroyed object.
  virtual ~LTimerHandler();
  LTimerHandler(const LTimerHandler&) = delete;
  LTimerHandler& operator=(const LTimerHandler&) = delete;

  virtual void EvTimer(int id) = 0;

  // Negative ids are ignored. Setting a pending id again moves its time.
  void TimerSet(int id, unsigned int ms);
  void TimerReset(int id);
  // Armed and not yet fired (queued while timers are disabled included).
  bool TimerIsSet(int id) const;
  // Drops the handler's queued requests and installed timers.
  void TimerDestroy(LWindow& owner);
  void TimerDestroy();

  static void Enable(bool enable);
  static bool IsEnabled();
  // Queued requests of every handler, for inspection.
  static int GetSuspendedCount();

 private:
  static void TimerAction(void* owner, int id);
};

// One unnamed one-shot timer that calls object->tmntfTimer() on the main
// thread. May be set and reset from any thread; delays of 2 ms or less are 2.
template <class T>
class LTimerCallBack {
 public:
  LTimerCallBack() = default;
  // Off the main thread this also waits for a running call to end.
  ~LTimerCallBack() { LQtTimerResetAll(this); }
  LTimerCallBack(const LTimerCallBack&) = delete;
  LTimerCallBack& operator=(const LTimerCallBack&) = delete;

  void TimerSet(int ms, T* object) {
    pObject.store(object);
    iArmedMs.store(Delay(ms));
    LQtTimerSet(this, 0, Delay(ms), &TimerAction);
  }
  static uint32_t Delay(int ms) { return ms > 2 ? static_cast<uint32_t>(ms) : 2u; }
  void TimerReset() { LQtTimerReset(this, 0); }
  bool IsSet() { return LQtTimerIsSet(this, 0); }
  // The delay of the last TimerSet.
  int GetArmedMs() const { return static_cast<int>(iArmedMs.load()); }

 private:
  static void TimerAction(void* owner, int) {
    T* object = static_cast<LTimerCallBack*>(owner)->pObject.load();
    if (object) object->tmntfTimer();
  }
  std::atomic<T*> pObject{nullptr};
  std::atomic<uint32_t> iArmedMs{0};
};
