#include "video/displayfilesplit.h"

#include "video/convertformat.h"

LVideoSinkThread::LVideoSinkThread(LVideoRecorderDisplay& window, int controlId, LVideoFormat const& format,
                                   LSignalObjectRef frame, LSignalObjectRef done, LVideoRenderOpenGLControlHandler& h,
                                   LVideoRecorderHelper& hlp, LVideoDisplaySinkCallbackInterWins const& ids)
    : display(window),
      iControlId(controlId),
      vf(format),
      soFrame(frame),
      soDone(done),
      handler(h),
      helper(hlp),
      callback(ids) {
  soFrame.Reset();
  soDone.Reset();
}

LVideoSinkThread::~LVideoSinkThread() {
  StopThreadSoon();
  WaitToStop();
}

void LVideoSinkThread::ThreadFunction() {
  renderSink = display.OpenRenderSink(handler, iControlId, vf, callback, LGuiColor());
  if (renderSink->Error()) {
    bFailed = true;
  } else {
    renderSink = helper.ModifyDisplaySink(renderSink);
    renderSink = LConvertVideoFormat(vf, renderSink);
    soReady.Signal();
    while (ProcessWaitSignal(soFrame, LWaitForever) == 0) {
      soFrame.Reset();
      LVideoFrame const* frame = pFrame;
      if (frame) renderSink->WriteFrame(*frame);
      pFrame = nullptr;
      const bool wasLent = bLentBusy.load(std::memory_order_acquire);
      if (wasLent) lent.imb.Destroy();
      // Signalled before the lent frame is given back, so a later hand-over
      // that waits never sees this signal.
      soDone.Signal();
      if (wasLent) bLentBusy.store(false, std::memory_order_release);
    }
  }
  // A writer already waiting for a frame it handed over is let go.
  bEnded = true;
  soDone.Signal();
  soReady.Signal();
}

LDisplayFileSplit::LDisplayFileSplit(LVideoRenderOpenGLControlHandler& handler, LVideoRecorderDisplay& window,
                                     int controlId, LVideoSink const& file, LVideoRecorderHelper& helper,
                                     LVideoDisplaySinkCallbackInterWins const& ids)
    : thread(window, controlId, file->vf, soFrame, soDone, handler, helper, ids), fileSink(file) {
  if (!fileSink->Error() && fileSink->vf.IsValid()) {
    thread.Start(20);
    vf = fileSink->vf;
    vf.SetDefaultAlignment();
  } else {
    SetError(2);
  }
}

LDisplayFileSplit::~LDisplayFileSplit() {
  thread.StopThreadSoon();
  thread.WaitToStop();
  soDone.Signal();
  fileSink = LVideoSink();
}

void LDisplayFileSplit::WaitDisplayReady() {
  if (!thread.bActive) return;
  // In slices, so a stop request lets go; the next frame then waits instead.
  while (!thread.soReady.WaitSignal(50)) {
    LThread* t = LThread::Current();
    if (t && t->IsToStop()) return;
  }
}

bool LDisplayFileSplit::WriteFrame(LVideoFrame const& frame) {
  const bool file = bFileOn;
  // A frame whose store can be shared is lent to the display thread, which
  // draws it while this one goes on; while it still draws one, the next is
  // not drawn. Any other frame is drawn from here, and waited for. A control
  // nobody sees is handed none.
  bool display = bDisplayOn && thread.display.WantsFrames(), wait = false;
  if (display && thread.bLentBusy.load(std::memory_order_acquire)) {
    display = false;
  } else if (display) {
    LImageBufferStore* shared = frame.IsValid() ? frame.imb.GetStore()->Share() : nullptr;
    soDone.Reset();
    if (shared) {
      thread.lent.imb.AllocateNewStore(frame.imb.imf, shared);
      thread.lent.iTime = frame.iTime;
      thread.lent.iExtra = frame.iExtra;
      thread.bLentBusy.store(true, std::memory_order_release);
      thread.pFrame = &thread.lent;
    } else {
      thread.pFrame = &frame;
      wait = true;
    }
    soFrame.Signal();
  }
  bool ok = true;
  if (file && !fileSink->WriteFrame(frame)) ok = false;
  if (wait) {
    if (!thread.bFailed && !thread.bEnded) soDone.WaitSignal(LWaitForever);
    thread.pFrame = nullptr;
  }
  if (file) iPosition = frame.iTime;
  return ok;
}
