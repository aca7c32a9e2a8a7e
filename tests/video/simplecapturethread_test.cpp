// The simple capture thread's sound levels reach the main thread through a
// main-loop timer, and stop with the thread.
#include "video/simplecapturethread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/linux/eventloop.h"
#include "base/linux/mainlooptimer.h"
#include "base/linux/mainthread.h"
#include "video/queuesink.h"

namespace video_simplecapturethread_test {

namespace {

LVideoFormat SmallFormat() {
  LImageFormat f;
  f.pf = PF_B8G8R8A8;
  f.iWidth = 16;
  f.iHeight = 16;
  f.SetDefaultAlignment();
  return LVideoFormat(f, 50, LAspectRatio());
}

// A frame every 20 ms of its own time, given out at that pace.
class PacedSource : public LVideoSourceBase {
 public:
  int nNext = 0;
  PacedSource() {
    vf = SmallFormat();
    iEnd = 2147483647;
  }
  bool ReadFrame(LProcessInterface&, LVideoFrame& frame, unsigned int) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    frame.SetFrame(vf, nNext * 20);
    iPosition = frame.iTime;
    ++nNext;
    return true;
  }
  bool Seek(int) override { return true; }
  bool IsEnd() const override { return false; }
};

// Times of the thread reading, noted at each read of its sources.
class TimeNotes {
 public:
  void Add(int32_t ms) {
    std::lock_guard<std::mutex> hold(lock);
    seen.push_back(ms);
  }
  std::vector<int32_t> Seen() {
    std::lock_guard<std::mutex> hold(lock);
    return seen;
  }

 private:
  std::mutex lock;
  std::vector<int32_t> seen;
};

// Paced frames that note, at each read, the recording time of the thread
// reading them.
class TimeNotingSource : public PacedSource {
 public:
  TimeNotes& notes;
  explicit TimeNotingSource(TimeNotes& n) : notes(n) {}
  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int ms) override {
    notes.Add(LCaptureThreadBase::RecordTimeOfThisThread());
    return PacedSource::ReadFrame(pi, frame, ms);
  }
};

// Screen sources of one kind, each given the notes, and no sound.
template <class Source, class Notes>
class NotingServices : public LCaptureDeviceServices {
 public:
  Notes notes;
  LVideoSource OpenScreenSource(LVideoCaptureDevice const&) override { return LVideoSource(new Source(notes)); }
  LSoundSource OpenSoundSource(LSoundCaptureDevice const&, uint32_t) override { return LSoundSource(); }
};

using TimeNotingServices = NotingServices<TimeNotingSource, TimeNotes>;

// A live input whose samples become available as frames are read.
class LiveSound : public LSoundSourceBase {
 public:
  std::atomic<int32_t> iPos{0};
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  LiveSound() : LSoundSourceBase(8000, 1, 32767) {}
  void Read(int* buffer, int frames) override {
    for (int i = 0; i < frames; ++i) buffer[i] = (i % 2) ? 16000 : -16000;
    iPos += frames;
  }
  int32_t GetPositionSample() const override { return iPos; }
  int32_t GetEndSample() const override {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return static_cast<int32_t>(ms * 8);
  }
  bool IsStreaming() const override { return true; }
};

class FakeServices : public LCaptureDeviceServices {
 public:
  LVideoSource OpenScreenSource(LVideoCaptureDevice const&) override { return LVideoSource(new PacedSource); }
  LSoundSource OpenSoundSource(LSoundCaptureDevice const&, uint32_t) override { return LSoundSource(new LiveSound); }
};

class NullSink : public LVideoSinkBase {
 public:
  explicit NullSink(LVideoFormat const& format) { vf = format; }
  bool WriteFrame(LVideoFrame const& frame) override {
    iPosition = frame.iTime;
    return true;
  }
};

class Helper : public LVideoCaptureThreadHelper {
 public:
  bool OpenSinks(LProcessInterface&, LVideoFormat const& format, int, unsigned char, LVideoSink& videoSink,
                 LSoundSink&) override {
    videoSink = LVideoSink(new NullSink(format));
    return true;
  }
  LVideoSinkBase* OpenDisplaySink(LVideoSink const&) override { return nullptr; }
};

// A helper whose preview window is minimised until told otherwise.
class UnseenHelper : public Helper {
 public:
  bool seen = false;  // main thread
  mutable int asked = 0;
  bool PreviewSeen() const override {
    ++asked;
    return seen;
  }
};

