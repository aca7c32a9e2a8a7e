/*
 * Records a capture device with two threads, so that slow writing doesn't hold up reading. The
 * capture thread opens the device, copies frames into a buffer source and creates the sink thread,
 * which opens the writers, converts picture and sound to their formats and writes them. The go
 * signal starts the sink thread; it stays set until reset, so each wait needs a reset at the right
 * moment. On resume the sink thread closes its sources and acknowledges, the capture thread
 * reopens the device and swaps the sources, and a second go signal restarts writing. Progress and
 * failures go to the handler as posted notifications.
 */
#include "video/videocapturethread.h"

#include <algorithm>
#include <cstring>

#include "base/gen/settings.h"
#include "base/gen/utf8cut.h"
#include "capwrap/capwrapthreadpool.h"
#include "sound/convchannels.h"
#include "sound/convertrate.h"
#include "video/capturedevicesource.h"
#include "video/convertformat.h"
#include "video/simplecapturethread.h"

// ---- sink thread

LVideoCaptureSinkThread::LVideoCaptureSinkThread(LVideoSource const& videoSource, LSoundSource const& soundSource,
                                                 LQueuedNotifyDataHandler* handler, LVideoCaptureThreadHelper& helper,
                                                 std::atomic<int32_t>* recordTime)
    : video(videoSource), sound(soundSource), pHelper(&helper), pRecordTimeMs(recordTime) {
  // The handler and the frame counter are set before Start, because the new thread may use them at
  // once.
  pQueuedNotifyDataHandler = handler;
  fps.pNotifyHandler = handler;
  Start(20);
}

LVideoCaptureSinkThread::~LVideoCaptureSinkThread() {
  StopThreadNow();
}

void LVideoCaptureSinkThread::PostNotifyValue(uint32_t id, size_t value) {
  if (pQueuedNotifyDataHandler) pQueuedNotifyDataHandler->PostNotifyFromSender(id, nullptr, value);
}

// Called by the capture thread during a resume, while the sink thread waits for soGo with its old
// sources closed. That wait is what lets these fields be replaced without a lock.
void LVideoCaptureSinkThread::UpdateSources(LVideoSource& newVideo, LSoundSource& newSound) {
  video = pHelper->ModifySource(newVideo);
  sound = newSound;
}

void LVideoCaptureSinkThread::NotifyDBClear() {
  if (!pQueuedNotifyDataHandler) return;
  LVideoRecorderLevelBlock block;
  block.SetCleared(sound->nChannels);
  pQueuedNotifyDataHandler->PostNotifyFromSender(LVRN_SOUND_LEVELS, block.data, sizeof block.data);
}

// Runs at the start and again after each resume, because UpdateSources brings in a source with the
// device's own rate and channels. Each conversion wraps the previous source, so sound ends up in
// the sink's format. Without a usable source or sink nothing is prepared.
void LVideoCaptureSinkThread::PrepareSound(LSoundSink& soundSink) {
  if (!sound->IsUsable() || !soundSink->IsUsable()) return;
  if (sound->iRate != soundSink->iRate) sound = LSPConvertRate(soundSink->iRate, false).OpenSource(sound);
  if (sound->nChannels != soundSink->nChannels) sound = LSPConvChannels(soundSink->nChannels).OpenSource(sound);
  // Every channel of a block: a fixed count of samples overflows above 8 channels.
  const size_t want = static_cast<size_t>(kLVideoCaptureSoundBlock) * std::max<uint8_t>(sound->nChannels, 1);
  // The buffer only grows: 2 channels need 2048 * 2 = 4096 ints, and a later mono source keeps
  // using them.
  if (nSoundBufferSamples < want) {
    pSoundBuffer.reset();
    pSoundBuffer = std::make_unique_for_overwrite<int[]>(want);
    nSoundBufferSamples = want;
  }
  NotifyDBClear();
}

