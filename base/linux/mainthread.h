#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/gen/mutex.h"

// Process-wide "the application's event loop has finished" flag, a signal
// object. The window framework sets it when the main window closes; nothing
// clears it again. Posts to the main thread are dropped once it is set.
void LApplicationSetEventLoopFinished();
bool LApplicationIsEventLoopFinished();

// True on the process's main thread.
bool LIsMainThread();

// A work item run on the main thread; deleted after it ran or when dropped.
class LThreadRunOnMainThreadData {
 public:
  virtual ~LThreadRunOnMainThreadData() = default;
  virtual void MainThreadFunction() = 0;
  // Called once instead of MainThreadFunction when the item will not run (post
  // refused, flushed, or the queue went away), on whichever thread drops it,
  // just before it is deleted: frees what the run would have handed over.
  virtual void MainThreadDropped() {}
};

class LThreadRunOnMainThreadTarget;
struct LThreadRunOnMainThreadFlight;

// Carrier of one receiver's items to the main thread: each post runs exactly
// once, in posting order, or is flushed. Posts go through the Qt event loop
// of the main thread.
class LThreadRunOnMainThread {
 public:
  std::atomic<bool> bIsValid{true};
  std::atomic<bool> bIsRunOnMainThreadExiting{false};
  LLockObject ReferenceCountMutex;  // also orders posts against the flush
  int iReferenceCount = 0;         // items posted and not yet run or flushed

  LThreadRunOnMainThread();
  // Flushes what is still queued, so no item runs against a dead receiver.
  virtual ~LThreadRunOnMainThread();
  LThreadRunOnMainThread(const LThreadRunOnMainThread&) = delete;
  LThreadRunOnMainThread& operator=(const LThreadRunOnMainThread&) = delete;

  // Main thread, with the Qt application made: posting works from Init to Destroy.
  static void Init();
  static void Destroy();
  // Whether posts reach the main thread now: between Init and Destroy, before
  // the application loop finished.
  static bool IsPostingOpen();

  // Any thread. Takes the item; deletes it at once when posting is refused.
  void RunOnMainThread(LThreadRunOnMainThreadData* item);
  void IncRefCount();
  void DecRefCount();
  int GetReferenceCount();
  // Stops posting and removes this carrier's queued items. Off the main
  // thread it then waits for an item the main thread already took to finish,
  // so the receiver can go once it returns. A second call only waits.
  void FlushAndStop();

 private:
  std::shared_ptr<LThreadRunOnMainThreadFlight> pFlight;
  std::unique_ptr<LThreadRunOnMainThreadTarget> pTarget;
};

// Has EvNotify called on the main thread once for every PostQueueNotify.
class LThreadQueuedNotify {
 public:
  LThreadRunOnMainThread rmt;

  virtual ~LThreadQueuedNotify() = default;
  virtual void EvNotify() = 0;

  void PostQueueNotify();
  // Main thread: no more calls; queued ones are dropped.
  void ThreadQueuedNotifyDestroy() { rmt.FlushAndStop(); }
};

class LThreadQueuedNotifyData : public LThreadRunOnMainThreadData {
 public:
  LThreadQueuedNotify& notify;

  explicit LThreadQueuedNotifyData(LThreadQueuedNotify& n) : notify(n) {}
  void MainThreadFunction() override { notify.EvNotify(); }
};

// Frees what a notification's block owns (pointers the receiver would have
// taken) when the block is dropped undelivered; the block itself is freed after.
typedef void (*LQueuedNotifyDataDropProc)(uint32_t id, void const* data, size_t size);

// Delivers an id with a copy of a block of data on the main thread.
class LQueuedNotifyDataHandler {
 public:
  LThreadRunOnMainThread rmt;

  virtual ~LQueuedNotifyDataHandler() = default;
  virtual void EvQueuedNotifyData(uint32_t id, void const* data, size_t size) = 0;

  // The data is copied: the sender may reuse its buffer at once. A block that
  // owns more passes drop, which is called with the copy if it is not delivered.
  void PostNotifyFromSender(uint32_t id, void const* data, size_t size, LQueuedNotifyDataDropProc drop = nullptr);
  void QueuedNotifyDataHandlerDestroy() { rmt.FlushAndStop(); }
};

// Base of what posts to a data handler: the handler, or null to post nothing.
class LQueuedNotifyDataSender {
 public:
  LQueuedNotifyDataHandler* pQueuedNotifyDataHandler = nullptr;
};

class LQueuedNotifyDataHandlerData : public LThreadRunOnMainThreadData {
 public:
  LQueuedNotifyDataHandler& handler;
  uint32_t id;
  uint8_t* data;
  size_t size;
  LQueuedNotifyDataDropProc drop;

  LQueuedNotifyDataHandlerData(LQueuedNotifyDataHandler& h, uint32_t i, void const* d, size_t s,
                               LQueuedNotifyDataDropProc dropProc = nullptr);
  ~LQueuedNotifyDataHandlerData() override { delete[] data; }
  void MainThreadFunction() override { handler.EvQueuedNotifyData(id, data, size); }
  void MainThreadDropped() override {
    if (drop) drop(id, data, size);
  }
};
