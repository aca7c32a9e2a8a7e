#pragma once
// What the recorder needs of the live preview. The preview controls belong to
// the window framework, which sits above the video pipeline, so the pipeline
// sees the preview's window only through LVideoRecorderDisplay.
#include <cstdint>

#include "base/gen/guitypes.h"
#include "base/gen/signalobject.h"
#include "video/videosource.h"

// Message ids that a preview control sends to its parent window; -1 is none.
struct LVideoDisplaySinkCallbackInterWins {
  int32_t idLeftDown = -1;
  int32_t idLeftUp = -1;
  int32_t idRightDown = -1;
  int32_t idRightUp = -1;
  int32_t idLeftDouble = -1;
  int32_t idMouseMove = -1;
  int32_t idDoubleClick = -1;
  int32_t idMouseIn = -1;
  int32_t idMouseOut = -1;
  int32_t idHover = -1;
  int32_t idCursorSet = -1;
  int32_t idSurfaceLost = -1;
  int32_t idFrameWriteError = -1;
};
static_assert(sizeof(LVideoDisplaySinkCallbackInterWins) == 13 * 4);

// Owner of the hand-over of a preview control that the main thread creates
// for a worker. The created signal is set while a control exists, the
// destroyed signal while none does.
class LVideoRenderOpenGLControlHandler {
 public:
  LSignalObject soCreated;
  LSignalObject soDestroyed;

  LVideoRenderOpenGLControlHandler() { soDestroyed.Signal(); }
  virtual ~LVideoRenderOpenGLControlHandler() = default;
  LVideoRenderOpenGLControlHandler(const LVideoRenderOpenGLControlHandler&) = delete;
  LVideoRenderOpenGLControlHandler& operator=(const LVideoRenderOpenGLControlHandler&) = delete;

  // Main thread: the owner creates the control in its window.
  virtual void EvControlCreate(LVideoDisplaySinkCallbackInterWins const& ids, LVideoFormat const& format) = 0;

  // Called by the preview when it made or took down the control.
  void ControlCreated() {
    soDestroyed.Reset();
    soCreated.Signal();
  }
  void ControlDestroyed() {
    soCreated.Reset();
    soDestroyed.Signal();
  }
  bool HasControl() const { return soCreated.IsSignaled(); }
  // Returns at once when no control exists.
  void WaitControlDestroyedSignalForever() const {
    if (HasControl()) soDestroyed.WaitSignal(LWaitForever);
  }
};

class LVideoRecorderHelper;

// The preview's window as the recorder sees it; implemented above the
// pipeline, where the window framework is known.
class LVideoRecorderDisplay {
 public:
  virtual ~LVideoRecorderDisplay() = default;

  // A sink that draws into the control (made on the main thread on demand).
  virtual LVideoSink OpenRenderSink(LVideoRenderOpenGLControlHandler& handler, int controlId,
                                    LVideoFormat const& format, LVideoDisplaySinkCallbackInterWins const& ids,
                                    LGuiColor colour) = 0;
  // A new sink that writes to the file sink and shows the frames; null when
  // the preview cannot be had.
  virtual LVideoSinkBase* NewDisplayFileSplit(LVideoSink const& fileSink, LVideoRenderOpenGLControlHandler& handler,
                                              int controlId, LVideoRecorderHelper& helper,
                                              LVideoDisplaySinkCallbackInterWins const& ids) = 0;
  // Main thread.
  virtual void ControlCreate(LVideoRenderOpenGLControlHandler& handler, int controlId,
                             LVideoDisplaySinkCallbackInterWins const& ids, LVideoFormat const& format) = 0;
  virtual void ControlDestroy(LVideoRenderOpenGLControlHandler& handler) = 0;
};