// The calling thread's policy and nice value.
struct Scheduling {
  int policy = -1;
  int nice = 99;
};

Scheduling SchedulingOfThisThread() {
  Scheduling s;
  sched_param sp{};
  if (pthread_getschedparam(pthread_self(), &s.policy, &sp) != 0) s.policy = -1;
  errno = 0;
  const int n = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  s.nice = n == -1 && errno != 0 ? 99 : n;
  return s;
}

// Notes the scheduling of the thread opening the sinks, of a thread made
// there (as an encoder makes its own), and of the thread reading frames.
class SchedulingNotes {
 public:
  std::mutex lock;
  Scheduling opening, madeWhileOpening, lastRead;
  int reads = 0;
};

class SchedulingSource : public PacedSource {
 public:
  SchedulingNotes& notes;
  explicit SchedulingSource(SchedulingNotes& n) : notes(n) {}
  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int ms) override {
    const Scheduling now = SchedulingOfThisThread();
    {
      std::lock_guard<std::mutex> hold(notes.lock);
      notes.lastRead = now;
      ++notes.reads;
    }
    return PacedSource::ReadFrame(pi, frame, ms);
  }
};

using SchedulingServices = NotingServices<SchedulingSource, SchedulingNotes>;

class SchedulingHelper : public Helper {
 public:
  SchedulingNotes* notes = nullptr;
  bool OpenSinks(LProcessInterface& process, LVideoFormat const& format, int rate, unsigned char channels,
                 LVideoSink& videoSink, LSoundSink& soundSink) override {
    const Scheduling here = SchedulingOfThisThread();
    Scheduling made;
    std::thread([&] { made = SchedulingOfThisThread(); }).join();
    {
      std::lock_guard<std::mutex> hold(notes->lock);
      notes->opening = here;
      notes->madeWhileOpening = made;
    }
    return Helper::OpenSinks(process, format, rate, channels, videoSink, soundSink);
  }
};

// Notes the frames a reader asks to hold, as the screen source reserves its
// grab buffers for them.
struct HeldNotes {
  std::atomic<long> held{-1};
};

class HeldNotingSource : public PacedSource {
 public:
  HeldNotes& notes;
  explicit HeldNotingSource(HeldNotes& n) : notes(n) {}
  bool ControlMessage(int message, long* value) override {
    if (message != kLVideoControlHeldFrames || !value) return false;
    notes.held = *value;
    return true;
  }
};

using HeldNotingServices = NotingServices<HeldNotingSource, HeldNotes>;

// A helper whose sinks write a file, or only show the frames.
class FileOrPreviewHelper : public Helper {
 public:
  bool file = true;
  bool WritesFile() const override { return file; }
};

class Levels : public LQueuedNotifyDataHandler {
 public:
  int levels = 0;
  bool onMain = true;
  bool started = false;
  void EvQueuedNotifyData(uint32_t id, void const*, size_t size) override {
    if (id == LVRN_CAPTURE_STARTED) started = true;
    if (id != LVRN_SOUND_LEVELS) return;
    ++levels;
    onMain = onMain && LIsMainThread() && size == kLVideoRecorderLevelBlockSize;
  }
};

// A 16 x 16 screen rectangle at 50 fps.
LVideoCaptureDevice SmallScreen() {
  LVideoCaptureDevice device;
  device.SetScreenCaptureDevice(LRectangle{0, 0, 16, 16}, 50, 0, nullptr, SIZE{16, 16}, false, false, true, false, 0);
  return device;
}

bool TurnUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) ProcessWaitAndProcessEvents(5);
  return done();
}

void NeedApplication() {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "tavio_video_tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);  // lives for the whole test program
  }
}

// The main thread's runner and the given capture services while a test runs.
class CaptureServicesInUse {
 public:
  explicit CaptureServicesInUse(LCaptureDeviceServices& services) {
    NeedApplication();
    LThreadRunOnMainThread::Init();
    LCaptureDeviceServicesSet(&services);
  }
  ~CaptureServicesInUse() {
    LCaptureDeviceServicesSet(nullptr);
    LThreadRunOnMainThread::Destroy();
  }
  CaptureServicesInUse(const CaptureServicesInUse&) = delete;
  CaptureServicesInUse& operator=(const CaptureServicesInUse&) = delete;
};

