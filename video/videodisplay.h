#pragma once
// What the recorder needs of the live preview. The preview controls belong to
// the window framework, which sits above the video pipeline, so the pipeline
// sees the preview's window only through LVideoRecorderDisplay.
#include <atomic>
#include <cstdint>

#include "base/gen/guitypes.h"
#include "base/gen/mutex.h"
#include "base/gen/signalobject.h"
#include "base/linux/mainthread.h"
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

// What a worker hands to the main thread to have a control made (freed there).
struct LVideoRenderGLControlCreateData {
  LVideoDisplaySinkCallbackInterWins ids;
  LVideoFormat vf;
};

// Notification ids of the hand-over: the data is one pointer.
enum : uint32_t { kLVideoRenderNotifyCreate = 0, kLVideoRenderNotifyDestroy = 1, kLVideoRenderNotifyWriteFrame = 2 };

class LVideoRenderOpenGLControlHandler;

class LVideoRenderOpenGLControlHandlerNotify : public LQueuedNotifyDataHandler {
 public:
  LVideoRenderOpenGLControlHandler& handler;
  explicit LVideoRenderOpenGLControlHandlerNotify(LVideoRenderOpenGLControlHandler& h) : handler(h) {}
  void EvQueuedNotifyData(uint32_t id, void const* data, size_t size) override;
};

// Owner of the hand-over of a preview control that the main thread creates
// for a worker. The created signal is set while a control exists, the
// destroyed signal while none does.
class LVideoRenderOpenGLControlHandler {
 public:
  LSignalObject soCreated;
  LSignalObject soDestroyed;
  // The created control as a sink; guarded so a worker's write never meets
  // its destruction.
  LLockObject loControl;
  LVideoSink controlSink;
  bool bHasControlSink = false;
  LVideoRenderOpenGLControlHandlerNotify notify{*this};

  LVideoRenderOpenGLControlHandler() { soDestroyed.Signal(); }
  // Takes the receiver down first, then the control (main thread).
  virtual ~LVideoRenderOpenGLControlHandler();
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
  // Main thread: keeps the made control and signals it.
  void SetControlSink(LVideoSink const& sink);
  // Main thread: forgets (and so destroys) the control and signals that.
  void ControlDestroy();
  bool HasControl() const { return soCreated.IsSignaled(); }
  // Returns at once when no control exists.
  void WaitControlDestroyedSignalForever() const {
    if (HasControl()) soDestroyed.WaitSignal(LWaitForever);
  }
  // Any thread: waits up to 5000 ms for a control, else drops the frame.
  void EvControlWriteFrame(LVideoFrame const& frame);
};

class LVideoRecorderHelper;

// The preview's window as the recorder sees it; implemented above the
// pipeline, where the window framework is known.
class LVideoRecorderDisplay {
 public:
  // A recording hands the control its frames only while it can be seen or a
  // snapshot taken from them waits. Set on the main thread, read by the
  // recording's split.
  std::atomic<bool> bSeen{true};
  std::atomic<int> nSnapshotsWaiting{0};

  virtual ~LVideoRecorderDisplay() = default;

  bool WantsFrames() const {
    return bSeen.load(std::memory_order_relaxed) || nSnapshotsWaiting.load(std::memory_order_relaxed) > 0;
  }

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
