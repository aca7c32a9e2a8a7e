#pragma once
// The format of a video stream, its aspect ratio, one frame, and the frame-rate
// arithmetic shared by sources, stages and writers.
#include <cstdint>

#include "base/gen/list.h"
#include "base/gen/rational.h"
#include "image/imagebuffer.h"

// 0:0, or either term 0, means "unset".
struct LAspectRatio {
  int32_t num = 0;
  int32_t den = 0;

  LAspectRatio() = default;
  constexpr LAspectRatio(int32_t n, int32_t d) : num(n), den(d) {}

  bool IsSet() const { return num != 0 && den != 0; }
  static uint32_t GCD(uint32_t a, uint32_t b);
  void Simplify();
  // Compares reduced copies: 8:6 equals 4:3.
  bool operator==(const LAspectRatio& other) const;
  // "%i:%i" into 260 bytes, empty when unset.
  char* GetName(char* buffer) const;
};

struct LVideoFormat : LImageFormat {
  double fps = 30.0;
  LAspectRatio ar;

  // The invalid format: pixel format -1, sizes 0, 30 fps, ratio unset.
  LVideoFormat() = default;
  LVideoFormat(LImageFormat const& format, double rate, LAspectRatio const& ratio)
      : LImageFormat(format), fps(rate), ar(ratio) {}

  void Invalidate() { *this = LVideoFormat(); }
  // Into 260 bytes, e.g. "640 x 480 [16:9], 25.00 fps, RGB".
  char* GetAsString(char* buffer) const;
};

// One picture with its time stamp; copies are explicit (Assign).
class LVideoFrame {
 public:
  LImageBuffer imb;
  int32_t iTime = 0;   // ms on the stream's clock
  int32_t iExtra = 0;  // travels with whole-frame copies, 0 in new frames

  LVideoFrame() = default;
  LVideoFrame(const LVideoFrame&) = delete;
  LVideoFrame& operator=(const LVideoFrame&) = delete;

  // Reuses the heap store when it fits; iExtra is left as it is.
  void SetFrame(LImageFormat const& format, int32_t time);
  // Deep copy with the default row alignment.
  void Assign(LVideoFrame const& other);
  bool IsValid() const { return imb.IsValid(); }
};

struct LVideoFormatListable : LListable<LVideoFormatListable> {
  LVideoFormat vf;

  LVideoFormatListable() = default;
  explicit LVideoFormatListable(LVideoFormat const& format) : vf(format) {}
  LVideoFormatListable(const LVideoFormatListable& other) : LListable<LVideoFormatListable>(), vf(other.vf) {}
};

struct LVideoFrameListable : LListable<LVideoFrameListable> {
  LVideoFrame frame;
};

// The width that shows the height at the ratio, a multiple of 4; the width
// unchanged when the ratio is unset, 0 when the width is 0.
int LApplyAspectRatio(int width, int height, LAspectRatio const& ratio);
// Milliseconds per frame; 0 for a rate of 0.
double LGetVideoFrameDuration(double fps);
// The frame number of a time; a rate of 0 counts as 30 fps.
int LGetVideoTimeStamp(int ms, double fps);
// Frame duration in 100 ns units; 0 for a rate of 0.
int64_t LConvertFPSto100ns(double fps);
// Time base for encoders; 1/30 when the rate gives none.
LRational LConvertFPStoTimebase(double fps);