void LVideoCaptureSinkThread::HandleSound(LSoundSink& soundSink) {
  LSoundSourceBase* src = sound.Get();
  if (!src->IsUsable() || !pSoundBuffer) return;
  const size_t want = static_cast<size_t>(kLVideoCaptureSoundBlock) * std::max<uint8_t>(src->nChannels, 1);
  if (nSoundBufferSamples < want) return;
  // The amount is fixed on entry, so a source that goes on delivering can't keep the loop from the
  // next video frame. With 5000 frames waiting, the reads are 2048, 2048 and 904.
  int32_t available = src->GetEndSample() - src->GetPositionSample();
  while (!IsToStop()) {
    if (!src->IsStreaming() && sound.IsEnd()) break;
    if (available < 1) break;
    const int n = std::min<int32_t>(available, kLVideoCaptureSoundBlock);
    src->Read(pSoundBuffer.get(), n);
    if (pQueuedNotifyDataHandler) {
      // Levels are taken before the block is silenced below, so they show the real input even
      // while the sound is off.
      LVideoRecorderLevelBlock block;
      block.SetFromBuffer(pSoundBuffer.get(), n, src->nChannels);
      pQueuedNotifyDataHandler->PostNotifyFromSender(LVRN_SOUND_LEVELS, block.data, sizeof block.data);
    }
    // Silence keeps the sound track running while the sound is off.
    if (!soSoundOn.IsSignaled())
      std::fill(pSoundBuffer.get(), pSoundBuffer.get() + static_cast<size_t>(n) * src->nChannels, 0);
    if (soundSink->IsUsable()) soundSink->Write(pSoundBuffer.get(), n);
    available -= n;
  }
}

void LVideoCaptureSinkThread::ThreadFunction() {
  // The capture thread posts LVRN_CAPTURE_STARTED before it signals soGo, so that notification
  // precedes those posted from here on.
  if (ProcessWaitSignalForever(soGo) != 0) return;
  soGo.Reset();
  LCPWRThreadPool pool;
  video = pHelper->ModifySource(video);
  // Without usable sound, OpenSinks gets 0 for both rate and channels.
  const int rate = sound->IsUsable() ? sound->iRate : 0;
  const uint8_t channels = sound->IsUsable() ? sound->nChannels : 0;
  LVideoSink fileSink;
  LSoundSink soundSink;
  if (!pHelper->OpenSinks(*this, video->vf, rate, channels, fileSink, soundSink) || fileSink->Error()) {
    // Failed for a stop asked meanwhile: no report.
    if (!IsToStop()) PostNotifyValue(LVRN_SINK_ERROR, 0);
    return;
  }
  LVideoSinkBase* split = pHelper->OpenDisplaySink(fileSink);
  LVideoSink plainSink = split ? LVideoSink(split) : fileSink;
  if (plainSink->Error()) {
    // Failed for a stop asked meanwhile: no report.
    if (!IsToStop()) PostNotifyValue(LVRN_SINK_ERROR, 0);
    return;
  }
  // Null when there is no split or when the split lacks these switches; a pause then blocks this
  // thread instead of switching file writing off.
  LDisplayFileSplitSwitches* switches = dynamic_cast<LDisplayFileSplitSwitches*>(split);
  // plainSink stays unwrapped, so each resume puts one new time offset around it rather than
  // nesting offsets.
  LVideoSink writingSink = plainSink;
  video = LConvertVideoFormat(video, writingSink->vf, false);
  PrepareSound(soundSink);
  PostNotifyValue(LVRN_SINK_RUNNING, 0);

  LVideoFrame frame;
  bool ended = false;
  while (!IsToStop()) {
    if (iState == LCAPTURE_PAUSE_REQUESTED) {
      if (switches) switches->SetFileWriting(false);
      if (sound->IsUsable()) NotifyDBClear();
      iState = LCAPTURE_PAUSED;
      soAcknowledge.Signal();
      soGo.Reset();
      if (!switches && ProcessWaitSignalForever(soGo) != 0) break;
    }
    if (iState == LCAPTURE_RESUME_REQUESTED) {
      // The sources are closed before the acknowledgement, since the capture thread closes the
      // device as soon as it gets it.
      video.Close();
      sound.Close();
      // Reset before acknowledging: the go signal that follows the new sources can then come at
      // any time without being lost.
      soGo.Reset();
      soAcknowledge.Signal();
      writingSink = plainSink;
      if (switches) {
        switches->SetDisplay(false);
        switches->SetFileWriting(true);
      }
      SynchronizeSinks(*this, writingSink, soundSink);
      // One frame after the last one written, so no time stamp repeats.
      writingSink = LVideoSink(new LVideoTimeOffsetSink(writingSink, LVideoResumeTimeOffset(writingSink)));
      if (ProcessWaitSignalForever(soGo) != 0) break;
      soGo.Reset();
      // The reopened device may deliver another format, while the writer keeps the one it was
      // opened with.
      video = LConvertVideoFormat(video, writingSink->vf, false);
      PrepareSound(soundSink);
      if (switches) switches->SetDisplay(true);
      iState = LCAPTURE_RUNNING;
    }
    // The 200 ms timeout bounds the wait before a stop or state change is noticed. A plain timeout
    // is no error and goes on to the sound.
    if (video.ReadFrame(*this, frame, kLVideoCaptureSinkReadTimeoutMs)) {
      if (!writingSink->WriteFrame(frame)) {
        writingSink.Close();
        PostNotifyValue(LVRN_WRITE_FAILED, 0);
        break;
      }
      ++nFramesWritten;
      fps.Frame();
      // During a pause with switches, frames left in the buffer still pass through, but the record
      // time and the sound stand still.
      if (iState != LCAPTURE_RUNNING) continue;
      if (pRecordTimeMs) *pRecordTimeMs = writingSink->iPosition;
      PostNotifyValue(LVRN_RECORD_TIME, static_cast<size_t>(static_cast<uint32_t>(writingSink->iPosition)));
    } else if (video->Error() || video.IsEnd()) {
      ended = true;
      break;
    }
    if (iState != LCAPTURE_RUNNING) continue;
    if (!sound->IsUsable()) continue;
    HandleSound(soundSink);
  }
  // Posted only for a source that ended or failed; a stop isn't reported, and a failed write has
  // sent its own notification.
  if (ended) PostNotifyValue(LVRN_SOURCE_ENDED, 0);
  frame.imb.Destroy();
  video.Close();
  sound.Close();
  writingSink.Close();
  plainSink.Close();
  fileSink.Close();
  soundSink.Close();
  pSoundBuffer.reset();
  nSoundBufferSamples = 0;
}

