#pragma once
// Stages that change how many frames pass and which times they carry (rate limit,
// rate minimum, fixed rate, time-lapse), and the deinterlacing stage.
#include <cstdint>

#include "video/videosource.h"

// At most one frame per slot of the limit passes: the first one in it.
class LVideoLimitFpsSink : public LVideoProcessSinkBase {
 public:
  int64_t iNextSlot = 0;

  LVideoLimitFpsSink(double fps, LVideoSink const& sink);
  bool WriteFrame(LVideoFrame const& frame) override;
};

// As the sink; a slot skipped by the input is filled once with the last frame
// dropped before it.
class LVideoLimitFpsSource : public LVideoProcessSourceBase {
 public:
  int32_t iNextSlot = 0;

  LVideoLimitFpsSource(LVideoSource const& source, double fps);
  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;
  bool Seek(int ms) override;

 private:
  LVideoFrame frHeld, frPending, frRead;
  bool bHeld = false;
  bool bPending = false;
};

struct LVideoLimitFps {
  // A failed element or a negative rate gives a failed handle; 0 means 30 fps.
  static LVideoSink OpenSink(double fps, LVideoSink const& sink);
  static LVideoSource OpenSource(LVideoSource const& source, double fps);
};

// Gaps longer than one frame are filled by repeating the previous picture.
class LVideoMinimumFpsSink : public LVideoProcessSinkBase {
 public:
  int32_t iDuration;  // whole ms, at least 1
  int32_t iLastTime = 0;
  LVideoFrame frHeld;

  LVideoMinimumFpsSink(double fps, LVideoSink const& sink);
  bool WriteFrame(LVideoFrame const& frame) override;
};

class LVideoMinimumFpsSource : public LVideoProcessSourceBase {
 public:
  int32_t iDuration;  // whole ms, at least 1

  LVideoMinimumFpsSource(LVideoSource const& source, double fps);
  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;
  bool Seek(int ms) override;

 private:
  LVideoFrame frHeld, frPending;
};

struct LVideoMinimumFps {
  // A failed element or a rate of 0 or less gives a failed handle.
  static LVideoSink OpenSink(double fps, LVideoSink const& sink);
  static LVideoSource OpenSource(LVideoSource const& source, double fps);
};

// Frame k carries trunc(k x 1000 / fps) ms and shows the newest input frame not
// later than that. A rate of 0 or less fails the stage (code 2).
class LFixedFramerateSource : public LVideoProcessSourceBase {
 public:
  uint32_t nFrame = 0;
  double dDuration;      // ms per output frame, at least 1
  double dSourceFps;     // at least 0.1, for Seek
  bool bEnd = false;
  bool bFirstRead = false;
  bool bSinglePicture = false;
  bool bDelivered = false;

  LFixedFramerateSource(LVideoSource const& source, double fps);
  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;
  bool Seek(int ms) override;
  bool IsEnd() const override;

 private:
  LVideoFrame frLookahead, frCurrent, frRead;
  bool Advance(LProcessInterface& pi, unsigned int timeoutMs, bool& endFlag);
};

// Time-lapse: one frame per interval passes, restamped so that each lasts one frame
// of the sink's rate. An interval or a sink rate of 0 or less fails it (code 2).
class LVideoSourceExposureLimiter : public LVideoSinkBase {
 public:
  LVideoSink sink;
  double dInterval;    // s
  double dTimeScale;
  int32_t iStep;       // ms, at least 1
  int32_t iLastSlotTime = -1;

  LVideoSourceExposureLimiter(LVideoSink const& output, double seconds);
  bool WriteFrame(LVideoFrame const& frame) override;
};

class LDeinterlaceSource : public LVideoProcessSourceBase {
 public:
  explicit LDeinterlaceSource(LVideoSource const& source);
  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;
};

// Bottom-field deinterlacing in place: planar 4:2:0 per plane, B8G8R8A8, B8G8R8 and
// YUYV422 as one byte plane; other formats and sizes not divisible by 4 are left.
void DeinterlaceFrame(LVideoFrame& frame);
