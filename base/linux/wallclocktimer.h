#pragma once
// A one-shot timer on the wall clock (timerfd, CLOCK_REALTIME) armed for an
// absolute time: it fires when the clock reaches that time, also after a
// suspend, and reports when the clock was set so the owner can rearm. The
// descriptor is read on the owner's event loop.
#include <cstdint>

class LWallClockTimer {
 public:
  enum Event { kNothing, kFired, kClockSet };

  LWallClockTimer() = default;
  LWallClockTimer(const LWallClockTimer&) = delete;
  LWallClockTimer& operator=(const LWallClockTimer&) = delete;
  ~LWallClockTimer() { Close(); }

  // Makes the descriptor (non-blocking, close-on-exec); false on failure.
  bool Open();
  void Close();
  // Readable when Read has something to say; -1 when not open.
  int Fd() const { return fd; }
  // Fires once at seconds since 1970 (at once when it has passed); false when
  // not open or the time cannot be set.
  bool ArmAt(int64_t when);
  void Disarm();
  bool IsArmed() const { return armed; }
  // What happened since the last read; a fired or cancelled timer is disarmed.
  Event Read();

 private:
  int fd = -1;
  bool armed = false;
};
