/*
 * Changes how many video frames flow through a pipeline and which times they carry, by wrapping
 * another source or sink. Sinks decide on each frame as it is pushed in, while the rate-changing
 * sources keep frames between calls, because one input frame can lead to more than one output
 * frame. The Open functions check the rate and the wrapped element before they build a limit or
 * minimum stage. A seek throws the kept frames away, since their times no longer fit.
 * Deinterlacing stands apart: it rewrites the picture and leaves the times alone.
 */
#include "video/framerate.h"

#include <algorithm>
#include <cmath>

#include "image/convert.h"
#include "image/deinterlace.h"

namespace {

double LimitRate(double fps) {
  if (fps == 0) return 30.0;
  return std::min(fps, 1e6);
}

// The whole-millisecond slot length that LGetVideoTimeStamp counts in: above 1000 fps
// the truncated 1000 / fps would be 0, and the slots are 1 ms.
int32_t SlotDuration(double fps) {
  const double d = std::trunc(LGetVideoFrameDuration(fps));
  return d < 1 ? 1 : d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
}

// Moves the picture of from into to, with its time and second word.
void MoveFrame(LVideoFrame& to, LVideoFrame& from) {
  to.imb.Assign(from.imb);
  to.iTime = from.iTime;
  to.iExtra = from.iExtra;
}

void Release(LVideoFrame& frame) {
  frame.imb.Destroy();
  frame.iTime = 0;
  frame.iExtra = 0;
}

}  // namespace

// ---------------------------------------------------------------------------

LVideoLimitFpsSink::LVideoLimitFpsSink(double fps, LVideoSink const& output) : LVideoProcessSinkBase(output) {
  vf.fps = LimitRate(fps);
}

// A dropped frame returns true, so the writer sees no failure. At 30 fps the slots are 33 ms: of
// frames at 0, 16 and 33 the one at 16 is dropped.
bool LVideoLimitFpsSink::WriteFrame(LVideoFrame const& frame) {
  const int64_t slot = LGetVideoTimeStamp(frame.iTime, vf.fps);
  if (slot < iNextSlot) return true;
  // Used up before the write, so after a failed write the slot stays closed.
  iNextSlot = slot + 1;
  return LVideoProcessSinkBase::WriteFrame(frame);
}

LVideoLimitFpsSource::LVideoLimitFpsSource(LVideoSource const& input, double fps) : LVideoProcessSourceBase(input) {
  vf.fps = LimitRate(fps);
}

// Reads until a frame reaches a slot not yet served. With 33 ms slots and input at 0, 20 and 80,
// the first call gives 0; the second holds 20, finds 80 in slot 2 while slot 1 is open, and gives
// the held picture at 33; the third gives 80 from frPending.
bool LVideoLimitFpsSource::ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) {
  int32_t slot;
  for (;;) {
    if (bPending) {
      bPending = false;
      MoveFrame(frRead, frPending);
    } else if (!source.ReadFrame(pi, frRead, timeoutMs)) {
      return false;
    }
    slot = LGetVideoTimeStamp(frRead.iTime, vf.fps);
    if (slot >= iNextSlot) break;
    // The latest frame of a slot already served stands by for a skipped slot.
    MoveFrame(frHeld, frRead);
    bHeld = true;
  }
  // A frame in the expected slot makes the held one needless. With nothing held, a gap is left as
  // it is.
  if (slot == iNextSlot || !bHeld) {
    bHeld = false;
    iNextSlot = slot + 1;
    MoveFrame(frame, frRead);
    iPosition = frame.iTime;
    return true;
  }
  // Stamped with the start of the slot in the same whole milliseconds the slots are
  // counted in, so it lies after the frame before it and before the pending one.
  frHeld.iTime = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(iNextSlot) * SlotDuration(vf.fps),
                                                        INT32_MAX));
  MoveFrame(frPending, frRead);
  bPending = true;
  MoveFrame(frame, frHeld);
  bHeld = false;
  // Moves on by one slot, not to the pending frame's: of a longer gap only the first slot is
  // filled.
  ++iNextSlot;
  iPosition = frame.iTime;
  return true;
}

