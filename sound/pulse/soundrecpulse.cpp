#include "sound/pulse/soundrecpulse.h"

#include <cmath>
#include <cstring>

#include "base/gen/thread.h"
#include "base/gen/utf8cut.h"
#include "sound/pulse/pulseconnect.h"

void LSoundRecLLPABuffer::Allocate(int channels, int frames) {
  Deallocate();
  nFrames = static_cast<uint32_t>(frames);
  nValues = nFrames * static_cast<uint32_t>(channels);
  pData = new int32_t[nValues];
  nFilled.store(0);
}

void LSoundRecLLPABuffer::Deallocate() {
  delete[] pData;
  pData = nullptr;
  nFilled.store(0);
}

int LSoundRecLLPABuffer::Read(int* buffer, int gain, bool duplicate, uint8_t channels) {
  uint32_t n = nFilled.load(std::memory_order_acquire);
  if (n == 0) return 0;
  if (n > nFrames) n = nFrames;
  const int values = static_cast<int>(n) * channels;
  ConvertSamplesIn<LSF32>(buffer, reinterpret_cast<LSF32 const*>(pData), values);
  if (gain != 512) GainAudioBufferQuick(gain, buffer, values);
  if (duplicate && channels >= 2)
    for (uint32_t i = 0; i < n; ++i) buffer[i * channels + 1] = buffer[i * channels];
  nFilled.store(0, std::memory_order_release);
  return static_cast<int>(n);
}

namespace {

void StreamReadCallback(pa_stream* s, size_t, void* user) {
  auto* rec = static_cast<LSoundRecLLPA*>(user);
  const size_t frameBytes = rec->nChannels * sizeof(int32_t);
  while (pa_stream_readable_size(s) > 0) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
    rec->Deliver(static_cast<int32_t const*>(data), static_cast<uint32_t>(bytes / frameBytes));
    pa_stream_drop(s);
  }
}

void StreamStateCallback(pa_stream*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

void StreamSuccessCallback(pa_stream*, int, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

}  // namespace

bool LSoundRecLLPA::Fail(LThread* thread, char const* text) {
  if (text != szError) LStringCopyCut(szError, text, sizeof(szError));
  if (thread) thread->SetError(szError);
  Close();
  return false;
}

bool LSoundRecLLPA::Open(LSoundSink sink, LThread* thread) {
  Close();
  szError[0] = 0;
  bRateMismatch = 0;
  pConnection = new LPulseConnection;
  if (!pConnection->Connect("Tavio", szError)) return Fail(thread, szError);
  LSoundRecordDeviceListItem item;
  if (!LSoundRecordDevice::GetListItem(device.iDeviceIndex, item))
    return Fail(thread, "The chosen sound input is not available.");

  nChannels = sink->nChannels;
  const int rate = sink->iRate;
  pa_sample_spec spec{PA_SAMPLE_S32NE, static_cast<uint32_t>(rate), nChannels};
  if (!pa_sample_spec_valid(&spec)) return Fail(thread, "The sound input cannot record in this format.");
  pa_channel_map map;
  if (!pa_channel_map_init_auto(&map, nChannels, PA_CHANNEL_MAP_DEFAULT))
    pa_channel_map_init_extend(&map, nChannels, PA_CHANNEL_MAP_DEFAULT);
  bDuplicateFirst = device.iInputIndex == device.iStereoPair && nChannels >= 2;

  iFramesPerSlot = rate / 50;
  if (iFramesPerSlot < 512) iFramesPerSlot = 512;
  if (iFramesPerSlot > 8192) iFramesPerSlot = 8192;
  iValuesPerSlot = iFramesPerSlot * nChannels;
  nSlots = static_cast<uint32_t>(std::ceil(4.0 / (static_cast<double>(iFramesPerSlot) / rate)));
  pSlots = new LSoundRecLLPABuffer[nSlots];
  for (uint32_t i = 0; i < nSlots; ++i) pSlots[i].Allocate(nChannels, iFramesPerSlot);

  pConnection->Lock();
  pStream = pa_stream_new(pConnection->pContext, "Recorder", &spec, &map);
  bool ok = pStream != nullptr;
  bool answered = true;
  if (ok) {
    pa_stream_set_state_callback(pStream, StreamStateCallback, pConnection->pLoop);
    pa_stream_set_read_callback(pStream, StreamReadCallback, this);
    pa_buffer_attr attr;
    memset(&attr, 0xff, sizeof(attr));  // server defaults but the fragment
    attr.fragsize = static_cast<uint32_t>(iValuesPerSlot * sizeof(int32_t));
    ok = pa_stream_connect_record(pStream, item.szServerName, &attr,
                                  static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY)) >= 0;
    if (ok) {
      answered = pConnection->WaitUntil([this] {
        pa_stream_state_t s = pa_stream_get_state(pStream);
        return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
      });
      ok = answered && pa_stream_get_state(pStream) == PA_STREAM_READY;
    }
  }
  char text[600] = "The sound input cannot be opened.";
  if (!ok) {
    snprintf(text, sizeof(text), "The sound input \"%s\" cannot be opened (%s).", item.name,
             answered ? pa_strerror(pa_context_errno(pConnection->pContext)) : "the sound server does not answer");
  }
  pConnection->Unlock();
  if (!ok) return Fail(thread, text);
  return true;
}

