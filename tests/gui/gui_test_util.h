#pragma once
#include <QCoreApplication>
#include <QEvent>
#include <functional>

#include "base/gen/thread.h"
#include "base/linux/eventloop.h"
#include "tests/common/bounded_wait.h"

// Turns the event loop until the condition holds; false when it has not held
// within ms, which the caller turns into a failure naming what it awaited.
[[nodiscard]] inline bool PumpUntil(const std::function<bool()>& done, unsigned int ms = tavio_test::kWindowUpMs) {
  const unsigned int start = LGetTickCountMS();
  while (!done()) {
    if (LGetTickCountMS() - start > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

inline void Pump() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
