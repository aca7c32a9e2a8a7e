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
