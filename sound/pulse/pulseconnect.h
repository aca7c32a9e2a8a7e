#pragma once
// A client connection to the sound server on a threaded main loop.
#include <pulse/pulseaudio.h>

class LPulseConnection {
 public:
  pa_threaded_mainloop* pLoop = nullptr;
  pa_context* pContext = nullptr;

  LPulseConnection() = default;
  ~LPulseConnection() { Disconnect(); }
  LPulseConnection(const LPulseConnection&) = delete;
  LPulseConnection& operator=(const LPulseConnection&) = delete;

  // False with a message (260 bytes) when no server answers.
  bool Connect(char const* clientName, char* error);
  void Disconnect();
  // Waits, with the loop locked, until the operation is done; unrefs it.
  void WaitOperation(pa_operation* op);

  void Lock() { pa_threaded_mainloop_lock(pLoop); }
  void Unlock() { pa_threaded_mainloop_unlock(pLoop); }
};
