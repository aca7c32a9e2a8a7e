#pragma once
// A counted handle that one thread sets while others take copies: the stage
// it names lives as long as any copy does, whoever frees the chain first.
#include <cstddef>

#include "base/gen/mutex.h"

template <class Handle>
class LLockedHandle {
 public:
  LLockedHandle() = default;
  LLockedHandle(const LLockedHandle&) = delete;
  LLockedHandle& operator=(const LLockedHandle&) = delete;

  void Set(Handle const& handle) {
    Handle old;
    lock.Lock();
    old = held;
    held = handle;
    bSet = true;
    lock.Unlock();
  }  // the old stage is released outside the lock
  // Forgets the stage.
  LLockedHandle& operator=(std::nullptr_t) {
    Handle old;
    lock.Lock();
    old = held;
    held = Handle();
    bSet = false;
    lock.Unlock();
    return *this;
  }
  // A copy that keeps the stage alive; empty when none is set.
  Handle Get() const {
    lock.Lock();
    Handle copy = held;
    lock.Unlock();
    return copy;
  }
  bool IsSet() const {
    lock.Lock();
    const bool set = bSet;
    lock.Unlock();
    return set;
  }

 private:
  mutable LLockObject lock;
  Handle held;
  bool bSet = false;
};
