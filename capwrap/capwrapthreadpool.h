#pragma once
// A thread's pool of the capture-device library, held for a scope.

#include "capwrap/capwrap.h"

// Takes a pool with CPWRThreadInit and gives it back with CPWRThreadDestroy
// when it goes, on every path out of the scope.
class LCPWRThreadPool {
 public:
  LCPWRThreadPool() : pool(CPWRThreadInit()) {}
  ~LCPWRThreadPool() { CPWRThreadDestroy(pool); }
  LCPWRThreadPool(const LCPWRThreadPool&) = delete;
  LCPWRThreadPool& operator=(const LCPWRThreadPool&) = delete;

  uintptr_t Get() const { return pool; }

 private:
  uintptr_t pool;
};
