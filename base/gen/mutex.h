#pragma once
#include <pthread.h>

// Recursive mutex: the holder may lock again; every Lock needs its Unlock.
class LLockObject {
 public:
  pthread_mutex_t mutex;

  LLockObject();
  ~LLockObject();
  LLockObject(const LLockObject&) = delete;
  LLockObject& operator=(const LLockObject&) = delete;

  void Lock() { pthread_mutex_lock(&mutex); }
  void Unlock() { pthread_mutex_unlock(&mutex); }
};

// Holds a lock from its construction to the end of its scope. Works with any type that has Lock() and
// Unlock() (LLockObject, the capture wrappers' mutexes).
template <class T>
class LLockGuard {
 public:
  explicit LLockGuard(T& lock) : lock(lock) { lock.Lock(); }
  ~LLockGuard() { lock.Unlock(); }
  LLockGuard(const LLockGuard&) = delete;
  LLockGuard& operator=(const LLockGuard&) = delete;

 private:
  T& lock;
};
