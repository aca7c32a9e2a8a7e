/*
 * Checks that work posted from different threads runs on the main thread in order, and that the
 * waits dispatching it answer signals, stops and timeouts. A worker or the test itself queues an
 * item through an LThreadRunOnMainThread or a notify handler, and it runs once the main thread
 * turns its event loop, often in Pump. Several tests post a last item that sets a signal: when the
 * wait for it ends, what was queued earlier has been delivered. The fixture switches posting on
 * before each test, then drains the queue and switches it off. Later tests follow items that are
 * dropped instead of run.
 */
#include "base/linux/mainthread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "base/gen/thread.h"
#include "base/linux/eventloop.h"
#include "tests/common/thread_state.h"

namespace base_mainthread_test {

namespace {

class FnThread : public LThread {
 public:
  std::function<void(FnThread&)> fn;
  explicit FnThread(std::function<void(FnThread&)> f) : fn(std::move(f)) {}
  // Stops the thread while fn and the ThreadFunction override still exist; both are gone by the
  // time the base destructor runs.
  ~FnThread() override { StopThreadNow(); }

 protected:
  void ThreadFunction() override { fn(*this); }
};

// Created with new and handed to RunOnMainThread; the tests do not delete it afterwards. Lambdas
// that capture by reference need their locals to live until the item has run or been dropped.
class FnItem : public LThreadRunOnMainThreadData {
 public:
  std::function<void()> fn;
  explicit FnItem(std::function<void()> f) : fn(std::move(f)) {}
  void MainThreadFunction() override { fn(); }
};

// Records null apart from bytes, because a null pointer and an empty block would both leave an
// empty vector.
struct Delivery {
  uint32_t id;
  std::vector<uint8_t> bytes;
  bool null;
  size_t size;
};

class DataHandler : public LQueuedNotifyDataHandler {
 public:
  std::vector<Delivery> got;
  // Points to a flag outside the handler, so the test can still read it after the handler is gone.
  bool* destroyed = nullptr;
  ~DataHandler() override {
    if (destroyed) *destroyed = true;
  }
  // Copies the block into got instead of keeping the pointer, so later checks do not depend on how
  // long the block lives.
  void EvQueuedNotifyData(uint32_t id, void const* data, size_t size) override {
    EXPECT_TRUE(LIsMainThread());
    auto p = static_cast<const uint8_t*>(data);
    got.push_back({id, p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>(), p == nullptr, size});
  }
};

class Notify : public LThreadQueuedNotify {
 public:
  int count = 0;
  void EvNotify() override { ++count; }
};

// Takes its stop condition from a lambda. Set fn before the first wait: calling an empty
// std::function throws.
struct StopWhen : LProcessEventsHandler {
  std::function<bool()> fn;
  bool IsProcessEventHandlerToStop() const override { return fn(); }
};

class MainThread : public testing::Test {
 protected:
  // Qt allows one application object, so an existing one is kept. QCoreApplication refers to argc
  // and argv for its whole life, which is why they are static.
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "tavio_base_tests";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);  // lives for the whole test program
    }
  }
  void SetUp() override { LThreadRunOnMainThread::Init(); }
  // Drains before Destroy, because an item delivered after Destroy is dropped instead of run.
  void TearDown() override {
    LProcessClearEventQueue();
    LThreadRunOnMainThread::Destroy();
  }
  // Keeps the loop turning until the signal is set.
  static void Pump(LSignalObjectRef done) {
    // With this handler and no time limit, the signal is the one expected way out, and 0 is the
    // answer for it. A signal that is never set hangs the test.
    LProcessEventsHandlerNeverStop h;
    ASSERT_EQ(h.ProcessWaitSignalAndProcessEvents(done, LWaitForever), 0);
  }
};

}  // namespace

