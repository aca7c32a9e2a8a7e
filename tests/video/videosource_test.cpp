/*
 * Tests the reference-counted handles for video sources and sinks, the stages that wrap them, and
 * the frames and lists passing through. Small doubles stand at the ends of a chain: a source that
 * numbers its frames, a sink that counts writes, and stages that forward to what they wrap. Reads
 * travel from the handle through the stage to the source, and position and errors come back the
 * same way. Lifetime is checked through a shared destruction counter, which a test sets to 0
 * before it builds the objects it counts.
 */
#include "video/videosource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace video_videosource_test {

namespace {
LImageFormat Format(pixelformat_t pf, int w, int h) {
  LImageFormat f;
  f.pf = pf;
  f.iWidth = w;
  f.iHeight = h;
  f.SetDefaultAlignment();
  return f;
}

// Raised by the destructors of the counting source and sink; the stages do not touch it, so a
// freed chain adds one for its source. Atomic because the last handle may be dropped on another
// thread.
std::atomic<int> gDestroyed{0};

// Delivers numbered frames 40 ms apart; fails with code 2 from frame failAt on.
class CountingSource : public LVideoSourceBase {
 public:
  int nNext = 0;
  int nFailAt;
  int nMessages = 0;

  explicit CountingSource(int failAt = 1000) : nFailAt(failAt) {
    // Set at construction because a stage wrapped around this source is expected to show the same
    // format and end.
    vf = LVideoFormat(Format(PF_B8G8R8A8, 8, 4), 25.0, LAspectRatio(4, 3));
    iEnd = 12345;
  }
  ~CountingSource() override { ++gDestroyed; }

  bool ReadFrame(LProcessInterface&, LVideoFrame& frame, unsigned int) override {
    // nNext does not advance on a failure, so a repeated read fails again until a seek goes back
    // before nFailAt.
    if (nNext >= nFailAt) {
      SetError(LVIDEO_ERROR_FAILED);
      return false;
    }
    // The frame gets its buffer and time here, so this has to precede the fill. Frame 3 is stamped
    // 120 ms and filled with bytes of value 3.
    frame.SetFrame(vf, nNext * 40);
    memset(frame.imb.GetData(), nNext, frame.imb.imf.CalculateBufferSize());
    iPosition = frame.iTime;
    ++nNext;
    return true;
  }
  bool Seek(int ms) override {
    // Rounds down to a frame: 400 gives frame 10, whose read is stamped 400 again, and 79 gives
    // frame 1.
    nNext = ms / 40;
    return true;
  }
  bool IsEnd() const override { return false; }
  // The doubled reply shows a test that the message came through to this object: 21 comes back as
  // 42.
  bool ControlMessage(int message, long* value) override {
    ++nMessages;
    *value = message * 2;
    return true;
  }
};

class CountingSink : public LVideoSinkBase {
 public:
  int nWritten = 0;
  CountingSink() { vf = LVideoFormat(Format(PF_YUV420P, 16, 16), 30.0, LAspectRatio()); }
  ~CountingSink() override { ++gDestroyed; }
  bool WriteFrame(LVideoFrame const& frame) override {
    ++nWritten;
    iPosition = frame.iTime;
    return true;
  }
};

// A stage that reads through the base and stamps the frame.
class StampStage : public LVideoProcessSourceBase {
 public:
  using LVideoProcessSourceBase::LVideoProcessSourceBase;
  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override {
    // The base does the read from the wrapped source; the stamp goes on a frame that was really
    // delivered.
    if (!LVideoProcessSourceBase::ReadFrame(pi, frame, timeoutMs)) return false;
    frame.iExtra = 7;
    return true;
  }
};

class FailingStage : public LVideoProcessSourceBase {
 public:
  using LVideoProcessSourceBase::LVideoProcessSourceBase;
  // Raises an error in the stage itself and leaves the wrapped source without one.
  void Fail() { SetError(5); }
};

LProcessInterfaceVoid gPi;
}  // namespace

