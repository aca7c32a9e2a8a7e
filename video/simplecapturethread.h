#pragma once
// The capture thread of the screen and the network camera, whose sources give
// a frame when asked: one thread opens the sources, reads, writes, handles the
// sound and reports to the window. Sound levels go through a small ring that
// a main-loop timer drains every 100 ms.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/gen/thread.h"
#include "video/capturebuffer.h"
#include "video/capturedevice.h"
#include "video/videorecorder.h"

// What a display split offers the pause handling; a split that lacks it is
// treated as no split (the thread then blocks while paused).
class LDisplayFileSplitSwitches {
 public:
  virtual ~LDisplayFileSplitSwitches() = default;
  virtual void SetFileWriting(bool on) = 0;
  virtual void SetDisplay(bool on) = 0;
  // Returns once the display side can take a frame without first being set
  // up, or when it gave up or the calling thread is to stop.
  virtual void WaitDisplayReady() {}
};

constexpr uint32_t kLSimpleCaptureLevelRing = 50;
// Frames of sound read and written at a time.
constexpr int kLSimpleCaptureSoundBlock = 2048;
// How far the sound may fall behind the picture once it runs before silence
// fills the gap (frames the input lost); the delivery's own jitter stays below.
constexpr int32_t kLSimpleCaptureSoundLagMs = 1000;

class LSimpleCaptureThread : public LThread, public LCaptureThreadBase {
 public:
  LVideoCaptureDevice vcd;
  char szSoundMoniker[260];
  LVideoCaptureThreadHelper* pHelper;
  std::unique_ptr<LVideoRecorderLevelBlock[]> pLevelRing;  // kLSimpleCaptureLevelRing blocks
  std::unique_ptr<int[]> pSoundBuffer;                     // 2048 frames of every channel
  size_t nSoundBufferSamples = 0;
  LFPSCounter fps;
  std::atomic<uint64_t> nRingWrite{0};
  std::atomic<uint64_t> nRingRead{0};
  LSignalObject soResume;
  uint32_t nSessionId;
  std::mutex levelTimerMutex;  // orders the timer's re-arming against stopping it
  bool bLevelTimerOn = false;  // under levelTimerMutex
  // The timer let lapse while the preview could not be seen; main thread.
  bool bLevelTimerWaitsForShow = false;
  bool bSoundPlaced = false;   // the input's first frames are in the sound track
  int64_t iPictureEndMs = 0;   // the end of the last frame in the file
  class LVideoQueueSink* pQueue = nullptr;  // the file's queue while recording
  uint32_t nDroppedReported = 0;

  LSimpleCaptureThread(LVideoCaptureDevice const& device, char const* soundMoniker, LQueuedNotifyDataHandler* handler,
                       LVideoCaptureThreadHelper& helper, uint32_t sessionId, int32_t soundMode);
  ~LSimpleCaptureThread() override;

  bool IsActive() const override { return bActive; }
  void StopThreadSoon() override { LThread::StopThreadSoon(); }
  void WaitToStop() override { LThread::WaitToStop(); }
  void Resume() override;
  void SetStatus(char const* text, int line) override;
  void SetError(char const* text) override;
  // Main thread: posts the newest complete level block and catches the read index up.
  void tmntfTimer();

  // Registered with the recorder.
  static LCaptureThreadBase* New(LVideoCaptureDevice const& device, char const* soundMoniker,
                                 LQueuedNotifyDataHandler* handler, LVideoCaptureThreadHelper& helper,
                                 uint32_t sessionId, int32_t soundMode);

 protected:
  void ThreadFunction() override;
  bool ThreadLoop(LVideoSource& video, LSoundSource& sound, LVideoSink& writingSink, LSoundSink& soundSink,
                  LSyncClockBase& clock, LVideoSink& plainSink, LVideoSinkBase* displaySplit);

 private:
  // A source whose frames lend their stores gets ready for held of them; true
  // when it lends them, so the queue can share them.
  bool ReserveHeldFrames(LVideoSource& video, uint32_t held);
  void SizeSoundBuffer(uint8_t channels);
  void PostSinkError();
  // nowMs: the file's time of this moment, which the input's newest frame belongs to.
  void HandleSound(LSoundSource& sound, LSoundSink& soundSink, LVideoSink& writingSink, int32_t nowMs);
  // Frames the sound may be written up to.
  static int64_t SoundLimit(LSoundSinkBase const& sink, LVideoSink const& writingSink);
  // Reads away the waiting frames that belong before the sink's end; their count.
  int32_t DropSoundBefore(LSoundSourceBase& src, LSoundSinkBase const& sink, int32_t nowMs, int32_t waiting);
  void PadSoundBefore(LSoundSinkBase& sink, int32_t nowMs, int32_t waiting, int64_t limit);
  // After a frame went into the file: its time and duration.
  void NotePictureEnd(LVideoSink const& writingSink);
  void EndSoundWithThePicture(LSoundSink& soundSink);
  // Stops early on a stop request unless toTheEnd.
  void WriteSilence(LSoundSinkBase& sink, int64_t frames, bool toTheEnd = false);
  void QueueClearedLevels(uint8_t channels);
  void StartLevelTimer();
  // Afterwards the timer's callback is not running and does not run again.
  void StopLevelTimer();
  static void LevelTimerFired(void* owner, int id);
  void PreviewShown() override;
};
