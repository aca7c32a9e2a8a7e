#include "base/linux/eventloop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <memory>

#include "base/gen/thread.h"

namespace {

// The slice after which a forever wait asks its handler again.
constexpr unsigned int kForeverSliceMs = 10;

// Notes events of one type (or any type) dispatched on the main thread.
class EventWatch : public QObject {
 public:
  explicit EventWatch(int watchedType) : type(watchedType) {
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
  }
  ~EventWatch() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (type < 0 || e->type() == type) ++seen;
    return false;
  }
  int type;
  int seen = 0;
};

// Runs the loop once: blocks until an event came (or the timer ran out) and
// dispatches what is there. Without an event loop it only sleeps the slice.
void TurnOnce(QTimer* timer, unsigned int sliceMs, struct pollfd* fds, uint32_t count) {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (!dispatcher || !timer) {
    LPollWait(fds, count, sliceMs);
    return;
  }
  timer->start(static_cast<int>(sliceMs));
  dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

std::unique_ptr<QTimer> MakeSliceTimer() {
  if (!QAbstractEventDispatcher::instance()) return nullptr;
  auto timer = std::make_unique<QTimer>();
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  return timer;
}

// Common body of the signal waits. The notifiers wake the loop at once when a
// watched pipe becomes readable. A set pipe stays readable, so each notifier
// wakes once and is armed again for the next turn: a loop nested in the turn
// (a modal dialog) does not spin on it.
template <class IsSet>
LProcessResult WaitSignalsAndProcessEvents(const LProcessEventsHandler& handler, struct pollfd* fds, uint32_t count,
                                           unsigned int ms, IsSet isSet) {
  std::unique_ptr<QTimer> timer = MakeSliceTimer();
  std::unique_ptr<QSocketNotifier> notifiers[LSignalObjectGroup::kMaxObjects];
  if (timer)
    for (uint32_t i = 0; i < count; ++i) {
      notifiers[i] = std::make_unique<QSocketNotifier>(fds[i].fd, QSocketNotifier::Read);
      QSocketNotifier* n = notifiers[i].get();
      QObject::connect(n, &QSocketNotifier::activated, n, [n] { n->setEnabled(false); });
    }
  const unsigned int start = LGetTickCountMS();
  for (;;) {
    unsigned int slice = kForeverSliceMs;
    if (ms != LWaitForever) {
      const unsigned int elapsed = LGetTickCountMS() - start;
      if (elapsed >= ms) return 2;
      slice = ms - elapsed;
    }
    if (isSet()) return 0;
    if (handler.IsProcessEventHandlerToStop()) return 1;
    for (uint32_t i = 0; i < count; ++i)
      if (notifiers[i] && !notifiers[i]->isEnabled()) notifiers[i]->setEnabled(true);
    TurnOnce(timer.get(), slice, fds, count);
  }
}

}  // namespace

bool LProcessEventsHandler::ProcessWaitForeverAndProcessEvents() {
  std::unique_ptr<QTimer> timer = MakeSliceTimer();
  for (;;) {
    if (IsProcessEventHandlerToStop()) return true;
    TurnOnce(timer.get(), kForeverSliceMs, nullptr, 0);
  }
}

bool LProcessEventsHandler::ProcessWaitAndProcessEvents(unsigned int ms) {
  if (ms == LWaitForever) return ProcessWaitForeverAndProcessEvents();
  std::unique_ptr<QTimer> timer = MakeSliceTimer();
  // A released key ends the wait early, as callers expect.
  EventWatch keyUp(QEvent::KeyRelease);
  const unsigned int start = LGetTickCountMS();
  for (;;) {
    if (IsProcessEventHandlerToStop()) return true;
    const unsigned int elapsed = LGetTickCountMS() - start;
    if (elapsed >= ms) return false;
    TurnOnce(timer.get(), ms - elapsed, nullptr, 0);
    if (keyUp.seen) return true;
  }
}

LProcessResult LProcessEventsHandler::ProcessWaitSignalForeverAndProcessEvents(LSignalObjectRef signal) {
  return ProcessWaitSignalAndProcessEvents(signal, LWaitForever);
}

LProcessResult LProcessEventsHandler::ProcessWaitSignalAndProcessEvents(LSignalObjectRef signal, unsigned int ms) {
  struct pollfd fd = {signal.filedes[0], POLLIN, 0};
  const uint32_t count = fd.fd >= 0 ? 1 : 0;
  return WaitSignalsAndProcessEvents(*this, &fd, count, ms, [&] { return signal.IsSignaled(); });
}

LProcessResult LProcessEventsHandler::ProcessWaitSignalObjectGroupAndProcessEvents(LSignalObjectGroup& group,
                                                                                    unsigned int ms) {
  struct pollfd fds[LSignalObjectGroup::kMaxObjects];
  const uint32_t count = group.FillPoll(fds);
  return WaitSignalsAndProcessEvents(*this, fds, count, ms, [&] { return group.IsSignaled(); });
}

bool LProcessEventsHandler::ClearEventQueue() { return LProcessClearEventQueue(); }

bool LProcessClearEventQueue() {
  if (!QCoreApplication::instance()) return false;
  EventWatch any(-1);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // A second pass takes what the first one's handlers posted.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return any.seen > 0;
}

int LProcessLLibCommandEventType() {
  static const int type = QEvent::registerEventType();
  return type;
}

bool LProcessClearLLibEvents() {
  if (!QCoreApplication::instance()) return false;
  EventWatch commands(LProcessLLibCommandEventType());
  QCoreApplication::sendPostedEvents(nullptr, LProcessLLibCommandEventType());
  return commands.seen > 0;
}

bool ProcessWaitAndProcessEvents(unsigned int ms) {
  LProcessEventsHandlerNeverStop never;
  return never.ProcessWaitAndProcessEvents(ms);
}
