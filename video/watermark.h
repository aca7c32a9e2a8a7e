#pragma once
// A picture (a logo) blended with partial transparency into a rectangle of
// every frame. The owner replaces the picture with Modify and switches the
// blending with Enable from the main thread while frames flow.
#include <atomic>
#include <cstdint>

#include "base/gen/mutex.h"
#include "image/rotoclip.h"
#include "video/videosource.h"

class LWatermarkSource2 : public LVideoSourceBase {
 public:
  LLockObject lock;
  // B8G8R8A8 of the rectangle's size: colour premultiplied, alpha byte inverted.
  LImageBuffer imbWatermark;
  LRectangle rcTarget{0, 0, 0, 0};
  LVideoSource source;
  std::atomic<uint8_t> bEnabled{1};

  explicit LWatermarkSource2(LVideoSource const& input);
  // The caller takes a reference.
  static LWatermarkSource2* OpenSource(LVideoSource const& input);

  // Opacity is taken within 0..1. An invalid picture or an empty rectangle
  // keeps the previous watermark.
  void Modify(LImageBuffer const& picture, LRectangle rect, float opacity);
  void Enable(bool enable) { bEnabled.store(enable ? 1 : 0, std::memory_order_relaxed); }

  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;
  bool Seek(int ms) override;
  bool IsEnd() const override;
  bool StartCapture(LSyncClockBase const& clock) override;
  bool StopCapture() override;
  // The logo is drawn into the source's frames: held frames are the source's.
  bool ControlMessage(int message, long* value) override { return source->ControlMessage(message, value); }
};

// Blends a prepared watermark into the rectangle of a B8G8R8A8 or B8G8R8 frame;
// the rectangle must lie inside the frame.
void LWatermarkBlend(LImageBuffer& frame, LImageBuffer const& watermark, LRectangle const& rect);
