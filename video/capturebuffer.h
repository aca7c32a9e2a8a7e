#pragma once
// Helpers of the capture threads: the bounded frame queue between the device
// and the writing thread, the frame-rate counter, and the synchronisation of
// video and sound after a resume.
#include <cstdint>

#include "base/gen/list.h"
#include "base/gen/mutex.h"
#include "base/gen/signalobject.h"
#include "base/linux/mainthread.h"
#include "sound/soundsource.h"
#include "video/videosource.h"

// One thread writes, one other reads it as a source. When full, the oldest
// frame is dropped rather than memory growing.
class LVideoCaptureBufferSource : public LVideoSourceBase {
 public:
  LList<LVideoFrameListable> frames;  // oldest first
  uint32_t nCapacity;
  LLockObject lock;
  LSignalObject soFrame;  // set while frames wait

  LVideoCaptureBufferSource(LVideoFormat const& format, uint32_t capacity);

  // Copies the frame; false when the oldest frame had to be dropped.
  bool WriteFrame(LVideoFrame const& frame);
  // False on time-out, stop request, or when the buffer is empty after all.
  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;
  void IncrementReadIndex();
  bool Seek(int) override { return false; }
  bool IsEnd() const override { return false; }
};

// The rate of written frames, posted as 510 at most once a second.
class LFPSCounter {
 public:
  LQueuedNotifyDataHandler* pNotifyHandler = nullptr;
  bool bStarted = false;
  uint32_t nFirstTick = 0;
  uint32_t nTotalFrames = 0;
  uint32_t nWindowStart = 0;
  uint32_t nRate = 0;
  uint32_t nWindowFrames = 0;
  uint32_t nCeiling = 0;  // 0: none

  void Frame();
  // Frame with the tick given, for the writing thread's own clock.
  void FrameAt(uint32_t now);
};

// Shifts the time stamps of the frames written through it.
class LVideoTimeOffsetSink : public LVideoProcessSinkBase {
 public:
  int32_t iOffset;

  LVideoTimeOffsetSink(LVideoSink const& sink, int32_t offsetMs);
  bool WriteFrame(LVideoFrame const& frame) override;
};

// The frame duration the synchronisation steps by: whole ms of the sink's
// rate, 30 fps when it has none.
int32_t LVideoSinkFrameDurationMs(LVideoSink const& sink);
// The offset that continues a sink's time line after a resume: one frame
// after its last one, so no time stamp repeats.
int32_t LVideoResumeTimeOffset(LVideoSink const& sink);

// Pads the shorter of the written video (black frames after the last one) and
// sound (silence), at most ten seconds; a stop request ends it early.
void SynchronizeSinks(LProcessInterface& process, LVideoSink& videoSink, LSoundSink& soundSink);
