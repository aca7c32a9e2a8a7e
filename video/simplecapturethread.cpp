#include "video/simplecapturethread.h"

#include <algorithm>
#include <cstring>

#include "base/gen/utf8cut.h"
#include "base/linux/mainlooptimer.h"
#include "sound/convchannels.h"
#include "sound/convertrate.h"
#include "video/convertformat.h"
#include "video/queuesink.h"
#include "video/screencapture.h"

namespace {

constexpr unsigned int kReadTimeoutMs = 30000;
// How long a stop that came before the first picture waits for it.
constexpr unsigned int kFirstFrameMs = 2000;
constexpr uint32_t kLevelPeriodMs = 100;
// Frames a preview's queue holds.
constexpr uint32_t kPreviewSlots = 2;
// Threads made while opening (the encoder's, the queue's writer, the sound
// input's) take the opener's scheduling: an ordinary priority, not below the
// other jobs of the machine. Frames are grabbed at the time-constraint
// priority, as a device's capture thread does, so a grab is never late
// behind those jobs.
constexpr int kOpeningPriority = 31;
constexpr int kGrabbingPriority = 91;

// The picture written in place of a source that stopped answering.
bool MakeNotRespondingFrame(LVideoFormat const& format, LVideoFrame& out) {
  LImageFormat imf;
  imf.pf = PF_B8G8R8A8;
  imf.iWidth = std::max(1, format.iWidth);
  imf.iHeight = std::max(1, format.iHeight);
  imf.SetDefaultAlignment();
  LImageBuffer picture(imf);
  if (!picture.IsValid()) return false;
  picture.Clear(LPixelColour(0x40, 0x40, 0x40, 0xff));
  LVideoSource still(new LImageVideoSourceBase(picture, 1.0, 2147483647));
  LVideoSource converted = LConvertVideoFormat(still, format, false);
  LProcessInterfaceVoid process;
  return converted.ReadFrame(process, out, 1000);
}

// The input brought to the sink's rate and channel count, so every input is
// written whatever it delivers.
void AddSoundStages(LSoundSource& sound, LSoundSink const& soundSink) {
  LSoundSinkBase* sink = soundSink.Get();
  if (!sound->IsUsable() || !sink->IsUsable() || sink->iRate <= 0 || sink->nChannels == 0) return;
  if (sound->iRate != sink->iRate) sound = LSPConvertRate(sink->iRate, false).OpenSource(sound);
  if (sound->nChannels != sink->nChannels) sound = LSPConvChannels(sink->nChannels).OpenSource(sound);
}

}  // namespace

LSimpleCaptureThread::LSimpleCaptureThread(LVideoCaptureDevice const& device, char const* soundMoniker,
                                           LQueuedNotifyDataHandler* handler, LVideoCaptureThreadHelper& helper,
                                           uint32_t sessionId, int32_t soundMode)
    : LCaptureThreadBase(handler, soundMode), vcd(device), pHelper(&helper), nSessionId(sessionId) {
  LStringCopyCut(szSoundMoniker, soundMoniker ? soundMoniker : "", sizeof szSoundMoniker);
  pLevelRing = std::make_unique_for_overwrite<LVideoRecorderLevelBlock[]>(kLSimpleCaptureLevelRing);
  memset(pLevelRing.get(), 0, sizeof(LVideoRecorderLevelBlock) * kLSimpleCaptureLevelRing);
  fps.pNotifyHandler = handler;
  Start(kOpeningPriority);
}

LSimpleCaptureThread::~LSimpleCaptureThread() {
  LThread::StopThreadSoon();
  LThread::WaitToStop();
  StopLevelTimer();
  pLevelRing.reset();
  pSoundBuffer.reset();
}

LCaptureThreadBase* LSimpleCaptureThread::New(LVideoCaptureDevice const& device, char const* soundMoniker,
                                              LQueuedNotifyDataHandler* handler, LVideoCaptureThreadHelper& helper,
                                              uint32_t sessionId, int32_t soundMode) {
  return new LSimpleCaptureThread(device, soundMoniker, handler, helper, sessionId, soundMode);
}

