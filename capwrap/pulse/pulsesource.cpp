/*
 * Lists the recording sources of the PulseAudio server and records one of them on a thread. The
 * listing runs a private main loop on the caller's thread and tears it down before it returns. A
 * device made from a listed source keeps a copy of its name, rate and channel count and gives them
 * to its recorder when a stream starts. The record thread then hands fixed-size chunks to the sink
 * until it is stopped or a read fails.
 */
#include "capwrap/pulse/pulsesource.h"

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <atomic>
#include <cstring>

#include "base/gen/utf8cut.h"

namespace {
constexpr pa_usec_t kAnswerUsec = 3000000;

struct ListContext {
  CPWRPulseSourceInfo* out;
  uint32_t max;
  uint32_t count;
  bool done;
};

// Called once per source, then once more with eol set: positive at the end of the list, negative
// on an error. Both end the wait in CPWRPulseListSources.
void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  ListContext* c = static_cast<ListContext*>(userdata);
  if (eol || !info) {
    c->done = true;
    return;
  }
  // A monitor source replays what a sink plays, so it is no capture device. Sources past max are
  // dropped, but the calls go on until eol.
  if (info->monitor_of_sink != PA_INVALID_INDEX || c->count >= c->max) return;
  CPWRPulseSourceInfo& s = c->out[c->count++];
  memset(&s, 0, sizeof(s));
  LStringCopyCut(s.szName, info->name ? info->name : "", sizeof(s.szName));
  // szName must be filled first, as it stands in for a missing description.
  LStringCopyCut(s.szDescription, info->description ? info->description : s.szName, sizeof(s.szDescription));
  const char* sysfs = info->proplist ? pa_proplist_gets(info->proplist, "sysfs.path") : nullptr;
  if (sysfs) LStringCopyCut(s.szSysfsPath, sysfs, sizeof(s.szSysfsPath));
  s.uRate = info->sample_spec.rate;
  s.uChannels = info->sample_spec.channels;
}
}  // namespace

uint32_t CPWRPulseListSources(CPWRPulseSourceInfo* out, uint32_t max) {
  pa_mainloop* ml = pa_mainloop_new();
  if (!ml) return 0;
  pa_context* ctx = pa_context_new(pa_mainloop_get_api(ml), "Tavio capture devices");
  ListContext lc{out, max, 0, false};
  if (ctx && pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    pa_operation* op = nullptr;
    // A server that accepts and never answers gets a few seconds, then the
    // list is empty: the video devices are listed all the same.
    const pa_usec_t deadline = pa_rtclock_now() + kAnswerUsec;
    for (;;) {
      pa_context_state_t st = pa_context_get_state(ctx);
      if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) break;
      if (st == PA_CONTEXT_READY && !op) {
        op = pa_context_get_source_info_list(ctx, &OnSourceInfo, &lc);
        if (!op) break;
      }
      if (lc.done) break;
      const pa_usec_t now = pa_rtclock_now();
      if (now >= deadline) break;
      // The poll waits at most for the time left in microseconds; 3000000 at the start still fits
      // an int.
      if (pa_mainloop_prepare(ml, static_cast<int>(deadline - now)) < 0 || pa_mainloop_poll(ml) < 0 ||
          pa_mainloop_dispatch(ml) < 0)
        break;
    }
    if (op) {
      // An unfinished request is cancelled so that its callback cannot run again with lc, which
      // lives on this stack.
      if (!lc.done) pa_operation_cancel(op);
      pa_operation_unref(op);
    }
    pa_context_disconnect(ctx);
  }
  if (ctx) pa_context_unref(ctx);
  // The context uses the loop's API, so the loop goes last.
  pa_mainloop_free(ml);
  return lc.count;
}

namespace {
class PulseRecordThread : public CPWRPumpThread {
 public:
  pa_simple* pStream = nullptr;
  ICPWRBackendSink* pSink = nullptr;
  CPWRSoundFormat Format;
  uint8_t aBuffer[16384];
  uint32_t uChunk = 0;

