#include "base/gen/signalobject.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>

#include "base/gen/array.h"
#include "base/gen/handoff.h"
#include "base/gen/thread.h"

int LPollWait(struct pollfd* fds, uint32_t count, unsigned int ms) {
  const unsigned int start = LGetTickCountMS();
  for (;;) {
    int slice;
    if (ms == LWaitForever) {
      slice = -1;
    } else {
      // Unsigned difference stays right across a wrap of the tick count.
      const unsigned int elapsed = LGetTickCountMS() - start;
      const unsigned int remaining = elapsed < ms ? ms - elapsed : 0;
      slice = remaining > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<int>(remaining);
    }
    const int r = poll(fds, count, slice);
    if (r < 0) return -1;
    if (r == 0) {
      if (slice == INT_MAX) continue;  // a slice of a longer wait ran out
      return 0;
    }
    int ready = 0;
    for (uint32_t i = 0; i < count; ++i)
      if (LPollIsReady(fds[i])) {
        LHandOffAcquire(LHandOffDescriptor(fds[i].fd));
        ++ready;
      }
    if (ready == 0) {
      errno = EBADF;  // only POLLNVAL: a closed descriptor
      return -1;
    }
    return ready;
  }
}

LSignalObject::LSignalObject() {
  int p[2];
  // Close-on-exec from the start, so no program started meanwhile inherits the pipe.
  if (pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0) {
    filedes[0] = p[0];
    filedes[1] = p[1];
  }
}

LSignalObject::~LSignalObject() {
  if (filedes[0] >= 0) close(filedes[0]);
  if (filedes[1] >= 0) close(filedes[1]);
}

void LSignalObjectRef::Signal() const {
  // Read before the release: the waiter may free the object once it wakes.
  const int writeEnd = filedes[1];
  if (writeEnd < 0) return;
  const char one = 1;
  LHandOffRelease(LHandOffDescriptor(filedes[0]));
  // A full pipe drops the byte; the object is set anyway.
  ssize_t r = write(writeEnd, &one, 1);
  (void)r;
}

void LSignalObjectRef::Reset() const {
  if (filedes[0] < 0) return;
  char buffer[64];
  for (;;) {
    const ssize_t r = read(filedes[0], buffer, sizeof buffer);
    if (r > 0) continue;
    if (r < 0 && errno == EINTR) continue;
    break;
  }
}

bool LSignalObjectRef::Select(struct pollfd* fds, uint32_t count, unsigned int ms) const {
  const int r = LPollWait(fds, count, ms);
  if (r > 0) return true;
  if (r < 0) return errno == EINTR;
  return false;
}

bool LSignalObjectRef::WaitSignal(unsigned int ms) const {
  struct pollfd p = {filedes[0], POLLIN, 0};
  return Select(&p, 1, ms);
}

void LSignalObjectGroup::Add(LSignalObjectRef so) {
  if (uCount >= kMaxObjects) return;
  const int fd = so.filedes[0];
  fds[uCount++] = fd;
  if (fd > iHighest) iHighest = fd;
}

uint32_t LSignalObjectGroup::FillPoll(struct pollfd* out) const {
  // Distinct descriptors in ascending order; an object without a pipe adds nothing.
  uint32_t n = 0;
  for (uint32_t i = 0; i < uCount; ++i) {
    const int fd = fds[i];
    if (fd < 0) continue;
    uint32_t at = 0;
    while (at < n && out[at].fd < fd) ++at;
    if (at < n && out[at].fd == fd) continue;
    for (uint32_t j = n; j > at; --j) out[j] = out[j - 1];
    out[at] = {fd, POLLIN, 0};
    ++n;
  }
  return n;
}

bool LSignalObjectGroup::Select(unsigned int ms) const {
  struct pollfd p[kMaxObjects];
  const uint32_t n = FillPoll(p);
  // Interruptions and failures count as "not set".
  return LPollWait(p, n, ms) > 0;
}

void LSignalObjectGroup::GetFileDescriptors(LVector<int>& out) const {
  // One entry per distinct descriptor, so a member added twice gets one watch.
  struct pollfd p[kMaxObjects];
  const uint32_t n = FillPoll(p);
  out.SetSizeNoCopy(n);
  for (uint32_t i = 0; i < n; ++i) out.p[i] = p[i].fd;
}
