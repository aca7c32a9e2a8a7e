#pragma once
// The recorder: the one object through which the application records or
// previews. It starts the capture thread that fits the device, answers the
// threads' questions through the application's helper, pauses, resumes and
// mutes, and stops and frees the threads. The threads report to the main
// window only through the notifications below.
#include <atomic>
#include <cstdint>
#include <memory>

#include "base/gen/list.h"
#include "base/linux/mainthread.h"
#include "sound/decibel.h"
#include "sound/soundsource.h"
#include "video/capturedevice.h"
#include "video/videodisplay.h"
#include "video/videosource.h"

// Notification ids: a value when the data pointer is null, else a data block.
enum : uint32_t {
  LVRN_FRAME_RATE = 510,        // value: frames per second
  LVRN_DEVICE_STOPPED = 520,    // value: session id; 529 follows
  LVRN_FRAME_DROPPED = 521,     // value: frames dropped since the start
  LVRN_RECORD_TIME = 522,       // value: the writer's position in ms
  LVRN_SINK_ERROR = 523,        // value: 0 or session id
  LVRN_SOUND_LEVELS = 524,      // data: the 257-byte level block
  LVRN_CAPTURE_STARTED = 525,   // value: session id; again after each resume
  LVRN_SOURCE_FAILED = 526,     // value: session id
  LVRN_SOURCE_ENDED = 527,      // value: 0
  LVRN_WRITE_FAILED = 528,      // value: 0 or session id
  LVRN_THREAD_FINISHED = 529,   // value: session id
  LVRN_STATUS_TEXT = 530,       // data: text with its terminating zero
  LVRN_STATUS_DONE = 531,       // value: session id
  LVRN_NO_FRAME = 532,          // value: 0
  LVRN_SINK_RUNNING = 533,      // value: 0
  LVRN_SNAPSHOT_SAVED = 540,    // data: file path, 260 bytes
  LVRN_SNAPSHOT_FAILED = 541,   // data: file path, 260 bytes
};

// Sound levels (524): byte 0 the channel count, byte n + 1 the peak of channel
// n in dB; of the first two levels, a channel the source lacks reads -127;
// every other unused byte is 0.
constexpr uint32_t kLVideoRecorderLevelBlockSize = 257;
struct LVideoRecorderLevelBlock {
  uint8_t data[kLVideoRecorderLevelBlockSize];

  // Posted when sound starts and on pause.
  void SetCleared(uint8_t channels);
  void SetLevels(LDBMultiChannel<LdB<signed char> > const& levels);
  // The peak of each channel of an interleaved buffer.
  void SetFromBuffer(int const* buffer, int frames, uint8_t channels);
};

// What the application implements for the capture threads.
class LVideoRecorderHelper {
 public:
  virtual ~LVideoRecorderHelper() = default;
  // The chain the capture thread reads instead of the raw source.
  virtual LVideoSource ModifySource(LVideoSource const& source) { return source; }
  // The file writers for the stream; rate and channels 0 without sound.
  virtual bool OpenSinks(LProcessInterface& process, LVideoFormat const& format, int soundRate,
                         unsigned char soundChannels, LVideoSink& videoSink, LSoundSink& soundSink) = 0;
  virtual LVideoSink ModifyDisplaySink(LVideoSink const& sink) { return sink; }
};

// What the capture threads call; the recorder implements it.
class LVideoCaptureThreadHelper : public LVideoRecorderHelper {
 public:
  // A new sink that splits frames between the preview and the file sink, or
  // null when no preview is wanted.
  virtual LVideoSinkBase* OpenDisplaySink(LVideoSink const& fileSink) = 0;
  // False while the preview's window is minimised or hidden: nobody sees its
  // picture or meters. Main thread.
  virtual bool PreviewSeen() const { return true; }
  // False when the sinks opened only show the frames (a preview): a backlog
  // of them behind the display would only show late pictures.
  virtual bool WritesFile() const { return true; }
};

// Thread states of the pause handshake.
enum : int32_t {
  LCAPTURE_RUNNING = 0,
  LCAPTURE_PAUSE_REQUESTED = 1,
  LCAPTURE_PAUSED = 2,
  LCAPTURE_RESUME_REQUESTED = 3,
};

// Sound modes.
enum : int32_t {
  LCAPTURE_SOUND_OFF = 0,
  LCAPTURE_SOUND_ON = 1,
  LCAPTURE_SOUND_SILENCE = 2,
};

// Base of both capture threads. The main thread writes the state and sound
// words, the capture thread reads them once per loop; each is one atomic word.
class LCaptureThreadBase : public LQueuedNotifyDataSender {
 public:
  std::atomic<int32_t> iState{LCAPTURE_RUNNING};
  std::atomic<int32_t> iSoundMode;
  // The writer's newest position in ms, -1 before the first; read when a
  // recording-time notification is handled, which may be long after its posting.
  std::atomic<int32_t> iRecordTimeMs{-1};
  // Times below this are kept but not posted: the main thread raises it while
  // nobody sees the time, to when it must look again. 0: every time is posted.
  std::atomic<int32_t> iRecordTimePostFromMs{0};

  LCaptureThreadBase(LQueuedNotifyDataHandler* handler, int32_t soundMode);
  virtual ~LCaptureThreadBase() = default;
  LCaptureThreadBase(const LCaptureThreadBase&) = delete;
  LCaptureThreadBase& operator=(const LCaptureThreadBase&) = delete;

