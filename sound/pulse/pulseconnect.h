#pragma once
// A client connection to the sound server on a threaded main loop.
#include <pulse/pulseaudio.h>

class LPulseConnection {
 public:
  // Longest wait for any one answer of the server: one that accepts the
  // connection and then stays silent must not hold the caller.
  static constexpr unsigned int kAnswerMs = 3000;

  pa_threaded_mainloop* pLoop = nullptr;
  pa_context* pContext = nullptr;

  LPulseConnection() = default;
  ~LPulseConnection() { Disconnect(); }
  LPulseConnection(const LPulseConnection&) = delete;
  LPulseConnection& operator=(const LPulseConnection&) = delete;

  // False with a message (260 bytes) when no server answers.
  bool Connect(char const* clientName, char* error);
  void Disconnect();
  // Waits, with the loop locked, until the operation is done or kAnswerMs
  // have passed (then it is cancelled, its callback never comes); unrefs it.
  // False when it did not complete.
  bool WaitOperation(pa_operation* op);
  // Waits, with the loop locked, until done() holds or kAnswerMs have passed;
  // false on the time-out. The loop's thread signals on every change.
  template <class F>
  bool WaitUntil(F done);

  void Lock() { pa_threaded_mainloop_lock(pLoop); }
  void Unlock() { pa_threaded_mainloop_unlock(pLoop); }

  // With the loop locked: removes the stream's callbacks, disconnects it,
  // lets it go and sets the pointer to null.
  static void ReleaseStream(pa_stream*& stream);

 private:
  // A timer on the loop that wakes the waiter at the deadline; null when it
  // cannot be made.
  pa_time_event* ArmDeadline(pa_usec_t deadline);
  void DisarmDeadline(pa_time_event* timer);
};

template <class F>
bool LPulseConnection::WaitUntil(F done) {
  const pa_usec_t deadline = pa_rtclock_now() + static_cast<pa_usec_t>(kAnswerMs) * 1000;
  pa_time_event* timer = ArmDeadline(deadline);
  bool ok = false;
  for (;;) {
    if (done()) {
      ok = true;
      break;
    }
    // Without a timer the wait could last for ever: give up at once instead.
    if (!timer || pa_rtclock_now() >= deadline) break;
    pa_threaded_mainloop_wait(pLoop);
  }
  DisarmDeadline(timer);
  return ok;
}
