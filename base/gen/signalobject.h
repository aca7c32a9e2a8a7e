#pragma once
#include <poll.h>

#include <cstdint>

template <class T> class LVector;

// Time-out value that means "no limit".
constexpr unsigned int LWaitForever = 4294967295u;

// poll() with the library's time-out convention (milliseconds, LWaitForever
// without limit; long time-outs are waited in slices). Answers the number of
// descriptors that are readable, hung up or in error, 0 at time-out, -1 on
// failure (errno EINTR when interrupted, EBADF when only closed descriptors
// answered).
int LPollWait(struct pollfd* fds, uint32_t count, unsigned int ms);

// True when poll() marked the entry readable (data, end of data or error).
inline bool LPollIsReady(const struct pollfd& p) { return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0; }

// A pipe used as a manual-reset event: set while a byte waits in it. Does not
// own its descriptors; copies see the same state from any thread.
class LSignalObjectRef {
 public:
  int filedes[2] = {-1, -1};

  LSignalObjectRef() = default;
  LSignalObjectRef(int readEnd, int writeEnd) : filedes{readEnd, writeEnd} {}

  void Signal() const;
  void Reset() const;
  bool IsSignaled() const { return WaitSignal(0); }
  // True when set (or when the wait was interrupted), false at time-out.
  bool WaitSignal(unsigned int ms) const;
  // Waits until one of the entries is ready: true when one is or the wait was
  // interrupted, false at time-out or on any other failure. poll() in place of
  // select(), so descriptors above 1023 are fine.
  bool Select(struct pollfd* fds, uint32_t count, unsigned int ms) const;

  int GetReadFileDescriptor() const { return filedes[0]; }
};

// Owns its pipe; both ends non-blocking and close-on-exec.
class LSignalObject : public LSignalObjectRef {
 public:
  LSignalObject();
  ~LSignalObject();
  LSignalObject(const LSignalObject&) = delete;
  LSignalObject& operator=(const LSignalObject&) = delete;
};

// Up to 256 signal objects waited on together by one thread.
class LSignalObjectGroup {
 public:
  static constexpr uint32_t kMaxObjects = 256;

  int fds[kMaxObjects];  // read ends in the order added
  int iHighest = -1;
  uint32_t uCount = 0;

  void Add(LSignalObjectRef so);
  // True when at least one member became set before the time-out.
  bool Select(unsigned int ms) const;
  bool IsSignaled() const { return Select(0); }
  // The group's read descriptors, ascending, each once.
  void GetFileDescriptors(LVector<int>& out) const;
  // Fills up to kMaxObjects entries with the distinct read descriptors; answers how many.
  uint32_t FillPoll(struct pollfd* out) const;
};
