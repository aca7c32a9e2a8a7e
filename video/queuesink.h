#pragma once
// A video sink that hands frames to a writer thread of its own through a
// bounded queue of buffers made at opening, so the caller's thread only copies
// the picture, or shares it where its store can be shared (a grab the server
// wrote): encoding and writing happen on the writer thread, in order.
// When every buffer is taken, a frame waits for one; with a clock, only until
// its own frame time on that clock is over, after which it is dropped, counted
// and logged (a source ahead of the clock loses nothing). Finish (or the last
// release) writes every queued frame before it returns.
#include <atomic>
#include <cstdint>
#include <memory>

#include "base/gen/mutex.h"
#include "base/gen/signalobject.h"
#include "base/gen/thread.h"
#include "sound/ringbuffer.h"
#include "sound/soundsource.h"
#include "video/videosource.h"

// Sound for a video queue's writer thread to write: Write copies the samples
// into a ring and returns (it waits only while the ring is full), and the
// writer thread hands them to the output before each frame. Once the writer
// is gone, Write goes straight to the output.
class LSoundQueueSink : public LSoundSinkBase {
 public:
  // Frames handed to the output at a time, at most.
  static constexpr int kBlockFrames = 2048;

  // capacity: frames the ring holds; wake: the writer thread's event.
  LSoundQueueSink(LSoundSink const& output, int32_t capacity, LSignalObjectRef wake);
  ~LSoundQueueSink() override;

  void Write(int const* buffer, int frames) override;
  // The writer's side: whatever waits goes to the output, in order.
  void Drain();
  // Called on the writing thread once the writer thread ended: drains and
  // then writes through.
  void WriteThrough();

 private:
  LSoundSink output;
  LRingBuffer<int> ring;  // interleaved samples, whole frames
  std::unique_ptr<int[]> pBlock;  // one block on its way to the output
  std::atomic<bool> bThrough{false};
  LSignalObjectRef wake;
};

class LVideoQueueSink : public LVideoSinkBase {
 public:
  // slots: buffers of output's format, each touched once by the writer thread
  // before it takes a frame, so the first frames find their pages in memory.
  // 0 slots makes a sink in error. With sharedFrames the frames are expected
  // to come in stores that can be shared: a slot then gets a buffer of its
  // own only when a frame that cannot be shared is put in it.
  LVideoQueueSink(LVideoSink const& output, uint32_t slots, bool sharedFrames = false);
  ~LVideoQueueSink() override;

  // Takes a copy of the frame or a share of its store (let go of once
  // written), or drops it when the queue is full (true
  // either way); false once the output refused a frame or after Finish.
  bool WriteFrame(LVideoFrame const& frame) override;
  // Returns once every buffer was touched; frames written before wait for it.
  void WaitReady() const;
  LSubtitleContainer& GetSubtitles() override { return output->GetSubtitles(); }
  bool Error() const override;

  // Writes what is queued and ends the writer thread; false when the output
  // refused a frame. Later frames are refused.
  bool Finish();

  // The file's sound, to be written on the writer thread with the frames:
  // what the caller writes sound to from now on. Once Finish returned, its
  // writes go straight to output.
  LSoundSink QueueSound(LSoundSink const& output);

  // The clock the frames are stamped on; null waits for a buffer however long
  // it takes. Read on the writing caller's thread only.
  void SetClock(LSyncClockBase const* clock) { pClock = clock; }

  uint32_t GetDroppedCount() const { return nDropped.load(); }
  uint32_t GetSlotCount() const { return nSlots; }
  // Frames the output took.
  uint32_t GetWrittenCount() const { return nWritten.load(); }
  // Bytes of the slots' own buffers; read once the writer is finished or idle.
  size_t GetOwnBufferBytes() const;

  // Buffers for a frame of format: enough for about a third of a second at
  // fps, at most 128 MiB and between 3 and 16 of them.
  static uint32_t SlotsFor(LVideoFormat const& format);

 private:
  class Writer : public LThread {
   public:
    LVideoQueueSink* owner = nullptr;
    void ThreadFunction() override { owner->WriterLoop(); }
  };

  void WriterLoop();
  // Under the lock: the index of the slot to fill, or nSlots when none is free.
  uint32_t FreeSlot() const;

  LVideoSink output;
  uint32_t nSlots = 0;
  std::unique_ptr<LVideoFrame[]> pSlots;
  // Per slot: its store is shared with the frame written, not its own buffer.
  std::unique_ptr<bool[]> pSlotShared;
  // Ring of slot indices: [nHead, nHead + nQueued) wait for the writer; the
  // writer holds nHead while it writes it (bWriting).
  uint32_t nHead = 0;
  uint32_t nQueued = 0;
  bool bWriting = false;
  bool bFinishing = false;
  LLockObject lock;
  LSignalObject soQueued;  // set while frames wait or on finishing
  LSignalObject soFreed;   // set when the writer gave a slot back
  LSignalObject soReady;   // set once the writer touched every slot
  std::atomic<bool> bReady{false};
  LSyncClockBase const* pClock = nullptr;
  LSoundSink sound;  // held until Finish
  LSoundQueueSink* pSound = nullptr;
  Writer writer;
  std::atomic<bool> bFailed{false};
  std::atomic<bool> bFinished{false};
  std::atomic<uint32_t> nDropped{0};
  std::atomic<uint32_t> nWritten{0};
};
