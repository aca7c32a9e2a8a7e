#include "base/linux/mainthread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "base/gen/signalobject.h"
#include "base/gen/handoff.h"

// A carrier's posted events, counted until each is deleted. The events hold
// it, so it outlives a carrier that an item ends on the main thread.
struct LThreadRunOnMainThreadFlight {
  std::mutex lock;
  std::condition_variable ended;
  int iAlive = 0;
  bool bStopped = false;

  void Begin() {
    std::lock_guard<std::mutex> guard(lock);
    ++iAlive;
  }
  void End() {
    std::lock_guard<std::mutex> guard(lock);
    if (--iAlive == 0) ended.notify_all();
  }
  bool Stopped() {
    std::lock_guard<std::mutex> guard(lock);
    return bStopped;
  }
  void Stop() {
    std::lock_guard<std::mutex> guard(lock);
    bStopped = true;
  }
  void WaitNoneAlive() {
    std::unique_lock<std::mutex> guard(lock);
    ended.wait(guard, [this] { return iAlive == 0; });
  }
};

namespace {

std::atomic<bool> gPostingInstalled{false};

LSignalObject& EventLoopFinishedSignal() {
  static LSignalObject so;
  return so;
}

QEvent::Type HandOverEventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// One posted item. An item that never ran (flushed, or its receiver gone) is
// freed with the event.
class HandOverEvent : public QEvent {
 public:
  LThreadRunOnMainThread* carrier;
  LThreadRunOnMainThreadData* item;
  std::shared_ptr<LThreadRunOnMainThreadFlight> flight;

  HandOverEvent(LThreadRunOnMainThread* c, LThreadRunOnMainThreadData* i,
                std::shared_ptr<LThreadRunOnMainThreadFlight> f)
      : QEvent(HandOverEventType()), carrier(c), item(i), flight(std::move(f)) {
    flight->Begin();
    LHandOffRelease(this);
  }
  ~HandOverEvent() override {
    LHandOffAcquire(this);
    if (item) {
      item->MainThreadDropped();
      delete item;
      carrier->DecRefCount();
    }
    // Last: a carrier ending on another thread may go once this returns.
    flight->End();
  }
};

}  // namespace

// The carrier's Qt object on the main thread; its posted events are the
// carrier's queued items.
class LThreadRunOnMainThreadTarget : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != HandOverEventType()) return QObject::event(e);
    auto* he = static_cast<HandOverEvent*>(e);
    LHandOffAcquire(he);
    // After Destroy, or once the carrier stopped while this event was on its
    // way, nothing runs; the event frees the item.
    if (!gPostingInstalled || !he->item || he->flight->Stopped()) return true;
    LThreadRunOnMainThreadData* item = he->item;
    LThreadRunOnMainThread* carrier = he->carrier;
    he->item = nullptr;
    // Counted down first: the item may end its own receiver.
    carrier->DecRefCount();
    item->MainThreadFunction();
    delete item;
    return true;
  }
};

void LApplicationSetEventLoopFinished() { EventLoopFinishedSignal().Signal(); }

bool LApplicationIsEventLoopFinished() { return EventLoopFinishedSignal().IsSignaled(); }

namespace {

// The answer is kept per thread: asking the kernel twice a call made every
// window-system call pay two system calls. A forked child asks again.
thread_local int tIsMainThread = -1;
void ForgetMainThreadAnswer() { tIsMainThread = -1; }

}  // namespace

bool LIsMainThread() {
  if (tIsMainThread < 0) {
    static const int registered = pthread_atfork(nullptr, nullptr, ForgetMainThreadAnswer);
    (void)registered;
    tIsMainThread = syscall(SYS_gettid) == getpid() ? 1 : 0;
  }
  return tIsMainThread == 1;
}

LThreadRunOnMainThread::LThreadRunOnMainThread()
    : pFlight(std::make_shared<LThreadRunOnMainThreadFlight>()),
      pTarget(std::make_unique<LThreadRunOnMainThreadTarget>()) {
  // Items run on the main thread whichever thread made the receiver.
  QCoreApplication* app = QCoreApplication::instance();
  if (app && pTarget->thread() != app->thread()) pTarget->moveToThread(app->thread());
}

LThreadRunOnMainThread::~LThreadRunOnMainThread() {
  FlushAndStop();
}

void LThreadRunOnMainThread::Init() {
  EventLoopFinishedSignal();  // made before any worker can ask
  HandOverEventType();
  if (QCoreApplication::instance()) gPostingInstalled = true;
}

void LThreadRunOnMainThread::Destroy() { gPostingInstalled = false; }

bool LThreadRunOnMainThread::IsPostingOpen() { return gPostingInstalled && !LApplicationIsEventLoopFinished(); }

void LThreadRunOnMainThread::RunOnMainThread(LThreadRunOnMainThreadData* item) {
  if (!item) return;
  bool refused = false;
  {
    LLockGuard guard(ReferenceCountMutex);
    // Refused posts: before Init or after Destroy, after the application loop
    // finished, or once the receiver stopped taking items.
    refused = !gPostingInstalled || LApplicationIsEventLoopFinished() || bIsRunOnMainThreadExiting || !bIsValid;
    if (!refused) {
      IncRefCount();
      QCoreApplication::postEvent(pTarget.get(), new HandOverEvent(this, item, pFlight), Qt::NormalEventPriority);
    }
  }
  if (refused) {
    item->MainThreadDropped();
    delete item;
  }
}

void LThreadRunOnMainThread::IncRefCount() {
  LLockGuard guard(ReferenceCountMutex);
  ++iReferenceCount;
}

void LThreadRunOnMainThread::DecRefCount() {
  LLockGuard guard(ReferenceCountMutex);
  --iReferenceCount;
}

int LThreadRunOnMainThread::GetReferenceCount() {
  LLockGuard guard(ReferenceCountMutex);
  return iReferenceCount;
}

void LThreadRunOnMainThread::FlushAndStop() {
  {
    // Under the lock, so no post slips in between the flush and the flag.
    LLockGuard guard(ReferenceCountMutex);
    if (bIsValid) {
      bIsRunOnMainThreadExiting = true;
      pFlight->Stop();
      QCoreApplication::removePostedEvents(pTarget.get(), HandOverEventType());
      bIsValid = false;
    }
  }
  // An event the main thread took before the flush is out of the queue's
  // reach: it is delivered (and then refused) or its item is running. On the
  // main thread that can only be the caller's own item.
  if (!LIsMainThread()) pFlight->WaitNoneAlive();
}

void LThreadQueuedNotify::PostQueueNotify() { rmt.RunOnMainThread(new LThreadQueuedNotifyData(*this)); }

LQueuedNotifyDataHandlerData::LQueuedNotifyDataHandlerData(LQueuedNotifyDataHandler& h, uint32_t i, void const* d,
                                                           size_t s, LQueuedNotifyDataDropProc dropProc)
    : handler(h), id(i), data(nullptr), size(s), drop(dropProc) {
  if (d) {
    data = new uint8_t[s ? s : 1];
    if (s) memcpy(data, d, s);
  }
}

void LQueuedNotifyDataHandler::PostNotifyFromSender(uint32_t id, void const* data, size_t size,
                                                    LQueuedNotifyDataDropProc drop) {
  rmt.RunOnMainThread(new LQueuedNotifyDataHandlerData(*this, id, data, size, drop));
}
