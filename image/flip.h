/*
 * Declares image processors that mirror a picture: one takes its direction from an atomic mode
 * that can change between calls, the other three fix it by their type and hold no state. Each has
 * a form that works on one picture and a form that reads src and writes dst. The mode-driven one
 * adds a form without a template parameter and two for YUV420P.
 */
#pragma once
// Mirroring pictures horizontally, vertically or both, in place or into a second picture.
#include <atomic>

#include "image/imageprocess.h"

// The atomic member makes this class neither copyable nor movable, so hand it on by reference.
class LImgProFlip {
 public:
  // 0 none, 1 horizontal, 2 vertical, 3 both; may be changed from another thread.
  std::atomic<int32_t> iMode{0};

  LImgProFlip() = default;
  explicit LImgProFlip(int mode) : iMode(mode) {}

  template <class P>
  LProcessResult ProcessImage(LProcessInterface& pi, LImageBuffer& image);
  template <class P>
  LProcessResult ProcessImage(LProcessInterface& pi, LImageBuffer& dst, const LImageBuffer& src);
  // P cannot be deduced from the arguments, so a call that names no P lands here.
  LProcessResult ProcessImage(LProcessInterface& pi, LImageBuffer& dst, const LImageBuffer& src);
  LProcessResult ProcessImageYUV420P(LProcessInterface& pi, LImageBuffer& image);
  LProcessResult ProcessImageYUV420P(LProcessInterface& pi, LImageBuffer& dst, const LImageBuffer& src);
};

struct LImgProFlipHorizontal {
  template <class P>
  LProcessResult ProcessImage(LProcessInterface& pi, LImageBuffer& image);
  template <class P>
  LProcessResult ProcessImage(LProcessInterface& pi, LImageBuffer& dst, const LImageBuffer& src);
};

struct LImgProFlipVertical {
  template <class P>
  LProcessResult ProcessImage(LProcessInterface& pi, LImageBuffer& image);
  template <class P>
  LProcessResult ProcessImage(LProcessInterface& pi, LImageBuffer& dst, const LImageBuffer& src);
};

struct LImgProFlipHorizontalAndVertical {
  template <class P>
  LProcessResult ProcessImage(LProcessInterface& pi, LImageBuffer& image);
  template <class P>
  LProcessResult ProcessImage(LProcessInterface& pi, LImageBuffer& dst, const LImageBuffer& src);
};
