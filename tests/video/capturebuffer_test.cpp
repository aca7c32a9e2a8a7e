/*
 * Exercises the path of captured frames from a writing thread through a bounded buffer to a
 * reader, and the helpers that keep recorded video and sound in step. Frames carry their time in
 * their pixels, so a mix-up of picture and time shows. Recording and counting sinks stand at the
 * far end and move their position as they are written to, which the padding in SynchronizeSinks
 * depends on. The frame rate counter is fed made-up ticks, so its test needs no waiting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "base/gen/thread.h"
#include "sound/soundtime.h"
#include "video/capturebuffer.h"

namespace video_capturebuffer_test {

namespace {

LVideoFormat SmallFormat(double fps) {
  LImageFormat f;
  f.pf = PF_B8G8R8A8;
  f.iWidth = 4;
  f.iHeight = 2;
  f.SetDefaultAlignment();
  return LVideoFormat(f, fps, LAspectRatio());
}

// Fills the picture with the low byte of the time: 40 gives 40, while 400 gives 144. iExtra gets a
// marker so that a test can tell whether it travels along with the frame.
void MakeFrame(LVideoFrame& frame, int32_t time) {
  frame.SetFrame(SmallFormat(30), time);
  frame.iExtra = 77;
  memset(frame.imb.GetData(), time & 0xFF, frame.imb.imf.CalculateBufferSize());
}

// Remembers what it was given; the position follows the frames.
class RecordingSink : public LVideoSinkBase {
 public:
  std::vector<int32_t> times;
  std::vector<uint8_t> firstBytes;
  explicit RecordingSink(LVideoFormat const& format, int32_t position) {
    vf = format;
    iPosition = position;
  }
  bool WriteFrame(LVideoFrame const& frame) override {
    times.push_back(frame.iTime);
    firstBytes.push_back(frame.imb.GetData()[0]);
    // SynchronizeSinks compares positions, so a sink that stayed put would look as if no padding
    // had arrived.
    iPosition = frame.iTime;
    return true;
  }
};

// Keeps totals instead of samples, which is enough to check length, block size and silence of long
// padding.
class CountingSoundSink : public LSoundSinkBase {
 public:
  int64_t written = 0;
  int largestBlock = 0;
  bool allSilent = true;
  CountingSoundSink(int32_t rate, int32_t position) : LSoundSinkBase(rate, 2) { iPosition = position; }
  void Write(int const* buffer, int frames) override {
    // One nonzero sample in any channel clears the flag for good.
    for (int i = 0; i < frames * nChannels; ++i) allSilent = allSilent && buffer[i] == 0;
    written += frames;
    largestBlock = std::max(largestBlock, frames);
    AddPosition(frames);
  }
};

// Asks for a stop from the first poll on, so work that checks before writing writes nothing.
class Stopped : public LProcessInterfaceVoid {
 public:
  bool IsToStop() override { return true; }
};

}  // namespace

TEST(CaptureBuffer, FullBufferDropsTheOldestFrame) {
  LVideoCaptureBufferSource buffer(SmallFormat(25), 10);
  // A live source is not at its end just because nothing is queued, and it cannot seek.
  EXPECT_FALSE(buffer.IsEnd());
  EXPECT_FALSE(buffer.Seek(0));
  LVideoFrame frame;
  for (int i = 0; i < 10; ++i) {
    MakeFrame(frame, i * 40);
    EXPECT_TRUE(buffer.WriteFrame(frame));
  }
  MakeFrame(frame, 400);
  // False reports that a frame was lost, not that this one was refused: the new frame is queued
  // and the one at time 0 goes. The reads below therefore run from 40 to 400.
  EXPECT_FALSE(buffer.WriteFrame(frame));

  LProcessInterfaceVoid none;
  LVideoFrame out;
  ASSERT_TRUE(buffer.ReadFrame(none, out, 0));
  EXPECT_EQ(out.iTime, 40);  // the first was dropped
  EXPECT_EQ(out.iExtra, 0);  // not carried into the buffer's copy
  EXPECT_EQ(out.imb.GetData()[0], 40);
  EXPECT_EQ(buffer.GetPosition(), 40);
  for (int i = 2; i <= 10; ++i) {
    ASSERT_TRUE(buffer.ReadFrame(none, out, 0));
    EXPECT_EQ(out.iTime, i * 40);
  }
  // Empty again: the read waits for its time-out and answers false.
  uint32_t start = LGetTickCountMS();
  EXPECT_FALSE(buffer.ReadFrame(none, out, 50));
  // Ten milliseconds less than the time-out leaves room for a coarse tick counter. The unsigned
  // difference stays right if the counter wraps.
  EXPECT_GE(LGetTickCountMS() - start, 40u);
}

TEST(CaptureBuffer, StopRequestOrEmptyListEndsARead) {
  LVideoCaptureBufferSource buffer(SmallFormat(25), 10);
  // The reading thread is asked to stop while it waits.
  struct Reader : LThread {
    LVideoCaptureBufferSource& b;
    // Starts at -1 so that a read that never returned differs from one that answered false. It is
    // atomic because another thread reads it.
    std::atomic<int> result{-1};
    explicit Reader(LVideoCaptureBufferSource& s) : b(s) {}
    void ThreadFunction() override {
      LVideoFrame f;
      // With no time-out and no writer, the stop request is what gets this read to return.
      result = b.ReadFrame(*this, f, LWaitForever) ? 1 : 0;
    }
  } reader(buffer);
  reader.StartSame();
  reader.StopThreadNow();
  // Reading the result here relies on StopThreadNow returning after the thread function has
  // finished.
  EXPECT_EQ(reader.result, 0);
  LVideoFrame out;
  // A signal left set with nothing queued answers false, not a null frame.
  buffer.soFrame.Signal();
  LProcessInterfaceVoid none;
  EXPECT_FALSE(buffer.ReadFrame(none, out, 0));
  EXPECT_FALSE(out.IsValid());
}

TEST(CaptureBuffer, OneWriterOneReaderLoseNothingUncounted) {
  LVideoCaptureBufferSource buffer(SmallFormat(25), 10);
  constexpr int kFrames = 2000;
  // A plain int will do: the writer thread alone changes it, and it is read here after the join.
  int dropped = 0;
  std::thread writer([&] {
    LVideoFrame frame;
    for (int i = 0; i < kFrames; ++i) {
      MakeFrame(frame, i);
      // The writer does not pace itself, so drops are expected; the test demands that they are
      // counted, not that there are none.
      if (!buffer.WriteFrame(frame)) ++dropped;
    }
  });
  LProcessInterfaceVoid none;
  LVideoFrame out;
  int read = 0;
  int32_t last = -1;
  // The loop ends when no frame arrives for 500 ms, which also covers the time the writer needs to
  // start.
  while (buffer.ReadFrame(none, out, 500)) {
    EXPECT_GT(out.iTime, last);
    EXPECT_EQ(out.imb.GetData()[0], out.iTime & 0xFF);
    last = out.iTime;
    ++read;
  }
  writer.join();
  EXPECT_EQ(read + dropped, kFrames);
  // Drops hit the oldest frame, so the last one written must always come through.
  EXPECT_EQ(last, kFrames - 1);
}

TEST(FrameRateCounter, SmoothsEachSecondAndHonoursTheCeiling) {
  LFPSCounter counter;
  uint32_t t = 1000000;
  // The thirtieth frame comes 957 ms after the first, so the first second is still open and no
  // rate is known.
  for (int i = 0; i < 30; ++i) counter.FrameAt(t + i * 33);
  EXPECT_EQ(counter.nRate, 0u);
  // The frame at 1000 ms closes the first second with 30 frames. With no earlier rate to blend in,
  // the count is taken as it is.
  for (int i = 0; i < 20; ++i) counter.FrameAt(t + 1000 + i * 50);
  EXPECT_EQ(counter.nRate, 30u);
  counter.FrameAt(t + 2000);
  EXPECT_EQ(counter.nRate, 21u);  // (900 x 20 + 100 x 30) / 1000
  EXPECT_EQ(counter.nTotalFrames, 51u);

  // The tick counter wraps: differences stay right.
  LFPSCounter wrap;
  wrap.nCeiling = 10;
  uint32_t near = 0xFFFFFF00u;
  // The counter passes zero after 256 ms, between the seventh and eighth frame. 25 frames fall
  // into the second, and the ceiling cuts the rate to 10.
  for (int i = 0; i < 25; ++i) wrap.FrameAt(near + i * 40);
  wrap.FrameAt(near + 1000);
  EXPECT_EQ(wrap.nRate, 10u);
}

TEST(TimeOffsetSink, ShiftsTimesAndSharesThePixels) {
  // A plain pointer kept for inspection; the sink handle holds the object, so it must not be
  // deleted here.
  auto* target = new RecordingSink(SmallFormat(25), 0);
  LVideoSink sink(target);
  LVideoTimeOffsetSink offset(sink, 1000);
  LVideoFrame frame;
  MakeFrame(frame, 40);
  EXPECT_TRUE(offset.WriteFrame(frame));
  EXPECT_EQ(target->times.back(), 1040);
  EXPECT_EQ(target->firstBytes.back(), 40);
  EXPECT_EQ(offset.iPosition, 1040);
  LVideoFrame empty;
  // A frame without a picture is refused by the offset sink itself and does not reach the target.
  EXPECT_FALSE(offset.WriteFrame(empty));
  EXPECT_EQ(target->times.size(), 1u);
}

TEST(SynchronizeSinks, PadsTheShorterTrackUpToTenSeconds) {
  struct Case {
    double fps;
    int32_t videoMs;
    int32_t soundMs;
    size_t frames;      // black frames written
    bool silenceAfter;  // the sound step ran
  } const cases[] = {
      {30, 10000, 12000, 61, true},   // sound ahead: pad video, then even out
      {30, 10000, 30000, 300, false}, // more than ten seconds: give up
      {0, 10000, 12000, 1, false},    // no rate: the limit is 0
      {30, 5000, 5000, 0, false},     // even
  };
  // In the first row 60 frames of 33 ms reach 11980 ms, short of the sound at 12000, so a 61st
  // takes the video to 12013. The sound then gets the missing 13 ms, 573 sample frames. In the
  // second row 300 frames cover 9900 of 20000 ms, and no silence follows.
  for (Case const& c : cases) {
    SCOPED_TRACE(c.soundMs);
    auto* video = new RecordingSink(SmallFormat(c.fps), c.videoMs);
    LVideoSink videoSink(video);
    auto* sound = new CountingSoundSink(44100, LSoundTime(c.soundMs).GetSamples(44100));
    LSoundSink soundSink(sound);
    LProcessInterfaceVoid none;
    SynchronizeSinks(none, videoSink, soundSink);
    // Has to stop the test on a mismatch, since the loop below would check the wrong frames.
    ASSERT_EQ(video->times.size(), c.frames);
    const int32_t d = LVideoSinkFrameDurationMs(videoSink);
    EXPECT_EQ(d, 33);
    for (size_t i = 0; i < video->times.size(); ++i) {
      // Never the time of the last frame written before the pause.
      EXPECT_EQ(video->times[i], c.videoMs + static_cast<int32_t>(i + 1) * d);
      EXPECT_EQ(video->firstBytes[i], 0);
    }
    if (c.silenceAfter) {
      int32_t v = LSoundTime(video->iPosition).GetSamples(44100);
      EXPECT_EQ(sound->written, v - LSoundTime(c.soundMs).GetSamples(44100));
      EXPECT_LE(sound->written, 44100 * 20 / 1000);  // within one frame
    } else {
      EXPECT_EQ(sound->written, 0);
    }
  }
}

TEST(SynchronizeSinks, PadsSoundWithSilenceInBlocks) {
  struct Case {
    int32_t videoMs;
    int64_t silence;
  } const cases[] = {{5000, 220500}, {60000, 441000}};
  for (Case const& c : cases) {
    auto* video = new RecordingSink(SmallFormat(25), c.videoMs);
    LVideoSink videoSink(video);
    auto* sound = new CountingSoundSink(44100, 0);
    LSoundSink soundSink(sound);
    LProcessInterfaceVoid none;
    SynchronizeSinks(none, videoSink, soundSink);
    EXPECT_TRUE(video->times.empty());
    EXPECT_EQ(sound->written, c.silence);
    EXPECT_LE(sound->largestBlock, 8192);
    EXPECT_TRUE(sound->allSilent);
  }
  // A stop request writes nothing more; an unusable sound sink nothing at all.
  auto* video = new RecordingSink(SmallFormat(25), 5000);
  LVideoSink videoSink(video);
  auto* sound = new CountingSoundSink(44100, 0);
  LSoundSink soundSink(sound);
  Stopped stopped;
  SynchronizeSinks(stopped, videoSink, soundSink);
  EXPECT_EQ(sound->written, 0);
  LSoundSink none;
  LProcessInterfaceVoid go;
  SynchronizeSinks(go, videoSink, none);
  EXPECT_TRUE(video->times.empty());
}

TEST(SynchronizeSinks, ResumeOffsetContinuesOneFrameLater) {
  auto* video = new RecordingSink(SmallFormat(25), 8000);
  LVideoSink videoSink(video);
  // 8000 ms plus one frame of 40 ms at 25 fps. Without the extra frame, the first one after the
  // pause would repeat the time of the last one before it.
  EXPECT_EQ(LVideoResumeTimeOffset(videoSink), 8040);
  LVideoTimeOffsetSink offset(videoSink, LVideoResumeTimeOffset(videoSink));
  LVideoFrame frame;
  MakeFrame(frame, 0);  // the reopened source starts its clock at 0
  offset.WriteFrame(frame);
  EXPECT_EQ(video->times.back(), 8040);
}

}  // namespace video_capturebuffer_test