void LSimpleCaptureThread::Resume() {
  LCaptureThreadBase::Resume();
  if (iState == LCAPTURE_RESUME_REQUESTED) soResume.Signal();
}

void LSimpleCaptureThread::SetStatus(char const* text, int) {
  if (!pQueuedNotifyDataHandler) return;
  PostNotify(LVRN_STATUS_TEXT, text, strlen(text) + 1);
  PostNotifyValue(LVRN_STATUS_DONE, nSessionId);
}

void LSimpleCaptureThread::SetError(char const* text) {
  if (!pQueuedNotifyDataHandler) return;
  PostNotify(LVRN_STATUS_TEXT, text, strlen(text) + 1);
  PostNotifyValue(LVRN_SOURCE_FAILED, nSessionId);
}

void LSimpleCaptureThread::tmntfTimer() {
  uint64_t w = nRingWrite.load(), r = nRingRead.load();
  if (r >= w) return;
  // Only the newest complete block counts: older ones are stale, and the one
  // at the write index may be half written.
  PostNotify(LVRN_SOUND_LEVELS, pLevelRing[(w - 1) % kLSimpleCaptureLevelRing].data, kLVideoRecorderLevelBlockSize);
  nRingRead = w;
}

void LSimpleCaptureThread::StartLevelTimer() {
  std::lock_guard<std::mutex> lock(levelTimerMutex);
  bLevelTimerOn = true;
  LMainLoopTimerSet(this, 0, kLevelPeriodMs, LevelTimerFired);
}

void LSimpleCaptureThread::PreviewShown() {
  if (!bLevelTimerWaitsForShow) return;
  bLevelTimerWaitsForShow = false;
  std::lock_guard<std::mutex> lock(levelTimerMutex);
  if (bLevelTimerOn) LMainLoopTimerSet(this, 0, kLevelPeriodMs, LevelTimerFired);
}

void LSimpleCaptureThread::StopLevelTimer() {
  {
    std::lock_guard<std::mutex> lock(levelTimerMutex);
    bLevelTimerOn = false;
  }
  LMainLoopTimerResetAll(this);
}

void LSimpleCaptureThread::LevelTimerFired(void* owner, int id) {
  auto* self = static_cast<LSimpleCaptureThread*>(owner);
  // Meters nobody sees are not fed: the timer lapses until the window shows.
  if (!self->pHelper->PreviewSeen()) {
    self->bLevelTimerWaitsForShow = true;
    return;
  }
  self->tmntfTimer();
  // Re-armed under the lock, so a stop either sees this timer or keeps it from being armed.
  std::lock_guard<std::mutex> lock(self->levelTimerMutex);
  if (self->bLevelTimerOn) LMainLoopTimerSet(owner, id, kLevelPeriodMs, LevelTimerFired);
}

// A sink that fails while the thread is being stopped failed for the stop:
// the thread ends without a report.
void LSimpleCaptureThread::PostSinkError() {
  if (!IsToStop()) PostNotifyValue(LVRN_SINK_ERROR, nSessionId);
}

bool LSimpleCaptureThread::ReserveHeldFrames(LVideoSource& video, uint32_t held) {
  long count = static_cast<long>(held);
  return held > 0 && video->ControlMessage(kLVideoControlHeldFrames, &count);
}

void LSimpleCaptureThread::SizeSoundBuffer(uint8_t channels) {
  size_t want = static_cast<size_t>(kLSimpleCaptureSoundBlock) * std::max<uint8_t>(channels, 1);
  if (nSoundBufferSamples >= want) return;
  pSoundBuffer.reset();
  pSoundBuffer = std::make_unique_for_overwrite<int[]>(want);
  nSoundBufferSamples = want;
}

void LSimpleCaptureThread::QueueClearedLevels(uint8_t channels) {
  uint64_t w = nRingWrite.load();
  pLevelRing[w % kLSimpleCaptureLevelRing].SetCleared(channels);
  nRingWrite = w + 1;
}

