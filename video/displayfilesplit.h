#pragma once
// Sends each frame of a recording both to the file sink and, through its own
// thread, to the preview's render sink, so drawing and encoding overlap.
#include <atomic>
#include <cstdint>

#include "base/gen/signalobject.h"
#include "base/gen/thread.h"
#include "video/simplecapturethread.h"
#include "video/videodisplay.h"
#include "video/videorecorder.h"
#include "video/videosource.h"

class LVideoSinkThread : public LThread {
 public:
  LVideoRecorderDisplay& display;  // the preview's window
  int iControlId;
  LVideoFormat vf;
  LVideoSink renderSink;
  LSignalObjectRef soFrame;
  LSignalObjectRef soDone;
  std::atomic<LVideoFrame const*> pFrame{nullptr};
  // A frame whose store is shared with the writer's, so the writer goes on
  // without waiting; let go of once drawn. Set while the thread has it.
  LVideoFrame lent;
  std::atomic<bool> bLentBusy{false};
  std::atomic<bool> bFailed{false};
  // Set before the last done signal, whatever ended the thread.
  std::atomic<bool> bEnded{false};
  // Set once the render sink is open, or the thread ended.
  LSignalObject soReady;
  LVideoRenderOpenGLControlHandler& handler;
  LVideoRecorderHelper& helper;
  LVideoDisplaySinkCallbackInterWins callback;

  LVideoSinkThread(LVideoRecorderDisplay& window, int controlId, LVideoFormat const& format, LSignalObjectRef frame,
                   LSignalObjectRef done, LVideoRenderOpenGLControlHandler& h, LVideoRecorderHelper& hlp,
                   LVideoDisplaySinkCallbackInterWins const& ids);
  ~LVideoSinkThread() override;

 protected:
  void ThreadFunction() override;
};

class LDisplayFileSplit : public LVideoSinkBase, public LDisplayFileSplitSwitches {
 public:
  LSignalObject soFrame;
  LSignalObject soDone;
  LVideoSinkThread thread;
  LVideoSink fileSink;
  std::atomic<bool> bDisplayOn{true};
  std::atomic<bool> bFileOn{true};

  LDisplayFileSplit(LVideoRenderOpenGLControlHandler& handler, LVideoRecorderDisplay& window, int controlId,
                    LVideoSink const& file, LVideoRecorderHelper& helper, LVideoDisplaySinkCallbackInterWins const& ids);
  ~LDisplayFileSplit() override;

  bool WriteFrame(LVideoFrame const& frame) override;
  void SetFileWriting(bool on) override { bFileOn = on; }
  void SetDisplay(bool on) override { bDisplayOn = on; }
  void WaitDisplayReady() override;
};
