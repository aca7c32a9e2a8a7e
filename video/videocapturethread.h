#pragma once
// The two threads that record a capture device. The capture thread owns the
// device and only copies each frame into a bounded buffer, dropping the oldest
// when it is full; the sink thread reads that buffer, runs the application's
// chain, writes frames and the device's sound, and reports.
#include <atomic>
#include <cstdint>
#include <memory>

#include "base/gen/thread.h"
#include "video/capturebuffer.h"
#include "video/capturedevice.h"
#include "video/dvcapture.h"
#include "video/videorecorder.h"

// Frames of sound read and written at a time.
constexpr int kLVideoCaptureSoundBlock = 2048;
// Frames the capture buffer holds.
constexpr uint32_t kLVideoCaptureBufferFrames = 10;
constexpr unsigned int kLVideoCaptureReadTimeoutMs = 10000;
constexpr unsigned int kLVideoCaptureSinkReadTimeoutMs = 200;

class LVideoCaptureSinkThread : public LThread, public LQueuedNotifyDataSender {
 public:
  // Written by the capture thread, read by this one.
  std::atomic<int32_t> iState{LCAPTURE_RUNNING};
  LSignalObject soAcknowledge;
  LSignalObject soGo;
  LSignalObject soSoundOn;
  LVideoSource video;
  LSoundSource sound;
  LVideoCaptureThreadHelper* pHelper;
  LFPSCounter fps;
  // Frames written and sound frames written, for the tests and the benchmark.
  std::atomic<uint64_t> nFramesWritten{0};

  // recordTime: where the writer's newest position is kept for the window.
  LVideoCaptureSinkThread(LVideoSource const& videoSource, LSoundSource const& soundSource,
                          LQueuedNotifyDataHandler* handler, LVideoCaptureThreadHelper& helper,
                          std::atomic<int32_t>* recordTime = nullptr);
  ~LVideoCaptureSinkThread() override;

  void UpdateSources(LVideoSource& newVideo, LSoundSource& newSound);
  void NotifyDBClear();

 protected:
  void ThreadFunction() override;

 private:
  std::atomic<int32_t>* pRecordTimeMs;
  std::unique_ptr<int[]> pSoundBuffer;  // kLVideoCaptureSoundBlock frames of every channel
  size_t nSoundBufferSamples = 0;

  void PostNotifyValue(uint32_t id, size_t value);
  void PrepareSound(LSoundSink& soundSink);
  void HandleSound(LSoundSink& soundSink);
};

class LVideoCaptureThread : public LCaptureThreadBase, public LThread {
 public:
  LVideoCaptureDevice vcd;
  char szSoundMoniker[260];
  std::unique_ptr<LVideoCaptureSinkThread> pSinkThread;
  LDVCapturer dv;
  std::atomic<int32_t> iDroppedFrames{0};
  LVideoCaptureThreadHelper* pHelper;
  LSignalObject soResume;
  uint32_t nSessionId;
  // Frames read from the device, for the tests and the benchmark.
  std::atomic<uint64_t> nFramesRead{0};

  LVideoCaptureThread(LVideoCaptureDevice const& device, char const* soundMoniker, LQueuedNotifyDataHandler* handler,
                      LVideoCaptureThreadHelper& helper, uint32_t sessionId, int32_t soundMode);
  ~LVideoCaptureThread() override;

  bool IsActive() const override { return bActive; }
  void StopThreadSoon() override { LThread::StopThreadSoon(); }
  void WaitToStop() override { LThread::WaitToStop(); }
  void Resume() override;
  void SoundOn() override;
  void SoundOff() override;

  bool OpenSources(LVideoSource& video, LSoundSource& sound);

  // Registered with the recorder.
  static LCaptureThreadBase* New(LVideoCaptureDevice const& device, char const* soundMoniker,
                                 LQueuedNotifyDataHandler* handler, LVideoCaptureThreadHelper& helper,
                                 uint32_t sessionId, int32_t soundMode);

 protected:
  void ThreadFunction() override;
};

// Registers the device capture thread with the recorder and the device
// sources with the capture-device services.
void LVideoCaptureDeviceRegister();
