/*
 * Runs Process on an LVSPSourceToSink2 job whose sources are scripted and whose sinks only record,
 * then checks what reached the sinks and what the process interface was told. Both sinks write
 * into one shared LoopLog, so each video frame can be paired with the amount of sound written
 * before it. A test creates the log first, fills in the job's sources and sinks, calls Process,
 * and then reads the log, the job's result fields and the recorded status and progress.
 */
#include "encode/convertloop.h"
#include "encode/ffmpegsource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/base/process_recorder.h"
#include "tests/sound/soundtestsources.h"
#include "tests/video/stage_helpers.h"

namespace encode_convertloop_test {

namespace {

using stagetest::ScriptSource;

// What the two recording sinks saw, kept outside them: the loop closes its
// handles before it returns.
struct LoopLog {
  std::vector<int> frameTimes;
  std::vector<int64_t> soundAtFrame;  // sound frames written when each video frame came
  std::vector<int> samples;
  int64_t soundFrames = 0;
  bool videoClosed = false;
  bool soundClosed = false;
};

class LogVideoSink : public LVideoSinkBase {
 public:
  LoopLog& log;
  // A refused frame is not logged, so this is also the number of frames accepted: with 5, the
  // sixth call fails and five times stay in the log. The default is too high for these tests to
  // reach.
  int nFailFrom = 1 << 30;
  explicit LogVideoSink(LoopLog& l) : log(l) {}
  ~LogVideoSink() override { log.videoClosed = true; }
  bool WriteFrame(LVideoFrame const& frame) override {
    if (static_cast<int>(log.frameTimes.size()) >= nFailFrom) return false;
    log.frameTimes.push_back(frame.iTime);
    log.soundAtFrame.push_back(log.soundFrames);
    iPosition = frame.iTime;
    return true;
  }
};

class LogSoundSink : public LSoundSinkBase {
 public:
  LoopLog& log;
  LogSoundSink(LoopLog& l, int rate, int channels) : LSoundSinkBase(rate, static_cast<uint8_t>(channels)), log(l) {}
  ~LogSoundSink() override { log.soundClosed = true; }
  void Write(int const* buffer, int frames) override {
    // The buffer is interleaved, so it holds frames * nChannels ints, while soundFrames counts a
    // sample for both channels of a stereo sink as one frame.
    log.samples.insert(log.samples.end(), buffer, buffer + static_cast<size_t>(frames) * nChannels);
    log.soundFrames += frames;
    AddPosition(frames);
  }
};

// Waits return at once; the indeterminate switches are counted.
class LoopProcess : public tavio_test::RecordingProcess {
 public:
  int waits = 0;
  int indeterminateOn = 0;
  int indeterminateOff = 0;
  LProcessResult ProcessWait(unsigned int) override {
    ++waits;
    return 0;
  }
  void SetProgressIndeterminateOn() override { ++indeterminateOn; }
  void SetProgressIndeterminateOff() override { ++indeterminateOff; }
  std::vector<std::string> Line(int line) const {
    std::vector<std::string> out;
    for (auto const& s : status)
      if (s.second == line) out.push_back(s.first);
    return out;
  }
};

// Each time is computed from k rather than by adding a rounded step, so the truncation never
// builds up: 30 fps gives 0, 33, 66, 100. The end is exclusive, so 10 fps over 500 ms gives five
// frames, the last at 400.
std::vector<int> FrameTimes(double fps, int durationMs) {
  std::vector<int> t;
  for (int k = 0;; ++k) {
    const int ms = static_cast<int>(k * 1000.0 / fps);
    if (ms >= durationMs) break;
    t.push_back(ms);
  }
  return t;
}

LVideoSource MakeVideo(double fps, int durationMs) {
  auto* s = new ScriptSource(stagetest::Format(PF_B8G8R8A8, 4, 4), FrameTimes(fps, durationMs), fps);
  // This gives the source a known length, which the progress fractions depend on. The test for
  // indeterminate progress builds its source without it.
  s->iEnd = durationMs;
  return LVideoSource(s);
}

// A constant level per channel, so padding silence shows as zeros.
LSoundSource MakeSound(int rate, int channels, int lengthFrames) {
  return MakeFuncSource(rate, static_cast<uint8_t>(channels), lengthFrames,
                        [](int32_t, int c) { return 1000 + c; });
}

// The sinks keep a reference to the log and write to it even in their destructors, so the log must
// be declared before the job and outlive it.
void Attach(LVSPSourceToSink2& job, LoopLog& log, int rate, int channels) {
  job.videoSink = LVideoSink(new LogVideoSink(log));
  job.soundSink = LSoundSink(new LogSoundSink(log, rate, channels));
}

double SoundMs(int64_t frames, int rate) { return frames * 1000.0 / rate; }

// 48 kHz over 60 s: sound positions in milliseconds pass 32 bits after 44.7 s.
TEST(ConvertLoop, SoundStaysInStepWithThePicture) {
  const int rate = 48000;
  LoopLog log;
  LoopProcess process;
  LVSPSourceToSink2 job;
  job.videoSource = MakeVideo(30.0, 60000);
  job.soundSource = MakeSound(rate, 1, 60 * rate);
  Attach(job, log, rate, 1);

  EXPECT_EQ(Process(process, job, nullptr), 0);
  ASSERT_EQ(log.frameTimes.size(), 1800u);
  const double frame = 1000.0 / 30;
  for (size_t i = 0; i < log.frameTimes.size(); ++i) {
    const double sound = SoundMs(log.soundAtFrame[i], rate);
    // Sound may lag a picture by one frame at most (33.3 ms) and lead it by half a second at most.
    // The check uses the sound count taken when that picture arrived, so a drift in the middle of
    // the run is caught too.
    ASSERT_GE(sound, log.frameTimes[i] - frame) << "frame " << i;
    ASSERT_LE(sound, log.frameTimes[i] + 500.0) << "frame " << i;
  }
  // The file's sound ends with its last picture's display time.
  EXPECT_NEAR(SoundMs(log.soundFrames, rate), log.frameTimes.back() + frame, frame);
  // The written length is the time stamp of the last frame, here 59966, and does not include that
  // frame's display time.
  EXPECT_EQ(job.iWrittenLength, log.frameTimes.back());
  EXPECT_FALSE(job.bFramesSkipped);
  EXPECT_FALSE(job.bWriteFailed);
  EXPECT_TRUE(log.videoClosed);
  EXPECT_TRUE(log.soundClosed);
  ASSERT_FALSE(process.progress.empty());
  EXPECT_DOUBLE_EQ(process.progress.back(), 1.0);
  EXPECT_EQ(process.indeterminateOn, 0);
}

TEST(ConvertLoop, SoundEndingEarlyIsPaddedWithSilence) {
  const int rate = 8000;
  LoopLog log;
  LoopProcess process;
  LVSPSourceToSink2 job;
  job.videoSource = MakeVideo(10.0, 10000);
  job.soundSource = MakeSound(rate, 2, 7 * rate);  // 3 s short
  Attach(job, log, rate, 2);

  EXPECT_EQ(Process(process, job, nullptr), 0);
  ASSERT_EQ(log.frameTimes.back(), 9900);
  const double sound = SoundMs(log.soundFrames, rate);
  EXPECT_GE(sound, 9900.0);
  EXPECT_LE(sound, 9900.0 + 500.0);
  for (int64_t f = 0; f < log.soundFrames; ++f) {
    const int left = log.samples[static_cast<size_t>(f) * 2];
    const int right = log.samples[static_cast<size_t>(f) * 2 + 1];
    // The source holds 7 * 8000 = 56000 frames. Frame 55999 must still carry the levels 1000 and
    // 1001 and frame 56000 must be zero, so neither lost samples nor early padding pass.
    if (f < 7 * rate) {
      ASSERT_TRUE(left == 1000 && right == 1001) << "frame " << f;
    } else {
      ASSERT_TRUE(left == 0 && right == 0) << "frame " << f;
    }
  }
}

TEST(ConvertLoop, SourceWithoutSoundWritesNoSound) {
  LoopLog log;
  LoopProcess process;
  LVSPSourceToSink2 job;
  job.videoSource = MakeVideo(10.0, 5000);
  Attach(job, log, 44100, 2);  // the error placeholder stays as the sound source

  EXPECT_EQ(Process(process, job, nullptr), 0);
  EXPECT_EQ(log.frameTimes.size(), 50u);
  EXPECT_EQ(log.soundFrames, 0);
  // With no sound to expect, the loop must not wait for any.
  EXPECT_EQ(process.waits, 0);
  EXPECT_TRUE(log.soundClosed);
}

TEST(ConvertLoop, RepeatedTimeStampsAreSkipped) {
  LoopLog log;
  LoopProcess process;
  LVSPSourceToSink2 job;
  job.videoSource = LVideoSource(
      new ScriptSource(stagetest::Format(PF_B8G8R8A8, 4, 4), {0, 100, 100, 100, 200, 150, 300}, 10.0));
  Attach(job, log, 8000, 1);

  EXPECT_EQ(Process(process, job, nullptr), 0);
  // A frame is kept only if it is later than the last one written. That drops the two repeats of
  // 100 and also 150, which comes after 200.
  EXPECT_EQ(log.frameTimes, (std::vector<int>{0, 100, 200, 300}));
  EXPECT_TRUE(job.bFramesSkipped);
  EXPECT_EQ(job.iWrittenLength, 300);
}

TEST(ConvertLoop, EndLimitCutsVideoAndDrainsSoundToIt) {
  const int rate = 48000;
  for (bool limitSound : {true, false}) {
    SCOPED_TRACE(limitSound);
    LoopLog log;
    LoopProcess process;
    LVSPSourceToSink2 job;
    job.videoSource = MakeVideo(30.0, 60000);
    job.soundSource = MakeSound(rate, 1, 60 * rate);
    job.iEndLimit = 10000;
    job.bLimitSound = limitSound;
    Attach(job, log, rate, 1);

    EXPECT_EQ(Process(process, job, nullptr), 0);
    // The limit is inclusive: frame 300 falls exactly on 10000 ms and is still written.
    EXPECT_EQ(log.frameTimes.back(), 10000);
    EXPECT_EQ(job.iWrittenLength, 10000);
    const double sound = SoundMs(log.soundFrames, rate);
    if (limitSound) {
      EXPECT_GE(sound, 10000.0);
      // Half a second ahead at most, plus one drained block.
      EXPECT_LE(sound, 10500.0 + 8192 * 1000.0 / rate);
    } else {
      // Without bLimitSound the limit cuts only the pictures, and the sound is drained to the
      // source's full 60 s.
      EXPECT_DOUBLE_EQ(sound, 60000.0);
    }
    EXPECT_DOUBLE_EQ(process.progress.back(), 1.0);
  }
}

TEST(ConvertLoop, StopReturnsOneAndClosesBothSinks) {
  LoopLog log;
  LoopProcess process;
  process.stopAfter = 40;
  LVSPSourceToSink2 job;
  job.videoSource = MakeVideo(30.0, 60000);
  job.soundSource = MakeSound(8000, 1, 60 * 8000);
  Attach(job, log, 8000, 1);

  EXPECT_EQ(Process(process, job, nullptr), 1);
  EXPECT_GT(log.frameTimes.size(), 0u);
  EXPECT_LT(log.frameTimes.size(), 1800u);
  EXPECT_TRUE(log.videoClosed);
  EXPECT_TRUE(log.soundClosed);
  // The loop has closed the job's handles, so they now report an error, while iWrittenLength keeps
  // its value.
  EXPECT_TRUE(job.videoSink->Error());
  EXPECT_TRUE(job.videoSource->Error());
  EXPECT_EQ(job.iWrittenLength, log.frameTimes.back());
  EXPECT_EQ(process.Line(1).back(), "");
}

TEST(ConvertLoop, FailuresOfVideoSourceOrSinkReturnTwo) {
  {
    LoopLog log;
    LoopProcess process;
    LVSPSourceToSink2 job;
    job.videoSource = MakeVideo(30.0, 2000);
    // The raw pointer is only for setting nFailFrom. The handle owns the sink, which is gone once
    // Process returns, so do not use the pointer after that.
    auto* sink = new LogVideoSink(log);
    sink->nFailFrom = 5;
    job.videoSink = LVideoSink(sink);
    EXPECT_EQ(Process(process, job, nullptr), 2);
    EXPECT_TRUE(job.bWriteFailed);
    EXPECT_EQ(log.frameTimes.size(), 5u);
    EXPECT_TRUE(log.videoClosed);
  }
  {
    LoopLog log;
    LoopProcess process;
    LVSPSourceToSink2 job;  // empty video source
    Attach(job, log, 8000, 1);
    EXPECT_EQ(Process(process, job, nullptr), 2);
    EXPECT_TRUE(log.frameTimes.empty());
    EXPECT_TRUE(log.videoClosed);
    EXPECT_TRUE(log.soundClosed);
  }
}

// Reports come every hundredth of the length, at most every second.
TEST(ConvertLoop, PositionIsReportedAtTheInterval) {
  struct Case {
    double fps;
    int duration;
    int interval;
  };
  // A hundredth of 30000 ms is 300 ms. A hundredth of 600000 ms would be 6000 ms, so the
  // one-second cap applies. Both intervals fall exactly on frame times, which lets the progress be
  // compared so tightly.
  for (Case c : {Case{30.0, 30000, 300}, Case{5.0, 600000, 1000}}) {
    SCOPED_TRACE(c.duration);
    LoopLog log;
    LoopProcess process;
    LVSPSourceToSink2 job;
    job.videoSource = MakeVideo(c.fps, c.duration);
    Attach(job, log, 8000, 1);
    EXPECT_EQ(Process(process, job, nullptr), 0);

    // The opening position has no progress value to go with it, so the text list ends up one
    // longer than the progress list.
    std::vector<std::string> expected{"Video position:  00:00:00"};
    std::vector<double> progress;
    for (int t = c.interval; t < c.duration; t += c.interval) {
      char text[64];
      snprintf(text, sizeof text, "Video position:  %.2d:%.2d:%.2d", t / 3600000, (t % 3600000) / 60000,
               (t % 60000) / 1000);
      // Equal texts are not merged: at 300 ms steps, 300, 600 and 900 each add another 00:00:00.
      expected.push_back(text);
      progress.push_back(static_cast<double>(t) / c.duration);
    }
    // The run ends by clearing the position line and reporting full progress.
    expected.push_back("");
    progress.push_back(1.0);
    EXPECT_EQ(process.Line(1), expected);
    ASSERT_EQ(process.progress.size(), progress.size());
    for (size_t i = 0; i < progress.size(); ++i) EXPECT_NEAR(process.progress[i], progress[i], 1e-9);
  }
}

TEST(ConvertLoop, StatusTexts) {
  auto run = [](char const* status, bool lossless) {
    LoopLog log;
    LoopProcess process;
    LVSPSourceToSink2 job;
    job.videoSource = MakeVideo(10.0, 500);
    Attach(job, log, 8000, 1);
    // A reader with no file open: its first packet read fails.
    LFFMPEGSourceManager reader;
    // Setting the packet source is enough to select the lossless text, and the run still returns 0
    // although the reader can deliver nothing.
    if (lossless) job.pPacketSource = &reader;
    EXPECT_EQ(Process(process, job, status), 0);
    return process.Line(0);
  };
  EXPECT_EQ(run(nullptr, false), std::vector<std::string>{"Converting video file..."});
  EXPECT_EQ(run(nullptr, true), std::vector<std::string>{"Converting video file (lossless)..."});
  EXPECT_EQ(run("Exporting clip", false), std::vector<std::string>{"Exporting clip"});
}

TEST(ConvertLoop, SourceWithoutEndShowsIndeterminateProgress) {
  LoopLog log;
  LoopProcess process;
  LVSPSourceToSink2 job;
  job.videoSource = LVideoSource(new ScriptSource(stagetest::Format(PF_B8G8R8A8, 4, 4), FrameTimes(10.0, 3000)));
  Attach(job, log, 8000, 1);
  EXPECT_EQ(Process(process, job, nullptr), 0);
  EXPECT_EQ(process.indeterminateOn, 1);
  EXPECT_EQ(process.indeterminateOff, 1);
  // Not even the final 1.0 is reported when the length is unknown.
  EXPECT_TRUE(process.progress.empty());
  // Without a length the position shows every second.
  EXPECT_EQ(process.Line(1).size(), 2u + 2u);
}

}  // namespace

}  // namespace encode_convertloop_test