void LSimpleCaptureThread::ThreadFunction() {
  const ThisThreadRecords recording(*this);
  LVideoSource video;
  LSoundSource sound;
  LSyncClockBase clock;
  LSoundCaptureDevice soundDevice(szSoundMoniker);
  if (!LOpenVideoAudioCaptureSources(*this, vcd, soundDevice, video, sound)) {
    if (vcd.IsScreenCapture() && !LScreenCapture::IsAvailable())
      SetError("Screen capture is not available: there is no X display (a Wayland session needs XWayland).");
    PostNotifyValue(LVRN_SOURCE_FAILED, nSessionId);
    return;
  }
  video = pHelper->ModifySource(video);
  int rate = sound->IsUsable() ? sound->iRate : 0;
  uint8_t channels = sound->IsUsable() ? sound->nChannels : 0;
  if (!video.StartCapture(clock)) {
    PostNotifyValue(LVRN_SOURCE_FAILED, nSessionId);
    return;
  }
  LVideoSink fileSink;
  LSoundSink soundSink;
  if (!pHelper->OpenSinks(*this, video->vf, rate, channels, fileSink, soundSink) || fileSink->Error()) {
    video.StopCapture();
    PostSinkError();
    return;
  }
  // Encoding and writing go to the queue's own thread; this one grabs. A
  // source that lends its frames, taken as they come, fills the queue without
  // a copy, so the queue makes no buffers of its own for them.
  // A preview shows the newest frame: a backlog behind its display would
  // only show late pictures, and hold as many grab buffers.
  const uint32_t slots = pHelper->WritesFile() ? LVideoQueueSink::SlotsFor(fileSink->vf) : kPreviewSlots;
  const LVideoFormat& from = video->vf;
  const LVideoFormat& to = fileSink->vf;
  const bool asTheyCome =
      from.ar == to.ar && from.iWidth == to.iWidth && from.iHeight == to.iHeight && from.pf == to.pf;
  const bool lent = ReserveHeldFrames(video, slots) && asTheyCome;
  auto* queue = new LVideoQueueSink(fileSink, slots, lent);
  LVideoSink queuedSink(queue);
  if (queuedSink->Error()) {
    video.StopCapture();
    PostSinkError();
    return;
  }
  pQueue = queue;
  queue->SetClock(&clock);
  // The file's sound is encoded and written on the queue's thread as well:
  // this one hands over the samples, so a slow disk never holds up a grab.
  soundSink = queue->QueueSound(soundSink);
  LVideoSinkBase* split = pHelper->OpenDisplaySink(queuedSink);
  LVideoSink plainSink = split ? LVideoSink(split) : queuedSink;
  if (plainSink->Error()) {
    video.StopCapture();
    PostSinkError();
    return;
  }
  video = LConvertVideoFormat(video, plainSink->vf, false);
  LVideoSink writingSink = plainSink;
  AddSoundStages(sound, soundSink);
  if (sound->IsUsable()) {
    SizeSoundBuffer(sound->nChannels);
    for (uint32_t i = 0; i < kLSimpleCaptureLevelRing; ++i) pLevelRing[i].data[0] = 2;
  }
  PostNotifyValue(LVRN_CAPTURE_STARTED, nSessionId);
  StartLevelTimer();
  double ceiling = video->vf.fps;
  fps.nCeiling = ceiling <= 0 ? 0u : ceiling >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(ceiling);
  // The preview's control is made and the queue's buffers touched before the
  // file's time starts, both meanwhile: the first frames wait for neither.
  if (auto* switches = dynamic_cast<LDisplayFileSplitSwitches*>(split)) switches->WaitDisplayReady();
  queue->WaitReady();
  // The file's time starts now that the writers are ready, so the first
  // frame is stamped 0 and the next ones keep to the grid.
  clock = LSyncClockBase();
  if (!video.StartCapture(clock)) {
    PostNotifyValue(LVRN_SOURCE_FAILED, nSessionId);
    StopLevelTimer();
    pQueue = nullptr;
    return;
  }
  SetPriority(kGrabbingPriority);

  const bool finished = ThreadLoop(video, sound, writingSink, soundSink, clock, plainSink, split);
  StopLevelTimer();
  // Every frame taken is in the file before the sound is ended.
  queue->Finish();
  pQueue = nullptr;
  // Whatever ended the recording, the file's sound track ends with its picture.
  EndSoundWithThePicture(soundSink);
  if (finished) {
    video.StopCapture();
    video.Close();
    sound.Close();
    writingSink.Close();
    plainSink.Close();
    fileSink.Close();
    soundSink.Close();
    PostNotifyValue(LVRN_THREAD_FINISHED, nSessionId);
  }
}

