/*
 * Implements the counted handles for sound sources and sinks, the defaults of their base classes
 * and the pass-through base for effects. A handle made from null, or closed, holds an error object
 * instead of a null pointer, so callers can go on using it and learn of the failure from its
 * status or flags. Copies of a handle share one object, and the last to let go deletes it. The
 * count is atomic but the handle's pointer is not, so threads should each hold their own copy.
 */
#include "sound/soundsource.h"

#include <cstring>

#include "base/gen/thread.h"

int32_t LSoundAddFrames(int32_t a, int32_t b) {
  // The 64-bit sum cannot overflow and is then held to the 32-bit range: INT32_MAX + 1 stays
  // INT32_MAX.
  int64_t v = static_cast<int64_t>(a) + b;
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

LSoundSourceBase::LSoundSourceBase(int32_t rate, uint8_t channels, int32_t peakBound)
    : iRate(rate), nChannels(channels), iPeakBound(peakBound) {
  // A bad format still leaves a positive rate and at least one channel to calculate with; the
  // status carries the failure.
  if (iRate < 1) {
    iRate = 44100;
    nStatus = LSOUND_STATUS_BAD_FORMAT;
  }
  if (nChannels == 0) {
    nChannels = 1;
    nStatus = LSOUND_STATUS_BAD_FORMAT;
  }
}

void LSoundSourceBase::Seek(int32_t) {}
bool LSoundSourceBase::ControlMessage(int, long*) { return false; }
bool LSoundSourceBase::IsStreaming() const { return false; }
void LSoundSourceBase::WaitForStreamingData(int milliseconds) {
  // A negative time cast to unsigned would sleep for weeks, hence the test.
  if (milliseconds > 0) Sleep(static_cast<unsigned int>(milliseconds));
}

LSoundSourceError::LSoundSourceError(uint8_t code) : LSoundSourceBase(11025, 1, LSOUND_PEAK_BOUND) {
  nStatus = code;
}

// The constructor fixes one channel, so the frame count is also the value count.
void LSoundSourceError::Read(int* buffer, int frames) { ClearAudioBuffer(buffer, frames); }

namespace {
template <class T>
T* AddRef(T* p) {
  // Relaxed is enough: the caller already holds the object, so it cannot vanish meanwhile.
  p->nRefCount.fetch_add(1, std::memory_order_relaxed);
  return p;
}

template <class T>
void Release(T* p) {
  // fetch_sub returns the count before the change, so 1 marks the last holder. The acquire and
  // release order lets the deleting thread see what the others wrote.
  if (p->nRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p;
}
}  // namespace

LSoundSource::LSoundSource(uint8_t code) : p(AddRef<LSoundSourceBase>(new LSoundSourceError(code))) {}

// The object must come from new, because the last Release deletes it.
LSoundSource::LSoundSource(LSoundSourceBase* source)
    : p(AddRef(source ? source : new LSoundSourceError(LSOUND_STATUS_NO_SOURCE))) {}

LSoundSource::LSoundSource(const LSoundSource& other) : p(AddRef(other.p)) {}

LSoundSource& LSoundSource::operator=(const LSoundSource& other) {
  // The new reference is taken before the old one is dropped; otherwise assigning a handle to
  // itself could delete the object it is about to keep.
  LSoundSourceBase* q = AddRef(other.p);
  Release(p);
  p = q;
  return *this;
}

LSoundSource::~LSoundSource() { Release(p); }

void LSoundSource::Close() {
  // Made before the release, so a failed allocation leaves the handle as it was. Other copies keep
  // the old source.
  LSoundSourceBase* q = AddRef<LSoundSourceBase>(new LSoundSourceError(LSOUND_STATUS_NO_SOURCE));
  Release(p);
  p = q;
}

LSoundTime LSoundSource::GetEnd() const {
  LSoundTime t;
  t.SetSamples(p->GetEndSample(), p->iRate);
  return t;
}

LSoundSinkBase::LSoundSinkBase(int32_t rate, uint8_t channels) : iRate(rate), nChannels(channels) {
  if (nChannels == 0) {
    nChannels = 1;
    nErrorFlags = LSOUND_SINK_UNUSABLE;
  }
}

void LSoundSinkBase::Seek(int32_t) {}

LSoundSinkError::LSoundSinkError() : LSoundSinkBase(44100, 1) { nErrorFlags = LSOUND_SINK_UNUSABLE; }
void LSoundSinkError::Write(int const*, int) {}

LSoundSink::LSoundSink() : p(AddRef<LSoundSinkBase>(new LSoundSinkError)) {}

LSoundSink::LSoundSink(LSoundSinkBase* sink) : p(AddRef(sink ? sink : new LSoundSinkError)) {}

LSoundSink::LSoundSink(const LSoundSink& other) : p(AddRef(other.p)) {}

LSoundSink& LSoundSink::operator=(const LSoundSink& other) {
  LSoundSinkBase* q = AddRef(other.p);
  Release(p);
  p = q;
  return *this;
}

LSoundSink::~LSoundSink() { Release(p); }

void LSoundSink::Close() {
  LSoundSinkBase* q = AddRef<LSoundSinkBase>(new LSoundSinkError);
  Release(p);
  p = q;
}

LSoundProcessBase::LSoundProcessBase(LSoundSource const& source)
    : LSoundSourceBase(source->iRate, source->nChannels, source->iPeakBound), input(source) {
  // The input's own code is replaced by BAD_INPUT, so a chain of effects passes the failure along
  // but not its cause.
  if (input->nStatus != LSOUND_STATUS_OK) nStatus = LSOUND_STATUS_BAD_INPUT;
}

// Frame positions pass through unchanged, which holds only while an effect gives one frame per
// input frame.
int32_t LSoundProcessBase::GetPositionSample() const { return input->GetPositionSample(); }
int32_t LSoundProcessBase::GetEndSample() const { return input->GetEndSample(); }
void LSoundProcessBase::Seek(int32_t frame) { input->Seek(frame); }
bool LSoundProcessBase::ControlMessage(int message, long* value) { return input->ControlMessage(message, value); }
bool LSoundProcessBase::IsStreaming() const { return input->IsStreaming(); }
void LSoundProcessBase::WaitForStreamingData(int milliseconds) { input->WaitForStreamingData(milliseconds); }

char* LSoundProcess::GetName(char* buffer) {
  // The buffer needs at least 15 bytes, the ending zero included.
  strcpy(buffer, "Unnamed Effect");
  return buffer;
}
