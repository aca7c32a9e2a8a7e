/*
 * Tests the recorder with a fake capture thread in place of real capture, and checks what its
 * handler is told. StartCapture or StartPreview calls a registered factory, which returns a
 * FakeThread that is already running. The thread asks the recorder for its sinks, then loops,
 * answering state requests and posting notifications that reach Handler on the main thread. Each
 * recorder test that reads the notes first calls Stop, which ends the thread, and then Drain,
 * which delivers what is still queued. Further tests cover the display's sinks and control, the
 * session list and the sound level block, none of which need a thread.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/gen/thread.h"
#include "base/linux/eventloop.h"
#include "base/linux/mainthread.h"
#include "video/videorecorder.h"

namespace video_recorder_test {

namespace {

struct Note {
  uint32_t id;
  // The size argument as received. Notifications sent with PostNotifyValue carry their number
  // here, such as session 42 or a time in ms, while the sound levels carry their byte count, 257.
  size_t value;
  std::vector<uint8_t> data;
  // Taken when the notification is delivered, not when the capture thread posts it.
  bool onMain;
};

class Handler : public LQueuedNotifyDataHandler {
 public:
  std::vector<Note> notes;
  // Detaches from the queue in this destructor, while notes still exists and the override can
  // still be called.
  ~Handler() override { QueuedNotifyDataHandlerDestroy(); }
  void EvQueuedNotifyData(uint32_t id, void const* data, size_t size) override {
    Note n{id, size, {}, LIsMainThread()};
    // The bytes are copied, so a note does not depend on the sender's buffer after the call.
    // Without data the vector stays empty.
    if (data) n.data.assign(static_cast<uint8_t const*>(data), static_cast<uint8_t const*>(data) + size);
    notes.push_back(std::move(n));
  }
  std::vector<uint32_t> Ids() const {
    std::vector<uint32_t> ids;
    for (auto const& n : notes) ids.push_back(n.id);
    return ids;
  }
};

class Helper : public LVideoRecorderHelper {
 public:
  // A plain int, although the capture thread raises it by way of the recorder. The test that
  // starts a thread therefore reads it after Stop has ended that thread.
  int opened = 0;
  bool OpenSinks(LProcessInterface&, LVideoFormat const&, int, unsigned char, LVideoSink&, LSoundSink&) override {
    ++opened;
    return true;
  }
};

// A capture thread that runs the pause handshake as the real ones do and
// reports like them.
class FakeThread : public LCaptureThreadBase, public LThread {
 public:
  // The two factories count separately, so a test can tell which one the recorder picked. The
  // counts are shared by all instances and are reset in SetUp and before each case that compares
  // them.
  static inline std::atomic<int> simpleMade{0};
  static inline std::atomic<int> deviceMade{0};
  uint32_t nSession;
  // The sound mode the loop last read, or -1 before its first pass. Tests wait on it to learn that
  // a change has reached the thread, not just the recorder.
  std::atomic<int> soundSeen{-1};
  LVideoCaptureThreadHelper& helper;

  FakeThread(LQueuedNotifyDataHandler* h, LVideoCaptureThreadHelper& help, uint32_t session, int32_t sound)
      : LCaptureThreadBase(h, sound), nSession(session), helper(help) {
    // Started last, when the session and the helper reference are set, because ThreadFunction uses
    // both. The thread may call the helper before the factory has returned it to the recorder.
    Start(20);
  }
  // Stopped here rather than left to a base destructor, since the loop uses members of this class
  // that are gone by then.
  ~FakeThread() override { StopThreadNow(); }

  bool IsActive() const override { return bActive; }
  // The call names LThread because an unqualified one would call this override again without end.
  // The same holds for WaitToStop.
  void StopThreadSoon() override { LThread::StopThreadSoon(); }
  void WaitToStop() override { LThread::WaitToStop(); }

  // Returns an owning raw pointer, which the recorder keeps in pThread.
  static LCaptureThreadBase* NewSimple(LVideoCaptureDevice const&, char const*, LQueuedNotifyDataHandler* h,
                                       LVideoCaptureThreadHelper& help, uint32_t session, int32_t sound) {
    ++simpleMade;
    return new FakeThread(h, help, session, sound);
  }
  static LCaptureThreadBase* NewDevice(LVideoCaptureDevice const&, char const*, LQueuedNotifyDataHandler* h,
                                       LVideoCaptureThreadHelper& help, uint32_t session, int32_t sound) {
    ++deviceMade;
    return new FakeThread(h, help, session, sound);
  }

 protected:
  // One pass does one thing: it answers a request or, while running, advances the time by 40.
  // During a pause the position stands still, so after a resume the times go on from where they
  // were, without a jump or a reset.
  void ThreadFunction() override {
    LProcessInterfaceVoid none;
    LVideoSink video;
    LSoundSink sound;
    helper.OpenSinks(none, LVideoFormat(), 0, 0, video, sound);
    PostNotifyValue(LVRN_CAPTURE_STARTED, nSession);
    int32_t position = 0;
    while (!IsToStop()) {
      soundSeen = iSoundMode.load();
      // Read once per pass so that all branches judge the same value. A request made in the middle
      // of a pass is picked up by the next one.
      int32_t state = iState;
      if (state == LCAPTURE_PAUSE_REQUESTED) {
        // The cleared levels are posted before the state becomes paused, so whoever sees
        // LCAPTURE_PAUSED knows that this notification is already on its way.
        LVideoRecorderLevelBlock levels;
        levels.SetCleared(2);
        PostNotify(LVRN_SOUND_LEVELS, levels.data, sizeof levels.data);
        iState = LCAPTURE_PAUSED;
      } else if (state == LCAPTURE_RESUME_REQUESTED) {
        iState = LCAPTURE_RUNNING;
        PostNotifyValue(LVRN_CAPTURE_STARTED, nSession);
      } else if (state == LCAPTURE_RUNNING) {
        position += 40;
        PostRecordTime(position);
      }
      ProcessWait(5);
    }
    // The last thing the thread posts. Tests rely on it being the final note and on it carrying
    // the session id.
    PostNotifyValue(LVRN_THREAD_FINISHED, nSession);
  }
};

// The recorder reporting to handler, with helper's sinks and the screen as its source.
void WireToScreen(LVideoRecorder& rec, LQueuedNotifyDataHandler& handler, LVideoRecorderHelper& helper) {
  rec.pNotifyHandler = &handler;
  rec.pHelper = &helper;
  // This moniker's prefix selects the factory set with LVideoRecorderSetSimpleCaptureThreadProc.
  rec.SetDevices(LVideoCaptureDevice("QORScreenCapture", 0, LAspectRatio()), LSoundCaptureDevice());
}

class Recorder : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Qt allows one application object per process, so one that exists already is used.
    if (!QCoreApplication::instance()) {
      // Static because QCoreApplication keeps a reference to argc and uses argv for as long as it
      // lives, which is beyond this function.
      static int argc = 1;
      static char name[] = "tavio_video_tests";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);  // lives for the whole test program
    }
  }
  void SetUp() override {
    LThreadRunOnMainThread::Init();
    LVideoRecorderSetSimpleCaptureThreadProc(&FakeThread::NewSimple);
    LVideoRecorderSetDeviceCaptureThreadProc(&FakeThread::NewDevice);
    FakeThread::simpleMade = 0;
    FakeThread::deviceMade = 0;
  }
  void TearDown() override {
    LVideoRecorderSetSimpleCaptureThreadProc(nullptr);
    LVideoRecorderSetDeviceCaptureThreadProc(nullptr);
    // What is still queued is cleared before the main thread runner is taken down.
    LProcessClearEventQueue();
    LThreadRunOnMainThread::Destroy();
  }
  // Blocks until fn returns true while still processing events, so notifications are delivered
  // during the wait. It has no time limit: a condition that is not reached hangs the test.
  static void WaitFor(std::function<bool()> fn) {
    struct Until : LProcessEventsHandler {
      std::function<bool()> f;
      bool IsProcessEventHandlerToStop() const override { return f(); }
    } until;
    until.f = std::move(fn);
    until.ProcessWaitForeverAndProcessEvents();
  }
  // Repeats until a call returns false, as one call need not empty the queue. Tests use it after
  // Stop to get the last notifications into the handler.
  static void Drain() {
    while (LProcessClearEventQueue()) {
    }
  }
  // Null when no thread exists or when it is of another type. The recorder keeps ownership, so the
  // pointer is dead after Stop.
  static FakeThread* Thread(LVideoRecorder& r) { return dynamic_cast<FakeThread*>(r.pThread.get()); }
};

}  // namespace

TEST_F(Recorder, StartNeedsHandlerAndHelperAndPicksTheThreadByPrefix) {
  // Handler and helper are declared before the recorder here and in the tests below. Locals are
  // destroyed in reverse order, so the recorder goes first and does not outlive what it points to.
  Handler handler;
  Helper helper;
  LVideoRecorder rec;
  rec.SetDevices(LVideoCaptureDevice("Fake Camera", 0, LAspectRatio()), LSoundCaptureDevice("mic"));
  // Neither pointer is set yet, and the next attempt has just the handler. Both starts are refused
  // without an error, leaving the recorder inactive.
  rec.StartCapture(true, 1, 0);
  EXPECT_FALSE(rec.IsActive());
  rec.pNotifyHandler = &handler;
  rec.StartCapture(true, 1, 0);
  EXPECT_FALSE(rec.IsActive());
  rec.pHelper = &helper;

  // Expected factory counts for each moniker. The prefix alone decides: a QORScreenCapture moniker
  // goes to the simple thread even if the rest cannot be parsed, and a plain camera name goes to
  // the device thread.
  struct Case {
    char const* moniker;
    int simple;
    int device;
  } const cases[] = {
      {"Fake Camera", 0, 1},
      {"QORScreenCapture 0 0 640 480 30.000000 0 0 640 480 0 0 1 1 0", 1, 0},
      {"QORScreenCapture this does not parse", 1, 0},
      {"QORIPCamrCapture&url=http%3A%2F%2Fcam", 1, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.moniker);
    FakeThread::simpleMade = 0;
    FakeThread::deviceMade = 0;
    rec.SetDevices(LVideoCaptureDevice(c.moniker, 0, LAspectRatio()), LSoundCaptureDevice());
    rec.StartCapture(false, 7, 1);
    ASSERT_TRUE(rec.IsActive());
    EXPECT_TRUE(rec.IsRecording());
    EXPECT_EQ(FakeThread::simpleMade, c.simple);
    EXPECT_EQ(FakeThread::deviceMade, c.device);
    // A start while active is ignored, a preview included.
    rec.StartPreview(8, 0);
    rec.StartCapture(true, 9, 0);
    EXPECT_EQ(FakeThread::simpleMade + FakeThread::deviceMade, 1);
    // StartPreview on an idle recorder leaves it not recording, so this shows that the ignored
    // call did not touch the flag of the running one.
    EXPECT_TRUE(rec.bRecording);
    rec.Stop();
    EXPECT_FALSE(rec.IsActive());
    EXPECT_EQ(rec.pThread, nullptr);
    EXPECT_FALSE(rec.bRecording);
  }
  Drain();
}

// The screen's thread is registered first at start; the device thread
// registered after it must not take it away, nor the other way round.
TEST_F(Recorder, EachThreadIsRegisteredOnItsOwn) {
  Handler handler;
  Helper helper;
  LVideoRecorder rec;
  rec.pNotifyHandler = &handler;
  rec.pHelper = &helper;
  // SetUp has registered both already. Clearing the device one first gives the order under test:
  // screen, then device.
  LVideoRecorderSetDeviceCaptureThreadProc(nullptr);
  LVideoRecorderSetSimpleCaptureThreadProc(&FakeThread::NewSimple);
  LVideoRecorderSetDeviceCaptureThreadProc(&FakeThread::NewDevice);
  char const* const monikers[] = {"QORScreenCapture 0 0 640 480 30.000000 0 0 640 480 0 0 1 1 0", "Fake Camera"};
  for (int round = 0; round < 2; ++round) {
    for (char const* m : monikers) {
      SCOPED_TRACE(m);
      FakeThread::simpleMade = 0;
      FakeThread::deviceMade = 0;
      rec.SetDevices(LVideoCaptureDevice(m, 0, LAspectRatio()), LSoundCaptureDevice());
      rec.StartCapture(false, 3, 1);
      EXPECT_TRUE(rec.IsActive());
      // The sum shows that one thread was made, not which kind. The prefix test above checks the
      // kind.
      EXPECT_EQ(FakeThread::simpleMade + FakeThread::deviceMade, 1);
      rec.Stop();
    }
    // Registered again in the other order, each again by itself.
    LVideoRecorderSetDeviceCaptureThreadProc(&FakeThread::NewDevice);
    LVideoRecorderSetSimpleCaptureThreadProc(&FakeThread::NewSimple);
  }
  // Unregistering the device thread leaves the screen's.
  LVideoRecorderSetDeviceCaptureThreadProc(nullptr);
  rec.SetDevices(LVideoCaptureDevice(monikers[0], 0, LAspectRatio()), LSoundCaptureDevice());
  rec.StartCapture(false, 4, 1);
  EXPECT_TRUE(rec.IsActive());
  rec.Stop();
  // The camera name needs the device factory, which is now null, so the start leaves the recorder
  // inactive instead of falling back to the screen's thread.
  rec.SetDevices(LVideoCaptureDevice(monikers[1], 0, LAspectRatio()), LSoundCaptureDevice());
  rec.StartCapture(false, 5, 1);
  EXPECT_FALSE(rec.IsActive());
  Drain();
}

TEST_F(Recorder, PauseResumeMuteAndStopReportInOrderOnTheMainThread) {
  Handler handler;
  Helper helper;
  LVideoRecorder rec;
  rec.pNotifyHandler = &handler;
  rec.pHelper = &helper;
  rec.SetDevices(LVideoCaptureDevice("Fake Camera", 0, LAspectRatio()), LSoundCaptureDevice("mic"));
  rec.StartCapture(true, 42, LCAPTURE_SOUND_OFF);
  ASSERT_TRUE(rec.IsActive());
  FakeThread* t = Thread(rec);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(rec.IsPaused());

  // Resume while running changes nothing.
  rec.Resume();
  EXPECT_EQ(t->iState.load(), LCAPTURE_RUNNING);

  rec.Pause();
  // True as soon as Pause returns, whether or not the thread has answered the request yet. The
  // wait below is for the thread's answer.
  EXPECT_TRUE(rec.IsPaused());
  EXPECT_FALSE(rec.IsRecording());
  WaitFor([&] { return t->iState == LCAPTURE_PAUSED; });
  // A second pause leaves the state the thread set.
  rec.Pause();
  EXPECT_EQ(t->iState.load(), LCAPTURE_PAUSED);
  rec.Resume();
  WaitFor([&] { return t->iState == LCAPTURE_RUNNING; });
  EXPECT_TRUE(rec.IsRecording());

  rec.SoundOn();
  // Recording began with the sound off, so the wait for off further down proves something only
  // because on has been seen first.
  WaitFor([&] { return t->soundSeen == LCAPTURE_SOUND_ON; });
  rec.SoundOff();
  WaitFor([&] { return t->soundSeen == LCAPTURE_SOUND_OFF; });

  rec.Stop();
  Drain();
  EXPECT_EQ(helper.opened, 1);
  std::vector<uint32_t> ids = handler.Ids();
  // Started, levels, started and finished make four. Record times come on top, and their number
  // depends on timing, which is why they are filtered out below.
  ASSERT_GE(ids.size(), 4u);
  EXPECT_EQ(ids.front(), LVRN_CAPTURE_STARTED);
  EXPECT_EQ(ids.back(), LVRN_THREAD_FINISHED);
  EXPECT_EQ(handler.notes.back().value, 42u);
  // Started, paused (the cleared levels), started again after the resume.
  std::vector<uint32_t> lifecycle;
  for (uint32_t id : ids)
    if (id != LVRN_RECORD_TIME) lifecycle.push_back(id);
  // The ids are written as numbers, so a change to a constant's value fails here even if the order
  // is right.
  EXPECT_EQ(lifecycle, (std::vector<uint32_t>{525, 524, 525, 529}));
  size_t lastTime = 0;
  for (auto const& n : handler.notes) {
    EXPECT_TRUE(n.onMain);
    if (n.id == LVRN_CAPTURE_STARTED) {
      EXPECT_EQ(n.value, 42u);
    }
    if (n.id == LVRN_RECORD_TIME) {
      EXPECT_GT(n.value, lastTime);  // posting order is kept
      lastTime = n.value;
    }
    if (n.id == LVRN_SOUND_LEVELS) {
      // One byte for the channel count and 256 for peaks. The peaks are signed values in unsigned
      // bytes: -127 is stored as 129, hence the casts.
      ASSERT_EQ(n.data.size(), 257u);
      EXPECT_EQ(n.data[0], 2);
      EXPECT_EQ(static_cast<int8_t>(n.data[1]), -127);
      EXPECT_EQ(static_cast<int8_t>(n.data[2]), -127);
    }
  }
}

// What a stop leaves: the writer's last position of a recording (however
// late its notifications are handled), nothing for a preview.
TEST_F(Recorder, StopKeepsTheLastPositionOfARecordingOnly) {
  Handler handler;
  Helper helper;
  LVideoRecorder rec;
  WireToScreen(rec, handler, helper);
  // -1 stands for no recorded position.
  EXPECT_EQ(rec.iFinalRecordTimeMs, -1);
  rec.StartCapture(false, 7, 0);
  ASSERT_TRUE(rec.IsActive());
  FakeThread* t = Thread(rec);
  ASSERT_NE(t, nullptr);
  // The time grows by 40 a pass, so 200 is reached on the fifth. The thread may get further before
  // Stop takes effect, so the result is compared with the last posted time and not with a fixed
  // one.
  WaitFor([&] { return t->iRecordTimeMs >= 200; });
  rec.Stop();
  Drain();
  size_t last = 0;
  for (auto const& n : handler.notes)
    if (n.id == LVRN_RECORD_TIME) last = n.value;
  EXPECT_GE(rec.iFinalRecordTimeMs, 200);
  EXPECT_EQ(static_cast<size_t>(rec.iFinalRecordTimeMs), last);
  // A second stop keeps it; a preview's start and stop clear it.
  rec.Stop();
  EXPECT_EQ(static_cast<size_t>(rec.iFinalRecordTimeMs), last);
  rec.StartPreview(8, 0);
  EXPECT_EQ(rec.iFinalRecordTimeMs, -1);
  rec.Stop();
  Drain();
  EXPECT_EQ(rec.iFinalRecordTimeMs, -1);
}

// Times below the one the window asks for are kept for it to read but not
// posted; from it on, and again once it asks for all, each one is.
TEST_F(Recorder, RecordTimesBelowTheAskedOneAreKeptButNotPosted) {
  Handler handler;
  Helper helper;
  LVideoRecorder rec;
  WireToScreen(rec, handler, helper);
  rec.StartCapture(false, 7, 0);
  FakeThread* t = Thread(rec);
  ASSERT_NE(t, nullptr);
  WaitFor([&] { return t->iRecordTimeMs >= 200; });
  // Times are multiples of 40 and 400 is ten steps, so asked is a time the thread hits exactly.
  // From 200 it is 600, which the search for asked near the end relies on.
  const int32_t asked = t->iRecordTimeMs + 400;
  rec.PostRecordTimeFrom(asked);
  // Posted before the request reached the thread: at most the time it was then and the next one.
  const int32_t racing = t->iRecordTimeMs + 40;
  WaitFor([&] { return t->iRecordTimeMs >= asked + 200; });
  EXPECT_GE(rec.CurrentRecordTime(-1), asked + 200) << "kept while not posted";
  rec.PostRecordTimeFrom(0);
  // The same allowance for a pass under way as above: if the time is 800 now, all is 840 and the
  // wait ends at 1040 or later.
  const int32_t all = t->iRecordTimeMs + 40;
  WaitFor([&] { return t->iRecordTimeMs >= all + 200; });
  rec.Stop();
  Drain();
  std::vector<int32_t> posted;
  for (auto const& n : handler.notes)
    if (n.id == LVRN_RECORD_TIME) posted.push_back(static_cast<int32_t>(n.value));
  int32_t previous = 0;
  for (int32_t ms : posted) {
    // Both bounds are exclusive. With asked at 600 and racing at 280, a posted 320 or 560 fails,
    // while 280 and 600 are allowed.
    if (ms > racing && ms < asked) {
      ADD_FAILURE() << ms << " posted below " << asked;
    }
    // From the asked time on, no time is left out.
    if (previous >= asked) {
      EXPECT_EQ(ms, previous + 40) << "after " << previous;
    }
    previous = ms;
  }
  EXPECT_TRUE(std::find(posted.begin(), posted.end(), asked) != posted.end());
  EXPECT_GE(posted.back(), all + 200);
}

TEST_F(Recorder, StopFromAnotherThreadWaitsForTheThread) {
  Handler handler;
  Helper helper;
  LVideoRecorder rec;
  WireToScreen(rec, handler, helper);
  rec.StartPreview(3, 0);
  ASSERT_TRUE(rec.IsActive());
  EXPECT_FALSE(rec.IsRecording());  // a preview records nothing
  std::thread worker([&] { rec.Stop(); });
  // The main thread blocks here without processing events, so Stop has to finish without its help.
  // The notifications stay queued until Drain.
  worker.join();
  EXPECT_EQ(rec.pThread, nullptr);
  Drain();
  ASSERT_FALSE(handler.notes.empty());
  EXPECT_EQ(handler.notes.back().id, LVRN_THREAD_FINISHED);
}

TEST_F(Recorder, PreviewSinksComeFromTheDisplay) {
  struct Display : LVideoRecorderDisplay {
    int renderSinks = 0, splits = 0, created = 0, destroyed = 0;
    LVideoSink OpenRenderSink(LVideoRenderOpenGLControlHandler&, int controlId, LVideoFormat const&,
                              LVideoDisplaySinkCallbackInterWins const& ids, LGuiColor) override {
      // The id and the callback ids are those given to InitDisplay below, so this checks that the
      // recorder hands them through.
      EXPECT_EQ(controlId, 12);
      EXPECT_EQ(ids.idLeftDown, 600);
      ++renderSinks;
      struct Draw : LVideoSinkBase {
        bool WriteFrame(LVideoFrame const&) override { return true; }
      };
      return LVideoSink(new Draw);
    }
    LVideoSinkBase* NewDisplayFileSplit(LVideoSink const&, LVideoRenderOpenGLControlHandler&, int,
                                        LVideoRecorderHelper&, LVideoDisplaySinkCallbackInterWins const&) override {
      ++splits;
      return new LVideoSinkError;
    }
    void ControlCreate(LVideoRenderOpenGLControlHandler& h, int, LVideoDisplaySinkCallbackInterWins const&,
                       LVideoFormat const&) override {
      ++created;
      // Answers within the call, which is what makes HasControl true right after EvControlCreate.
      h.ControlCreated();
    }
    void ControlDestroy(LVideoRenderOpenGLControlHandler& h) override {
      ++destroyed;
      h.ControlDestroyed();
    }
  } display;
  Helper helper;
  LVideoRecorder rec;
  rec.pHelper = &helper;
  LProcessInterfaceVoid none;
  LVideoSink video;
  LSoundSink sound;
  // Previewing without a window opens nothing.
  EXPECT_FALSE(rec.OpenSinks(none, LVideoFormat(), 0, 0, video, sound));
  EXPECT_EQ(rec.OpenDisplaySink(video), nullptr);

  LVideoDisplaySinkCallbackInterWins ids;
  EXPECT_EQ(ids.idFrameWriteError, -1);
  ids.idLeftDown = 600;
  rec.InitDisplay(display, 12, ids, LGuiColor());
  // While just previewing, the picture sink comes from the display and the helper is not asked.
  // The sound sink is set too, but to one that is not usable.
  EXPECT_TRUE(rec.OpenSinks(none, LVideoFormat(), 0, 0, video, sound));
  EXPECT_EQ(display.renderSinks, 1);
  EXPECT_EQ(helper.opened, 0);
  EXPECT_FALSE(sound->IsUsable());
  EXPECT_EQ(rec.OpenDisplaySink(video), nullptr);  // previewing, not recording

  // Set directly, so the recording path is tested without a capture thread. The file sinks now
  // come from the helper, and OpenDisplaySink supplies the preview beside them.
  rec.bRecording = true;
  EXPECT_TRUE(rec.OpenSinks(none, LVideoFormat(), 0, 0, video, sound));
  EXPECT_EQ(helper.opened, 1);
  LVideoSinkBase* split = rec.OpenDisplaySink(video);
  EXPECT_NE(split, nullptr);
  // OpenDisplaySink returns a raw pointer, and this handle takes it over.
  LVideoSink hold(split);
  // The display sink needs both flags: recording without a preview gives null, as previewing
  // without recording did above.
  rec.bPreview = false;
  EXPECT_EQ(rec.OpenDisplaySink(video), nullptr);

  rec.EvControlCreate(ids, LVideoFormat());
  EXPECT_TRUE(rec.HasControl());
  EXPECT_EQ(display.created, 1);
  // Stopping waits until the preview has taken its control down, which it
  // does on the main thread.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { rec.ControlDestroyed(); }, Qt::QueuedConnection);
  rec.DestroyDisplay();
  EXPECT_FALSE(rec.HasControl());
  EXPECT_EQ(display.destroyed, 1);
}

TEST(RecorderSessions, CountUpAndRemoveByIdWithoutPasswords) {
  LRecorderSessionManager sessions;
  // Equal names still get separate ids, counted from 1.
  EXPECT_EQ(sessions.CreateNewSession("Fake Camera"), 1u);
  EXPECT_EQ(sessions.CreateNewSession("Fake Camera"), 2u);
  LVideoCaptureDevice cam;
  ASSERT_TRUE(cam.SetIPCameraDevice("http://cam/video", "me", "s3cret&x"));
  // The name is made from the moniker, keeping the user but leaving out the password, as the
  // checks below show.
  EXPECT_EQ(sessions.CreateNewSession(cam.szMoniker), 3u);
  EXPECT_EQ(sessions.list.pFirst->nID, 3u);  // newest first
  EXPECT_EQ(strstr(sessions.list.pFirst->szName, "password"), nullptr);
  EXPECT_EQ(strstr(sessions.list.pFirst->szName, "s3cret"), nullptr);
  EXPECT_NE(strstr(sessions.list.pFirst->szName, "user=me"), nullptr);

  // An id that is not in the list leaves it unchanged.
  sessions.RemoveSession(99);
  int n = 0;
  for (LListIterator<LRecorderSessionItem> it(sessions.list.pFirst); !it.IsEnd(); it.Next()) ++n;
  EXPECT_EQ(n, 3);
  // Removes from the middle, so the neighbours have to be joined: 3, 2, 1 becomes 3, 1.
  sessions.RemoveSession(2);
  std::vector<uint32_t> left;
  for (LListIterator<LRecorderSessionItem> it(sessions.list.pFirst); !it.IsEnd(); it.Next())
    left.push_back(it.Get()->nID);
  EXPECT_EQ(left, (std::vector<uint32_t>{3, 1}));
  // Two sessions remain, yet the next id is 4: ids come from a running count, not from the list's
  // length, and a removed one is not handed out again.
  EXPECT_EQ(sessions.CreateNewSession(""), 4u);
}

TEST(RecorderLevels, BlockCarriesCountAndPeaksWithFloorForMissingChannels) {
  LVideoRecorderLevelBlock block;
  // Mono at full scale (+12 dB on the peak scale).
  std::vector<int> mono(64, 1 << 19);
  block.SetFromBuffer(mono.data(), 64, 1);
  EXPECT_EQ(block.data[0], 1);
  EXPECT_EQ(static_cast<int8_t>(block.data[1]), 12);
  // A mono block still fills the second peak with the floor of -127. The bytes after it stay 0.
  EXPECT_EQ(static_cast<int8_t>(block.data[2]), -127);
  for (int i = 3; i < 257; ++i) ASSERT_EQ(block.data[i], 0);

  // Three channels: one silent, one at 2^17 (0 dB).
  std::vector<int> three;
  // Samples are interleaved, one per channel in each frame. The third channel is negative to show
  // that a peak goes by magnitude: -2^19 also gives 12.
  for (int f = 0; f < 32; ++f) {
    three.push_back(0);
    three.push_back(1 << 17);
    three.push_back(-(1 << 19));
  }
  block.SetFromBuffer(three.data(), 32, 3);
  EXPECT_EQ(block.data[0], 3);
  EXPECT_EQ(static_cast<int8_t>(block.data[1]), -127);
  EXPECT_EQ(static_cast<int8_t>(block.data[2]), 0);
  EXPECT_EQ(static_cast<int8_t>(block.data[3]), 12);
  EXPECT_EQ(block.data[4], 0);

  block.SetCleared(1);
  // The count is 1, but both of the first two peaks go to the floor, replacing the 0 dB left in
  // the second by the previous block.
  EXPECT_EQ(block.data[0], 1);
  EXPECT_EQ(static_cast<int8_t>(block.data[1]), -127);
  EXPECT_EQ(static_cast<int8_t>(block.data[2]), -127);
}

}  // namespace video_recorder_test
