#pragma once
#include <pthread.h>

#include <atomic>

#include "base/gen/mutex.h"
#include "base/gen/process.h"
#include "base/gen/signalobject.h"

// Milliseconds of the monotonic clock, 32 bits, wrapping about every 49.7 days.
// Elapsed times are unsigned differences of two readings.
unsigned int LGetTickCountMS();
// The same clock, rounded to the nearest millisecond.
unsigned int LGetTickCountMSAccurate();
// Sleeps the calling thread; an interrupted sleep goes on for the rest.
void Sleep(unsigned int ms);

// A worker thread, and the progress interface of the code that runs on it:
// its waits also end when the thread is asked to stop. Can be started again
// after it finished.
class LThread : public LProcessInterface {
 public:
  pthread_t tThread = 0;
  std::atomic<int> tid{-1};  // kernel thread id of the running thread
  int iStartPriority = 0;
  std::atomic<bool> bActive{false};
  LSignalObject soStop;
  LSignalObject soCompleted;
  LSignalObject soStarted;
  LLockObject loStart;

  LThread() = default;
  explicit LThread(char const*) {}
  virtual ~LThread();
  LThread(const LThread&) = delete;
  LThread& operator=(const LThread&) = delete;

  bool IsToStop() override { return soStop.IsSignaled(); }
  LProcessResult ProcessWait(unsigned int ms) override;
  LProcessResult ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms) override;
  LProcessResult ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned int ms) override;

  // Starts the thread unless it is active; returns once it runs.
  void Start(int priority);
  void StartSame() { Start(GetCurrentThreadPriority()); }
  void StopThreadSoon() { soStop.Signal(); }
  void StopThreadNow();
  void WaitToStop();
  // 0 when applied, else the error of the refused call (a refusal is harmless).
  int SetPriority(int priority);

  // Priorities: 4, 20 (most workers), 31 (a plain thread), 40, and 91 for the
  // time-constraint class. 20 when the system cannot tell.
  static int GetPriority(pthread_t thread);
  static int GetCurrentThreadPriority();
  // The LThread running the calling thread; null on others.
  static LThread* Current();

 protected:
  virtual void ThreadFunction() = 0;

 private:
  static void* _ThreadCallback(void* self);
  void ThreadCallback();
};