bool LSimpleCaptureThread::ThreadLoop(LVideoSource& video, LSoundSource& sound, LVideoSink& writingSink,
                                      LSoundSink& soundSink, LSyncClockBase& clock, LVideoSink& plainSink,
                                      LVideoSinkBase* displaySplit) {
  if (sound->IsUsable()) SizeSoundBuffer(sound->nChannels);
  LDisplayFileSplitSwitches* switches = dynamic_cast<LDisplayFileSplitSwitches*>(displaySplit);
  // Made when first needed: most recordings never write it.
  LVideoFrame notResponding;
  bool notRespondingTried = false, haveNotResponding = false;
  LVideoFrame frame;
  // A file holds at least its first picture: a stop right behind the start
  // would leave one that no player opens.
  bool needFirst = pHelper->WritesFile();
  LProcessInterfaceVoid unstoppable;
  while (!IsToStop() || needFirst) {
    if (IsToStop()) {
      needFirst = false;
      if (!video.ReadFrame(unstoppable, frame, kFirstFrameMs) || frame.iTime < 0) return true;
      if (writingSink->WriteFrame(frame)) {
        NotePictureEnd(writingSink);
        PostRecordTime(writingSink->iPosition);
      }
      return true;
    }
    if (iState == LCAPTURE_PAUSE_REQUESTED) {
      soResume.Reset();
      if (switches) switches->SetFileWriting(false);
      if (sound->IsUsable()) QueueClearedLevels(sound->nChannels);
      iState = LCAPTURE_PAUSED;
      if (!switches) {
        while (iState != LCAPTURE_RESUME_REQUESTED) {
          if (ProcessWaitSignal(soResume, 200) == 1) return true;
        }
      }
    }
    if (iState == LCAPTURE_RESUME_REQUESTED) {
      frame.imb.Destroy();
      video.StopCapture();
      video.Close();
      sound.Close();
      writingSink = plainSink;
      if (switches) {
        switches->SetDisplay(false);
        switches->SetFileWriting(true);
      }
      // The padding frames wait for the queue: none may be dropped.
      if (pQueue) pQueue->SetClock(nullptr);
      SynchronizeSinks(*this, writingSink, soundSink);
      writingSink = LVideoSink(new LVideoTimeOffsetSink(writingSink, LVideoResumeTimeOffset(writingSink)));
      SetPriority(kOpeningPriority);
      LSoundCaptureDevice soundDevice(szSoundMoniker);
      if (!LOpenVideoAudioCaptureSources(*this, vcd, soundDevice, video, sound)) {
        PostNotifyValue(LVRN_SOURCE_FAILED, nSessionId);
        return false;
      }
      video = pHelper->ModifySource(video);
      if (pQueue) (void)ReserveHeldFrames(video, pQueue->GetSlotCount());
      video = LConvertVideoFormat(video, writingSink->vf, false);
      AddSoundStages(sound, soundSink);
      if (sound->IsUsable()) SizeSoundBuffer(sound->nChannels);
      if (switches) switches->SetDisplay(true);
      clock = LSyncClockBase();
      if (pQueue) pQueue->SetClock(&clock);
      bSoundPlaced = false;
      if (!video.StartCapture(clock)) {
        PostNotifyValue(LVRN_SOURCE_FAILED, nSessionId);
        return false;
      }
      SetPriority(kGrabbingPriority);
      iState = LCAPTURE_RUNNING;
      PostNotifyValue(LVRN_CAPTURE_STARTED, nSessionId);
    }

    uint32_t readStart = LGetTickCountMS();
    if (!video.ReadFrame(*this, frame, kReadTimeoutMs)) {
      if (video.IsEnd()) {
        PostNotifyValue(LVRN_SOURCE_ENDED, 0);
        return true;
      }
      if (video->Error()) return true;
      if (IsToStop()) {
        if (needFirst) continue;
        return true;
      }
      PostNotifyValue(LVRN_NO_FRAME, 0);
      if (!notRespondingTried) {
        notRespondingTried = true;
        haveNotResponding = MakeNotRespondingFrame(video->vf, notResponding);
      }
      if (haveNotResponding) {
        notResponding.iTime = writingSink->iPosition + static_cast<int32_t>(LGetTickCountMS() - readStart);
        if (writingSink->WriteFrame(notResponding)) NotePictureEnd(writingSink);
      }
      continue;
    }
    if (frame.iTime < 0) continue;
    if (!writingSink->WriteFrame(frame)) {
      writingSink.Close();
      PostNotifyValue(LVRN_WRITE_FAILED, nSessionId);
      return true;
    }
    NotePictureEnd(writingSink);
    needFirst = false;
    // A frame the full queue dropped is reported, not counted as recorded.
    if (pQueue && pQueue->GetDroppedCount() != nDroppedReported) {
      nDroppedReported = pQueue->GetDroppedCount();
      PostNotifyValue(LVRN_FRAME_DROPPED, nDroppedReported);
    } else {
      fps.Frame();
    }
    if (iState != LCAPTURE_RUNNING) continue;
    PostRecordTime(writingSink->iPosition);
    // The frame's place in the file plus the time since its grab.
    const int64_t now = static_cast<int64_t>(writingSink->iPosition) + std::max(0, clock.GetTime() - frame.iTime);
    HandleSound(sound, soundSink, writingSink, static_cast<int32_t>(std::min<int64_t>(now, INT32_MAX)));
  }
  return true;
}

