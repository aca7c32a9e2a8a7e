/*
 * Checks a signal object made of a pipe: Signal makes the read end readable, waits look at it
 * without reading, and Reset empties it, so the state holds until Reset. Copies and groups refer
 * to the same descriptors, so a signal through one is seen by the others. The later tests cover
 * the process interface, whose waits answer 0 for a signal and 2 for a timeout, the progress and
 * status mapping of a nested interface, the cutting of long error text, and the two tick clocks.
 */
#include "base/gen/signalobject.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include "base/gen/array.h"
#include "base/gen/process.h"
#include "base/gen/thread.h"

namespace base_signalobject_test {

namespace {

// A pipe duplicated to descriptor numbers above `above`, where an fd_set would overflow.
struct HighPipe {
  int fd[2] = {-1, -1};
  explicit HighPipe(int above) {
    int p[2];
    if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // F_DUPFD_CLOEXEC takes the lowest free descriptor not below `above`. Close-on-exec belongs to
    // a descriptor and must be asked for again; O_NONBLOCK belongs to the open pipe end and
    // carries over.
    fd[0] = fcntl(p[0], F_DUPFD_CLOEXEC, above);
    fd[1] = fcntl(p[1], F_DUPFD_CLOEXEC, above);
    close(p[0]);
    close(p[1]);
  }
  ~HighPipe() {
    if (fd[0] >= 0) close(fd[0]);
    if (fd[1] >= 0) close(fd[1]);
  }
  // Does not hand over ownership: the descriptors are closed by this struct, so it must outlive
  // the references.
  LSignalObjectRef Ref() const { return LSignalObjectRef(fd[0], fd[1]); }
};

// Raises the open-file limit as far as allowed; answers the usable ceiling.
int RaiseFileLimit() {
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 0;
  if (rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    // Read again, since setrlimit may fail and the limit in force is what counts.
    getrlimit(RLIMIT_NOFILE, &rl);
  }
  // RLIM_INFINITY does not fit an int, hence 1048576.
  return rl.rlim_cur == RLIM_INFINITY ? 1 << 20 : static_cast<int>(rl.rlim_cur);
}

}  // namespace

TEST(LSignalObject, SetStaysSetUntilResetAndWaitsNeverConsume) {
  LSignalObject so;
  EXPECT_FALSE(so.IsSignaled());
  EXPECT_FALSE(so.WaitSignal(0));
  so.Signal();
  so.Signal();
  so.Signal();
  EXPECT_TRUE(so.IsSignaled());
  EXPECT_TRUE(so.WaitSignal(1000));
  EXPECT_TRUE(so.IsSignaled());  // waiting did not clear it
  so.Reset();
  EXPECT_FALSE(so.IsSignaled());
  so.Reset();  // on an empty pipe: returns at once
  EXPECT_FALSE(so.WaitSignal(20));
}

TEST(LSignalObject, CopiesShareStateAndPipeIsCloseOnExecAndNonBlocking) {
  LSignalObject so;
  LSignalObjectRef copy = so;
  copy.Signal();
  EXPECT_TRUE(so.IsSignaled());
  so.Reset();
  EXPECT_FALSE(copy.IsSignaled());
  for (int fd : so.filedes) {
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
  }
}

TEST(LSignalObject, SignalOnAFullPipeDoesNotBlock) {
  LSignalObject so;
  const int capacity = fcntl(so.filedes[1], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  // The writes that find the pipe full fail at once and are not needed, as the pipe is readable
  // already. Reset must then drain the whole capacity, not just one byte.
  for (int i = 0; i < capacity + 100; ++i) so.Signal();  // more than the pipe holds
  EXPECT_TRUE(so.IsSignaled());
  so.Reset();
  EXPECT_FALSE(so.IsSignaled());
}

TEST(LSignalObject, ObjectWithoutPipeIsNeverSet) {
  LSignalObjectRef none;
  none.Signal();
  none.Reset();
  EXPECT_FALSE(none.IsSignaled());
  EXPECT_FALSE(none.WaitSignal(10));
  LSignalObjectGroup group;
  group.Add(none);
  // Still takes a slot, but adds nothing to wait on.
  EXPECT_EQ(group.uCount, 1u);
  EXPECT_FALSE(group.Select(10));
}

TEST(LSignalObject, EndlessWaitReturnsWhenAnotherThreadSignals) {
  LSignalObject so, go;
  std::thread t([&] {
    // Either order works: a signal sent before the wait begins is still there when it does.
    go.WaitSignal(LWaitForever);
    so.Signal();
  });
  go.Signal();
  EXPECT_TRUE(so.WaitSignal(LWaitForever));
  t.join();
}

TEST(LSignalObjectGroup, IgnoresAddsBeyond256) {
  LSignalObject so;
  LSignalObjectGroup group;
  for (int i = 0; i < 257; ++i) group.Add(so);
  EXPECT_EQ(group.uCount, 256u);
  struct pollfd p[LSignalObjectGroup::kMaxObjects];
  EXPECT_EQ(group.FillPoll(p), 1u);  // the same object counts once when waited on
}

TEST(LSignalObjectGroup, WaitsOnManyObjectsIncludingDescriptorsAbove1024) {
  const int limit = RaiseFileLimit();
  if (limit < 1200) GTEST_SKIP() << "open-file limit too low: " << limit;
  // The limit must lie above the numbers asked for, or fcntl fails: 1100 and 1150 fit under 1200,
  // 4000 and 4050 under 4200.
  const int above = limit >= 4200 ? 4000 : 1100;
  HighPipe high1(above), high2(above + 50);
  ASSERT_GT(high1.fd[0], 1024);
  ASSERT_GT(high2.fd[0], 1024);
  LSignalObject low[100];
  LSignalObjectGroup group;
  for (auto& so : low) group.Add(so);
  group.Add(high1.Ref());
  group.Add(high2.Ref());
  EXPECT_EQ(group.uCount, 102u);
  EXPECT_FALSE(group.IsSignaled());
  EXPECT_FALSE(group.Select(20));

  high2.Ref().Signal();
  EXPECT_TRUE(group.IsSignaled());
  EXPECT_TRUE(group.Select(LWaitForever));
  EXPECT_TRUE(high2.Ref().WaitSignal(0));
  high2.Ref().Reset();
  EXPECT_FALSE(group.IsSignaled());

  // A member set by another thread ends an endless wait.
  std::thread t([&] { low[57].Signal(); });
  EXPECT_TRUE(group.Select(LWaitForever));
  t.join();
  EXPECT_EQ(group.uCount, 102u);  // the group is unchanged by waits
}

TEST(LSignalObjectGroup, ListsItsDescriptorsAscendingAndOnce) {
  LSignalObject a, b;
  LSignalObjectGroup group;
  group.Add(b);
  group.Add(a);
  group.Add(b);
  group.Add(LSignalObjectRef());  // no pipe: nothing to watch
  LVector<int> fds(7);
  // The size of 7 is replaced by 2; the duplicate and the object without a pipe drop out.
  group.GetFileDescriptors(fds);
  const int lo = a.filedes[0] < b.filedes[0] ? a.filedes[0] : b.filedes[0];
  const int hi = a.filedes[0] < b.filedes[0] ? b.filedes[0] : a.filedes[0];
  ASSERT_EQ(fds.Size, 2u);
  EXPECT_EQ(fds.p[0], lo);
  EXPECT_EQ(fds.p[1], hi);
  EXPECT_FALSE(group.IsSignaled());
  a.Signal();
  EXPECT_TRUE(group.IsSignaled());
}

TEST(LProcessInterface, VoidWaitsAndNeverStops) {
  LProcessInterfaceVoid pi;
  LSignalObject so;
  EXPECT_FALSE(pi.IsToStop());
  EXPECT_EQ(pi.ProcessWaitSignal(so, 10), 2);
  EXPECT_EQ(pi.ProcessWait(1), 0);
  LSignalObjectGroup group;
  group.Add(so);
  EXPECT_EQ(pi.ProcessWaitSignalObjectGroup(group, 10), 2);
  so.Signal();
  EXPECT_EQ(pi.ProcessWaitSignal(so, LWaitForever), 0);
  EXPECT_EQ(pi.ProcessWaitSignalForever(so), 0);
  EXPECT_EQ(pi.ProcessWaitSignalObjectGroup(group, 0), 0);
}

namespace {
// Keeps the last value passed to each setter; -1 and false mean not called yet. The texts must not
// be null, as std::string copies them.
struct Recorder : LProcessInterfaceVoid {
  std::string error, status;
  int line = -1;
  double progress = -1;
  bool indeterminate = false;
  void SetError(char const* t) override { error = t; }
  void SetStatus(char const* t, int l) override { status = t, line = l; }
  void SetProgress(double p) override { progress = p; }
  void SetProgressIndeterminateOn() override { indeterminate = true; }
};
}  // namespace

TEST(LProcessInterface, SubProcessMapsProgressAndStatusLines) {
  Recorder outer;
  LProcessInterfaceSubProcess sub(outer, 0.5, 0.25);
  sub.SetProgress(1.0);
  // Start 0.5 plus 1.0 times the share 0.25 gives 0.75 in the outer range.
  EXPECT_DOUBLE_EQ(outer.progress, 0.75);
  sub.SetProgress(0.0);
  EXPECT_DOUBLE_EQ(outer.progress, 0.5);
  sub.SetStatus("x", 0);
  EXPECT_EQ(outer.status, "x");
  // Each nesting level adds one to the line, so 0 arrives as 1 here and as 2 from subsub.
  EXPECT_EQ(outer.line, 1);
  LProcessInterfaceSubProcess subsub(sub, 0, 1);
  subsub.SetStatus("y", 0);
  EXPECT_EQ(outer.line, 2);
  sub.SetProgressIndeterminateOn();
  EXPECT_FALSE(outer.indeterminate);
  sub.SetError("failed");
  EXPECT_EQ(outer.error, "failed");
}

TEST(LProcessInterface, SetErrorFCutsLongTextAtACharacterBoundary) {
  Recorder r;
  std::string ascii(10000, 'a');
  r.SetErrorF("%s", ascii.c_str());
  EXPECT_EQ(r.error.size(), 8191u);
  // Two-byte characters: byte 8191 would be the second half of one.
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "\xC3\xA9";
  r.SetErrorF("%s", text.c_str());
  // The limit is 8191 bytes: 4095 characters take 8190, and the half that would follow is dropped.
  EXPECT_EQ(r.error.size(), 8190u);
  std::string three = "ab";
  for (int i = 0; i < 3000; ++i) three += "\xE2\x82\xAC";
  r.SetErrorF("%s", three.c_str());
  EXPECT_EQ(r.error.size(), 8189u);  // 2 + 2729 * 3, the 2730th euro sign would not fit
  r.SetErrorF("code %d", 42);
  EXPECT_EQ(r.error, "code 42");
}

TEST(LGetTickCountMS, TheTwoClocksAgree) {
  for (int i = 0; i < 100; ++i) {
    // Same clock, rounded: the accurate reading lies between the two plain
    // ones (plus rounding), however long the thread was descheduled.
    const unsigned int a = LGetTickCountMS();
    const unsigned int b = LGetTickCountMSAccurate();
    const unsigned int c = LGetTickCountMS();
    // Unsigned differences stay right when the counter wraps. With a = 100 and c = 103, b may be
    // 100 to 104; a b of 99 would give 4294967295 and fail.
    EXPECT_LE(b - a, (c - a) + 1u);
  }
}

}  // namespace base_signalobject_test
