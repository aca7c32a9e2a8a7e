#pragma once
// A capture thread that stands in for the real ones behind LVideoRecorder, so
// the main window's start, pause and stop paths can be driven without a
// screen or a device, and made to fail the ways the real threads fail.
// Install() registers it for both kinds of device; the destructor removes it.
#include <atomic>
#include <cstdint>

#include "base/gen/thread.h"
#include "video/videorecorder.h"

class RecorderDouble {
 public:
  // What the next threads do.
  enum Failure : int32_t {
    kNone = 0,
    kSourceFails = LVRN_SOURCE_FAILED,  // 526 with the session id, then 529
    kSinksFail = LVRN_SINK_ERROR,       // 523 after asking for the sinks
    kWriteFails = LVRN_WRITE_FAILED,    // 528 after the first report of time
    kSourceEnds = LVRN_SOURCE_ENDED,    // 527 after the first report of time
  };
  static inline std::atomic<int32_t> failure{kNone};
  // The helper's OpenSinks is called (a file is written) only when set.
  static inline std::atomic<bool> callOpenSinks{false};
  static inline std::atomic<int> made{0};
  static inline std::atomic<uint32_t> lastSession{0};
  static inline std::atomic<int32_t> lastSoundMode{-1};
  static inline std::atomic<int> sinksOpened{0};

  RecorderDouble() {
    failure = kNone;
    callOpenSinks = false;
    made = 0;
    lastSession = 0;
    lastSoundMode = -1;
    sinksOpened = 0;
    LVideoRecorderSetSimpleCaptureThreadProc(&New);
    LVideoRecorderSetDeviceCaptureThreadProc(&New);
  }
  ~RecorderDouble() {
    LVideoRecorderSetSimpleCaptureThreadProc(nullptr);
    LVideoRecorderSetDeviceCaptureThreadProc(nullptr);
  }
  RecorderDouble(const RecorderDouble&) = delete;
  RecorderDouble& operator=(const RecorderDouble&) = delete;

 private:
  class Thread : public LCaptureThreadBase, public LThread {
   public:
    Thread(LQueuedNotifyDataHandler* h, LVideoCaptureThreadHelper& help, uint32_t session, int32_t sound)
        : LCaptureThreadBase(h, sound), helper(help), nSession(session), eFailure(failure.load()) {
      Start(20);
    }
    ~Thread() override { StopThreadNow(); }
    bool IsActive() const override { return bActive; }
    void StopThreadSoon() override { LThread::StopThreadSoon(); }
    void WaitToStop() override { LThread::WaitToStop(); }

   protected:
    void ThreadFunction() override {
      Run();
      PostNotifyValue(LVRN_THREAD_FINISHED, nSession);
    }

   private:
    void Run() {
      if (eFailure == kSourceFails) {
        PostNotifyValue(LVRN_SOURCE_FAILED, nSession);
        return;
      }
      if (callOpenSinks || eFailure == kSinksFail) {
        LProcessInterfaceVoid none;
        LImageFormat image;
        image.pf = PF_B8G8R8A8;
        image.iWidth = 320;
        image.iHeight = 240;
        image.SetDefaultAlignment();
        LVideoSink video;
        LSoundSink sound;
        const bool opened = eFailure != kSinksFail &&
                            helper.OpenSinks(none, LVideoFormat(image, 30, LAspectRatio()), 0, 0, video, sound);
        if (!opened) {
          PostNotifyValue(LVRN_SINK_ERROR, nSession);
          return;
        }
        ++sinksOpened;
      }
      PostNotifyValue(LVRN_CAPTURE_STARTED, nSession);
      int32_t position = 0;
      bool reported = false;
      while (!IsToStop()) {
        const int32_t state = iState;
        if (state == LCAPTURE_PAUSE_REQUESTED) {
          iState = LCAPTURE_PAUSED;
        } else if (state == LCAPTURE_RESUME_REQUESTED) {
          iState = LCAPTURE_RUNNING;
          PostNotifyValue(LVRN_CAPTURE_STARTED, nSession);
        } else if (state == LCAPTURE_RUNNING) {
          position += 40;
          PostNotifyValue(LVRN_RECORD_TIME, static_cast<size_t>(position));
          if (!reported && (eFailure == kWriteFails || eFailure == kSourceEnds)) {
            reported = true;
            PostNotifyValue(static_cast<uint32_t>(eFailure), eFailure == kWriteFails ? nSession : 0);
          }
        }
        ProcessWait(10);
      }
    }

    LVideoCaptureThreadHelper& helper;
    uint32_t nSession;
    int32_t eFailure;
  };

  static LCaptureThreadBase* New(LVideoCaptureDevice const&, char const*, LQueuedNotifyDataHandler* h,
                                 LVideoCaptureThreadHelper& help, uint32_t session, int32_t sound) {
    ++made;
    lastSession = session;
    lastSoundMode = sound;
    return new Thread(h, help, session, sound);
  }
};