void LSimpleCaptureThread::WriteSilence(LSoundSinkBase& sink, int64_t frames, bool toTheEnd) {
  SizeSoundBuffer(sink.nChannels);
  std::fill(pSoundBuffer.get(), pSoundBuffer.get() + nSoundBufferSamples, 0);
  while (frames > 0 && (toTheEnd || !IsToStop())) {
    const int n = static_cast<int>(std::min<int64_t>(frames, kLSimpleCaptureSoundBlock));
    sink.Write(pSoundBuffer.get(), n);
    frames -= n;
  }
}

// A live input's newest frame was captured just now: the frames waiting
// belong right before nowMs. Silence fills the track up to where they start,
// so an input that starts after the picture, or loses frames, stays in step.
void LSimpleCaptureThread::PadSoundBefore(LSoundSinkBase& sink, int32_t nowMs, int32_t waiting, int64_t limit) {
  if (waiting < 1 || sink.iRate <= 0) return;
  const int64_t start = static_cast<int64_t>(nowMs) * sink.iRate / 1000 - waiting;
  const int64_t gap = start - sink.iPosition;
  const int64_t allowed = bSoundPlaced ? static_cast<int64_t>(sink.iRate) * kLSimpleCaptureSoundLagMs / 1000 : 0;
  if (gap <= allowed) {
    bSoundPlaced = true;
    return;
  }
  const int64_t now = std::min(gap, limit - sink.iPosition);
  WriteSilence(sink, now);
  // The rest once the picture has gone on.
  bSoundPlaced = now >= gap;
}

