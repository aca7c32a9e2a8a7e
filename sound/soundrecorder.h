#pragma once
// The recorder thread: moves what an input delivers into a sink, measures the
// levels and, when asked, records only while the sound is loud enough.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/gen/settings.h"
#include "base/gen/thread.h"
#include "base/linux/mainthread.h"
#include "sound/convertrate.h"
#include "sound/decibel.h"
#include "sound/soundsource.h"

class LSoundRecorderNotify {
 public:
  virtual ~LSoundRecorderNotify() = default;
  virtual void srntfRecord(long /*cookie*/) {}
  virtual void srntfWait(long /*cookie*/) {}
  virtual void srntfStop(long /*cookie*/) {}
  virtual void srntfTime(LSoundTime /*time*/, long /*cookie*/) {}
  virtual void srntfLevel(LDBMultiChannel<LdB<signed char> > const& /*levels*/, long /*cookie*/) {}
};

enum : uint16_t {
  LSOUNDREC_WAIT_START_SIGNAL = 1,  // the owner sets soStart later
  LSOUNDREC_RECORD_AT_ONCE = 2,     // no waiting for the start level
};

enum : int { LSOUNDREC_STOPPED = 0, LSOUNDREC_WAITING = 1, LSOUNDREC_RECORDING = 2 };

template <class T>
class LSoundRecorderTemplate : public LThread, public LThreadQueuedNotify, public LSoundRecorderNotify {
 public:
  // Longer than every bounded wait of an input's opening and start together.
  static constexpr unsigned int kStartAnswerMs = 30000;
  T input;
  LSoundRecorderNotify* pNotify = this;
  long lCookie = 0;
  std::atomic<int> iState{LSOUNDREC_STOPPED};
  LSoundSink sink;
  LSoundTime tRecorded;
  LSoundTime tLastLoud;
  LSignalObject soStartedRec;
  LSignalObject soStart;
  LDBMultiChannel<LdB<signed char> > levels;
  LdB<signed char> dbStart;
  LdB<signed char> dbStop;
  LSoundTime tMax;
  LSoundTime tSilence;
  std::atomic<bool> bStopRequested{false};
  std::atomic<bool> bLevelsPending{false};
  std::atomic<bool> bStateChanged{false};
  // False: the levels and time of each block are not handed to the main
  // thread, for an owner that shows neither; state changes and stops still are.
  bool bReportLevels = true;
  uint16_t nFlags = 0;

  // Recorder-thread buffers of one slot each, made per run.
  std::unique_ptr<int[]> pCurrent;
  std::unique_ptr<int[]> pPrevious;
  int iPreviousFrames = 0;  // 0: no pre-roll kept
  int iBlockFrames = 0;     // capacity of the buffers
  std::atomic<bool> bNotifyPosted{false};
  bool bHoldsSink = false;

  LSoundRecorderTemplate() : LThread("LSoundRecorder<T>") {}
  ~LSoundRecorderTemplate() override {
    // Notices first: one the main thread is running (its Stop included) ends
    // before the recorder stops here, on whichever thread owns it.
    ThreadQueuedNotifyDestroy();
    Stop();
    FreeBlocks();
  }

  bool Start(LSoundSink& target, LSoundTime maxTime, LdB<signed char> startLevel, LSoundTime silenceTime,
             uint16_t flags) {
    if (iState.load() != LSOUNDREC_STOPPED || bHoldsSink || bActive.load()) Stop();
    if (!target->IsUsable()) return false;
    sink = target;
    bHoldsSink = true;
    levels.nChannels = sink->nChannels;
    tMax = maxTime;
    dbStart = startLevel;
    dbStop = LdB<signed char>::Limit(static_cast<int>(startLevel.v) - 4);
    tSilence = silenceTime;
    tRecorded.SetSamples(sink->iPosition, sink->iRate);
    tLastLoud = tRecorded;
    nFlags = flags;
    bStopRequested = false;
    bLevelsPending = false;
    bStateChanged = false;
    iState = (flags & LSOUNDREC_RECORD_AT_ONCE) ? LSOUNDREC_RECORDING : LSOUNDREC_WAITING;
    soStartedRec.Reset();
    if (flags & LSOUNDREC_WAIT_START_SIGNAL) soStart.Reset(); else soStart.Signal();
    StartSame();
    // The thread answers once its input is open or has failed; every wait on
    // the server is bounded, so it always answers. The limit here only guards
    // against a thread that never runs, and is long enough for a loaded machine.
    const bool started = soStartedRec.WaitSignal(kStartAnswerMs);
    if (started && iState.load() != LSOUNDREC_STOPPED) {
      if (flags & LSOUNDREC_RECORD_AT_ONCE) pNotify->srntfRecord(lCookie); else pNotify->srntfWait(lCookie);
      return true;
    }
    StopThreadNow();
    sink.Close();
    bHoldsSink = false;
    return false;
  }

  void Stop() {
    if (!bHoldsSink && !bActive.load()) return;
    StopThreadNow();
    tRecorded = LSoundTime(tRecorded.ms + 50);
    LSoundTime position;
    position.SetSamples(sink->iPosition, sink->iRate);
    if (position.ms > tRecorded.ms) sink->Seek(tRecorded);
    sink.Close();
    bHoldsSink = false;
    tRecorded = LSoundTime(0);
    iState = LSOUNDREC_STOPPED;
    pNotify->srntfStop(lCookie);
  }

