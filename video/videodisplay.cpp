#include "video/videodisplay.h"

#include <cstring>

void LVideoRenderOpenGLControlHandlerNotify::EvQueuedNotifyData(uint32_t id, void const* data, size_t size) {
  void* pointer = nullptr;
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
  loControl.Lock();
  controlSink = sink;
  bHasControlSink = true;
  loControl.Unlock();
  ControlCreated();
}

void LVideoRenderOpenGLControlHandler::ControlDestroy() {
  soCreated.Reset();
  loControl.Lock();
  LVideoSink old = controlSink;
  controlSink = LVideoSink();
  bHasControlSink = false;
  loControl.Unlock();
  old = LVideoSink();  // the control goes here, outside the lock
  soDestroyed.Signal();
}

void LVideoRenderOpenGLControlHandler::EvControlWriteFrame(LVideoFrame const& frame) {
  if (!soCreated.WaitSignal(5000)) return;
  loControl.Lock();
  if (bHasControlSink) controlSink->WriteFrame(frame);
  loControl.Unlock();
}