// The clock restarts once the writers are ready, after the input opened: what
// it captured before belongs before the file's time and is let go, so the
// first frames of sound play with the picture they were heard with.
int32_t LSimpleCaptureThread::DropSoundBefore(LSoundSourceBase& src, LSoundSinkBase const& sink, int32_t nowMs,
                                              int32_t waiting) {
  if (waiting < 1 || sink.iRate <= 0) return 0;
  const int64_t start = static_cast<int64_t>(nowMs) * sink.iRate / 1000 - waiting;
  const int64_t early = sink.iPosition - start;
  if (early <= 0) return 0;
  int32_t left = static_cast<int32_t>(std::min<int64_t>(early, waiting));
  const int32_t dropped = left;
  SizeSoundBuffer(src.nChannels);
  while (left > 0) {
    const int n = std::min(left, kLSimpleCaptureSoundBlock);
    src.Read(pSoundBuffer.get(), n);
    left -= n;
  }
  return dropped;
}

// Sound goes no further than the last frame's place in the file; the rest
// waits for the next frame. So a pause never finds the sound ahead, which a
// resume would make up with black frames.
int64_t LSimpleCaptureThread::SoundLimit(LSoundSinkBase const& sink, LVideoSink const& writingSink) {
  return static_cast<int64_t>(writingSink->iPosition) * sink.iRate / 1000;
}

void LSimpleCaptureThread::HandleSound(LSoundSource& sound, LSoundSink& soundSink, LVideoSink& writingSink,
                                       int32_t nowMs) {
  LSoundSinkBase* sink = soundSink.Get();
  if (iSoundMode == LCAPTURE_SOUND_SILENCE) {
    if (!sink->IsUsable() || sink->iRate <= 0) return;
    LSoundTime t;
    t.SetSamples(sink->iPosition, sink->iRate);
    int32_t soundMs = t.ms;
    WriteSilence(*sink, (static_cast<int64_t>(writingSink->iPosition) - soundMs) * sink->iRate / 1000);
    return;
  }
  LSoundSourceBase* src = sound.Get();
  if (!src->IsUsable()) return;
  // The stages made at opening give the sink's format; anything else is not written.
  bool write = sink->IsUsable() && sink->iRate == src->iRate && sink->nChannels == src->nChannels;
  const int64_t limit = write ? SoundLimit(*sink, writingSink) : 0;
  if (write && src->IsStreaming()) {
    int32_t waiting = src->GetEndSample() - src->GetPositionSample();
    if (!bSoundPlaced) waiting -= DropSoundBefore(*src, *sink, nowMs, waiting);
    PadSoundBefore(*sink, nowMs, waiting, limit);
  }
  SizeSoundBuffer(src->nChannels);
  while (!IsToStop()) {
    if (!src->IsStreaming() && sound.IsEnd()) break;
    int32_t available = src->GetEndSample() - src->GetPositionSample();
    if (write) available = static_cast<int32_t>(std::min<int64_t>(available, limit - sink->iPosition));
    if (available < 1) break;
    int n = std::min<int32_t>(available, kLSimpleCaptureSoundBlock);
    src->Read(pSoundBuffer.get(), n);
    if (iSoundMode <= LCAPTURE_SOUND_OFF)
      std::fill(pSoundBuffer.get(), pSoundBuffer.get() + static_cast<size_t>(n) * src->nChannels, 0);
    if (write) sink->Write(pSoundBuffer.get(), n);
    uint64_t w = nRingWrite.load();
    pLevelRing[w % kLSimpleCaptureLevelRing].SetFromBuffer(pSoundBuffer.get(), n, src->nChannels);
    nRingWrite = w + 1;
  }
}

void LSimpleCaptureThread::NotePictureEnd(LVideoSink const& writingSink) {
  iPictureEndMs = static_cast<int64_t>(writingSink->iPosition) + LVideoSinkFrameDurationMs(writingSink);
}

// The input's last frames may still be on their way, or it stopped
// delivering, when the recording ends: silence brings the track to the end of
// the picture written, however far behind it is and whatever the input's state.
void LSimpleCaptureThread::EndSoundWithThePicture(LSoundSink& soundSink) {
  LSoundSinkBase* sink = soundSink.Get();
  if (!sink->IsUsable() || sink->iRate <= 0 || iPictureEndMs <= 0) return;
  WriteSilence(*sink, iPictureEndMs * sink->iRate / 1000 - sink->iPosition, true);
}