TEST(VideoSource, EmptyHandlesHoldFailingPlaceholders) {
  LVideoSource s;
  // A handle without an object still points at a placeholder, so callers can use -> without a null
  // check and get failures instead.
  ASSERT_NE(s.Get(), nullptr);
  LVideoFrame f;
  LSyncClockBase clock;
  EXPECT_FALSE(s.ReadFrame(gPi, f, 10));
  EXPECT_FALSE(s.Seek(0));
  EXPECT_FALSE(s.StartCapture(clock));
  EXPECT_FALSE(s.StopCapture());
  EXPECT_TRUE(s.IsEnd());
  EXPECT_TRUE(s->Error());
  EXPECT_EQ(s->GetErrorCode(), LVIDEO_ERROR_EMPTY);
  EXPECT_EQ(s->vf.pf, PF_NONE);
  long v = 0;
  EXPECT_FALSE(s->ControlMessage(1, &v));
  // The placeholder has a count of 1: it belongs to this handle alone.
  EXPECT_EQ(s->nRefCount.load(), 1u);

  LVideoSource nullHandle(nullptr);
  EXPECT_EQ(nullHandle->GetErrorCode(), LVIDEO_ERROR_EMPTY);

  LVideoSink k;
  ASSERT_NE(k.Get(), nullptr);
  EXPECT_FALSE(k->WriteFrame(f));
  EXPECT_EQ(k->GetErrorCode(), LVIDEO_ERROR_FAILED);
  EXPECT_TRUE(k->Error());
}

TEST(VideoSource, CloseAndAssignmentReleaseExactlyOnce) {
  gDestroyed = 0;
  // The handle takes over the new object with a count of 1, so the copy below makes it 2.
  LVideoSource a(new CountingSource);
  LVideoSource b = a;
  EXPECT_EQ(a->nRefCount.load(), 2u);
  b = b;  // self-assignment keeps the object
  EXPECT_EQ(a->nRefCount.load(), 2u);
  // Drops the count to 1 and leaves b on a placeholder, hence the EMPTY code while the source
  // lives on in a.
  b.Close();
  EXPECT_EQ(gDestroyed.load(), 0);
  EXPECT_EQ(b->GetErrorCode(), LVIDEO_ERROR_EMPTY);
  b = a;
  // Assigning an empty handle gives up a's reference; the source now survives through b alone.
  a = LVideoSource();
  EXPECT_EQ(gDestroyed.load(), 0);
  b.Close();  // the last reference
  EXPECT_EQ(gDestroyed.load(), 1);
  ASSERT_NE(b.Get(), nullptr);
  EXPECT_TRUE(b.IsEnd());

  LVideoSink k(new CountingSink);
  LVideoSink k2(k);
  k.Close();
  EXPECT_EQ(gDestroyed.load(), 1);
  EXPECT_EQ(k->GetErrorCode(), LVIDEO_ERROR_FAILED);
  // k holds a placeholder by now, so this assignment drops the sink's last reference and the
  // counter goes from 1 to 2.
  k2 = k;
  EXPECT_EQ(gDestroyed.load(), 2);
}

// Handles to one chain copied and dropped on many threads at once: the count
// must neither lose an update (a premature free) nor keep the chain alive.
TEST(VideoSource, HandlesSharedAcrossThreads) {
  gDestroyed = 0;
  {
    LVideoSource source(new CountingSource);
    LVideoSource stage(new StampStage(source));
    LVideoSink sink(new CountingSink);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&stage, &sink] {
        LVideoSource mine;
        LVideoSink out;
        // One round copies, assigns and closes handles to the same stage and sink, so eight
        // threads raise and lower the same two counts together. Whatever mine and out still hold
        // is released when the thread's function returns.
        for (int i = 0; i < 20000; ++i) {
          LVideoSource copy(stage);
          mine = copy;
          out = sink;
          LVideoSink other(out);
          mine.Close();
        }
      });
    }
    // The counts are exact only after the joins, when the threads' own handles are gone.
    for (auto& t : threads) t.join();
    EXPECT_EQ(gDestroyed.load(), 0);
    EXPECT_EQ(stage->nRefCount.load(), 1u);
    EXPECT_EQ(sink->nRefCount.load(), 1u);
    EXPECT_EQ(source->nRefCount.load(), 2u);  // this handle and the stage
  }
  EXPECT_EQ(gDestroyed.load(), 2);  // the source and the sink
}

// The last handle of a chain built on one thread is dropped on another.
TEST(VideoSource, ChainFreedOnAnotherThread) {
  gDestroyed = 0;
  LVideoSource chain;
  std::thread builder([&chain] {
    // This handle goes away with the builder thread; the source then lives through the stage held
    // by chain.
    LVideoSource s(new CountingSource);
    chain = LVideoSource(new StampStage(s));
  });
  // The join orders the two threads' use of chain, which has no lock of its own.
  builder.join();
  LVideoFrame f;
  EXPECT_TRUE(chain.ReadFrame(gPi, f, 0));
  std::thread closer([&chain] { chain.Close(); });
  closer.join();
  EXPECT_EQ(gDestroyed.load(), 1);
}