bool LVideoLimitFpsSource::Seek(int ms) {
  bHeld = false;
  bPending = false;
  if (!source.Seek(ms)) return false;
  // The slot that contains ms comes next, so earlier frames from the source are held, not passed.
  iNextSlot = LGetVideoTimeStamp(ms, vf.fps);
  return true;
}

LVideoSink LVideoLimitFps::OpenSink(double fps, LVideoSink const& sink) {
  // NaN needs its own test, as fps < 0 is false for it.
  if (sink->Error() || fps < 0 || std::isnan(fps)) return LVideoSink();
  return LVideoSink(new LVideoLimitFpsSink(fps, sink));
}

LVideoSource LVideoLimitFps::OpenSource(LVideoSource const& source, double fps) {
  if (source->Error() || fps < 0 || std::isnan(fps)) return LVideoSource();
  return LVideoSource(new LVideoLimitFpsSource(source, fps));
}

// ---------------------------------------------------------------------------

LVideoMinimumFpsSink::LVideoMinimumFpsSink(double fps, LVideoSink const& output)
    : LVideoProcessSinkBase(output), iDuration(SlotDuration(fps)) {}

// Before a late frame goes out, the held picture is written at each missed step. With iDuration
// 100, a frame at 0 and then one at 250 give 0, 100, 200 and 250. A frame exactly on the due time
// passes without a repeat.
bool LVideoMinimumFpsSink::WriteFrame(LVideoFrame const& frame) {
  if (iLastTime == 0) frHeld.Assign(frame);
  for (;;) {
    const int64_t due = static_cast<int64_t>(iLastTime) + iDuration;
    if (frame.iTime <= due) {
      frHeld.Assign(frame);
      iLastTime = frame.iTime;
      return LVideoProcessSinkBase::WriteFrame(frame);
    }
    // due lies below frame.iTime here, so it fits an int32_t.
    iLastTime = static_cast<int32_t>(due);
    frHeld.iTime = iLastTime;
    if (!LVideoProcessSinkBase::WriteFrame(frHeld)) return false;
  }
}

LVideoMinimumFpsSource::LVideoMinimumFpsSource(LVideoSource const& input, double fps)
    : LVideoProcessSourceBase(input), iDuration(SlotDuration(fps)) {
  bLendsSourceFrames = false;
}

// Gives one frame per call, so the repeats that fill a gap are spread over several calls while the
// late frame waits in frPending.
bool LVideoMinimumFpsSource::ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) {
  if (!frPending.IsValid() && !source.ReadFrame(pi, frPending, timeoutMs)) return false;
  if (frHeld.IsValid() && static_cast<int64_t>(frHeld.iTime) + iDuration < frPending.iTime) {
    // Cannot overflow: the test above has shown the sum to be below frPending.iTime.
    frHeld.iTime += iDuration;
    frame.Assign(frHeld);
  } else {
    frHeld.Assign(frPending);
    MoveFrame(frame, frPending);
    Release(frPending);
  }
  iPosition = frame.iTime;
  return true;
}

bool LVideoMinimumFpsSource::Seek(int ms) {
  Release(frHeld);
  Release(frPending);
  return source.Seek(ms);
}

LVideoSink LVideoMinimumFps::OpenSink(double fps, LVideoSink const& sink) {
  // Written as a negation so that NaN is refused too.
  if (sink->Error() || !(fps > 0)) return LVideoSink();
  return LVideoSink(new LVideoMinimumFpsSink(fps, sink));
}

LVideoSource LVideoMinimumFps::OpenSource(LVideoSource const& source, double fps) {
  if (source->Error() || !(fps > 0)) return LVideoSource();
  return LVideoSource(new LVideoMinimumFpsSource(source, fps));
}

// ---------------------------------------------------------------------------

LFixedFramerateSource::LFixedFramerateSource(LVideoSource const& input, double fps)
    : LVideoProcessSourceBase(input), dDuration(1.0), dSourceFps(std::max(vf.fps, 0.1)) {
  bLendsSourceFrames = false;
  if (!(fps > 0)) {
    nErrorCode = LVIDEO_ERROR_FAILED;
    return;
  }
  // Above 1000 fps whole-millisecond times would repeat: 1 ms frames.
  dDuration = std::max(LGetVideoFrameDuration(fps), 1.0);
  vf.fps = fps;
}

