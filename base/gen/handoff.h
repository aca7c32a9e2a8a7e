#pragma once
// Tells ThreadSanitizer about hand-overs it cannot see: an object posted to the
// main thread through the Qt event queue (an uninstrumented Qt's own lock is
// invisible), or a signal object's pipe seen ready by poll (only reads and
// writes of a pipe count). The post or the signal releases, the delivery or the
// wake acquires. Nothing in other builds.
#if defined(__SANITIZE_THREAD__)
#define TAVIO_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAVIO_TSAN 1
#endif
#endif

#ifdef TAVIO_TSAN
#include <sanitizer/tsan_interface.h>
inline void LHandOffRelease(const void* object) { __tsan_release(const_cast<void*>(object)); }
inline void LHandOffAcquire(const void* object) { __tsan_acquire(const_cast<void*>(object)); }
// One address per descriptor number stands for the pipe read through it.
inline const void* LHandOffDescriptor(int fd) {
  static char descriptorSync[4096];
  return &descriptorSync[static_cast<unsigned int>(fd) % sizeof descriptorSync];
}
#else
inline void LHandOffRelease(const void*) {}
inline void LHandOffAcquire(const void*) {}
inline const void* LHandOffDescriptor(int) { return nullptr; }
#endif
