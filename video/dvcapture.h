/*
 * Declares a capture session and the two sources it feeds, which differ in how they treat a slow
 * reader. The video source keeps just one picture, so a late reader skips to the newest, while the
 * sound source queues samples because order and count matter there. A source reports its end from
 * recent delivery, not from a known length, and neither can seek.
 */
#pragma once
// Capture from a muxed device of the capture library (a camcorder): one
// session whose video and sound callbacks feed an ordinary video source and
// sound source. Each source keeps its own handle, so it stays valid after the
// capturer stopped and then simply receives nothing more.
#include <atomic>
#include <cstdint>
#include <memory>

#include "base/gen/mutex.h"
#include "base/gen/signalobject.h"
#include "capwrap/capwrap.h"
#include "sound/soundsource.h"
#include "video/capturedevice.h"
#include "video/capturedevicesource.h"
#include "video/videosource.h"

class LDVCapturer {
 public:
  // 0 means no session. It can be set after a failed start, until Stop runs.
  CPWRDeviceHandle hDevice = 0;

  LDVCapturer() = default;
  ~LDVCapturer() { Stop(); }
  // Not copyable, since two objects holding one handle would each release it.
  LDVCapturer(const LDVCapturer&) = delete;
  LDVCapturer& operator=(const LDVCapturer&) = delete;

  // A movie path is refused by the library; null records nothing.
  bool StartCaptureWithPreview(LVideoCaptureDevice const& device, char const* moviePath, LVideoSource* video,
                               LSoundSource* sound);
  bool StartPreview(LVideoCaptureDevice const& device, LVideoSource& video, LSoundSource& sound);
  void Stop();
};

class LDVCapturerVideoSourceBase : public LVideoSourceBase {
 public:
  CPWRDeviceHandle hDevice;
  // Picture and time stamp are written by OnVideo and taken by ReadFrame, both under loSlot.
  LVideoFrame frSlot;
  LLockObject loSlot;
  LSignalObject soFrame;
  LSyncClockBase clockOwn;
  // Points to clockOwn or to the clock given to StartCapture, which must then live until
  // StopCapture.
  std::atomic<LSyncClockBase const*> pClock;
  // Starts true, so the source is not at its end before the first read.
  std::atomic<bool> bDelivering{true};

  LDVCapturerVideoSourceBase(CPWRDeviceHandle handle, LVideoFormat const& format);
  ~LDVCapturerVideoSourceBase() override;

  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;
  bool Seek(int) override { return false; }
  bool IsEnd() const override { return !bDelivering; }
  bool StartCapture(LSyncClockBase const& clock) override;
  bool StopCapture() override;

  static void VideoCallBack(unsigned char const* pixels, unsigned long pixelFormat, unsigned long width,
                            unsigned long height, unsigned long bytesPerRow, SMPTETime const* timeCode,
                            void* userData);
  void OnVideo(unsigned char const* pixels, unsigned long pixelFormat, unsigned long width, unsigned long height,
               unsigned long bytesPerRow);
};

typedef LQTCaptureDeviceAudioBuffer LDVCapturerAudioSourceBaseBuffer;

class LDVCapturerAudioSourceBase : public LSoundSourceBase {
 public:
  static constexpr unsigned long kRingValues = 88200;  // 1 s
  // Must stay even: OnAudio halves it to get whole stereo frames.
  static constexpr int kConvertValues = 16384;
  static constexpr unsigned long kWaitMs = 150;

  CPWRDeviceHandle hDevice;
  LDVCapturerAudioSourceBaseBuffer ring{kRingValues};
  std::unique_ptr<int[]> pConvert;
  int32_t iPosition = 0;
  // In frames, and never below iPosition after an update.
  int32_t iEnd = 0;
  bool bStreaming = true;
  mutable LLockObject lock;

  explicit LDVCapturerAudioSourceBase(CPWRDeviceHandle handle);
  ~LDVCapturerAudioSourceBase() override;

  static void AudioCallBack(unsigned char const* samples, unsigned int formatFlags, unsigned long sampleRate,
                            unsigned long channels, unsigned long bytesPerSample, unsigned long frames,
                            void* userData);
  void OnAudio(unsigned char const* samples, unsigned long frames);
  // The first count moves the position, the second shows whether data came, and the third, what
  // the ring still holds, sets the end.
  bool UpdatePositionsAndState(unsigned long valuesRead, unsigned long countRead, unsigned long held);

  void Read(int* buffer, int frames) override;
  int32_t GetPositionSample() const override;
  int32_t GetEndSample() const override;
  void Seek(int32_t) override {}
  bool IsStreaming() const override;
  void WaitForStreamingData(int milliseconds) override;
};
