#pragma once
// Stages that adapt a stream to the size, aspect ratio and pixel format the next element
// needs, the factories that decide which of them a difference calls for, and a still
// picture served as video.
#include <cstdint>

#include "image/rotoclip.h"
#include "image/scalebi.h"
#include "video/videosource.h"

// The FFmpeg scaler lives above this layer: its owner registers a maker at start-up.
// Without one (or when it fails) the own scalers are used. The stage it makes takes
// the source's frames to the format's size and pixel format.
typedef LVideoSourceBase* (*LSwscaleSourceFactory)(LVideoSource const& source, LVideoFormat const& format,
                                                   bool stretch);
void LVideoRegisterSwscaleSourceFactory(LSwscaleSourceFactory factory);
LSwscaleSourceFactory LVideoGetSwscaleSourceFactory();

class LVideoScaleBiSource : public LVideoProcessSourceBase {
 public:
  LImgProScaleBiYUV420P scaleYUV420P;
  LImgProScaleBiFast scaleFast;
  LImgProScaleBi scale;

  LVideoScaleBiSource(LVideoSource const& source, int width, int height);
  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;

 private:
  LVideoFrame frIn;
  LImageBuffer imbTopDown;
};

class LVideoScaleBiSink : public LVideoProcessSinkBase {
 public:
  LImgProScaleBiYUV420P scaleYUV420P;
  LImgProScaleBiFast scaleFast;
  LImgProScaleBi scale;
  LVideoFrame frOut;

  LVideoScaleBiSink(int width, int height, LVideoSink const& sink);
  bool WriteFrame(LVideoFrame const& frame) override;

 private:
  LImageBuffer imbTopDown;
};

// Centred crop or pad of the canvas, no scaling.
class LVideoResizeSource : public LVideoProcessSourceBase {
 public:
  LPtr<LImgProRotoClip> pClip;
  LPtr<LImgProRotoClipYUV420P> pClipYUV420P;

  LVideoResizeSource(LVideoSource const& source, int width, int height);
  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;

 private:
  LVideoFrame frIn;
  LImageBuffer imbTopDown;
};

class LVideoResizeSink : public LVideoProcessSinkBase {
 public:
  LPtr<LImgProRotoClip> pClip;
  LPtr<LImgProRotoClipYUV420P> pClipYUV420P;
  LVideoFrame frOut;

  LVideoResizeSink(int width, int height, LVideoSink const& sink);
  bool WriteFrame(LVideoFrame const& frame) override;

 private:
  LImageBuffer imbTopDown;
};

// A quarter turn and a clip rectangle; an all-zero rectangle keeps the whole picture.
class LRotoClipSource : public LVideoProcessSourceBase {
 public:
  LPtr<LImgProRotoClip> pClip;
  LPtr<LImgProRotoClipYUV420P> pClipYUV420P;

  LRotoClipSource(LVideoSource const& source, int angle, LRectangle clip);
  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;

 private:
  LVideoFrame frIn;
  LImageBuffer imbTopDown;
};

// Only the label differs; frames pass unchanged.
class LChangeAspectSource : public LVideoProcessSourceBase {
 public:
  LChangeAspectSource(LVideoSource const& source, LAspectRatio const& aspect);
  static LVideoSource OpenSource(LVideoSource const& source, LAspectRatio const& aspect);
};

class LChangeAspectSink : public LVideoProcessSinkBase {
 public:
  LChangeAspectSink(LAspectRatio const& aspect, LVideoSink const& sink);
};

class LPixelFormatConverterVideoSource : public LVideoProcessSourceBase {
 public:
  bool bTwoStep = false;  // no direct converter for the pair: through B8G8R8A8

  LPixelFormatConverterVideoSource(LVideoSource const& source, pixelformat_t pf);
  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;

 private:
  LVideoFrame frIn;
};

class LPixelFormatConverterVideoSink : public LVideoProcessSinkBase {
 public:
  bool bTwoStep = false;
  LVideoFrame frOut;
  LImageBuffer imbIntermediate;  // B8G8R8A8 of the stage's size, for the two-step pairs

  LPixelFormatConverterVideoSink(pixelformat_t pf, LVideoSink const& sink);
  bool WriteFrame(LVideoFrame const& frame) override;
};

// One picture served as frames at a rate, up to a duration.
class LImageVideoSourceBase : public LVideoSourceBase {
 public:
  LImageBuffer imbPicture;
  double dFps = 30.0;
  int32_t iDuration = 0;  // ms
  int32_t iNextFrame = 0;

  LImageVideoSourceBase(const char* path, double fps, int durationMs);
  LImageVideoSourceBase(const LImageBuffer& picture, double fps, int durationMs);

  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;
  bool Seek(int ms) override;
  bool IsEnd() const override;

 private:
  void Init(double fps, int durationMs);
};

// Factories: each returns the handle it was given when there is nothing to do, and an
// empty handle when given a failed element (where noted).
struct LVPScaleBi {
  static LVideoSource OpenSource(LVideoSource const& source, int width, int height, bool trySwscale);
  static LVideoSink OpenSink(int width, int height, LVideoSink const& sink);
};

struct LVPResizeCanvas {
  static LVideoSource OpenSource(LVideoSource const& source, int width, int height);
  static LVideoSink OpenSink(int width, int height, LVideoSink const& sink);
};

// Fits the picture inside the size keeping its proportions, then pads to it.
struct LVPLetterBox {
  static LVideoSource OpenSource(LVideoSource const& source, int width, int height, bool trySwscale);
  static LVideoSink OpenSink(int width, int height, LVideoSink const& sink);
};

// Stretches to square pixels for the aspect ratio; the result is labelled unset.
struct LVPFixAspect {
  static LVideoSource OpenSource(LVideoSource const& source, LAspectRatio aspect, bool trySwscale);
  static LVideoSink OpenSink(LVideoFormat const& format, LVideoSink const& sink);
};

struct LVPConvertPixelFormat {
  static LVideoSource OpenSource(LVideoSource const& source, pixelformat_t pf);
  static LVideoSink OpenSink(pixelformat_t pf, LVideoSink const& sink);
};

// Aspect, then size (fitted), then pixel format, then padding to the exact size.
LVideoSource LConvertVideoFormat(LVideoSource const& source, LVideoFormat const& format, bool trySwscale);
// Frames written are converted in pixel format, fitted and padded, then stretched for the aspect.
LVideoSink LConvertVideoFormat(LVideoFormat const& format, LVideoSink const& sink);
