/*
 * Opens and closes a client connection to the PulseAudio server and turns its asynchronous answers
 * into blocking calls with a time limit. The main loop runs in its own thread; callbacks there
 * only signal, and the caller, holding the loop's lock, wakes in WaitUntil and checks its
 * condition again. Connect must succeed before the waits are used, and Disconnect must be called
 * without the lock.
 */
#include "sound/pulse/pulseconnect.h"

#include <cstdio>

#include "base/gen/mutex.h"
#include "base/gen/utf8cut.h"

static void ContextStateCallback(pa_context*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

static void DeadlineCallback(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// The deadline is an absolute time on the clock of pa_rtclock_now, not a delay.
pa_time_event* LPulseConnection::ArmDeadline(pa_usec_t deadline) {
  return pa_context_rttime_new(pContext, deadline, DeadlineCallback, pLoop);
}

void LPulseConnection::DisarmDeadline(pa_time_event* timer) {
  if (timer) pa_threaded_mainloop_get_api(pLoop)->time_free(timer);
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
  // Set before connecting, so that no state change goes by without a signal. The loop's thread is
  // not running yet, so no lock is needed up to its start.
  pa_context_set_state_callback(pContext, ContextStateCallback, pLoop);
  // Never start a server of our own: no server means no sound input.
  int err = pa_context_connect(pContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
  if (err >= 0 && pa_threaded_mainloop_start(pLoop) < 0) err = -PA_ERR_INTERNAL;
  bool ready = false;
  if (err >= 0) {
    LLockGuard guard(*this);
    // Ends on failure as well as on success, so a refused connection is reported at once and not
    // after the full wait.
    bool settled = WaitUntil([this] {
      pa_context_state_t s = pa_context_get_state(pContext);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    ready = settled && pa_context_get_state(pContext) == PA_CONTEXT_READY;
    // Negated to match the negative codes that the connect call returns.
    if (!ready) err = settled ? -pa_context_errno(pContext) : -PA_ERR_TIMEOUT;
  }
  if (!ready) {
    char text[300];
    if (err == -PA_ERR_TIMEOUT)
      snprintf(text, sizeof(text),
               "No sound server answers (no answer within %u seconds): sound input is not available.",
               kAnswerMs / 1000);
    else
      snprintf(text, sizeof(text), "No sound server answers (%s): sound input is not available.",
               pa_strerror(err < 0 ? -err : err));
    LStringCopyCut(error, text, 260);
    Disconnect();
    return false;
  }
  return true;
}

void LPulseConnection::Disconnect() {
  // Stopped first: from here no callback runs on another thread, and the context can be torn down
  // without the lock. The loop itself is freed last, because the context still uses it.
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

bool LPulseConnection::WaitOperation(pa_operation* op) {
  if (!op) return false;
  bool done = WaitUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
  if (!done) pa_operation_cancel(op);
  // An operation can also end as cancelled, for instance when the connection drops, and that
  // counts as failure. The state is read before the reference is given up.
  bool ok = done && pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_unref(op);
  return ok;
}

void LPulseConnection::ReleaseStream(pa_stream*& stream) {
  // The callbacks go first, so that disconnecting cannot call into an owner that is itself being
  // taken down.
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  stream = nullptr;
}
