/*
 * Takes a preview control's creation, frames and removal as queued messages and keeps the
 * control's sink. Create and write messages carry one pointer, deleted here after use, so the
 * sender gives up ownership. SetControlSink stores the sink before the created signal is set, and
 * ControlDestroy clears that signal before dropping the sink, so later writers wait.
 */
#include "video/videodisplay.h"

#include <cstring>

void LVideoRenderOpenGLControlHandlerNotify::EvQueuedNotifyData(uint32_t id, void const* data, size_t size) {
  void* pointer = nullptr;
  // The destroy message carries no pointer, so its size isn't checked.
  if (id != kLVideoRenderNotifyDestroy) {
    if (size != sizeof pointer) return;
    memcpy(&pointer, data, sizeof pointer);
  }
  switch (id) {
    case kLVideoRenderNotifyCreate: {
      auto* create = static_cast<LVideoRenderGLControlCreateData*>(pointer);
      handler.EvControlCreate(create->ids, create->vf);
      delete create;
      break;
    }
    case kLVideoRenderNotifyDestroy:
      handler.ControlDestroy();
      break;
    case kLVideoRenderNotifyWriteFrame: {
      auto* frame = static_cast<LVideoFrame*>(pointer);
      handler.EvControlWriteFrame(*frame);
      delete frame;
      break;
    }
    default:
      break;
  }
}

LVideoRenderOpenGLControlHandler::~LVideoRenderOpenGLControlHandler() {
  notify.QueuedNotifyDataHandlerDestroy();
  ControlDestroy();
}

void LVideoRenderOpenGLControlHandler::SetControlSink(LVideoSink const& sink) {
  {
    LLockGuard guard(loControl);
    controlSink = sink;
    bHasControlSink = true;
  }
  ControlCreated();
}

void LVideoRenderOpenGLControlHandler::ControlDestroy() {
  soCreated.Reset();
  LVideoSink old;
  {
    LLockGuard guard(loControl);
    old = controlSink;
    controlSink = LVideoSink();
    bHasControlSink = false;
  }
  old = LVideoSink();  // the control goes here, outside the lock
  soDestroyed.Signal();
}

void LVideoRenderOpenGLControlHandler::EvControlWriteFrame(LVideoFrame const& frame) {
  if (!soCreated.WaitSignal(5000)) return;
  LLockGuard guard(loControl);
  // Checked again under the lock, since the control can go after the wait succeeds.
  if (bHasControlSink) controlSink->WriteFrame(frame);
}