// Answers frames of one colour, except for the reads listed, where it gives
// nothing as a source that stopped answering does (no end, no error).
class StallingSource : public LVideoSourceBase {
 public:
  std::vector<int> silentReads;
  int nRead = 0, nNext = 0;
  explicit StallingSource(std::vector<int> silent) : silentReads(std::move(silent)) {
    vf = SmallFormat();
    iEnd = 2147483647;
  }
  bool ReadFrame(LProcessInterface&, LVideoFrame& frame, unsigned int) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const int read = nRead++;
    if (std::find(silentReads.begin(), silentReads.end(), read) != silentReads.end()) return false;
    frame.SetFrame(vf, nNext * 20);
    memset(frame.imb.GetData(), 0x10, static_cast<size_t>(frame.imb.imf.nWidthBytes) * frame.imb.imf.iHeight);
    iPosition = frame.iTime;
    ++nNext;
    return true;
  }
  bool Seek(int) override { return true; }
  bool IsEnd() const override { return false; }
};

class StallingServices : public LCaptureDeviceServices {
 public:
  std::vector<int> silentReads;
  LVideoSource OpenScreenSource(LVideoCaptureDevice const&) override {
    return LVideoSource(new StallingSource(silentReads));
  }
  LSoundSource OpenSoundSource(LSoundCaptureDevice const&, uint32_t) override { return LSoundSource(); }
};

// Keeps the first pixel of each frame written.
class PixelSink : public LVideoSinkBase {
 public:
  std::mutex lock;
  std::vector<uint32_t> firstPixels;
  explicit PixelSink(LVideoFormat const& format) { vf = format; }
  bool WriteFrame(LVideoFrame const& frame) override {
    uint32_t pixel = 0;
    if (frame.imb.GetData()) memcpy(&pixel, frame.imb.GetData(), sizeof pixel);
    std::lock_guard<std::mutex> hold(lock);
    firstPixels.push_back(pixel);
    iPosition = frame.iTime;
    return true;
  }
  std::vector<uint32_t> Pixels() {
    std::lock_guard<std::mutex> hold(lock);
    return firstPixels;
  }
};

class PixelHelper : public LVideoCaptureThreadHelper {
 public:
  std::atomic<PixelSink*> sink{nullptr};
  LVideoSink kept;  // outlives the thread's own handle
  bool OpenSinks(LProcessInterface&, LVideoFormat const& format, int, unsigned char, LVideoSink& videoSink,
                 LSoundSink&) override {
    auto* made = new PixelSink(format);
    videoSink = LVideoSink(made);
    kept = videoSink;
    sink = made;
    return true;
  }
  LVideoSinkBase* OpenDisplaySink(LVideoSink const&) override { return nullptr; }
};

class NoFrames : public LQueuedNotifyDataHandler {
 public:
  int noFrame = 0;
  void EvQueuedNotifyData(uint32_t id, void const*, size_t) override {
    if (id == LVRN_NO_FRAME) ++noFrame;
  }
};

