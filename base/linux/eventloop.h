#pragma once
#include "base/gen/process.h"
#include "base/gen/signalobject.h"

// Base of everything on the main thread that waits while the event loop keeps
// turning. Each wait dispatches events until its condition holds and asks the
// handler after every event whether to give up. Main thread only.
class LProcessEventsHandler {
 public:
  virtual bool IsProcessEventHandlerToStop() const = 0;

  // Dispatches events until the handler says stop; answers true.
  bool ProcessWaitForeverAndProcessEvents();
  // True when the handler said stop or a key was released, false when the time passed.
  bool ProcessWaitAndProcessEvents(unsigned int ms);
  // 0 set, 1 stopped.
  LProcessResult ProcessWaitSignalForeverAndProcessEvents(LSignalObjectRef signal);
  // 0 set, 1 stopped, 2 time-out.
  LProcessResult ProcessWaitSignalAndProcessEvents(LSignalObjectRef signal, unsigned int ms);
  LProcessResult ProcessWaitSignalObjectGroupAndProcessEvents(LSignalObjectGroup& group, unsigned int ms);

  static bool ClearEventQueue();

 protected:
  ~LProcessEventsHandler() = default;
};

class LProcessEventsHandlerNeverStop : public LProcessEventsHandler {
 public:
  bool IsProcessEventHandlerToStop() const override { return false; }
};

// Dispatches what is queued without waiting; true when anything was dispatched.
bool LProcessClearEventQueue();
// Dispatches only the library's own command events (the paint requests and
// window messages of the window framework), posted with this event type.
bool LProcessClearLLibEvents();
int LProcessLLibCommandEventType();

// The member form on a handler that never stops.
bool ProcessWaitAndProcessEvents(unsigned int ms);
