#pragma once
// Tells ThreadSanitizer that an object handed to the main thread through the
// Qt event queue is published by the post and taken by the delivery. Qt's own
// queue lock is invisible to an uninstrumented Qt, so without these the
// hand-over looks like a race. Nothing in other builds.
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
#else
inline void LHandOffRelease(const void*) {}
inline void LHandOffAcquire(const void*) {}
#endif