// Keeps a window of two frames: frCurrent is shown, frLookahead tells when its time is over. The
// first frame read fills both. endFlag is raised only if the source says it has ended, so a read
// that merely failed can be tried again.
bool LFixedFramerateSource::Advance(LProcessInterface& pi, unsigned int timeoutMs, bool& endFlag) {
  if (endFlag) return false;
  if (!source.ReadFrame(pi, frRead, timeoutMs)) {
    // The newest picture stays the one shown.
    if (frCurrent.IsValid() && frLookahead.IsValid()) frCurrent.Assign(frLookahead);
    endFlag = source.IsEnd();
    return false;
  }
  if (frCurrent.IsValid()) {
    MoveFrame(frCurrent, frLookahead);
    MoveFrame(frLookahead, frRead);
  } else {
    MoveFrame(frLookahead, frRead);
    frCurrent.Assign(frLookahead);
  }
  return true;
}

bool LFixedFramerateSource::ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) {
  if (Error()) return false;
  // iPosition is still the previous frame's time, so one frame past iEnd gets out: at 25 fps with
  // iEnd 100 the times are 0, 40, 80, 120, then the end. An iEnd of 0 sets no limit.
  if (iEnd != 0 && iEnd < iPosition) {
    bEnd = true;
    return false;
  }
  // Computed from the frame number, not summed, so rounding does not build up: at 30 fps frame 30
  // is at 1000, where steps of 33 would give 990.
  const double tt = std::trunc(nFrame * dDuration);
  const int32_t t = tt < INT32_MAX ? static_cast<int32_t>(tt) : INT32_MAX;
  ++nFrame;
  iPosition = t;
  if (bSinglePicture) {
    if (!frCurrent.IsValid()) {
      if (!source.Seek(0) || !source.ReadFrame(pi, frCurrent, timeoutMs)) return false;
    }
  } else {
    if (!bFirstRead) {
      if (!Advance(pi, timeoutMs, bEnd)) return false;
      bFirstRead = true;
    }
    // Moves on until the lookahead is later than t, which makes frCurrent the newest frame not
    // later than t. With input at 0, 100 and 200, output time 80 shows 0 and 120 shows 100.
    while (t >= frLookahead.iTime) {
      if (Advance(pi, timeoutMs, bEnd)) continue;
      // Once frames have gone out, the end of the input lets the last picture through one more
      // time; bFirstRead is cleared, so the next call fails in Advance.
      if (bDelivered) {
        bFirstRead = false;
        if (!source.IsEnd()) return false;
      } else {
        bSinglePicture = true;
      }
      break;
    }
  }
  bDelivered = true;
  frame.Assign(frCurrent);
  frame.iTime = t;
  return true;
}

// Lands the source early and lets ReadFrame catch up to the picture that belongs to the target.
// With 25 fps out, 10 fps in and ms 1000, k is 25 and back is trunc(3.75) + 1 = 4, so the source
// goes to 21 x 40 = 840.
bool LFixedFramerateSource::Seek(int ms) {
  if (Error()) return false;
  const double k = std::max(std::trunc(ms / dDuration), 0.0);
  const double back = std::trunc(vf.fps / dSourceFps * 1.5) + 1;
  const double to = std::trunc(std::max(k - back, 0.0) * dDuration);
  if (!source.Seek(to < INT32_MAX ? static_cast<int>(to) : INT32_MAX)) return false;
  nFrame = k < UINT32_MAX ? static_cast<uint32_t>(k) : UINT32_MAX;
  iPosition = ms;
  Release(frLookahead);
  Release(frCurrent);
  bEnd = false;
  bFirstRead = false;
  return true;
}

bool LFixedFramerateSource::IsEnd() const { return bEnd || Error(); }

// ---------------------------------------------------------------------------

