#include "sound/pulse/pulseconnect.h"

#include <cstdio>

#include "base/gen/utf8cut.h"

static void ContextStateCallback(pa_context*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

bool LPulseConnection::Connect(char const* clientName, char* error) {
  Disconnect();
  pLoop = pa_threaded_mainloop_new();
  if (!pLoop) {
    LStringCopyCut(error, "The sound server cannot be reached: out of memory.", 260);
    return false;
  }
  pContext = pa_context_new(pa_threaded_mainloop_get_api(pLoop), clientName);
  if (!pContext) {
    LStringCopyCut(error, "The sound server cannot be reached: out of memory.", 260);
    Disconnect();
    return false;
  }
  pa_context_set_state_callback(pContext, ContextStateCallback, pLoop);
  // Never start a server of our own: no server means no sound input.
  int err = pa_context_connect(pContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
  if (err >= 0 && pa_threaded_mainloop_start(pLoop) < 0) err = -PA_ERR_INTERNAL;
  bool ready = false;
  if (err >= 0) {
    Lock();
    for (;;) {
      pa_context_state_t s = pa_context_get_state(pContext);
      if (s == PA_CONTEXT_READY) { ready = true; break; }
      if (!PA_CONTEXT_IS_GOOD(s)) break;
      pa_threaded_mainloop_wait(pLoop);
    }
    if (!ready) err = -pa_context_errno(pContext);
    Unlock();
  }
  if (!ready) {
    char text[300];
    snprintf(text, sizeof(text), "No sound server answers (%s): sound input is not available.",
             pa_strerror(err < 0 ? -err : err));
    LStringCopyCut(error, text, 260);
    Disconnect();
    return false;
  }
  return true;
}

void LPulseConnection::Disconnect() {
  if (pLoop) pa_threaded_mainloop_stop(pLoop);
  if (pContext) {
    pa_context_disconnect(pContext);
    pa_context_unref(pContext);
    pContext = nullptr;
  }
  if (pLoop) {
    pa_threaded_mainloop_free(pLoop);
    pLoop = nullptr;
  }
}

void LPulseConnection::WaitOperation(pa_operation* op) {
  if (!op) return;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(pLoop);
  pa_operation_unref(op);
}
