// The simple capture thread's sound path: an input at another rate and
// channel count than the file's sound reaches the file converted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/sound/soundtestsources.h"
#include "tests/video/stage_helpers.h"
#include "video/simplecapturethread.h"

namespace video_simplecapturesound_test {

namespace {

constexpr int kInRate = 44100, kOutRate = 48000;
constexpr int kFrames = 50, kFrameMs = 40;  // 2 s of video at 25 fps
constexpr double kTone = 1000, kAmplitude = 200000;

// A live mono input: each video frame read makes another 40 ms available.
class LiveTone : public LSoundSourceBase {
 public:
  std::atomic<int32_t>* pArrived;
  std::atomic<int32_t>* pOverRead;  // frames asked for before they arrived
  int32_t iPos = 0;
  LiveTone(std::atomic<int32_t>* arrived, std::atomic<int32_t>* overRead)
      : LSoundSourceBase(kInRate, 1, LSOUND_PEAK_BOUND), pArrived(arrived), pOverRead(overRead) {}
  void Read(int* buffer, int frames) override {
    for (int i = 0; i < frames; ++i, ++iPos) {
      if (iPos >= pArrived->load()) ++*pOverRead;
      buffer[i] = static_cast<int>(std::lround(kAmplitude * std::sin(2 * M_PI * kTone * iPos / kInRate)));
    }
  }
  int32_t GetPositionSample() const override { return iPos; }
  int32_t GetEndSample() const override { return pArrived->load(); }
  bool IsStreaming() const override { return true; }
};

class PacedVideo : public stagetest::ScriptSource {
 public:
  std::atomic<int32_t>* pArrived;
  std::thread::id* pReader = nullptr;
  PacedVideo(std::vector<int> times, std::atomic<int32_t>* arrived)
      : ScriptSource(stagetest::Format(PF_B8G8R8A8, 32, 24), std::move(times), 25.0), pArrived(arrived) {}
  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override {
    if (!ScriptSource::ReadFrame(pi, frame, timeoutMs)) return false;
    if (pReader) *pReader = std::this_thread::get_id();
    pArrived->store(static_cast<int32_t>(static_cast<int64_t>(nNext) * kFrameMs * kInRate / 1000));
    return true;
  }
};

class Services : public LCaptureDeviceServices {
 public:
  std::atomic<int32_t> arrived{0};
  std::atomic<int32_t> overRead{0};
  int opened = 0;
  bool bWithSound = true;
  std::thread::id reader;  // the thread that read the frames
  LVideoSource OpenScreenSource(LVideoCaptureDevice const&) override {
    std::vector<int> times;
    for (int i = 0; i < kFrames; ++i) times.push_back(i * kFrameMs);
    auto* video = new PacedVideo(times, &arrived);
    video->pReader = &reader;
    return LVideoSource(video);
  }
  LSoundSource OpenSoundSource(LSoundCaptureDevice const&, uint32_t) override {
    if (!bWithSound) return LSoundSource();
    ++opened;
    return LSoundSource(new LiveTone(&arrived, &overRead));
  }
};

class KeepSound : public LSoundSinkBase {
 public:
  std::mutex lock;
  std::vector<int> values;
  // Set: the first Write is held until the input has delivered this many
  // more frames (as a disk that stalls holds a write), at most 10 s.
  std::atomic<int32_t>* pHoldUntilArrived = nullptr;
  int32_t iHoldFrames = 0;
  int32_t iArrivedWhileHeld = -1;
  std::thread::id heldOn;
  KeepSound(int32_t rate, uint8_t channels) : LSoundSinkBase(rate, channels) {}
  void Write(int const* buffer, int frames) override {
    if (pHoldUntilArrived && iArrivedWhileHeld < 0) {
      heldOn = std::this_thread::get_id();
      const int32_t from = pHoldUntilArrived->load();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (pHoldUntilArrived->load() - from < iHoldFrames && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      iArrivedWhileHeld = pHoldUntilArrived->load() - from;
    }
    std::lock_guard<std::mutex> g(lock);
    values.insert(values.end(), buffer, buffer + static_cast<size_t>(frames) * nChannels);
    AddPosition(frames);
  }
};

class CountFrames : public LVideoSinkBase {
 public:
  int frames = 0;
  explicit CountFrames(LVideoFormat const& format) { vf = format; }
  bool WriteFrame(LVideoFrame const& frame) override {
    ++frames;
    iPosition = frame.iTime;
    return true;
  }
};

// Opens the file's sound at 48 kHz stereo, whatever the input offers.
class Helper : public LVideoCaptureThreadHelper {
 public:
  CountFrames* video = nullptr;
  KeepSound* sound = nullptr;
  LVideoSink holdVideo;  // outlive the thread, which closes its handles
  LSoundSink holdSound;
  std::atomic<int32_t>* pHoldUntilArrived = nullptr;
  int32_t iHoldFrames = 0;
  int askedRate = -1, askedChannels = -1;
  bool OpenSinks(LProcessInterface&, LVideoFormat const& format, int rate, unsigned char channels,
                 LVideoSink& videoSink, LSoundSink& soundSink) override {
    askedRate = rate;
    askedChannels = channels;
    video = new CountFrames(format);
    holdVideo = LVideoSink(video);
    videoSink = holdVideo;
    if (rate > 0) {
      sound = new KeepSound(kOutRate, 2);
      sound->pHoldUntilArrived = pHoldUntilArrived;
      sound->iHoldFrames = iHoldFrames;
      holdSound = LSoundSink(sound);
      soundSink = holdSound;
    }
    return true;
  }
  LVideoSinkBase* OpenDisplaySink(LVideoSink const&) override { return nullptr; }
};

class SimpleCaptureSound : public testing::Test {
 protected:
  Services services;
  Helper helper;
  void SetUp() override { LCaptureDeviceServicesSet(&services); }
  void TearDown() override { LCaptureDeviceServicesSet(nullptr); }
  // Records until the video source ends.
  void Record() {
    LVideoCaptureDevice device;
    device.SetScreenCaptureDevice(LRectangle{0, 0, 32, 24}, 25, 0, nullptr, SIZE{32, 24}, false, false, false,
                                  false, 0);
    LCaptureThreadBase* thread = LSimpleCaptureThread::New(device, "", nullptr, helper, 1, LCAPTURE_SOUND_ON);
    thread->WaitToStop();
    delete thread;
  }
};

}  // namespace

TEST_F(SimpleCaptureSound, MonoAt44kReachesAStereo48kFileAtItsPitchAndLength) {
  Record();
  ASSERT_NE(helper.video, nullptr);
  EXPECT_EQ(helper.askedRate, kInRate);
  EXPECT_EQ(helper.askedChannels, 1);
  EXPECT_EQ(helper.video->frames, kFrames);
  ASSERT_NE(helper.sound, nullptr);
  EXPECT_EQ(services.opened, 1);
  EXPECT_EQ(services.overRead.load(), 0) << "read before it arrived";

  std::vector<int> const& y = helper.sound->values;
  const int frames = static_cast<int>(y.size() / 2);
  // 2 s of input; a live input keeps back the last frames the filter still
  // needs (under a millisecond).
  const double expected = static_cast<double>(kFrames) * kFrameMs * kOutRate / 1000;
  EXPECT_LE(frames, expected);
  EXPECT_GE(frames, expected - 48) << frames;
  for (int i = 0; i < frames; ++i) ASSERT_EQ(y[2 * i], y[2 * i + 1]) << "frame " << i;
  // The input is placed at its capture time: a thread held up at the start
  // puts silence in front, never inside the tone.
  int lead = 0;
  while (lead < frames && y[2 * lead] == 0) ++lead;
  ASSERT_GT(frames - lead, kOutRate) << "leading silence " << lead;
  // A tone at the wrong pitch (written at the input's rate) or with gaps
  // leaves a large residual against a 1000 Hz sine at 48 kHz.
  SineFit fit = FitSine(y, 2, 0, kTone, kOutRate, lead + kOutRate / 20, frames - kOutRate / 20);
  EXPECT_NEAR(fit.amplitude / kAmplitude, 1.0, 0.005);
  EXPECT_LT(fit.maxResidual / kAmplitude, 0.01);
}

// Encoding and writing the file's sound can wait on the disk: that happens
// on the queue's writer thread, and the capture thread goes on grabbing.
TEST_F(SimpleCaptureSound, AFileSoundWriteThatWaitsDoesNotHoldUpTheGrabs) {
  const int32_t tenFrames = 10 * kFrameMs * kInRate / 1000;
  helper.pHoldUntilArrived = &services.arrived;
  helper.iHoldFrames = tenFrames;
  Record();
  ASSERT_NE(helper.sound, nullptr);
  EXPECT_GE(helper.sound->iArrivedWhileHeld, tenFrames) << "the grabs waited for the sound's write";
  EXPECT_NE(helper.sound->heldOn, services.reader);
  EXPECT_EQ(services.overRead.load(), 0);
  // Nothing of the sound is lost for the wait: it reaches the end of the
  // picture written, in order, as a clean tone.
  ASSERT_GT(helper.video->frames, 0);
  std::vector<int> const& y = helper.sound->values;
  const int frames = static_cast<int>(y.size() / 2);
  const double pictureEnd = (helper.video->iPosition + kFrameMs) * kOutRate / 1000.0;
  EXPECT_NEAR(frames, pictureEnd, 48) << frames;
  int lead = 0;
  while (lead < frames && y[2 * lead] == 0) ++lead;
  ASSERT_GT(frames - lead, kOutRate / 2) << "leading silence " << lead;
  SineFit fit = FitSine(y, 2, 0, kTone, kOutRate, lead + kOutRate / 20, frames - kOutRate / 20);
  EXPECT_NEAR(fit.amplitude / kAmplitude, 1.0, 0.005);
  EXPECT_LT(fit.maxResidual / kAmplitude, 0.01);
}

TEST_F(SimpleCaptureSound, WithoutSoundTheVideoIsRecordedAlone) {
  services.bWithSound = false;
  Record();
  ASSERT_NE(helper.video, nullptr);
  EXPECT_EQ(helper.askedRate, 0);
  EXPECT_EQ(helper.askedChannels, 0);
  EXPECT_EQ(helper.video->frames, kFrames);
  EXPECT_EQ(helper.sound, nullptr);
}

}  // namespace video_simplecapturesound_test
