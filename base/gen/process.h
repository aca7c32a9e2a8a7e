#pragma once
#include "base/gen/signalobject.h"

// Result of every long operation and of every wait of a progress interface:
// 0 done (a wait: the signal came, or the time passed for a plain wait),
// 1 stopped, 2 failed (a wait: time-out without the signal).
typedef int LProcessResult;
constexpr LProcessResult kLProcessDone = 0;
constexpr LProcessResult kLProcessStopped = 1;
constexpr LProcessResult kLProcessFailed = 2;

// How a long operation asks whether to stop, waits, and reports progress.
// Never deleted through this type.
class LProcessInterface {
 public:
  virtual bool IsToStop() = 0;
  virtual LProcessResult ProcessWait(unsigned int ms) = 0;
  virtual LProcessResult ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms) = 0;
  virtual LProcessResult ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned int ms) = 0;
  virtual void SetError(char const* /*text*/) {}
  virtual void SetStatus(char const* /*text*/, int /*line*/) {}
  virtual void SetProgress(double /*fraction*/) {}
  virtual void SetProgressIndeterminateOn() {}
  virtual void SetProgressIndeterminateOff() {}

  // Formats into 8192 bytes (cut at a character boundary) and calls SetError.
  void SetErrorF(char const* format, ...) __attribute__((format(printf, 2, 3)));
  LProcessResult ProcessWaitSignalForever(LSignalObjectRef signal) { return ProcessWaitSignal(signal, LWaitForever); }

 protected:
  ~LProcessInterface() = default;
};

// Never stops and shows nothing.
class LProcessInterfaceVoid : public LProcessInterface {
 public:
  bool IsToStop() override { return false; }
  LProcessResult ProcessWait(unsigned int ms) override;
  LProcessResult ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms) override;
  LProcessResult ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned int ms) override;
};

// Forwards stop questions, waits and errors to an outer interface.
class LProcessInterfaceNested : public LProcessInterface {
 public:
  LProcessInterface& pi;

  explicit LProcessInterfaceNested(LProcessInterface& outer) : pi(outer) {}
  bool IsToStop() override { return pi.IsToStop(); }
  LProcessResult ProcessWait(unsigned int ms) override { return pi.ProcessWait(ms); }
  LProcessResult ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms) override {
    return pi.ProcessWaitSignal(signal, ms);
  }
  LProcessResult ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned int ms) override {
    return pi.ProcessWaitSignalObjectGroup(group, ms);
  }
  void SetError(char const* text) override { pi.SetError(text); }
};

// Runs one operation as the part [offset, offset + scale] of a larger one.
class LProcessInterfaceSubProcess : public LProcessInterfaceNested {
 public:
  double dOffset;
  double dScale;

  LProcessInterfaceSubProcess(LProcessInterface& outer, double offset, double scale)
      : LProcessInterfaceNested(outer), dOffset(offset), dScale(scale) {}
  // The part's main status becomes the larger operation's detail line.
  void SetStatus(char const* text, int line) override { pi.SetStatus(text, line + 1); }
  void SetProgress(double fraction) override { pi.SetProgress(fraction * dScale + dOffset); }
  void SetProgressIndeterminateOn() override {}
  void SetProgressIndeterminateOff() override {}
};
