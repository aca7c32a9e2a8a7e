#pragma once
// A stage that converts each frame to another size and pixel format with
// FFmpeg's scaler. Without stretch the picture keeps its proportions and is
// centred with bars.
#include <cstdint>
#include <memory>

#include "image/rotoclip.h"
#include "video/videosource.h"

struct AVFrame;
struct SwsContext;

class LSwscaleSource : public LVideoProcessSourceBase {
 public:
  SwsContext* pContext = nullptr;  // null: frames are passed on by copying
  int32_t iScaledWidth = 0;
  int32_t iScaledHeight = 0;
  std::unique_ptr<LImgProRotoClip> pClip;
  std::unique_ptr<LImgProRotoClipYUV420P> pClipYUV420P;
  LImageBuffer imbScaled;  // the scaled picture before the bars, when the sizes differ
  AVFrame* pFrameIn = nullptr;
  AVFrame* pFrameOut = nullptr;

  // Error code 2 when the scaler cannot be built; the caller then uses its own.
  LSwscaleSource(LVideoSource const& source, LVideoFormat const& format, bool stretch);
  ~LSwscaleSource() override;

  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;

 private:
  LImageFormat imfIn;  // what the scaler was made for
  LVideoFrame frIn;
};

// Lets the video stages reach this scaler (they cannot include this layer); called
// once at program start.
void LSwscaleSourceRegister();
