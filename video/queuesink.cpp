#include "video/queuesink.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/gen/debuglog.h"
#include "base/gen/genutils.h"

LVideoQueueSink::LVideoQueueSink(LVideoSink const& target, uint32_t slots, bool sharedFrames) : output(target) {
  vf = output->vf;
  if (output->Error() || slots == 0) {
    SetError(LVIDEO_ERROR_FAILED);
    return;
  }
  LImageFormat imf = vf;
  imf.SetDefaultAlignment();
  pSlots = std::make_unique_for_overwrite<LVideoFrame[]>(slots);
  for (uint32_t i = 0; i < slots && !sharedFrames; ++i) {
    pSlots[i].SetFrame(imf, 0);
    if (!pSlots[i].IsValid()) {
      pSlots.reset();
      SetError(LVIDEO_ERROR_FAILED);
      return;
    }
  }
  nSlots = slots;
  pSlotShared = std::make_unique<bool[]>(slots);
  writer.owner = this;
  // The caller's own priority: the writer must keep up with it.
  writer.StartSame();
}

LVideoQueueSink::~LVideoQueueSink() {
  Finish();
  pSlots.reset();
}

LSoundSink LVideoQueueSink::QueueSound(LSoundSink const& target) {
  if (pSound || bFinished.load() || !pSlots || !target->IsUsable() || target->iRate <= 0) return target;
  // Four seconds: the writer drains it with every frame, and the first frame
  // may keep it a while (the encoder's start).
  auto* queued = new LSoundQueueSink(target, target->iRate * 4, soQueued);
  sound = LSoundSink(queued);
  {
    LLockGuard guard(lock);
    pSound = queued;
  }
  return sound;
}

LSoundQueueSink::LSoundQueueSink(LSoundSink const& target, int32_t capacity, LSignalObjectRef writer)
    : LSoundSinkBase(target->iRate, target->nChannels),
      output(target),
      ring(static_cast<uint32_t>(std::max(capacity, 1)) * target->nChannels),
      pBlock(std::make_unique_for_overwrite<int[]>(static_cast<size_t>(kBlockFrames) * target->nChannels)),
      wake(writer) {
  nErrorFlags = target->nErrorFlags;
  iPosition = target->iPosition;
}

LSoundQueueSink::~LSoundQueueSink() { Drain(); }

void LSoundQueueSink::Write(int const* buffer, int frames) {
  if (frames <= 0 || !IsUsable()) return;
  if (bThrough.load(std::memory_order_acquire)) {
    output->Write(buffer, frames);
    AddPosition(frames);
    return;
  }
  // Whole frames only: the ring holds a multiple of the channel count.
  uint32_t left = static_cast<uint32_t>(frames) * nChannels;
  while (left > 0) {
    const uint32_t n = ring.Write(buffer, left);
    buffer += n;
    left -= n;
    // Full: the writer is woken and waited for; nothing is let go.
    if (left > 0 && ring.GetItemsWriteAvailable() == 0) {
      wake.Signal();
      ring.soSpaceFreed.WaitSignal(100);
    }
  }
  AddPosition(frames);
  // Over half full: the writer comes now rather than with the next frame.
  if (ring.GetItemsWriteAvailable() * 2 < ring.GetCapacity()) wake.Signal();
}

void LSoundQueueSink::Drain() {
  // In blocks no larger than a capture thread writes: encoders take no more.
  const uint32_t block = static_cast<uint32_t>(kBlockFrames) * nChannels;
  while (const uint32_t n = ring.Read(pBlock.get(), block)) output->Write(pBlock.get(), static_cast<int>(n / nChannels));
}

void LSoundQueueSink::WriteThrough() {
  Drain();
  bThrough.store(true, std::memory_order_release);
}

uint32_t LVideoQueueSink::SlotsFor(LVideoFormat const& format) {
  LImageFormat imf = format;
  imf.SetDefaultAlignment();
  const uint64_t bytes = std::max<uint64_t>(1, imf.CalculateBufferSize());
  const double fps = format.fps > 0 ? format.fps : 30.0;
  uint64_t wanted = static_cast<uint64_t>(fps / 3.0 + 0.999);
  wanted = std::min<uint64_t>(wanted, (uint64_t{128} << 20) / bytes);
  return static_cast<uint32_t>(std::clamp<uint64_t>(wanted, 3, 16));
}

size_t LVideoQueueSink::GetOwnBufferBytes() const {
  size_t bytes = 0;
  for (uint32_t i = 0; i < nSlots; ++i)
    if (!pSlotShared[i] && pSlots[i].IsValid()) bytes += pSlots[i].imb.imf.CalculateBufferSize();
  return bytes;
}