// ---- capture thread

LVideoCaptureThread::LVideoCaptureThread(LVideoCaptureDevice const& device, char const* soundMoniker,
                                         LQueuedNotifyDataHandler* handler, LVideoCaptureThreadHelper& helper,
                                         uint32_t sessionId, int32_t soundMode)
    : LCaptureThreadBase(handler, soundMode), vcd(device), pHelper(&helper), nSessionId(sessionId) {
  LStringCopyCut(szSoundMoniker, soundMoniker ? soundMoniker : "", sizeof szSoundMoniker);
  Start(91);
}

// The capture thread uses pSinkThread, so it must have finished before the sink thread is deleted.
LVideoCaptureThread::~LVideoCaptureThread() {
  LThread::StopThreadSoon();
  LThread::WaitToStop();
  // A sink thread left waiting for its go signal (a failed reopen) ends here.
  pSinkThread.reset();
}

LCaptureThreadBase* LVideoCaptureThread::New(LVideoCaptureDevice const& device, char const* soundMoniker,
                                             LQueuedNotifyDataHandler* handler, LVideoCaptureThreadHelper& helper,
                                             uint32_t sessionId, int32_t soundMode) {
  return new LVideoCaptureThread(device, soundMoniker, handler, helper, sessionId, soundMode);
}

void LVideoCaptureThread::Resume() {
  // The base class handles the request; the signal is given only if the state then shows a resume
  // was asked for.
  LCaptureThreadBase::Resume();
  if (iState == LCAPTURE_RESUME_REQUESTED) soResume.Signal();
}

void LVideoCaptureThread::SoundOn() {
  // The mode is kept as well as signalled, because the sink thread may not exist yet;
  // ThreadFunction applies it when it creates one.
  iSoundMode = LCAPTURE_SOUND_ON;
  if (pSinkThread) pSinkThread->soSoundOn.Signal();
}

void LVideoCaptureThread::SoundOff() {
  iSoundMode = LCAPTURE_SOUND_OFF;
  if (pSinkThread) pSinkThread->soSoundOn.Reset();
}

// Reports its own failure, so callers don't post again, but they still call dv.Stop. A source that
// opens with an error counts as failed.
bool LVideoCaptureThread::OpenSources(LVideoSource& video, LSoundSource& sound) {
  bool ok = vcd.IsDVCamera() ? dv.StartPreview(vcd, video, sound)
                             : LOpenVideoAudioCaptureSources(*this, vcd, LSoundCaptureDevice(szSoundMoniker), video,
                                                             sound);
  if (ok && video->Error()) ok = false;
  if (!ok) PostNotifyValue(LVRN_SOURCE_FAILED, nSessionId);
  return ok;
}