// Opens a sink that fails: at once, or once the thread was asked to stop while
// it opened (as a sink made on the main thread fails when its wait is cut short).
class FailingHelper : public LVideoCaptureThreadHelper {
 public:
  bool waitForStop = false;
  bool returnsFalse = false;  // else a sink that is in error
  std::atomic<bool> opening{false};
  class BrokenSink : public LVideoSinkBase {
   public:
    explicit BrokenSink(LVideoFormat const& format) {
      vf = format;
      SetError(LVIDEO_ERROR_FAILED);
    }
    bool WriteFrame(LVideoFrame const&) override { return false; }
  };
  bool OpenSinks(LProcessInterface& process, LVideoFormat const& format, int, unsigned char, LVideoSink& videoSink,
                 LSoundSink&) override {
    opening = true;
    for (int i = 0; i < 10000 && waitForStop && !process.IsToStop(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (returnsFalse) return false;
    videoSink = LVideoSink(new BrokenSink(format));
    return true;
  }
  LVideoSinkBase* OpenDisplaySink(LVideoSink const&) override { return nullptr; }
};

// Opens its sink once the thread has been asked to stop: the stop comes right
// behind the start.
class StoppedWhileOpeningHelper : public PixelHelper {
 public:
  bool file = true;
  std::atomic<bool> opening{false};
  bool WritesFile() const override { return file; }
  bool OpenSinks(LProcessInterface& process, LVideoFormat const& format, int rate, unsigned char channels,
                 LVideoSink& videoSink, LSoundSink& soundSink) override {
    opening = true;
    for (int i = 0; i < 10000 && !process.IsToStop(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return PixelHelper::OpenSinks(process, format, rate, channels, videoSink, soundSink);
  }
};

class SinkErrors : public LQueuedNotifyDataHandler {
 public:
  std::vector<size_t> values;
  void EvQueuedNotifyData(uint32_t id, void const*, size_t value) override {
    if (id == LVRN_SINK_ERROR) values.push_back(value);
  }
};

}  // namespace

TEST(SimpleCaptureThread, LevelsArriveOnTheMainThreadFromAMainLoopTimerAndStopWithTheThread) {
  FakeServices services;
  const CaptureServicesInUse inUse(services);
  const LVideoCaptureDevice device = SmallScreen();
  Helper helper;
  Levels handler;
  LCaptureThreadBase* thread = LSimpleCaptureThread::New(device, "", &handler, helper, 1, LCAPTURE_SOUND_ON);
  void* owner = static_cast<LSimpleCaptureThread*>(thread);
  ASSERT_TRUE(TurnUntil([&] { return handler.levels >= 3; }));
  EXPECT_TRUE(handler.started);
  EXPECT_TRUE(handler.onMain);
  EXPECT_TRUE(LMainLoopTimerIsSet(owner, 0));
  thread->StopThreadSoon();
  thread->WaitToStop();
  EXPECT_FALSE(LMainLoopTimerIsSet(owner, 0));
  delete thread;
  LProcessClearEventQueue();
  const int seen = handler.levels;
  ProcessWaitAndProcessEvents(250);
  EXPECT_EQ(handler.levels, seen);
}

// Meters nobody sees get no levels: the timer lapses after its first turn
// and the main loop is left alone. Shown again, the levels come at once.
TEST(SimpleCaptureThread, LevelsWaitWhileThePreviewIsUnseenAndComeWhenItShows) {
  FakeServices services;
  const CaptureServicesInUse inUse(services);
  const LVideoCaptureDevice device = SmallScreen();
  UnseenHelper helper;
  Levels handler;
  LCaptureThreadBase* thread = LSimpleCaptureThread::New(device, "", &handler, helper, 1, LCAPTURE_SOUND_ON);
  void* owner = static_cast<LSimpleCaptureThread*>(thread);
  ASSERT_TRUE(TurnUntil([&] { return helper.asked > 0; }));
  EXPECT_FALSE(LMainLoopTimerIsSet(owner, 0)) << "the timer lapses";
  ProcessWaitAndProcessEvents(350);
  EXPECT_EQ(handler.levels, 0);
  EXPECT_EQ(helper.asked, 1);
  EXPECT_FALSE(LMainLoopTimerIsSet(owner, 0));
  helper.seen = true;
  thread->PreviewShown();
  EXPECT_TRUE(LMainLoopTimerIsSet(owner, 0));
  ASSERT_TRUE(TurnUntil([&] { return handler.levels >= 3; }));
  EXPECT_TRUE(handler.onMain);
  // Shown twice, the timer is still set once.
  thread->PreviewShown();
  EXPECT_TRUE(LMainLoopTimerIsSet(owner, 0));
  thread->StopThreadSoon();
  thread->WaitToStop();
  EXPECT_FALSE(LMainLoopTimerIsSet(owner, 0));
  delete thread;
  LProcessClearEventQueue();
}

// Stages of the capture thread read its own recording time, the one of the
// frame written last; any other thread reads none.
TEST(SimpleCaptureThread, ItsStagesReadItsOwnRecordTime) {
  TimeNotingServices services;
  const CaptureServicesInUse inUse(services);
  const LVideoCaptureDevice device = SmallScreen();
  Helper helper;
  Levels handler;
  LCaptureThreadBase* thread = LSimpleCaptureThread::New(device, "", &handler, helper, 1, LCAPTURE_SOUND_OFF);
  ASSERT_TRUE(TurnUntil([&] { return services.notes.Seen().size() >= 6; }));
  EXPECT_EQ(LCaptureThreadBase::RecordTimeOfThisThread(), -1);
  thread->StopThreadSoon();
  thread->WaitToStop();
  const std::vector<int32_t> seen = services.notes.Seen();
  delete thread;
  LProcessClearEventQueue();
  // The source's first read opens it, before the file's time starts.
  ASSERT_GE(seen.size(), 6u);
  size_t first = 0;
  while (first < seen.size() && seen[first] < 0) ++first;
  ASSERT_LT(first + 3, seen.size());
  // Each read after a written frame sees that frame's time.
  for (size_t i = first + 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i - 1] + 20) << i;
}

// The sinks are opened, and the threads made meanwhile start, at the
// ordinary priority, never below the machine's other jobs; frames are read
// at the time-constraint priority where the system grants it.
TEST(SimpleCaptureThread, OpensAtTheOrdinaryPriorityAndGrabsAtTheTimeConstraintOne) {
  SchedulingServices services;
  const CaptureServicesInUse inUse(services);
  const LVideoCaptureDevice device = SmallScreen();
  SchedulingHelper helper;
  helper.notes = &services.notes;
  Levels handler;
  const int mainNice = SchedulingOfThisThread().nice;
  // What the system grants a thread that asks for the time-constraint priority.
  bool realTime = false;
  {
    struct Probe : LThread {
      std::atomic<int> policy{-1};
      LSignalObject go;
      void ThreadFunction() override {
        ProcessWaitSignal(go, LWaitForever);
        policy = SchedulingOfThisThread().policy;
      }
    } probe;
    probe.Start(91);
    probe.go.Signal();
    probe.WaitToStop();
    realTime = probe.policy == SCHED_RR;
  }
  LCaptureThreadBase* thread = LSimpleCaptureThread::New(device, "", &handler, helper, 1, LCAPTURE_SOUND_OFF);
  ASSERT_TRUE(TurnUntil([&] {
    std::lock_guard<std::mutex> hold(services.notes.lock);
    return services.notes.reads >= 8;
  }));
  thread->StopThreadSoon();
  thread->WaitToStop();
  delete thread;
  LProcessClearEventQueue();
  SchedulingNotes& n = services.notes;
  EXPECT_EQ(n.opening.policy, SCHED_OTHER);
  EXPECT_LE(n.opening.nice, std::max(mainNice, 0));
  EXPECT_EQ(n.madeWhileOpening.policy, SCHED_OTHER);
  EXPECT_EQ(n.madeWhileOpening.nice, n.opening.nice);
  if (realTime)
    EXPECT_EQ(n.lastRead.policy, SCHED_RR);
  else
    EXPECT_LE(n.lastRead.nice, n.opening.nice);
}

// A file's queue holds a third of a second of frames; a preview's only two,
// so it holds as few grab buffers and shows no late pictures.
TEST(SimpleCaptureThread, APreviewQueuesTwoFramesAFileAThirdOfASecond) {
  struct Case {
    const char* name;
    bool file;
    long held;
  } const cases[] = {
      {"file", true, static_cast<long>(LVideoQueueSink::SlotsFor(SmallFormat()))},
      {"preview", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldNotingServices services;
    const CaptureServicesInUse inUse(services);
    FileOrPreviewHelper helper;
    helper.file = c.file;
    Levels handler;
    LCaptureThreadBase* thread = LSimpleCaptureThread::New(SmallScreen(), "", &handler, helper, 1, LCAPTURE_SOUND_OFF);
    ASSERT_TRUE(TurnUntil([&] { return handler.started; }));
    thread->StopThreadSoon();
    thread->WaitToStop();
    delete thread;
    LProcessClearEventQueue();
    EXPECT_EQ(services.notes.held.load(), c.held);
  }
  EXPECT_EQ(LVideoQueueSink::SlotsFor(SmallFormat()), 16u);
}

// A source that stops answering gets the grey stand-in picture written in its
// place, each time, and its own frames again once it answers.
TEST(SimpleCaptureThread, StandInFrameIsWrittenWhileTheSourceDoesNotAnswer) {
  NeedApplication();
  LThreadRunOnMainThread::Init();
  constexpr uint32_t kGrey = 0xff404040u, kOwn = 0x10101010u;
  struct Case {
    const char* name;
    std::vector<int> silentReads;
    std::vector<uint32_t> firstPixels;
  };
  const Case cases[] = {
      {"answers throughout", {}, {kOwn, kOwn, kOwn, kOwn, kOwn, kOwn}},
      {"silent at the start", {0}, {kGrey, kOwn, kOwn, kOwn, kOwn, kOwn}},
      {"silent in two spells", {2, 3, 5}, {kOwn, kOwn, kGrey, kGrey, kOwn, kGrey}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StallingServices services;
    services.silentReads = c.silentReads;
    LCaptureDeviceServicesSet(&services);
    LVideoCaptureDevice device;
    device.SetScreenCaptureDevice(LRectangle{0, 0, 16, 16}, 50, 0, nullptr, SIZE{16, 16}, false, false, false, false,
                                  0);
    PixelHelper helper;
    NoFrames handler;
    LCaptureThreadBase* thread = LSimpleCaptureThread::New(device, "", &handler, helper, 1, LCAPTURE_SOUND_OFF);
    ASSERT_TRUE(TurnUntil([&] { return helper.sink.load() && helper.sink.load()->Pixels().size() >= c.firstPixels.size(); }));
    thread->StopThreadSoon();
    thread->WaitToStop();
    LProcessClearEventQueue();
    std::vector<uint32_t> seen = helper.sink.load()->Pixels();
    seen.resize(c.firstPixels.size());
    EXPECT_EQ(seen, c.firstPixels);
    EXPECT_EQ(handler.noFrame, static_cast<int>(c.silentReads.size()));
    delete thread;
    LCaptureDeviceServicesSet(nullptr);
  }
  LThreadRunOnMainThread::Destroy();
}

// A sink that fails to open is reported with the session, unless the thread
// was asked to stop while it opened: then it failed for the stop, and a report
// would tell the window that its preview failed.
TEST(SimpleCaptureThread, ASinkFailingForAStopIsNotReported) {
  NeedApplication();
  LThreadRunOnMainThread::Init();
  FakeServices services;
  LCaptureDeviceServicesSet(&services);
  struct Case {
    const char* name;
    bool stopWhileOpening, returnsFalse;
    bool reported;
  };
  const Case cases[] = {
      {"fails", false, true, true},
      {"in error", false, false, true},
      {"fails for the stop", true, true, false},
      {"in error for the stop", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LVideoCaptureDevice device;
    device.SetScreenCaptureDevice(LRectangle{0, 0, 16, 16}, 50, 0, nullptr, SIZE{16, 16}, false, false, false, false,
                                  0);
    FailingHelper helper;
    helper.waitForStop = c.stopWhileOpening;
    helper.returnsFalse = c.returnsFalse;
    SinkErrors handler;
    LCaptureThreadBase* thread = LSimpleCaptureThread::New(device, "", &handler, helper, 7, LCAPTURE_SOUND_OFF);
    if (c.stopWhileOpening) {
      ASSERT_TRUE(TurnUntil([&] { return helper.opening.load(); }));
      thread->StopThreadSoon();
      thread->WaitToStop();
      ProcessWaitAndProcessEvents(100);
      EXPECT_TRUE(handler.values.empty());
    } else {
      ASSERT_TRUE(TurnUntil([&] { return !handler.values.empty(); }));
      EXPECT_EQ(handler.values, std::vector<size_t>{7});
      thread->StopThreadSoon();
      thread->WaitToStop();
    }
    delete thread;
    LProcessClearEventQueue();
  }
  LCaptureDeviceServicesSet(nullptr);
  LThreadRunOnMainThread::Destroy();
}

// A file stopped right behind its start still gets the first picture, so a
// player opens it; a preview stops without one.
TEST(SimpleCaptureThread, AFileStoppedRightBehindItsStartHoldsItsFirstPicture) {
  NeedApplication();
  LThreadRunOnMainThread::Init();
  FakeServices services;
  LCaptureDeviceServicesSet(&services);
  for (const bool file : {true, false}) {
    SCOPED_TRACE(file ? "file" : "preview");
    LVideoCaptureDevice device;
    device.SetScreenCaptureDevice(LRectangle{0, 0, 16, 16}, 50, 0, nullptr, SIZE{16, 16}, false, false, false, false,
                                  0);
    StoppedWhileOpeningHelper helper;
    helper.file = file;
    NoFrames handler;
    LCaptureThreadBase* thread = LSimpleCaptureThread::New(device, "", &handler, helper, 1, LCAPTURE_SOUND_OFF);
    ASSERT_TRUE(TurnUntil([&] { return helper.opening.load(); }));
    thread->StopThreadSoon();
    thread->WaitToStop();
    LProcessClearEventQueue();
    ASSERT_NE(helper.sink.load(), nullptr);
    EXPECT_EQ(helper.sink.load()->Pixels().size(), file ? 1u : 0u);
    EXPECT_EQ(thread->iRecordTimeMs.load() >= 0, file);
    delete thread;
  }
  LCaptureDeviceServicesSet(nullptr);
  LThreadRunOnMainThread::Destroy();
}

}  // namespace video_simplecapturethread_test
