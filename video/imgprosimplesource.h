#pragma once
// A stage of the processing chain that runs a colour or flip effect in place on every
// frame it passes on. The owner (the effect settings on the main thread) switches it on
// and off and changes the processor's settings while frames are pulled on another thread;
// both are atomics there, and each frame sees the values read when its ReadFrame runs.
#include <atomic>

#include "image/flip.h"
#include "image/imageprocess.h"
#include "video/videosource.h"

template <class T>
class LImgProSimpleSource : public LVideoProcessSourceBase {
 public:
  T processor;  // default settings: neutral for brightness-contrast-gamma and flip
  std::atomic<bool> bEnabled{true};

  explicit LImgProSimpleSource(LVideoSource const& input) : LVideoProcessSourceBase(input) {}

  // On failure the frame is as the wrapped source left it and the position stays.
  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override {
    if (!source.ReadFrame(pi, frame, timeoutMs)) return false;
    iPosition = frame.iTime;
    // Formats other than the packed RGB ones (planar YUV among them) pass unchanged.
    if (bEnabled.load(std::memory_order_relaxed)) LApplyImageProcess<T>(frame.imb, processor);
    return true;
  }
};

// The recorder's five effects, chained in this order over the capture source.
extern template class LImgProSimpleSource<LImageProcessBlackAndWhite>;
extern template class LImgProSimpleSource<LImgProNegative>;
extern template class LImgProSimpleSource<LImageProcessSepia>;
extern template class LImgProSimpleSource<LImgProBCG>;
extern template class LImgProSimpleSource<LImgProFlip>;