uint32_t LVideoQueueSink::FreeSlot() const {
  if (nQueued >= nSlots || bFinishing) return nSlots;
  return (nHead + nQueued) % nSlots;
}

bool LVideoQueueSink::Error() const { return nErrorCode != 0 || bFailed.load(); }

bool LVideoQueueSink::WriteFrame(LVideoFrame const& frame) {
  if (Error() || bFinished.load() || !pSlots) return false;
  WaitReady();
  lock.Lock();
  uint32_t index = FreeSlot();
  // A live frame may wait for a slot until its own time is over; any other
  // frame until the writer gives one back.
  const int32_t end = frame.iTime + static_cast<int32_t>(std::ceil(LGetVideoFrameDuration(vf.fps)));
  while (index == nSlots && !bFinishing && !bFailed.load()) {
    const int32_t left = pClock ? end - pClock->GetTime() : 1000;
    if (left <= 0) break;
    soFreed.Reset();
    lock.Unlock();
    soFreed.WaitSignal(static_cast<unsigned int>(left));
    lock.Lock();
    index = FreeSlot();
  }
  lock.Unlock();
  if (index == nSlots) {
    const uint32_t dropped = nDropped.fetch_add(1) + 1;
    LDebugLog(LDEBUGLOG_WARNING, "video queue full (%u frames): frame at %d ms dropped, %u dropped so far", nSlots,
              frame.iTime, dropped);
    return true;
  }
  // Only this thread adds, so the slot stays free while it is filled.
  LVideoFrame& slot = pSlots[index];
  LImageBufferStore* shared = frame.IsValid() ? frame.imb.GetStore()->Share() : nullptr;
  pSlotShared[index] = shared != nullptr;
  if (shared) {
    slot.imb.AllocateNewStore(frame.imb.imf, shared);
    slot.iTime = frame.iTime;
    slot.iExtra = frame.iExtra;
  } else {
    slot.Assign(frame);
  }
  if (!slot.IsValid()) {
    bFailed = true;
    return false;
  }
  {
    LLockGuard guard(lock);
    ++nQueued;
    soQueued.Signal();
  }
  iPosition = frame.iTime;
  return true;
}

void LVideoQueueSink::WaitReady() const {
  if (pSlots && !bReady.load()) soReady.WaitSignal(LWaitForever);
}

void LVideoQueueSink::WriterLoop() {
  // Every page now rather than on the first frames, while the caller goes on
  // setting up; it fills no slot before this is done.
  for (uint32_t i = 0; i < nSlots; ++i)
    if (unsigned char* d = pSlots[i].imb.GetData()) LMemoryPrefault(d, pSlots[i].imb.imf.CalculateBufferSize());
  bReady = true;
  soReady.Signal();
  for (;;) {
    bool empty, finishing = false;
    uint32_t index = 0;
    LSoundQueueSink* queuedSound = nullptr;
    {
      LLockGuard guard(lock);
      empty = nQueued == 0;
      if (empty) {
        finishing = bFinishing;
        if (!finishing) soQueued.Reset();
      } else {
        index = nHead;
      }
      queuedSound = pSound;
    }
    // The sound up to here before the frame; after a reset, so sound that
    // came meanwhile is not left waiting for the next frame.
    if (queuedSound) queuedSound->Drain();
    if (empty) {
      if (finishing) return;
      soQueued.WaitSignal(1000);
      continue;
    }
    // After a refusal the rest is let go: the output takes nothing more.
    if (!bFailed.load()) {
      if (output->WriteFrame(pSlots[index]))
        nWritten.fetch_add(1);
      else
        bFailed = true;
    }
    // A shared store goes back at once: its pixels may be wanted for a grab.
    if (pSlotShared[index]) pSlots[index].imb.Destroy();
    LLockGuard guard(lock);
    nHead = (nHead + 1) % nSlots;
    --nQueued;
    soFreed.Signal();
  }
}

bool LVideoQueueSink::Finish() {
  if (!pSlots) return false;
  if (!bFinished.load()) {
    {
      LLockGuard guard(lock);
      bFinishing = true;
      soQueued.Signal();
    }
    writer.WaitToStop();
    LSoundQueueSink* queuedSound = nullptr;
    {
      LLockGuard guard(lock);
      queuedSound = pSound;
      pSound = nullptr;
    }
    if (queuedSound) queuedSound->WriteThrough();
    sound = LSoundSink();
    bFinished = true;
  }
  return !bFailed.load();
}
