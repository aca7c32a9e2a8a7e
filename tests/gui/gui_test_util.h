#pragma once
#include <QCoreApplication>
#include <QEvent>
#include <functional>

#include "base/gen/thread.h"
#include "base/linux/eventloop.h"

// Turns the event loop until the condition holds; the limit only ends a broken run.
inline bool PumpUntil(const std::function<bool()>& done, unsigned int ms = 60000) {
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
