/*
 * Implements the counted handles, the error placeholders and the pass-through stages from which
 * chains of sources and sinks are built. Each handle owns one count on its object, and the release
 * of the last count deletes it. Source handles test for an error before they forward a call, while
 * sinks are called directly through operator->. A stage holds a handle to its neighbour, takes
 * over its format when constructed and its position after each frame.
 */
#include "video/videosource.h"

#include "base/gen/thread.h"

LSyncClockBase::LSyncClockBase() : nStartTick(LGetTickCountMS()) {}

// Unsigned subtraction survives a wrap of the 32-bit tick: a start at 4294967000 and a tick of 704
// give 1000 ms.
int32_t LSyncClockBase::GetTime() const { return static_cast<int32_t>(LGetTickCountMS() - nStartTick); }

bool LVideoSourceBase::StartCapture(LSyncClockBase const&) { return true; }
bool LVideoSourceBase::StopCapture() { return true; }
bool LVideoSourceBase::ControlMessage(int, long*) { return false; }

void LVideoSourceBase::SetError(uint8_t code) {
  nErrorCode = code;
  vf.Invalidate();
}

LVideoSourceError::LVideoSourceError(uint8_t code) { SetError(code); }
bool LVideoSourceError::ReadFrame(LProcessInterface&, LVideoFrame&, unsigned int) { return false; }
bool LVideoSourceError::Seek(int) { return false; }
bool LVideoSourceError::IsEnd() const { return true; }

LVideoSinkBase::~LVideoSinkBase() { subtitles.Clear(); }

void LVideoSinkBase::SetError(uint8_t code) {
  nErrorCode = code;
  vf.Invalidate();
}

LVideoSinkError::LVideoSinkError() { SetError(LVIDEO_ERROR_FAILED); }
bool LVideoSinkError::WriteFrame(LVideoFrame const&) { return false; }

namespace {
template <class T>
T* AddRef(T* p) {
  // Relaxed order is enough here: the caller already has access to the object, so the count hands
  // over no data.
  p->nRefCount.fetch_add(1, std::memory_order_relaxed);
  return p;
}

// The last release sees every write made through the other handles.
template <class T>
void Release(T* p) {
  if (p->nRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p;
}
}  // namespace

LVideoSource::LVideoSource() : p(AddRef<LVideoSourceBase>(new LVideoSourceError(LVIDEO_ERROR_EMPTY))) {}

LVideoSource::LVideoSource(LVideoSourceBase* source)
    : p(AddRef(source ? source : new LVideoSourceError(LVIDEO_ERROR_EMPTY))) {}

LVideoSource::LVideoSource(const LVideoSource& other) : p(AddRef(other.p)) {}

LVideoSource& LVideoSource::operator=(const LVideoSource& other) {
  // The new reference comes before the release. Otherwise self-assignment could delete the object,
  // as could assigning a stage's own source to the handle that keeps the stage alive.
  LVideoSourceBase* q = AddRef(other.p);
  Release(p);
  p = q;
  return *this;
}

LVideoSource::~LVideoSource() { Release(p); }

bool LVideoSource::ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) {
  if (p->Error()) return false;
  if (!p->ReadFrame(pi, frame, timeoutMs)) return false;
  // A read that reports success but leaves no valid image still counts as a failure.
  return frame.imb.IsValid();
}

bool LVideoSource::Seek(int ms) { return !p->Error() && p->Seek(ms); }
bool LVideoSource::IsEnd() const { return p->Error() || p->IsEnd(); }
bool LVideoSource::StartCapture(LSyncClockBase const& clock) { return !p->Error() && p->StartCapture(clock); }
bool LVideoSource::StopCapture() { return !p->Error() && p->StopCapture(); }

void LVideoSource::Close() {
  // The placeholder is made first, so an allocation that throws leaves the handle with its old
  // source.
  LVideoSourceBase* q = AddRef<LVideoSourceBase>(new LVideoSourceError(LVIDEO_ERROR_EMPTY));
  Release(p);
  p = q;
}

LVideoSink::LVideoSink() : p(AddRef<LVideoSinkBase>(new LVideoSinkError)) {}

LVideoSink::LVideoSink(LVideoSinkBase* sink) : p(AddRef(sink ? sink : new LVideoSinkError)) {}

LVideoSink::LVideoSink(const LVideoSink& other) : p(AddRef(other.p)) {}

LVideoSink& LVideoSink::operator=(const LVideoSink& other) {
  LVideoSinkBase* q = AddRef(other.p);
  Release(p);
  p = q;
  return *this;
}

LVideoSink::~LVideoSink() { Release(p); }

void LVideoSink::Close() {
  LVideoSinkBase* q = AddRef<LVideoSinkBase>(new LVideoSinkError);
  Release(p);
  p = q;
}

LVideoProcessSourceBase::LVideoProcessSourceBase(LVideoSource const& input) : source(input) {
  // A copy made once: a stage that changes size or rate must set its own vf afterwards, and later
  // changes in the source do not show here.
  vf = source->vf;
  iEnd = source->iEnd;
}

bool LVideoProcessSourceBase::Error() const { return nErrorCode != 0 || source->Error(); }
uint8_t LVideoProcessSourceBase::GetErrorCode() const { return source->GetErrorCode(); }

bool LVideoProcessSourceBase::ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) {
  bool ok = source.ReadFrame(pi, frame, timeoutMs);
  // Taken after failed reads too, and through the virtual getter, so a source that computes its
  // position is asked for it.
  iPosition = source->GetPosition();
  return ok && frame.imb.IsValid();
}

bool LVideoProcessSourceBase::Seek(int ms) { return source.Seek(ms); }
bool LVideoProcessSourceBase::IsEnd() const { return source.IsEnd(); }
bool LVideoProcessSourceBase::StartCapture(LSyncClockBase const& clock) { return source.StartCapture(clock); }
bool LVideoProcessSourceBase::StopCapture() { return source.StopCapture(); }
bool LVideoProcessSourceBase::ControlMessage(int message, long* value) {
  // Only the held-frames message stops here; others reach the source whatever the flag says.
  if (message == kLVideoControlHeldFrames && !bLendsSourceFrames) return false;
  return source->ControlMessage(message, value);
}

LVideoProcessSinkBase::LVideoProcessSinkBase(LVideoSink const& output) : sink(output) { vf = sink->vf; }

bool LVideoProcessSinkBase::Error() const { return sink->Error(); }
uint8_t LVideoProcessSinkBase::GetErrorCode() const { return sink->GetErrorCode(); }

bool LVideoProcessSinkBase::WriteFrame(LVideoFrame const& frame) {
  bool ok = sink->WriteFrame(frame);
  // Copied after the write, even a refused one, so the position reached by the last sink climbs
  // the chain stage by stage.
  iPosition = sink->iPosition;
  return ok;
}