TEST(VideoSource, StagesForwardAndTakeThePosition) {
  gDestroyed = 0;
  LVideoSource stage;
  {
    LVideoSource s(new CountingSource);
    stage = LVideoSource(new StampStage(s));
  }  // the stage holds the source
  EXPECT_EQ(gDestroyed.load(), 0);
  EXPECT_EQ(stage->vf.iWidth, 8);
  EXPECT_TRUE(stage->vf.ar == LAspectRatio(4, 3));
  EXPECT_EQ(stage->iEnd, 12345);

  LVideoFrame f;
  // Two reads, so the frame and the stage's position below are at 40 ms, the second frame.
  ASSERT_TRUE(stage.ReadFrame(gPi, f, 0));
  ASSERT_TRUE(stage.ReadFrame(gPi, f, 0));
  EXPECT_EQ(f.iTime, 40);
  EXPECT_EQ(f.iExtra, 7);
  EXPECT_EQ(stage->GetPosition(), 40);
  EXPECT_TRUE(stage.Seek(400));
  ASSERT_TRUE(stage.ReadFrame(gPi, f, 0));
  EXPECT_EQ(stage->GetPosition(), 400);
  long v = 0;
  EXPECT_TRUE(stage->ControlMessage(21, &v));
  EXPECT_EQ(v, 42);
  LSyncClockBase clock;
  // The counting source does not override start or stop, so this success is the base class's
  // default, unlike the placeholder's failure.
  EXPECT_TRUE(stage.StartCapture(clock));
  EXPECT_TRUE(stage.StopCapture());
  EXPECT_FALSE(stage.IsEnd());
}

// A failure stays: the source reports the invalid format, and every call
// through a handle or a stage fails from then on.
TEST(VideoSource, ErrorsAreStickyThroughStages) {
  // With 1 as the failing frame, frame 0 is delivered and the second read fails.
  LVideoSource s(new CountingSource(1));
  LVideoSource stage(new StampStage(s));
  LVideoFrame f;
  EXPECT_TRUE(stage.ReadFrame(gPi, f, 0));
  EXPECT_FALSE(stage.ReadFrame(gPi, f, 0));
  EXPECT_TRUE(s->Error());
  // Setting the error also invalidated the source's format, which was BGRA at construction.
  EXPECT_EQ(s->vf.pf, PF_NONE);
  EXPECT_TRUE(stage->Error());
  EXPECT_EQ(stage->GetErrorCode(), LVIDEO_ERROR_FAILED);
  EXPECT_FALSE(stage.ReadFrame(gPi, f, 0));
  EXPECT_FALSE(stage.Seek(0));
  EXPECT_TRUE(stage.IsEnd());
  LSyncClockBase clock;
  EXPECT_FALSE(stage.StartCapture(clock));

  // A stage's own failure shows in Error(); the code stays the wrapped one's.
  LVideoSource good(new CountingSource);
  // The plain pointer is kept to reach Fail; the handle below owns the stage.
  auto* failing = new FailingStage(good);
  LVideoSource h(failing);
  EXPECT_FALSE(h->Error());
  failing->Fail();
  EXPECT_TRUE(h->Error());
  EXPECT_EQ(h->GetErrorCode(), 0);
  EXPECT_FALSE(h.ReadFrame(gPi, f, 0));
}

// A source whose read claims success without a picture does not pass the handle.
TEST(VideoSource, ReadWithoutPictureFails) {
  // The frame is never given a buffer and no error is set, so the handle has to look at the frame
  // itself to notice.
  struct Liar : LVideoSourceBase {
    bool ReadFrame(LProcessInterface&, LVideoFrame&, unsigned int) override { return true; }
    bool Seek(int) override { return true; }
    bool IsEnd() const override { return false; }
  };
  LVideoSource s(new Liar);
  LVideoFrame f;
  EXPECT_FALSE(s.ReadFrame(gPi, f, 0));
}

TEST(VideoSink, StagesForwardWritesAndErrors) {
  gDestroyed = 0;
  // Kept to read the write count; it is valid while k or the stage holds the sink.
  auto* target = new CountingSink;
  LVideoSink k(target);
  struct Pass : LVideoProcessSinkBase {
    using LVideoProcessSinkBase::LVideoProcessSinkBase;
  };
  LVideoSink stage(new Pass(k));
  EXPECT_EQ(stage->vf.pf, PF_YUV420P);
  LVideoFrame f;
  f.SetFrame(Format(PF_YUV420P, 16, 16), 120);
  EXPECT_TRUE(stage->WriteFrame(f));
  EXPECT_EQ(target->nWritten, 1);
  EXPECT_EQ(stage->iPosition, 120);
  EXPECT_FALSE(stage->Error());
  // The stage hands out its own subtitles, not those of the sink it wraps.
  EXPECT_EQ(&stage->GetSubtitles(), &stage->subtitles);

  LVideoSink empty;
  // Wrapping a placeholder makes the stage report that placeholder's error from the start.
  LVideoSink failing(new Pass(empty));
  EXPECT_TRUE(failing->Error());
  EXPECT_EQ(failing->GetErrorCode(), LVIDEO_ERROR_FAILED);
  EXPECT_FALSE(failing->WriteFrame(f));
  k.Close();
  // The stage held the last reference to the counting sink after k was closed, so it is freed
  // here, once.
  stage.Close();
  EXPECT_EQ(gDestroyed.load(), 1);
}