void LVideoCaptureThread::ThreadFunction() {
  LCPWRThreadPool pool;
  if (!vcd.IsCaptureDevice()) return;
  LVideoSource device, buffered;
  LSoundSource sound;
  if (!OpenSources(device, sound)) {
    dv.Stop();
    return;
  }
  LSyncClockBase clock;
  if (!device.StartCapture(clock)) {
    PostNotifyValue(LVRN_SOURCE_FAILED, nSessionId);
    device.Close();
    sound.Close();
    dv.Stop();
    return;
  }
  buffered = LVideoSource(new LVideoCaptureBufferSource(device->vf, kLVideoCaptureBufferFrames));
  pSinkThread.reset();
  pSinkThread = std::make_unique<LVideoCaptureSinkThread>(buffered, sound, pQueuedNotifyDataHandler, *pHelper,
                                                          &iRecordTimeMs);
  // Set before soGo, so the first sound block already follows the chosen mode.
  if (iSoundMode > LCAPTURE_SOUND_OFF) pSinkThread->soSoundOn.Signal();
  const bool alternativeSync = LUserSettingGet<bool>("Settings", "AlternativeSync", false);
  PostNotifyValue(LVRN_CAPTURE_STARTED, nSessionId);
  pSinkThread->soGo.Signal();

  LVideoFrame frame;
  bool readFailed = false;
  bool reopenFailed = false;
  while (!IsToStop()) {
    if (iState == LCAPTURE_PAUSE_REQUESTED) {
      soResume.Reset();
      pSinkThread->iState = LCAPTURE_PAUSE_REQUESTED;
      iState = LCAPTURE_PAUSED;
      while (iState != LCAPTURE_RESUME_REQUESTED) {
        if (ProcessWaitSignalForever(soResume) != 0) break;
        soResume.Reset();
      }
      if (IsToStop()) break;
    }
    if (iState == LCAPTURE_RESUME_REQUESTED) {
      // This first acknowledgement belongs to the pause; the one awaited after soGo says the sink
      // thread has closed its sources.
      if (ProcessWaitSignalForever(pSinkThread->soAcknowledge) != 0) break;
      pSinkThread->soAcknowledge.Reset();
      pSinkThread->iState = LCAPTURE_RESUME_REQUESTED;
      pSinkThread->soGo.Signal();
      if (ProcessWaitSignalForever(pSinkThread->soAcknowledge) != 0) break;
      pSinkThread->soAcknowledge.Reset();
      frame.imb.Destroy();
      device.StopCapture();
      device.Close();
      sound.Close();
      buffered.Close();
      dv.Stop();
      if (!OpenSources(device, sound)) {
        reopenFailed = true;
        break;
      }
      buffered = LVideoSource(new LVideoCaptureBufferSource(device->vf, kLVideoCaptureBufferFrames));
      pSinkThread->UpdateSources(buffered, sound);
      clock = LSyncClockBase();
      if (!device.StartCapture(clock)) {
        PostNotifyValue(LVRN_SOURCE_FAILED, nSessionId);
        break;
      }
      pSinkThread->soGo.Signal();
      iState = LCAPTURE_RUNNING;
      PostNotifyValue(LVRN_CAPTURE_STARTED, nSessionId);
    }
    // Ten seconds without a frame end the recording like a read error, unless a stop was asked
    // for.
    if (!device.ReadFrame(*this, frame, kLVideoCaptureReadTimeoutMs)) {
      if (!IsToStop()) readFailed = true;
      break;
    }
    ++nFramesRead;
    if (alternativeSync) frame.iTime = clock.GetTime();
    // The cast holds because buffered is only ever assigned a new LVideoCaptureBufferSource.
    auto* buffer = static_cast<LVideoCaptureBufferSource*>(buffered.Get());
    if (!buffer->WriteFrame(frame)) {
      const int32_t dropped = ++iDroppedFrames;
      PostNotifyValue(LVRN_FRAME_DROPPED, static_cast<size_t>(dropped));
    }
  }
  frame.imb.Destroy();
  if (reopenFailed) {
    // The sink thread waits for its go signal; the recorder's delete ends it.
    return;
  }
  device.StopCapture();
  pSinkThread.reset();  // stops it and waits: the writers are closed
  device.Close();
  sound.Close();
  buffered.Close();
  dv.Stop();
  if (readFailed && !IsToStop()) PostNotifyValue(LVRN_DEVICE_STOPPED, nSessionId);
  // Posted last, once the sink thread has ended and the device is closed.
  PostNotifyValue(LVRN_THREAD_FINISHED, nSessionId);
}

void LVideoCaptureDeviceRegister() {
  LCaptureDeviceSourcesRegisterServices();
  LVideoRecorderSetDeviceCaptureThreadProc(&LVideoCaptureThread::New);
}