  virtual bool IsActive() const = 0;
  virtual void StopThreadSoon() = 0;
  virtual void WaitToStop() = 0;
  // Paused becomes resume requested; any other state stays.
  virtual void Resume();
  virtual void SoundOn() { iSoundMode = LCAPTURE_SOUND_ON; }
  virtual void SoundOff() { iSoundMode = LCAPTURE_SOUND_OFF; }
  virtual void SoundOutputSilence() { iSoundMode = LCAPTURE_SOUND_SILENCE; }
  // Main thread: the preview's window can be seen again.
  virtual void PreviewShown() {}

  // Nothing without a handler.
  void PostNotify(uint32_t id, void const* data, size_t sizeOrValue);
  void PostNotifyValue(uint32_t id, size_t value) { PostNotify(id, nullptr, value); }
  // Stores the position, then posts the recording time when it is due.
  void PostRecordTime(int32_t ms);
  // The recording time of the capture thread that calls it (set from its
  // start with a ThisThreadRecords guard), -1 on any other thread.
  static int32_t RecordTimeOfThisThread();
  class ThisThreadRecords {
   public:
    explicit ThisThreadRecords(LCaptureThreadBase const& thread);
    ~ThisThreadRecords();
    ThisThreadRecords(const ThisThreadRecords&) = delete;
    ThisThreadRecords& operator=(const ThisThreadRecords&) = delete;
  };
};

// Makes a capture thread, running from its construction. The simple capture
// thread (screen, network camera) and the device capture thread each register
// theirs at start; registering one leaves the other as it is. Null
// unregisters.
typedef LCaptureThreadBase* (*LCaptureThreadCreateProc)(LVideoCaptureDevice const& device, char const* soundMoniker,
                                                        LQueuedNotifyDataHandler* handler,
                                                        LVideoCaptureThreadHelper& helper, uint32_t sessionId,
                                                        int32_t soundMode);
void LVideoRecorderSetSimpleCaptureThreadProc(LCaptureThreadCreateProc simpleThread);
void LVideoRecorderSetDeviceCaptureThreadProc(LCaptureThreadCreateProc deviceThread);

class LVideoRecorder : public LVideoCaptureThreadHelper, public LVideoRenderOpenGLControlHandler {
 public:
  LQueuedNotifyDataHandler* pNotifyHandler = nullptr;
  LVideoRecorderHelper* pHelper = nullptr;
  LVideoCaptureDevice vcd;
  char szSoundMoniker[260];
  bool bRecording = false;
  std::unique_ptr<LCaptureThreadBase> pThread;
  // The writer's last position of the recording that the last Stop ended, in
  // ms: what the file holds. -1 when that was no recording or nothing was written.
  int32_t iFinalRecordTimeMs = -1;
  bool bPreview = true;
  LVideoRecorderDisplay* pDisplay = nullptr;  // stands for the preview's window
  int iControlId = -1;
  LGuiColor colorBackground;
  LVideoDisplaySinkCallbackInterWins callback;

  LVideoRecorder();
  ~LVideoRecorder() override;

  void InitDisplay(LVideoRecorderDisplay& display, int controlId, LVideoDisplaySinkCallbackInterWins const& ids,
                   LGuiColor colour);
  void SetDevices(LVideoCaptureDevice const& video, LSoundCaptureDevice const& sound);
  void StartCapture(bool showPreview, uint32_t sessionId, int32_t soundMode);
  void StartPreview(uint32_t sessionId, int32_t soundMode);
  void Stop();
  bool IsActive() const;
  bool IsPaused() const;
  bool IsRecording() const;
  void Pause() const;
  void Resume() const;
  void SoundOn() const;
  void SoundOff() const;
  // The running thread's newest recording time; reported when none is known.
  int32_t CurrentRecordTime(int32_t reported) const;
  // Main thread: whether the preview's window can be seen (minimised or
  // hidden, it cannot).
  void SetPreviewSeen(bool seen);
  // Main thread: the running thread posts recording times from ms on (0: all).
  void PostRecordTimeFrom(int32_t ms);
  bool PreviewSeen() const override;
  bool WritesFile() const override { return bRecording; }
  void DestroyDisplay();

  LVideoSource ModifySource(LVideoSource const& source) override;
  bool OpenSinks(LProcessInterface& process, LVideoFormat const& format, int soundRate, unsigned char soundChannels,
                 LVideoSink& videoSink, LSoundSink& soundSink) override;
  LVideoSinkBase* OpenDisplaySink(LVideoSink const& fileSink) override;
  void EvControlCreate(LVideoDisplaySinkCallbackInterWins const& ids, LVideoFormat const& format) override;

 private:
  void StartInternal(uint32_t sessionId, int32_t soundMode);
};

// Lets the window tell reports of the current start from older ones.
struct LRecorderSessionItem : LListable<LRecorderSessionItem> {
  char szName[260];
  uint32_t nID = 0;
};

class LRecorderSessionManager {
 public:
  LList<LRecorderSessionItem> list;  // newest first
  uint32_t nNextID = 1;

  // A network camera's password is left out of the name.
  uint32_t CreateNewSession(char const* name);
  void RemoveSession(uint32_t id);
};
