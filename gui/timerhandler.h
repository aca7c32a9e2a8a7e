#pragma once
// Numbered one-shot timers of the main loop for an object on the main thread.
// A timer fires once; EvTimer may set it again for a period. While timers are
// disabled (main-window start-up), requests queue and are installed in their
// order when they are enabled again.
#include <cstdint>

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
