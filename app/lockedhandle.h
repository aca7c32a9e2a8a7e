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
    LLockGuard guard(lock);
    old = held;
    held = handle;
    bSet = true;
  }  // the guard goes first: the old stage is released outside the lock
  // Forgets the stage.
  LLockedHandle& operator=(std::nullptr_t) {
    Handle old;
    LLockGuard guard(lock);
    old = held;
    held = Handle();
    bSet = false;
    return *this;
  }
  // A copy that keeps the stage alive; empty when none is set.
  Handle Get() const {
    LLockGuard guard(lock);
    return held;
  }
  bool IsSet() const {
    LLockGuard guard(lock);
    return bSet;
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
    LLockGuard guard(lock);
    p = stage;
  }
  // The stage's destructor: forgets it when it is still the one set.
  void Forget(T* stage) {
    LLockGuard guard(lock);
    if (p == stage) p = nullptr;
  }
  LLockedPointer& operator=(std::nullptr_t) {
    Set(nullptr);
    return *this;
  }
  // Runs use(stage) under the lock; false when none is set.
  template <class F>
  bool With(F&& use) {
    LLockGuard guard(lock);
    T* stage = p;
    if (stage) use(*stage);
    return stage != nullptr;
  }
  bool IsSet() const {
    LLockGuard guard(lock);
    return p != nullptr;
  }

 private:
  mutable LLockObject lock;
  T* p = nullptr;
};