TEST(VideoFrame, AssignCopiesDeepWithDefaultAlignment) {
  LVideoFrame a;
  EXPECT_EQ(a.iTime, 0);
  EXPECT_EQ(a.iExtra, 0);
  LImageFormat padded = Format(PF_B8G8R8, 5, 3);
  // Five pixels of three bytes take 15 bytes and the default row is 16. A row of 64 makes source
  // and copy differ in layout, so a copy of the block as a whole would misplace the rows.
  padded.nWidthBytes = 64;
  a.SetFrame(padded, 1234);
  a.iExtra = -9;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 15; ++x) a.imb.GetData()[y * 64 + x] = static_cast<unsigned char>(y * 15 + x);

  LVideoFrame b;
  // The copy goes into a store of its own with default rows: the row at offset 64 in a is at 16 in
  // b.
  b.Assign(a);
  ASSERT_TRUE(b.IsValid());
  EXPECT_NE(b.imb.GetStore(), a.imb.GetStore());
  EXPECT_EQ(b.imb.imf.nWidthBytes, 16u);
  EXPECT_EQ(b.iTime, 1234);
  EXPECT_EQ(b.iExtra, -9);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 15; ++x) EXPECT_EQ(b.imb.GetData()[y * 16 + x], y * 15 + x);

  // SetFrame reuses a fitting store and leaves the second word.
  const LImageBufferStore* store = b.imb.GetStore();
  b.SetFrame(Format(PF_B8G8R8, 5, 3), 99);
  EXPECT_EQ(b.imb.GetStore(), store);
  EXPECT_EQ(b.iTime, 99);
  EXPECT_EQ(b.iExtra, -9);

  // Planar pictures copy all three planes.
  LVideoFrame p;
  p.SetFrame(Format(PF_YUV420P, 6, 4), 5);
  memset(p.imb.GetData(), 0x33, p.imb.imf.CalculateBufferSize());
  LVideoFrame q;
  q.Assign(p);
  EXPECT_EQ(memcmp(q.imb.GetData(), p.imb.GetData(), p.imb.imf.CalculateBufferSize()), 0);
}

TEST(VideoFrame, ListNodesOwnTheirFrames) {
  LList<LVideoFrameListable> frames;
  for (int i = 0; i < 3; ++i) {
    auto* n = new LVideoFrameListable;
    n->frame.SetFrame(Format(PF_B8G8R8A8, 4, 4), i);
    // An empty iterator inserts at the front, so the node added last, with time 2, comes first.
    frames.AddAfter(n, LListIterator<LVideoFrameListable>());
  }
  EXPECT_EQ(frames.pFirst->frame.iTime, 2);
  frames.Clear();  // leak-checked by the sanitizer

  LList<LVideoFormatListable> formats;
  formats.AddAfter(new LVideoFormatListable(LVideoFormat(Format(PF_YUYV422, 320, 240), 15.0, LAspectRatio())),
                   LListIterator<LVideoFormatListable>());
  formats.AddAfter(new LVideoFormatListable, LListIterator<LVideoFormatListable>());
  LList<LVideoFormatListable> copy;
  // The copy keeps the order: the default format, added last, stays ahead of the 320 wide one.
  LListCopy(copy, formats);
  EXPECT_EQ(copy.pFirst->vf.pf, PF_NONE);
  EXPECT_EQ(copy.pFirst->pNext->vf.iWidth, 320);
}

TEST(SyncClock, CountsFromItsCreation) {
  LSyncClockBase clock;
  int32_t t0 = clock.GetTime();
  EXPECT_GE(t0, 0);
  // Allows for a slow machine, yet still shows that time runs from the clock's creation.
  EXPECT_LT(t0, 1000);
  LSyncClockBase copy = clock;
  EXPECT_EQ(copy.nStartTick, clock.nStartTick);
}

}  // namespace video_videosource_test