  void EvNotify() override {
    bNotifyPosted = false;
    if (bStopRequested.exchange(false)) {
      Stop();
      return;
    }
    if (bLevelsPending.exchange(false)) {
      pNotify->srntfTime(tRecorded, lCookie);
      LDBMultiChannel<LdB<signed char> > copy = levels;
      pNotify->srntfLevel(copy, lCookie);
    }
    if (bStateChanged.exchange(false)) {
      const int s = iState.load();
      if (s == LSOUNDREC_WAITING) pNotify->srntfWait(lCookie);
      else if (s == LSOUNDREC_RECORDING) pNotify->srntfRecord(lCookie);
    }
  }

  // Buffers for blocks of up to frames frames of the sink's channels.
  void AllocateBlocks(int frames) {
    FreeBlocks();
    iBlockFrames = frames;
    const size_t values = static_cast<size_t>(frames) * sink->nChannels;
    pCurrent = std::make_unique<int[]>(values);
    pPrevious = std::make_unique<int[]>(values);
    iPreviousFrames = 0;
  }
  void FreeBlocks() {
    pCurrent.reset();
    pPrevious.reset();
    iBlockFrames = 0;
  }

  // The work for one block the input delivered into pCurrent: levels, voice
  // activation, writing. Allocates nothing.
  void ProcessBlock(int frames) {
    int n = frames < iBlockFrames ? frames : iBlockFrames;
    if (n > 8192) n = 8192;
    if (n <= 0) return;
    const uint8_t channels = sink->nChannels;
    const LdB<signed char> loud = MeasureLevels(n);
    const int state = iState.load(std::memory_order_relaxed);
    if (state == LSOUNDREC_WAITING) {
      // A click at the end of a quiet block does not start a recording: the
      // first half must be loud too.
      const bool start = !(loud.v < dbStart.v) && !(MeasureLevels(n > 1 ? n / 2 : n).v < dbStart.v);
      if (!start) {
        KeepAsPrevious(n, channels);
      } else {
        if (iPreviousFrames > 0) sink->Write(pPrevious.get(), iPreviousFrames);
        sink->Write(pCurrent.get(), n);
        iPreviousFrames = 0;
        iState = LSOUNDREC_RECORDING;
        bStateChanged = true;
      }
    } else if (state == LSOUNDREC_RECORDING) {
      sink->Write(pCurrent.get(), n);
      LSoundTime now;
      now.SetSamples(sink->iPosition, sink->iRate);
      if (loud.v < dbStop.v) {
        if (now.ms - tLastLoud.ms > tSilence.ms) {
          sink->Seek(LSoundTime(tRecorded.ms + 450));
          iState = LSOUNDREC_WAITING;
          KeepAsPrevious(n, channels);
          bStateChanged = true;
        } else {
          tRecorded = now;
        }
      } else {
        tLastLoud = now;
        tRecorded = now;
      }
      if (tMax.ms > 0 && now.ms > tMax.ms) bStopRequested = true;
    }
    if (bReportLevels)
      bLevelsPending = true;
    else if (!bStateChanged.load() && !bStopRequested.load())
      return;
    // One hand-over waits on the main thread at a time.
    if (!bNotifyPosted.exchange(true)) PostQueueNotify();
  }

 protected:
  void ThreadFunction() override {
    if (!input.Open(sink, this)) {
      if (input.bRateMismatch) {
        const int rate = input.GetSupportedSampleRate(sink->iRate);
        sink = LSinkConvertRate(rate).OpenSink(sink, false);
      }
      if (!input.bRateMismatch || !input.Open(sink, this)) {
        iState = LSOUNDREC_STOPPED;
        soStartedRec.Signal();
        return;
      }
    }
    AllocateBlocks(input.iFramesPerSlot);
    if (!(nFlags & LSOUNDREC_WAIT_START_SIGNAL)) {
      SetPriority(40);
      input.Start();
      soStartedRec.Signal();
    } else {
      soStartedRec.Signal();
      if (ProcessWaitSignalForever(soStart) == 0) {
        SetPriority(40);
        input.Start();
      }
    }
    // Waiting for the level: the first blocks carry the device's start-up noise.
    int discard = (nFlags & LSOUNDREC_RECORD_AT_ONCE) ? 0 : 5;
    for (;;) {
      const int n = input.WaitForDataAndRead(*this, pCurrent.get());
      if (n <= 0) break;
      if (discard > 0) {
        --discard;
        continue;
      }
      ProcessBlock(n);
    }
    input.Stop();
    if (iState.load() == LSOUNDREC_RECORDING) {
      for (int n; (n = input.FlushData(pCurrent.get())) > 0;) sink->Write(pCurrent.get(), n);
    }
    if (LUserSettingGet<bool>("Recorder", "Autotrim", false)) sink->Seek(LSoundTime(tLastLoud.ms + 450));
    bStopRequested = false;
    bLevelsPending = false;
    iState = LSOUNDREC_STOPPED;
    bStateChanged = true;
    if (!bNotifyPosted.exchange(true)) PostQueueNotify();
    input.Close();
    FreeBlocks();
  }

 private:
  LdB<signed char> MeasureLevels(int frames) {
    const uint8_t channels = sink->nChannels;
    for (uint8_t c = 0; c < channels; ++c) levels.db[c] = GetBufferPeakDBChan(c, pCurrent.get(), frames, channels);
    return levels.GetMonoDB();
  }
  void KeepAsPrevious(int n, uint8_t channels) {
    memcpy(pPrevious.get(), pCurrent.get(), static_cast<size_t>(n) * channels * sizeof(int));
    iPreviousFrames = n;
  }
};