// Eight workers post 500 items each, 4000 in all. Order is checked per worker: next[w] holds the
// index expected next from worker w, while items of different workers may mix freely.
TEST_F(MainThread, PostsFromManyWorkersRunOnceInOrderWhileAWaitTurnsTheLoop) {
  constexpr int kWorkers = 8, kPerWorker = 500;
  LThreadRunOnMainThread carrier;
  // Plain ints and bools are enough for next, allOnMain and inOrder: the items touch them on the
  // main thread, which is also the thread that checks them.
  std::vector<int> next(kWorkers, 0);
  std::atomic<int> ran{0};
  bool allOnMain = true, inOrder = true;
  LSignalObject done;
  // Declared after everything the lambdas capture by reference, so on an early exit the threads
  // are stopped before those locals are destroyed.
  std::vector<std::unique_ptr<FnThread>> workers;
  for (int w = 0; w < kWorkers; ++w) {
    // Captures w by value, since the loop changes it before the threads start.
    workers.push_back(std::make_unique<FnThread>([&, w](FnThread&) {
      for (int i = 0; i < kPerWorker; ++i)
        carrier.RunOnMainThread(new FnItem([&, w, i] {
          allOnMain = allOnMain && LIsMainThread();
          inOrder = inOrder && next[w] == i;
          next[w] = i + 1;
          // The count reaches 4000 in exactly one item, so the signal is set once, by the last
          // item to run.
          if (++ran == kWorkers * kPerWorker) done.Signal();
        }));
    }));
  }
  for (auto& t : workers) t->Start(20);
  // The items can only run while this wait dispatches events.
  Pump(done);
  // The last item has run, but its worker may still be returning from the post; joining first
  // makes the checks below final.
  for (auto& t : workers) t->WaitToStop();
  EXPECT_TRUE(allOnMain);
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(ran, kWorkers * kPerWorker);
  // Each queued item holds a reference on its carrier, so zero means that none is left in the
  // queue.
  EXPECT_EQ(carrier.GetReferenceCount(), 0);
  // Nothing runs twice.
  LProcessClearEventQueue();
  EXPECT_EQ(ran, kWorkers * kPerWorker);
}

TEST_F(MainThread, WorkerWaitsForItsPostedItemWhileMainWaits) {
  // The worker blocks until its item ran on the main thread; the main thread
  // is inside a wait meanwhile, which must keep delivering.
  LThreadRunOnMainThread carrier;
  LSignalObject ack, finished;
  FnThread t([&](FnThread& self) {
    for (int i = 0; i < 20; ++i) {
      carrier.RunOnMainThread(new FnItem([&] { ack.Signal(); }));
      // Any answer but 0 ends the worker without setting finished, so the wait on the main thread
      // then times out and fails the test.
      if (self.ProcessWaitSignalForever(ack) != 0) return;
      // Must come before the next post. The next Signal comes from an item that is not posted yet,
      // so this Reset cannot wipe it out.
      ack.Reset();
    }
    finished.Signal();
  });
  t.Start(20);
  LProcessEventsHandlerNeverStop h;
  // The limit of 60 seconds turns a lost item into a failure instead of a hang.
  EXPECT_EQ(h.ProcessWaitSignalAndProcessEvents(finished, 60000), 0);
  t.StopThreadNow();
}

TEST_F(MainThread, PostFromTheMainThreadRunsLaterNotInsideTheCall) {
  LThreadRunOnMainThread carrier;
  LSignalObject done;
  bool ran = false;
  carrier.RunOnMainThread(new FnItem([&] {
    ran = true;
    done.Signal();
  }));
  EXPECT_FALSE(ran);
  // The item is still queued and holds one reference; the count falls to 0 once it has run.
  EXPECT_EQ(carrier.GetReferenceCount(), 1);
  Pump(done);
  EXPECT_TRUE(ran);
  EXPECT_EQ(carrier.GetReferenceCount(), 0);
}

