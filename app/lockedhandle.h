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

// A stage that a chain owns and one other thread uses: the stage sets itself
// here and forgets itself when its chain frees it, both under the lock, so a
// user inside With never meets a freed stage. Holding a count instead would
// keep the preview's render sink alive past the recorder's stop, which waits
// for that sink to go.
template <class T>
class LLockedPointer {
 public:
  LLockedPointer() = default;
  LLockedPointer(const LLockedPointer&) = delete;
  LLockedPointer& operator=(const LLockedPointer&) = delete;

  void Set(T* stage) {
    lock.Lock();
    p = stage;
    lock.Unlock();
  }
  // The stage's destructor: forgets it when it is still the one set.
  void Forget(T* stage) {
    lock.Lock();
    if (p == stage) p = nullptr;
    lock.Unlock();
  }
  LLockedPointer& operator=(std::nullptr_t) {
    Set(nullptr);
    return *this;
  }
  // Runs use(stage) under the lock; false when none is set.
  template <class F>
  bool With(F&& use) {
    lock.Lock();
    T* stage = p;
    if (stage) use(*stage);
    lock.Unlock();
    return stage != nullptr;
  }
  bool IsSet() const {
    lock.Lock();
    const bool set = p != nullptr;
    lock.Unlock();
    return set;
  }

 private:
  mutable LLockObject lock;
  T* p = nullptr;
};