int LSoundRecLLPA::Start() {
  if (!pStream) return -1;
  nReadSlot = 0;
  nWriteSlot = 0;
  nWriteFill = 0;
  nDroppedFrames.store(0);
  soFilled.Reset();
  for (uint32_t i = 0; i < nSlots; ++i) pSlots[i].nFilled.store(0);
  pConnection->Lock();
  pa_operation* op = pa_stream_cork(pStream, 0, StreamSuccessCallback, pConnection->pLoop);
  const bool ok = pConnection->WaitOperation(op);
  pConnection->Unlock();
  bRunning = ok;
  return ok ? 0 : -1;
}

void LSoundRecLLPA::Stop() {
  bRunning = false;
  if (!pStream) return;
  pConnection->Lock();
  pa_stream_set_read_callback(pStream, nullptr, nullptr);
  pa_stream_disconnect(pStream);
  pa_stream_unref(pStream);
  pStream = nullptr;
  // The last slot goes over with the frames it holds, when there is room.
  if (nWriteFill > 0 && pSlots[nWriteSlot].nFilled.load(std::memory_order_acquire) == 0) {
    pSlots[nWriteSlot].nFilled.store(nWriteFill, std::memory_order_release);
    nWriteSlot = (nWriteSlot + 1) % nSlots;
    soFilled.Signal();
  }
  nWriteFill = 0;
  pConnection->Unlock();
}

void LSoundRecLLPA::Close() {
  Stop();
  delete pConnection;
  pConnection = nullptr;
  delete[] pSlots;
  pSlots = nullptr;
  nSlots = 0;
}

void LSoundRecLLPA::Deliver(int32_t const* data, uint32_t frames) {
  while (frames > 0) {
    LSoundRecLLPABuffer& slot = pSlots[nWriteSlot];
    if (slot.nFilled.load(std::memory_order_acquire) != 0) {
      // The recorder is 4 s behind: drop rather than hold the server's thread.
      nDroppedFrames.fetch_add(frames, std::memory_order_relaxed);
      return;
    }
    uint32_t n = slot.nFrames - nWriteFill;
    if (n > frames) n = frames;
    int32_t* dst = slot.pData + static_cast<size_t>(nWriteFill) * nChannels;
    if (data) {
      memcpy(dst, data, static_cast<size_t>(n) * nChannels * sizeof(int32_t));
      data += static_cast<size_t>(n) * nChannels;
    } else {
      memset(dst, 0, static_cast<size_t>(n) * nChannels * sizeof(int32_t));
    }
    nWriteFill += n;
    frames -= n;
    if (nWriteFill == slot.nFrames) {
      slot.nFilled.store(nWriteFill, std::memory_order_release);
      nWriteSlot = (nWriteSlot + 1) % nSlots;
      nWriteFill = 0;
      soFilled.Signal();
    }
  }
}

int LSoundRecLLPA::Gain() const {
  return LSoundRecordDevice::_GetVolume(device).GetLin() >> 15;
}

int LSoundRecLLPA::WaitForDataAndRead(LThread& thread, int* buffer) {
  if (!pSlots) return 0;
  LSoundRecLLPABuffer& slot = pSlots[nReadSlot];
  const unsigned int start = LGetTickCountMS();
  while (slot.nFilled.load(std::memory_order_acquire) == 0) {
    soFilled.Reset();
    if (slot.nFilled.load(std::memory_order_acquire) != 0) break;
    const unsigned int spent = LGetTickCountMS() - start;
    if (spent >= 3000) return 0;
    if (thread.ProcessWaitSignal(soFilled, 3000 - spent) == 1) return 0;
  }
  return FlushData(buffer);
}

int LSoundRecLLPA::FlushData(int* buffer) {
  if (!pSlots) return 0;
  const int n = pSlots[nReadSlot].Read(buffer, Gain(), bDuplicateFirst, nChannels);
  if (n > 0) nReadSlot = (nReadSlot + 1) % nSlots;
  return n;
}

namespace {
struct RateQuery {
  pa_threaded_mainloop* loop;
  int rate = 0;
};
void RateCallback(pa_context*, const pa_source_info* info, int eol, void* user) {
  auto* q = static_cast<RateQuery*>(user);
  if (eol || !info) {
    pa_threaded_mainloop_signal(q->loop, 0);
    return;
  }
  q->rate = static_cast<int>(info->sample_spec.rate);
}
}  // namespace

int LSoundRecLLPA::GetSupportedSampleRate(int fallback) {
  LSoundRecordDeviceListItem item;
  if (!LSoundRecordDevice::GetListItem(device.iDeviceIndex, item)) return fallback;
  LPulseConnection c;
  char error[260];
  if (!c.Connect("Tavio", error)) return fallback;
  RateQuery q{c.pLoop};
  c.Lock();
  c.WaitOperation(pa_context_get_source_info_by_index(c.pContext, item.id, RateCallback, &q));
  c.Unlock();
  return q.rate > 0 ? q.rate : fallback;
}