// The sender overwrites its buffer right after posting, so the values 0 to 15 can arrive only if
// the post copied them. The second post checks that a null pointer arrives as null and not as an
// empty block.
TEST_F(MainThread, DataNotificationsCarryACopyOfTheData) {
  DataHandler handler;
  LSignalObject done;
  Notify last;
  uint8_t buffer[16];
  for (int i = 0; i < 16; ++i) buffer[i] = static_cast<uint8_t>(i);
  handler.PostNotifyFromSender(7, buffer, 16);
  memset(buffer, 0xEE, sizeof buffer);  // reused at once by the sender
  handler.PostNotifyFromSender(3, nullptr, 0);
  LThreadRunOnMainThread marker;
  // Posted last and through a different carrier. It relies on delivery in posting order across
  // receivers: when it runs, both data posts have arrived.
  marker.RunOnMainThread(new FnItem([&] { done.Signal(); }));
  Pump(done);
  ASSERT_EQ(handler.got.size(), 2u);
  EXPECT_EQ(handler.got[0].id, 7u);
  ASSERT_EQ(handler.got[0].bytes.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(handler.got[0].bytes[i], i);
  EXPECT_EQ(handler.got[1].id, 3u);
  EXPECT_TRUE(handler.got[1].null);
  EXPECT_EQ(handler.got[1].size, 0u);
}

// Posts to four receivers are interleaved in one queue. One handler is flushed and one destroyed
// before the loop turns; the other two must still get all of theirs, 3 blocks and 10 notices.
TEST_F(MainThread, DestroyStepAndDestructionDropQueuedItemsOfThatReceiverOnly) {
  DataHandler stays, flushed;
  Notify notifies;
  auto gone = std::make_unique<DataHandler>();
  bool goneDestroyed = false;
  gone->destroyed = &goneDestroyed;
  for (uint32_t i = 0; i < 3; ++i) {
    // Passes the address of the loop variable, which changes with each turn; the post has to copy
    // the value.
    stays.PostNotifyFromSender(i, &i, sizeof i);
    flushed.PostNotifyFromSender(i, &i, sizeof i);
    gone->PostNotifyFromSender(i, &i, sizeof i);
  }
  for (int i = 0; i < 10; ++i) notifies.PostQueueNotify();
  EXPECT_EQ(flushed.rmt.GetReferenceCount(), 3);
  // Takes the three queued items out at once, without the loop turning, so the count drops from 3
  // to 0.
  flushed.QueuedNotifyDataHandlerDestroy();
  EXPECT_EQ(flushed.rmt.GetReferenceCount(), 0);
  flushed.QueuedNotifyDataHandlerDestroy();  // a second call does nothing
  flushed.PostNotifyFromSender(9, nullptr, 0);  // refused and freed
  EXPECT_EQ(flushed.rmt.GetReferenceCount(), 0);
  gone.reset();  // went away with items pending: they must never run
  EXPECT_TRUE(goneDestroyed);

  LSignalObject done;
  LThreadRunOnMainThread marker;
  marker.RunOnMainThread(new FnItem([&] { done.Signal(); }));
  Pump(done);
  EXPECT_EQ(stays.got.size(), 3u);
  EXPECT_TRUE(flushed.got.empty());
  EXPECT_EQ(notifies.count, 10);  // never merged
}

// A receiver that a worker ends while the main thread runs its notice: the
// end waits for the notice, which must never run against a gone receiver.
TEST_F(MainThread, AReceiverEndedOnAWorkerWaitsForTheNoticeTheMainThreadRuns) {
  // Lives in the test's frame because it is read after the receiver is gone. The flags are atomic
  // since the worker and the main thread both use them; flushedBeforeRunEnded is plain because the
  // worker writes it and the test reads it after joining the worker.
  struct Timeline {
    std::atomic<bool> running{false}, ending{false}, flushed{false}, ran{false};
    bool flushedBeforeRunEnded = false;
  } t;
  class Watched : public LThreadQueuedNotify {
   public:
    Timeline& t;
    explicit Watched(Timeline& timeline) : t(timeline) {}
    // Calls the destroy step itself, while the Watched part and its EvNotify still exist; in the
    // base destructor it would be too late. If ran is still false when the step returns, the step
    // did not wait for the running notice.
    ~Watched() override {
      t.ending = true;
      ThreadQueuedNotifyDestroy();
      t.flushed = true;
      t.flushedBeforeRunEnded = !t.ran;
    }
    void EvNotify() override {
      t.running = true;
      // The end has begun on the worker; give it time to finish early.
      SpinUntilFlag(t.ending, 10000);
      // When the end waits as it must, flushed cannot be set while this notice runs, so this spin
      // uses its full 300 ms. An end that does not wait sets flushed in that time, before ran.
      SpinUntilFlag(t.flushed, 300);
      t.ran = true;
    }
    // Returns silently when the time is up, so a flag that is never set delays the test but cannot
    // block it.
    static void SpinUntilFlag(const std::atomic<bool>& flag, int ms) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      while (!flag && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  LSignalObject ended;
  FnThread worker([&](FnThread&) {
    auto watched = std::make_unique<Watched>(t);
    watched->PostQueueNotify();
    // Destroys the receiver only once the notice is running. Any earlier, the notice would be
    // dropped from the queue and there would be nothing to wait for.
    Watched::SpinUntilFlag(t.running, 30000);
    watched.reset();
    ended.Signal();
  });
  worker.Start(20);
  Pump(ended);
  worker.WaitToStop();
  EXPECT_TRUE(t.running);
  EXPECT_TRUE(t.ran);
  EXPECT_FALSE(t.flushedBeforeRunEnded) << "the receiver went while its notice ran";
}

TEST_F(MainThread, PostsAfterDestroyOrBeforeInitAreDropped) {
  // Undoes the Init from SetUp, so the post below falls in a time when posting is off.
  LThreadRunOnMainThread::Destroy();
  Notify n;
  n.PostQueueNotify();
  EXPECT_EQ(n.rmt.GetReferenceCount(), 0);
  LThreadRunOnMainThread::Init();
  LSignalObject done;
  // Goes through the same carrier after Init: it delivers again, and n.count staying 0 shows that
  // the earlier post was refused, not held back.
  n.rmt.RunOnMainThread(new FnItem([&] { done.Signal(); }));
  Pump(done);
  EXPECT_EQ(n.count, 0);
}

TEST_F(MainThread, PostsAfterTheApplicationLoopFinishedAreDropped) {
  // The flag is never cleared, so this runs in a child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child answers through its exit code: 0 if the flag is set, no notice ran and no reference
  // is left, otherwise 1. It leaves by _exit, so no destructors or exit handlers run.
  EXPECT_EXIT(
      {
        Notify n;
        LApplicationSetEventLoopFinished();
        FnThread worker([&](FnThread&) {
          for (int i = 0; i < 5; ++i) n.PostQueueNotify();
        });
        worker.Start(20);
        worker.WaitToStop();
        n.PostQueueNotify();
        LProcessClearEventQueue();
        _exit(LApplicationIsEventLoopFinished() && n.count == 0 && n.rmt.GetReferenceCount() == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // The child set the flag in its own process, so the parent's flag must still be clear for the
  // tests that follow.
  EXPECT_FALSE(LApplicationIsEventLoopFinished());
}

// The signal waits return 0 when the signal is set, 1 when the handler stops them and 2 when time
// runs out. The plain waits return true when stopped and false on timeout.
TEST_F(MainThread, SignalWaitsAnswerSetStoppedAndTimeOut) {
  LSignalObject so;
  LProcessEventsHandlerNeverStop never;
  EXPECT_EQ(never.ProcessWaitSignalAndProcessEvents(so, 0), 2);
  EXPECT_EQ(never.ProcessWaitSignalAndProcessEvents(so, 20), 2);
  EXPECT_FALSE(never.ProcessWaitAndProcessEvents(20));
  EXPECT_FALSE(ProcessWaitAndProcessEvents(0));
  so.Signal();
  EXPECT_EQ(never.ProcessWaitSignalAndProcessEvents(so, 5000), 0);
  // Waiting does not reset the signal: this second wait is answered by the same Signal. Hence the
  // Reset before the stop cases, which would otherwise find the signal set.
  EXPECT_EQ(never.ProcessWaitSignalForeverAndProcessEvents(so), 0);
  so.Reset();

  StopWhen stop;
  stop.fn = [] { return true; };
  EXPECT_EQ(stop.ProcessWaitSignalAndProcessEvents(so, LWaitForever), 1);
  EXPECT_EQ(stop.ProcessWaitSignalForeverAndProcessEvents(so), 1);
  EXPECT_TRUE(stop.ProcessWaitAndProcessEvents(5000));
  EXPECT_TRUE(stop.ProcessWaitForeverAndProcessEvents());
  LSignalObjectGroup group;
  group.Add(so);
  EXPECT_EQ(stop.ProcessWaitSignalObjectGroupAndProcessEvents(group, LWaitForever), 1);

  // A handler that stops after an item ran: the forever wait notices it.
  LThreadRunOnMainThread carrier;
  bool ran = false;
  // Replaces the condition that was always true. The item sets ran on the main thread, the same
  // thread that waits, so a plain bool will do.
  stop.fn = [&] { return ran; };
  FnThread t([&](FnThread&) { carrier.RunOnMainThread(new FnItem([&] { ran = true; })); });
  t.Start(20);
  EXPECT_TRUE(stop.ProcessWaitForeverAndProcessEvents());
  t.WaitToStop();
}

// A modal dialog shown from inside a wait runs a loop of its own: the
// wait's signal, set meanwhile, wakes that loop once, not over and over.
TEST_F(MainThread, ASignalSetWhileALoopRunsInsideTheWaitWakesThatLoopOnce) {
  LSignalObject so;
  LThreadRunOnMainThread carrier;
  // Starts at -1 because 0 wakes is a valid result; a negative value means the item did not run.
  int nestedWakes = -1;
  FnThread t([&](FnThread&) {
    carrier.RunOnMainThread(new FnItem([&] {
      so.Signal();
      QEventLoop nested;
      int wakes = 0;
      // Counts how often the dispatcher returns from blocking. The lambda refers to the local
      // wakes and the dispatcher outlives this item, so the connection has to be cut by hand
      // below.
      auto counting = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                                       [&] { ++wakes; });
      // Keeps the nested loop open for 300 ms. If the signal that is already set kept waking it,
      // the count would go far past the limit of 20; the timer and the signal itself need only a
      // few wakes.
      QTimer::singleShot(300, &nested, &QEventLoop::quit);
      nested.exec();
      QObject::disconnect(counting);
      nestedWakes = wakes;
    }));
  });
  t.Start(20);
  LProcessEventsHandlerNeverStop never;
  // The signal is set early in the item, but this wait can answer only after the nested loop has
  // ended and the item has returned.
  EXPECT_EQ(never.ProcessWaitSignalAndProcessEvents(so, 20000), 0);
  t.WaitToStop();
  ASSERT_GE(nestedWakes, 0) << "the item did not run";
  EXPECT_LT(nestedWakes, 20);
  // The wait after it is woken by its signal again.
  so.Reset();
  // Signalled once this thread is blocked in the wait, not before it.
  const pid_t waiter = tavio_test::ThisThreadId();
  FnThread later([&](FnThread&) {
    // After 20 seconds the signal is set even if the thread was not seen blocked, so the worker
    // cannot spin forever.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!tavio_test::ThreadBlocked(waiter) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    so.Signal();
  });
  later.Start(20);
  EXPECT_EQ(never.ProcessWaitSignalAndProcessEvents(so, 20000), 0);
  later.WaitToStop();
}

TEST_F(MainThread, GroupWaitOnTheMainThreadEndsWhenAWorkerSetsAMember) {
  LSignalObject members[40];
  LSignalObjectGroup group;
  for (auto& so : members) group.Add(so);
  LProcessEventsHandlerNeverStop never;
  // No member is set yet, so the group wait times out with 2. The later wait ends with 0 after one
  // member, index 33 of 40, is set.
  EXPECT_EQ(never.ProcessWaitSignalObjectGroupAndProcessEvents(group, 10), 2);
  FnThread t([&](FnThread&) { members[33].Signal(); });
  t.Start(20);
  EXPECT_EQ(never.ProcessWaitSignalObjectGroupAndProcessEvents(group, LWaitForever), 0);
  t.WaitToStop();
  // Waiting leaves the membership as it was, both after the timeout and after the set member.
  EXPECT_EQ(group.uCount, 40u);
}

namespace {
// Counts the library's command events and passes other events on to QObject, which keeps its
// normal handling.
class Counter : public QObject {
 public:
  int seen = 0;
  bool event(QEvent* e) override {
    if (e->type() == LProcessLLibCommandEventType()) {
      ++seen;
      return true;
    }
    return QObject::event(e);
  }
};
}  // namespace

TEST_F(MainThread, ClearingTheQueueDispatchesWhatIsThere) {
  Notify n;
  for (int i = 0; i < 6; ++i) n.PostQueueNotify();
  EXPECT_TRUE(LProcessClearEventQueue());
  EXPECT_EQ(n.count, 6);

  // Only the library's command events: other items stay queued.
  Counter target;
  // Qt takes ownership of a posted event and deletes it after delivery, so it has to come from
  // new.
  QCoreApplication::postEvent(&target, new QEvent(static_cast<QEvent::Type>(LProcessLLibCommandEventType())));
  n.PostQueueNotify();
  EXPECT_TRUE(LProcessClearLLibEvents());
  EXPECT_EQ(target.seen, 1);
  EXPECT_EQ(n.count, 6);
  // False because no command event is left, even though the notice for n is still queued. The full
  // clear below delivers it, which takes the count from 6 to 7.
  EXPECT_FALSE(LProcessClearLLibEvents());
  EXPECT_TRUE(LProcessEventsHandler::ClearEventQueue());
  EXPECT_EQ(n.count, 7);
}

namespace {

// An item that owns a block it hands over when it runs: the run or the drop
// must free it, never the destructor, so a missed drop shows as a leak.
class OwningItem : public LThreadRunOnMainThreadData {
 public:
  int* block;
  // The counters belong to the test, because the item no longer exists when they are checked. They
  // are atomic since items are created and posted on workers too.
  std::atomic<int>& ran;
  std::atomic<int>& dropped;
  OwningItem(std::atomic<int>& r, std::atomic<int>& d) : block(new int(7)), ran(r), dropped(d) {}
  void MainThreadFunction() override {
    delete block;
    ++ran;
  }
  void MainThreadDropped() override {
    delete block;
    ++dropped;
  }
};

// Global because the drop function has no parameter through which a test could pass its own
// counter.
std::atomic<int> gBlocksFreed{0};

// A notification block that carries a pointer the receiver takes.
struct OwningBlock {
  // The block is copied byte by byte, so the copy points to the same int as the original. Either
  // the receiver or the drop function deletes it; both would free it twice.
  int* payload;
};

void FreeOwningBlock(uint32_t, void const* data, size_t size) {
  // Returns on a mismatch, so the payload is not read from a block of the wrong size.
  ASSERT_EQ(size, sizeof(OwningBlock));
  delete static_cast<const OwningBlock*>(data)->payload;
  ++gBlocksFreed;
}

class TakingHandler : public LQueuedNotifyDataHandler {
 public:
  int taken = 0;
  void EvQueuedNotifyData(uint32_t, void const* data, size_t) override {
    delete static_cast<const OwningBlock*>(data)->payload;
    ++taken;
  }
};

}  // namespace

// The drops add up: 5 flushed and 1 refused make 6, 4 lost with their receiver make 10, and 1
// delivered while posting is off makes 11. The final item runs and leaves the drop count alone.
TEST_F(MainThread, DroppedItemsFreeWhatTheyOwnThroughTheDropCall) {
  std::atomic<int> ran{0}, dropped{0};
  {
    LThreadRunOnMainThread flushed;
    for (int i = 0; i < 5; ++i) flushed.RunOnMainThread(new OwningItem(ran, dropped));
    flushed.FlushAndStop();                                // queued: dropped
    flushed.RunOnMainThread(new OwningItem(ran, dropped));  // refused: dropped
    EXPECT_EQ(dropped, 6);
    LThreadRunOnMainThread gone;
    FnThread worker([&](FnThread&) {
      for (int i = 0; i < 4; ++i) gone.RunOnMainThread(new OwningItem(ran, dropped));
    });
    worker.Start(20);
    // Joining here ensures that all four items are queued before the receiver is destroyed at the
    // end of the block.
    worker.WaitToStop();
  }  // the receiver went away with its items queued
  EXPECT_EQ(dropped, 10);
  // Queued when posting stops: delivered, but dropped instead of run.
  LThreadRunOnMainThread carrier;
  carrier.RunOnMainThread(new OwningItem(ran, dropped));
  LThreadRunOnMainThread::Destroy();
  // Must run before Init: with posting on again, the queued item would run instead of being
  // dropped.
  LProcessClearEventQueue();
  LThreadRunOnMainThread::Init();
  EXPECT_EQ(dropped, 11);
  LSignalObject done;
  carrier.RunOnMainThread(new OwningItem(ran, dropped));
  carrier.RunOnMainThread(new FnItem([&] { done.Signal(); }));
  Pump(done);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(dropped, 11);
}

TEST_F(MainThread, DataBlocksOfAHandlerGoneBeforeDeliveryAreFreedByTheirDrop) {
  // The counter is global, so it is cleared here in case an earlier run left a value.
  gBlocksFreed = 0;
  auto handler = std::make_unique<TakingHandler>();
  FnThread worker([&](FnThread&) {
    for (uint32_t i = 0; i < 20; ++i) {
      // The block lives for one turn of the loop; after that, the queued copy of its bytes holds
      // the only pointer to the int.
      OwningBlock block{new int(int(i))};
      handler->PostNotifyFromSender(i, &block, sizeof block, FreeOwningBlock);
    }
  });
  worker.Start(20);
  // The worker has to be finished before the handler is destroyed, since it posts through that
  // handler.
  worker.WaitToStop();
  handler.reset();
  EXPECT_EQ(gBlocksFreed, 20);

  // Delivered blocks belong to the receiver; the drop is not called for them.
  TakingHandler stays;
  LSignalObject done;
  OwningBlock block{new int(1)};
  stays.PostNotifyFromSender(1, &block, sizeof block, FreeOwningBlock);
  LThreadRunOnMainThread marker;
  marker.RunOnMainThread(new FnItem([&] { done.Signal(); }));
  Pump(done);
  EXPECT_EQ(stays.taken, 1);
  EXPECT_EQ(gBlocksFreed, 20);
}

}  // namespace base_mainthread_test
