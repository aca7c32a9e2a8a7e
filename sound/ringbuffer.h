#pragma once
// Rings of samples or bytes. A ring of capacity n keeps n + 1 slots, so one
// slot always stays empty and equal indices mean empty.
//
// Read and Write move at most what is available and answer how many items they
// moved: a caller that asked for more cannot overrun the storage or the other
// side's items.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "base/gen/signalobject.h"

namespace LRingBufferDetail {
// Copies count items between a linear block and the ring at index, in at most
// two pieces; answers the new index.
template <class T>
uint32_t CopyIn(T* storage, uint32_t nSlots, uint32_t index, const T* from, uint32_t count) {
  uint32_t first = nSlots - index < count ? nSlots - index : count;
  memcpy(storage + index, from, first * sizeof(T));
  memcpy(storage, from + first, (count - first) * sizeof(T));
  index += count;
  return index >= nSlots ? index - nSlots : index;
}

template <class T>
uint32_t CopyOut(T* to, const T* storage, uint32_t nSlots, uint32_t index, uint32_t count) {
  uint32_t first = nSlots - index < count ? nSlots - index : count;
  memcpy(to, storage + index, first * sizeof(T));
  memcpy(to + first, storage, (count - first) * sizeof(T));
  index += count;
  return index >= nSlots ? index - nSlots : index;
}

template <class T>
T* Allocate(uint32_t& nSlots, uint32_t capacity) {
  // A capacity that leaves no room for the spare slot gives an empty ring.
  nSlots = capacity < UINT32_MAX ? capacity + 1 : 1;
  T* p = new (std::nothrow) T[nSlots];
  if (!p) nSlots = 1;
  return p;
}
}  // namespace LRingBufferDetail

// For one thread, or under the owner's lock.
template <class T>
class LRingBufferThreadUnsafe {
 public:
  uint32_t nSlots = 1;
  std::unique_ptr<T[]> pStorage;
  uint32_t nRead = 0;
  uint32_t nWrite = 0;

  explicit LRingBufferThreadUnsafe(uint32_t capacity) {
    pStorage.reset(LRingBufferDetail::Allocate<T>(nSlots, capacity));
  }
  LRingBufferThreadUnsafe(const LRingBufferThreadUnsafe&) = delete;
  LRingBufferThreadUnsafe& operator=(const LRingBufferThreadUnsafe&) = delete;

  uint32_t GetCapacity() const { return nSlots - 1; }
  uint32_t GetItemsReadAvailable() const { return nWrite >= nRead ? nWrite - nRead : nSlots - nRead + nWrite; }
  uint32_t GetItemsWriteAvailable() const { return nSlots - 1 - GetItemsReadAvailable(); }

  uint32_t Read(void* destination, uint32_t count) {
    uint32_t n = GetItemsReadAvailable();
    if (count > n) count = n;
    if (count) nRead = LRingBufferDetail::CopyOut(static_cast<T*>(destination), pStorage.get(), nSlots, nRead, count);
    return count;
  }

  uint32_t Write(void const* source, uint32_t count) {
    uint32_t n = GetItemsWriteAvailable();
    if (count > n) count = n;
    if (count) nWrite = LRingBufferDetail::CopyIn(pStorage.get(), nSlots, nWrite, static_cast<const T*>(source), count);
    return count;
  }

  void Reset() { nRead = nWrite = 0; }
};

// One writing thread and one reading thread, no lock: each index is written by
// its own side only and published after the items are copied. The signals let
// either side sleep until the other moves.
template <class T>
class LRingBuffer {
 public:
  uint32_t nSlots = 1;
  std::unique_ptr<T[]> pStorage;
  std::atomic<uint32_t> nRead{0};
  std::atomic<uint32_t> nWrite{0};
  LSignalObject soDataWritten;
  LSignalObject soSpaceFreed;

  explicit LRingBuffer(uint32_t capacity) { pStorage.reset(LRingBufferDetail::Allocate<T>(nSlots, capacity)); }
  LRingBuffer(const LRingBuffer&) = delete;
  LRingBuffer& operator=(const LRingBuffer&) = delete;

  uint32_t GetCapacity() const { return nSlots - 1; }

  // The signal is reset before counting, so a reader that finds nothing and
  // then waits cannot miss an item written in between.
  uint32_t GetItemsReadAvailable() {
    soDataWritten.Reset();
    return Readable(nRead.load(std::memory_order_relaxed), nWrite.load(std::memory_order_acquire));
  }

  uint32_t GetItemsWriteAvailable() {
    soSpaceFreed.Reset();
    return nSlots - 1 - Readable(nRead.load(std::memory_order_acquire), nWrite.load(std::memory_order_relaxed));
  }

  // Reader side.
  uint32_t Read(void* destination, uint32_t count) {
    uint32_t r = nRead.load(std::memory_order_relaxed);
    uint32_t n = Readable(r, nWrite.load(std::memory_order_acquire));
    if (count > n) count = n;
    if (count) {
      r = LRingBufferDetail::CopyOut(static_cast<T*>(destination), pStorage.get(), nSlots, r, count);
      nRead.store(r, std::memory_order_release);
    }
    soSpaceFreed.Signal();
    return count;
  }

  // Writer side.
  uint32_t Write(void const* source, uint32_t count) {
    uint32_t w = nWrite.load(std::memory_order_relaxed);
    uint32_t n = nSlots - 1 - Readable(nRead.load(std::memory_order_acquire), w);
    if (count > n) count = n;
    if (count) {
      w = LRingBufferDetail::CopyIn(pStorage.get(), nSlots, w, static_cast<const T*>(source), count);
      nWrite.store(w, std::memory_order_release);
    }
    soDataWritten.Signal();
    return count;
  }

 private:
  uint32_t Readable(uint32_t r, uint32_t w) const { return w >= r ? w - r : nSlots - r + w; }
};

// Byte rings keep their storage size in bytes (capacity + 1).
class LRingBufferBytes : public LRingBuffer<unsigned char> {
 public:
  uint32_t nSize;
  explicit LRingBufferBytes(uint32_t capacity) : LRingBuffer<unsigned char>(capacity), nSize(nSlots) {}
};

class LRingBufferBytesThreadUnsafe : public LRingBufferThreadUnsafe<unsigned char> {
 public:
  uint32_t nSize;
  explicit LRingBufferBytesThreadUnsafe(uint32_t capacity)
      : LRingBufferThreadUnsafe<unsigned char>(capacity), nSize(nSlots) {}
};