  ~PulseRecordThread() override {
    // The thread must end before the stream it reads from is freed, and before this class's Pump
    // and members are gone.
    StopThreadNow();
    if (pStream) pa_simple_free(pStream);
  }
  bool Pump() override {
    int error = 0;
    // Blocks until uChunk bytes have arrived, so a stop is noticed only between two reads.
    if (pa_simple_read(pStream, aBuffer, uChunk, &error) < 0) {
      pSink->OnBackendEnded();
      return false;
    }
    pSink->OnBackendSound(aBuffer, uChunk, Format);
    return true;
  }
};
}  // namespace

bool CPWRPulseRecorder::Start(const char* sourceName, uint32_t rate, uint32_t channels, ICPWRBackendSink* sink) {
  Stop();
  if (!sourceName || !sourceName[0] || !sink) return false;
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_S16NE;
  spec.rate = rate ? rate : 44100;
  spec.channels = static_cast<uint8_t>(channels == 1 ? 1 : 2);
  // About 20 ms a read, so a stop is noticed soon.
  const uint32_t chunk = spec.rate / 50 * spec.channels * 2;
  pa_buffer_attr attr;
  // The value -1 leaves a field to the server; only fragsize matters for the latency of a
  // recording.
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = chunk;
  attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, "Tavio", PA_STREAM_RECORD, sourceName, "capture", &spec, nullptr, &attr,
                               &error);
  if (!s) return false;
  // Leaves aBuffer unfilled, while the members with initialisers are still set.
  auto t = std::make_unique_for_overwrite<PulseRecordThread>();
  t->pStream = s;
  t->pSink = sink;
  t->Format = {CPWRSoundFlagSignedInteger | CPWRSoundFlagPacked, spec.rate, spec.channels, 2};
  // A chunk too big for the buffer is cut to a multiple of 4 bytes, which keeps whole frames for
  // both mono and stereo.
  t->uChunk = chunk < sizeof(t->aBuffer) ? chunk : sizeof(t->aBuffer) / 4 * 4;
  pThread = std::move(t);
  pThread->StartSame();
  return true;
}

void CPWRPulseRecorder::Stop() {
  pThread.reset();
}

namespace {
class PulseDevice : public CPWRBackendDevice {
 public:
  CPWRPulseSourceInfo Info;
  std::atomic<bool> bOpen{false};
  LLockObject loStream;
  CPWRPulseRecorder Recorder;

  explicit PulseDevice(const CPWRPulseSourceInfo& info) : Info(info) {}
  ~PulseDevice() override { Recorder.Stop(); }

  const char* GetName() const override { return Info.szDescription; }
  const char* GetUniqueID() const override { return Info.szName; }
  uint32_t GetMediaBits() const override { return CPWRMediaBitSound; }
  bool IsConnected() const override { return true; }
  bool IsInUseByAnotherApplication() const override { return false; }
  bool Open() override {
    // Nothing is opened on the server yet; the flag only lets StartStream through.
    bOpen = true;
    return true;
  }
  void Close() override {
    StopStream();
    bOpen = false;
  }
  bool IsOpen() const override { return bOpen; }
  uint32_t GetFormatDescriptions(CPWRFormatDescription* out, uint32_t max) override {
    if (max == 0) return 0;
    out[0] = {CPWRDeviceMediaTypeSound, CPWRSoundFormatLPCM, 0, 0};
    return 1;
  }
  bool StartStream(const CPWRStreamRequest& request, ICPWRBackendSink* sink) override {
    if (!bOpen || !request.bSound) return false;
    // Keeps a start and a stop from changing the recorder's thread pointer at the same time.
    LLockGuard guard(loStream);
    return Recorder.Start(Info.szName, Info.uRate, Info.uChannels, sink);
  }
  void StopStream() override {
    LLockGuard guard(loStream);
    Recorder.Stop();
  }
};
}  // namespace

CPWRBackendDevice* CPWRPulseMakeDevice(const CPWRPulseSourceInfo& info) { return new PulseDevice(info); }