LVideoSourceExposureLimiter::LVideoSourceExposureLimiter(LVideoSink const& output, double seconds)
    : sink(output), dInterval(seconds), dTimeScale(0), iStep(1) {
  vf = sink->vf;
  iPosition = sink->iPosition;
  if (sink->Error() || !(seconds > 0) || !(vf.fps > 0)) {
    SetError(LVIDEO_ERROR_FAILED);
    return;
  }
  // Below 1 ms the slots would have no length: 1 ms it is.
  const double stepMs = std::max(1000.0 * seconds, 1.0);
  iStep = stepMs < INT32_MAX ? static_cast<int32_t>(stepMs) : INT32_MAX;
  // Maps one interval to one frame of the sink: 2 s at 25 fps gives 40 / 2000 = 0.02, so the slot
  // at 4000 is written at 80.
  dTimeScale = LGetVideoFrameDuration(vf.fps) / stepMs;
}

bool LVideoSourceExposureLimiter::WriteFrame(LVideoFrame const& frame) {
  if (Error()) return false;
  const int32_t slotTime = (frame.iTime / iStep) * iStep;
  // Later frames of a slot are dropped as successes. iLastSlotTime begins at -1 so that slot 0
  // passes.
  if (slotTime <= iLastSlotTime) return true;
  iLastSlotTime = slotTime;
  // A view of the caller's picture with the new time; the caller's frame keeps its own.
  LVideoFrame out;
  if (frame.imb.GetStore()) out.imb.AllocateNewStore(frame.imb.imf, new LImageBufferStoreReference(*frame.imb.GetStore()));
  out.iTime = static_cast<int32_t>(std::trunc(slotTime * dTimeScale));
  out.iExtra = frame.iExtra;
  const bool ok = sink->WriteFrame(out);
  iPosition = out.iTime;
  return ok;
}

// ---------------------------------------------------------------------------

LDeinterlaceSource::LDeinterlaceSource(LVideoSource const& input) : LVideoProcessSourceBase(input) {}

bool LDeinterlaceSource::ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) {
  if (!LVideoProcessSourceBase::ReadFrame(pi, frame, timeoutMs)) return false;
  DeinterlaceFrame(frame);
  return true;
}

void DeinterlaceFrame(LVideoFrame& frame) {
  LImageBuffer& b = frame.imb;
  const LImageFormat& f = b.imf;
  if (!b.IsValid() || f.iWidth <= 0 || f.iHeight <= 0 || (f.iWidth & 3) != 0 || (f.iHeight & 3) != 0) return;
  InitCropTable();
  const ptrdiff_t stride = static_cast<ptrdiff_t>(f.nWidthBytes);
  // The luma plane (or the packed picture) from its top row in display order.
  auto top = [&]() { return b.GetData() + (f.bUpsideDown ? (f.iHeight - 1) * stride : 0); };
  // In an upside-down picture the top row lies last in memory, so the walk starts there and steps
  // backwards.
  const ptrdiff_t step = f.bUpsideDown ? -stride : stride;
  switch (f.pf) {
    case PF_YUV420P:
    case PF_YUVJ420P: {
      const int cw = f.iWidth / 2, ch = f.iHeight / 2;
      if (f.nWidthBytes < static_cast<uint32_t>(f.iWidth) || f.nWidthBytesPlanarU < static_cast<uint32_t>(cw) ||
          f.nWidthBytesPlanarV < static_cast<uint32_t>(cw) || !b.GetFirstScanLineU() || !b.GetFirstScanLineV())
        return;
      LDeinterlaceBottomFieldInPlace(top(), step, f.iWidth, f.iHeight);
      // Chroma rows are kept in memory order, as everywhere in the image library.
      LDeinterlaceBottomFieldInPlace(b.GetFirstScanLineU(), f.nWidthBytesPlanarU, cw, ch);
      LDeinterlaceBottomFieldInPlace(b.GetFirstScanLineV(), f.nWidthBytesPlanarV, cw, ch);
      break;
    }
    case PF_B8G8R8A8:
    case PF_B8G8R8:
    case PF_YUYV422: {
      // Packed pixels are filtered as plain bytes: 640 pixels of B8G8R8A8 make rows of 2560.
      const int64_t bytes = static_cast<int64_t>(f.iWidth) * LPixelFormatBits(f.pf) / 8;
      if (bytes > static_cast<int64_t>(f.nWidthBytes) || bytes > INT32_MAX) return;
      LDeinterlaceBottomFieldInPlace(top(), step, static_cast<int>(bytes), f.iHeight);
      break;
    }
    default: break;
  }
}
