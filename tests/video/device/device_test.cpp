// Capture devices recorded through the recorder into real files, over the
// capture library's fake backend: cameras with a frame counter in their luma,
// a camcorder and a microphone with a tone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/gen/settings.h"
#include "encode/videofile.h"
#include "tests/video/device/device_common.h"
#include "tests/video/device/readback.h"
#include "video/capturedevicesource.h"
#include "video/dvcapture.h"
#include "video/simplecapturethread.h"

namespace video_device_device_test {

using namespace tavio_test;

namespace {

constexpr uint32_t kToneHz = 1000;

// The fake backend's own controls, looked up in the loaded library.
template <class F>
F FakeControl(char const* name) {
  void* image = dlopen(LoadedCaptureLibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  F f = image ? reinterpret_cast<F>(dlsym(image, name)) : nullptr;
  if (image) dlclose(image);
  return f;
}
bool SetConnected(char const* device, bool on) {
  auto f = FakeControl<bool (*)(char const*, bool)>("CPWRFakeSetConnected");
  return f && f(device, on);
}
bool SetFrameRate(char const* device, double fps) {
  auto f = FakeControl<bool (*)(char const*, double)>("CPWRFakeSetFrameRate");
  return f && f(device, fps);
}
bool SetTone(char const* device, uint32_t hz) {
  auto f = FakeControl<bool (*)(char const*, uint32_t)>("CPWRFakeSetTone");
  return f && f(device, hz);
}
int OpenCalls(char const* device) {
  auto f = FakeControl<int (*)(char const*)>("CPWRFakeGetOpenCalls");
  return f ? f(device) : -1;
}

class DeviceCapture : public testing::Test {
 protected:
  std::string folder;

  void SetUp() override {
    InitMainThread();
    ASSERT_TRUE(LoadCaptureLibrary(CAPWRAP_FAKE_PATH));
    LVideoCaptureDeviceRegister();
    folder = TempFolder("device");
    ASSERT_FALSE(folder.empty());
    for (char const* d : {"Fake Camera", "Fake MJPEG Camera", "Fake DV Camcorder", "Fake Microphone"}) {
      ASSERT_TRUE(SetConnected(d, true));
      ASSERT_TRUE(SetFrameRate(d, 0));
      ASSERT_TRUE(SetTone(d, 0));
    }
  }
  void TearDown() override {
    DrainMainThread();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::string Path(char const* name) const { return folder + "/" + name; }
};

// Both threads have taken the pause.
bool Paused(LVideoRecorder& rec) {
  auto* t = dynamic_cast<LVideoCaptureThread*>(rec.pThread.get());
  return t && t->iState == LCAPTURE_PAUSED && t->pSinkThread && t->pSinkThread->iState == LCAPTURE_PAUSED;
}

struct Recording {
  NoteCollector notes;
  FileHelper helper;
  LVideoRecorder rec;

  Recording(std::string const& path, int type) {
    helper.path = path;
    helper.type = type;
    rec.pNotifyHandler = &notes;
    rec.pHelper = &helper;
  }
  void Start(char const* camera, char const* microphone) {
    rec.SetDevices(LVideoCaptureDevice(camera, 0, LAspectRatio()), LSoundCaptureDevice(microphone));
    rec.StartCapture(false, 17, LCAPTURE_SOUND_ON);
  }
  bool WaitFrames(int n) {
    return WaitFor([&] { return helper.frames >= n || notes.Count(LVRN_THREAD_FINISHED) > 0; });
  }
};

}  // namespace

// ---- the manager

TEST_F(DeviceCapture, DeviceListRunsNewestFirstAndDevicesWithoutFormatsGetTheDefault) {
  ASSERT_TRUE(LQTCaptureManager::FillDeviceList());
  struct Names : ICPWRDeviceEnumerator {
    std::vector<std::string> names;
    bool OnDevice(char const* name) override {
      names.emplace_back(name);
      return true;
    }
  } library;
  CPWRDeviceEnumerate(&library, CPWRDeviceMediaTypeVideo, 0);
  LList<LQTCaptureDeviceEntry> list;
  LQTCaptureManager::GetDeviceList(list);
  std::vector<std::string> listed;
  for (LListIterator<LQTCaptureDeviceEntry> it(list.pFirst); !it.IsEnd(); it.Next()) listed.emplace_back(it.Get()->name);
  std::vector<std::string> reversed(library.names.rbegin(), library.names.rend());
  EXPECT_EQ(listed, reversed);
  ASSERT_GE(listed.size(), 2u);

  LList<LVideoFormatListable> formats;
  LQTCaptureManager::GetFormatsListForDevice("Fake Camera", formats);
  ASSERT_NE(formats.pFirst, nullptr);
  EXPECT_EQ(formats.pFirst->vf.iWidth, 1280);
  EXPECT_EQ(formats.pFirst->vf.iHeight, 720);
  EXPECT_EQ(formats.pFirst->vf.pf, PF_B8G8R8A8);
  EXPECT_DOUBLE_EQ(formats.pFirst->vf.fps, 30.0);
  LQTCaptureManager::GetFormatsListForDevice("fake camera", formats);
  EXPECT_EQ(formats.pFirst, nullptr) << "names compare exactly";

  // A device that gives no video formats (a microphone, an unplugged one).
  for (char const* name : {"Fake Microphone", "No Such Camera"}) {
    SCOPED_TRACE(name);
    LQTCaptureManager::FillFormatsListForDevice(name, formats);
    ASSERT_NE(formats.pFirst, nullptr);
    EXPECT_EQ(formats.pFirst->pNext, nullptr);
    EXPECT_EQ(formats.pFirst->vf.iWidth, 352);
    EXPECT_EQ(formats.pFirst->vf.iHeight, 288);
    EXPECT_DOUBLE_EQ(formats.pFirst->vf.fps, 30.0);
    EXPECT_EQ(formats.pFirst->vf.pf, PF_B8G8R8A8);
  }
}

TEST_F(DeviceCapture, PixelFormatTable) {
  const struct {
    int pf;
    char const* code;
  } rows[] = {{0, "BGRA"}, {1, "24BG"}, {3, "5551"}, {2, "L565"}, {6, "yuvs"}, {7, "y420"}};
  for (auto const& r : rows) {
    const uint32_t fourcc = CPWRFourCC(r.code[0], r.code[1], r.code[2], r.code[3]);
    EXPECT_EQ(GetQTPixelFormatFromLLibPixelFormat(r.pf), fourcc) << r.code;
    EXPECT_EQ(GetLLibPixelFormatFromQTPixelFormat(fourcc), r.pf) << r.code;
  }
  EXPECT_EQ(GetQTPixelFormatFromLLibPixelFormat(10), 8u);
  EXPECT_EQ(GetLLibPixelFormatFromQTPixelFormat(8), 10);
  EXPECT_EQ(GetQTPixelFormatFromLLibPixelFormat(5), CPWRFourCC('B', 'G', 'R', 'A'));
  EXPECT_EQ(GetLLibPixelFormatFromQTPixelFormat(CPWRPixelFormat2vuy), 0);
}

TEST_F(DeviceCapture, ASecondCameraIsRefusedWhileOneIsHeld) {
  LVideoSource a = LDSOpenCaptureSource(LVideoCaptureDevice("Fake Camera", 0, LAspectRatio()));
  ASSERT_FALSE(a->Error());
  // Another camera would be handed the held camera's picture: refused.
  LVideoSource b = LDSOpenCaptureSource(LVideoCaptureDevice("Fake MJPEG Camera", 0, LAspectRatio()));
  EXPECT_TRUE(b->Error());
  // The threads' opener says why.
  struct Errors : LProcessInterfaceVoid {
    std::vector<std::string> texts;
    void SetError(char const* t) override { texts.emplace_back(t); }
  } process;
  LVideoSource v;
  LSoundSource s;
  EXPECT_FALSE(LOpenVideoAudioCaptureSources(process, LVideoCaptureDevice("Fake MJPEG Camera", 0, LAspectRatio()),
                                             LSoundCaptureDevice(), v, s));
  EXPECT_EQ(process.texts, std::vector<std::string>{"Failed to open video source"});
  a.Close();
  b = LDSOpenCaptureSource(LVideoCaptureDevice("Fake MJPEG Camera", 0, LAspectRatio()));
  EXPECT_FALSE(b->Error());
  EXPECT_EQ(b->vf.iWidth, 320);
}

TEST_F(DeviceCapture, FramesCarryTheSessionClockAndTheDevicePicture) {
  ASSERT_TRUE(SetFrameRate("Fake Camera", 20));
  LVideoSource v = LDSOpenCaptureSource(LVideoCaptureDevice("Fake Camera", 0, LAspectRatio()));
  ASSERT_FALSE(v->Error());
  LSyncClockBase clock;
  ASSERT_TRUE(v.StartCapture(clock));
  LProcessInterfaceVoid process;
  LVideoFrame frame;
  int32_t last = -1;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(v.ReadFrame(process, frame, 10000));
    EXPECT_GE(frame.iTime, last);
    last = frame.iTime;
    ASSERT_EQ(frame.imb.imf.pf, PF_B8G8R8A8);
    ASSERT_EQ(frame.imb.imf.iWidth, 1280);
    // Grey: blue, green and red alike.
    uint8_t const* p = frame.imb.GetData() + frame.imb.imf.nWidthBytes * 100 + 4 * 100;
    EXPECT_NEAR(p[0], p[1], 2);
    EXPECT_NEAR(p[1], p[2], 2);
  }
  v.StopCapture();
  EXPECT_EQ(v->GetPosition(), last);
}

// Sound pieces of the library are converted in parts that fit the callback's
// buffer: every sample of each 20000-frame buffer arrives, in order.
TEST_F(DeviceCapture, MicrophoneBuffersArriveWholeAndInOrder) {
  ASSERT_TRUE(SetTone("Fake Microphone", kToneHz));
  ASSERT_TRUE(SetFrameRate("Fake Camera", 10));
  LVideoSource v;
  LSoundSource s;
  LSyncClockBase clock;
  ASSERT_TRUE(LDSOpenCaptureSources(LVideoCaptureDevice("Fake Camera", 0, LAspectRatio()),
                                    LSoundCaptureDevice("Fake Microphone"), v, s, clock, true));
  ASSERT_TRUE(s->IsUsable());
  EXPECT_EQ(s->iRate, 44100);
  EXPECT_EQ(s->nChannels, 2);
  EXPECT_TRUE(s->IsStreaming());
  ASSERT_TRUE(v.StartCapture(clock));
  const int want = 45000;  // more than two device buffers
  std::vector<int> got(static_cast<size_t>(want) * 2);
  int done = 0;
  const uint32_t start = LGetTickCountMS();
  while (done < want && LGetTickCountMS() - start < 20000) {
    const int32_t available = s->GetEndSample() - s->GetPositionSample();
    if (available <= 0) {
      s->WaitForStreamingData(20);
      continue;
    }
    const int n = std::min(available, want - done);
    s->Read(got.data() + static_cast<size_t>(done) * 2, n);
    done += n;
  }
  ASSERT_EQ(done, want);
  for (int i = 0; i < want; ++i) {
    const double phase = 2.0 * M_PI * kToneHz * static_cast<double>(i % 44100) / 44100.0;
    const int expected = static_cast<int>(std::lround(16384.0 * std::sin(phase)));
    ASSERT_EQ(got[static_cast<size_t>(i) * 2] >> 4, expected) << "frame " << i;
    ASSERT_EQ(got[static_cast<size_t>(i) * 2 + 1] >> 4, expected) << "frame " << i;
  }
  v.StopCapture();
}

// ---- through the recorder into files

struct FileCase {
  char const* file;
  int type;
  char const* camera;
  char const* microphone;  // empty: the camcorder's own sound
  int width, height;
  bool repeats;  // the H.264 writer: the last picture again through gaps
};

// The time line the recording tests expect is the one the MP4 chain writes:
// frames handed over at set times straight into the helper's sinks.
TEST_F(DeviceCapture, TheMP4ChainWritesTheExpectedTimeLine) {
  struct Case {
    char const* what;
    std::vector<int32_t> times;  // ms
    size_t inFile;               // handed frames that reach the file
  };
  const Case cases[] = {
      {"steady", {0, 33, 67, 100, 133, 167, 200, 233, 267, 300}, 10},
      // Two frames in one frame slot but in different units of the time base.
      {"late first, then one soon after", {80, 94, 135, 203, 269, 334, 402, 467, 535, 602}, 9},
      {"two in one slot", {0, 40, 45, 100, 140, 180, 220, 260, 300, 340}, 9},
      // Two in different slots but in one unit.
      {"two in one unit", {0, 65, 67, 100, 133, 167, 200, 233, 267, 300}, 9},
      {"a gap of half a second", {0, 66, 133, 650, 700, 733, 766, 800, 833, 866}, 10},
  };
  LImageFormat f;
  f.pf = PF_B8G8R8A8;
  f.iWidth = 320;
  f.iHeight = 240;
  f.SetDefaultAlignment();
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("line.mp4");
    FileHelper helper;
    helper.path = path;
    LProcessInterfaceVoid process;
    LVideoSink video;
    LSoundSink sound;
    ASSERT_TRUE(helper.OpenSinks(process, LVideoFormat(f, 30.0, LAspectRatio()), 44100, 2, video, sound));
    std::vector<int> silence(44100 / 10 * 2, 0);
    LVideoFrame frame;
    for (size_t i = 0; i < c.times.size(); ++i) {
      // A grey that grows with each frame.
      frame.SetFrame(f, c.times[i]);
      memset(frame.imb.GetData(), static_cast<int>(40 + 15 * i), f.CalculateBufferSize());
      ASSERT_TRUE(video->WriteFrame(frame));
    }
    if (sound.Get() && sound->IsUsable()) sound->Write(silence.data(), 44100 / 10);
    video.Close();
    sound.Close();
    ASSERT_EQ(helper.times, c.times);
    ReadBack back = ReadRecording(path);
    ASSERT_TRUE(back.opened);
    const std::vector<double> luma = CheckH264TimeLine(back.frameTimes, back.frameLuma, helper.times, 30.0);
    ASSERT_EQ(luma.size(), c.inFile);
    for (size_t i = 1; i < luma.size(); ++i) EXPECT_GT(luma[i], luma[i - 1] + 5) << "frame " << i;
    std::filesystem::remove(path);
  }
}

TEST_F(DeviceCapture, RecordsCameraAndCamcorderWithSoundIntoFiles) {
  const FileCase cases[] = {
      {"camera.mp4", LVIDEO_OUTPUT_MP4, "Fake Camera", "Fake Microphone", 1280, 720, true},
      {"camera.avi", LVIDEO_OUTPUT_AVI, "Fake Camera", "Fake Microphone", 1280, 720, false},
      {"camcorder.mp4", LVIDEO_OUTPUT_MP4, "Fake DV Camcorder", "", 720, 576, true},
      {"camcorder.avi", LVIDEO_OUTPUT_AVI, "Fake DV Camcorder", "", 720, 576, false},
  };
  for (FileCase const& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(SetFrameRate(c.camera, 15));
    ASSERT_TRUE(SetTone(c.camera, kToneHz));
    ASSERT_TRUE(SetTone("Fake Microphone", kToneHz));
    const std::string path = Path(c.file);
    {
      Recording r(path, c.type);
      r.Start(c.camera, c.microphone);
      ASSERT_TRUE(r.WaitFrames(30));
      r.rec.Stop();
      DrainMainThread();
      InitMainThread();
      EXPECT_EQ(r.notes.Events(),
                (std::vector<uint32_t>{LVRN_CAPTURE_STARTED, LVRN_SINK_RUNNING, LVRN_THREAD_FINISHED}));
      EXPECT_EQ(r.helper.soundRate, 44100);
      EXPECT_EQ(r.helper.soundChannels, 2);
      ReadBack back = ReadRecording(path);
      ASSERT_TRUE(back.opened);
      EXPECT_EQ(back.width, c.width);
      EXPECT_EQ(back.height, c.height);
      const int delivered = r.helper.frames.load();
      ASSERT_EQ(r.helper.times.size(), static_cast<size_t>(delivered));
      // A loaded machine leaves gaps that the H.264 writer fills with
      // repeats: every delivered frame is in the file at its own time, and
      // only repeats lie between.
      const std::vector<double> luma =
          c.repeats ? CheckH264TimeLine(back.frameTimes, back.frameLuma, r.helper.times, r.helper.format.fps)
                    : back.frameLuma;
      if (!c.repeats) {
        EXPECT_NEAR(static_cast<int>(luma.size()), delivered, 1);
      }
      // The fake's luma counts its frames: every frame is newer than the last.
      ASSERT_GE(luma.size(), 10u);
      EXPECT_GE(luma.front(), 14.0);
      // The count runs 16 to 215 and starts again; near black a step of one
      // may round away, never backwards. A loaded machine drops frames, and a
      // run of drops may skip any number of counts: then only the order of the
      // time stamps below tells.
      const bool dropped = r.notes.Count(LVRN_FRAME_DROPPED) > 0;
      double climbed = 0;
      for (size_t i = 1; i < luma.size(); ++i) {
        double step = luma[i] - luma[i - 1];
        if (step < (dropped ? -0.5 : -100)) step += 200;
        EXPECT_GT(step, -0.5) << "frame " << i;
        climbed += step;
      }
      EXPECT_GE(climbed, static_cast<double>(luma.size()) - 3);
      for (size_t i = 1; i < r.helper.times.size(); ++i) EXPECT_GT(r.helper.times[i], r.helper.times[i - 1]);
      double hz = 0, peak = 0;
      MeasureTone(back.sound, back.rate, hz, peak);
      EXPECT_NEAR(hz, kToneHz, 10);
      EXPECT_NEAR(peak, 0.5, 0.1);
      EXPECT_NEAR(back.videoStart, back.soundStart, 0.1);
    }
    ASSERT_TRUE(SetFrameRate(c.camera, 0));
  }
}

// The device's sound reaches a transport stream, whose LPCM runs at 96 kHz,
// converted: the tone keeps its pitch and the sound the video's length.
TEST_F(DeviceCapture, CamcorderSoundIsConvertedToTheTransportStreamRate) {
  ASSERT_TRUE(SetFrameRate("Fake DV Camcorder", 15));
  ASSERT_TRUE(SetTone("Fake DV Camcorder", kToneHz));
  const std::string path = Path("camcorder.m2ts");
  Recording r(path, LVIDEO_OUTPUT_M2TS);
  r.Start("Fake DV Camcorder", "");
  ASSERT_TRUE(r.WaitFrames(45));
  r.rec.Stop();
  DrainMainThread();
  InitMainThread();
  EXPECT_EQ(r.helper.soundRate, 44100);
  EXPECT_EQ(r.helper.soundChannels, 2);
  ASSERT_GT(r.helper.soundFrames.load(), 0);

  ReadBack back = ReadRecording(path);
  ASSERT_TRUE(back.opened);
  EXPECT_EQ(back.width, 720);
  EXPECT_EQ(back.height, 576);
  ASSERT_GE(back.frameTimes.size(), 30u);
  EXPECT_EQ(back.rate, 96000);
  double hz = 0, peak = 0;
  MeasureTone(back.sound, back.rate, hz, peak);
  EXPECT_NEAR(hz, kToneHz, 10);
  EXPECT_NEAR(peak, 0.5, 0.1);
  // Every frame the sink took is in the file at the file's rate.
  const double soundLength = static_cast<double>(back.sound.size()) / back.rate;
  EXPECT_NEAR(soundLength, static_cast<double>(r.helper.soundFrames.load()) / 96000, 0.05);
  // Sound and video cover the same time; half-speed sound would end at half of it.
  const double videoEnd = back.frameTimes.back() - back.frameTimes.front();
  EXPECT_NEAR(back.soundStart + soundLength, back.videoStart + videoEnd, 0.75);

  // The program's own reader sees the same rate and length.
  LProcessInterfaceVoid process;
  unsigned long long durationMs = 0;
  LSoundSource sound = LVideoFile::OpenFFMPEGSoundSource(process, path.c_str(), durationMs);
  ASSERT_EQ(sound->nStatus, LSOUND_STATUS_OK);
  EXPECT_EQ(sound->iRate, 96000);
  EXPECT_EQ(sound->nChannels, 2);
  EXPECT_NEAR(static_cast<double>(durationMs) / 1000, videoEnd, 0.75);
}

TEST_F(DeviceCapture, PauseAndResumeReopenTheDeviceAndContinueTheTimeLine) {
  ASSERT_TRUE(SetFrameRate("Fake Camera", 15));
  ASSERT_TRUE(SetTone("Fake Microphone", kToneHz));
  const std::string path = Path("paused.mp4");
  Recording r(path, LVIDEO_OUTPUT_MP4);
  const int opensBefore = OpenCalls("Fake Camera");
  r.Start("Fake Camera", "Fake Microphone");
  ASSERT_TRUE(r.WaitFrames(10));
  r.rec.Pause();
  ASSERT_TRUE(WaitFor([&] { return Paused(r.rec); }));
  const int atPause = r.helper.frames;
  ServeFor(700);
  EXPECT_EQ(r.helper.frames, atPause) << "nothing is written while paused";
  r.rec.Resume();
  ASSERT_TRUE(WaitFor([&] { return r.notes.Count(LVRN_CAPTURE_STARTED) >= 2; }));
  ASSERT_TRUE(r.WaitFrames(atPause + 10));
  r.rec.Stop();
  DrainMainThread();
  InitMainThread();
  EXPECT_GE(OpenCalls("Fake Camera") - opensBefore, 2) << "the device is opened again on resume";
  EXPECT_EQ(r.notes.Events(), (std::vector<uint32_t>{LVRN_CAPTURE_STARTED, LVRN_SINK_RUNNING, LVRN_CAPTURE_STARTED,
                                                      LVRN_THREAD_FINISHED}));
  // No time stamp repeats across the pause; the pause leaves no gap bigger
  // than the padding allows.
  ASSERT_GE(r.helper.times.size(), 20u);
  for (size_t i = 1; i < r.helper.times.size(); ++i) EXPECT_GT(r.helper.times[i], r.helper.times[i - 1]) << i;
  ReadBack back = ReadRecording(path);
  ASSERT_TRUE(back.opened);
  ASSERT_FALSE(back.frameTimes.empty());
  for (size_t i = 1; i < back.frameTimes.size(); ++i) EXPECT_GT(back.frameTimes[i], back.frameTimes[i - 1]);
  // The sound was padded at the resume to at least the video written
  // before the pause (how far each got by the stop depends on the load).
  ASSERT_GE(r.helper.times.size(), static_cast<size_t>(atPause));
  const double videoAtPause = r.helper.times[static_cast<size_t>(atPause) - 1] / 1000.0;
  const double soundEnd = back.soundStart + static_cast<double>(back.sound.size()) / back.rate;
  EXPECT_GE(soundEnd, videoAtPause - 0.1);
}

TEST_F(DeviceCapture, UnpluggedDeviceEndsTheRunAndLeavesAReadableFile) {
  ASSERT_TRUE(SetFrameRate("Fake Camera", 15));
  const std::string path = Path("unplugged.mp4");
  Recording r(path, LVIDEO_OUTPUT_MP4);
  r.Start("Fake Camera", "");
  ASSERT_TRUE(r.WaitFrames(10));
  ASSERT_TRUE(SetConnected("Fake Camera", false));
  const uint32_t unplugged = LGetTickCountMS();
  // The read time-out is 10 s; the bound only ends a failing test.
  ASSERT_TRUE(WaitFor([&] { return r.notes.Count(LVRN_THREAD_FINISHED) > 0; }));
  EXPECT_GE(LGetTickCountMS() - unplugged, 9000u);
  EXPECT_EQ(r.notes.Events(), (std::vector<uint32_t>{LVRN_CAPTURE_STARTED, LVRN_SINK_RUNNING, LVRN_DEVICE_STOPPED,
                                                      LVRN_THREAD_FINISHED}));
  EXPECT_EQ(r.notes.Values(LVRN_DEVICE_STOPPED), std::vector<size_t>{17});
  const int written = r.helper.frames;
  r.rec.Stop();
  ReadBack back = ReadRecording(path);
  ASSERT_TRUE(back.opened);
  // Every written frame is in the file at its time, the last one included.
  ASSERT_EQ(r.helper.times.size(), static_cast<size_t>(written));
  CheckH264TimeLine(back.frameTimes, back.frameLuma, r.helper.times, r.helper.format.fps);
}

TEST_F(DeviceCapture, ResumeAfterUnpluggingFailsWithoutFinishing) {
  ASSERT_TRUE(SetFrameRate("Fake Camera", 15));
  Recording r(Path("resume.mp4"), LVIDEO_OUTPUT_MP4);
  r.Start("Fake Camera", "");
  ASSERT_TRUE(r.WaitFrames(5));
  r.rec.Pause();
  ASSERT_TRUE(WaitFor([&] { return Paused(r.rec); }));
  ASSERT_TRUE(SetConnected("Fake Camera", false));
  r.rec.Resume();
  ASSERT_TRUE(WaitFor([&] { return r.notes.Count(LVRN_SOURCE_FAILED) > 0; }));
  ASSERT_TRUE(WaitFor([&] { return !r.rec.IsActive(); }));
  r.rec.Stop();
  DrainMainThread();
  InitMainThread();
  EXPECT_EQ(r.notes.Count(LVRN_SOURCE_FAILED), 1u);
  EXPECT_EQ(r.notes.Count(LVRN_THREAD_FINISHED), 0u);
  EXPECT_EQ(r.notes.Count(LVRN_DEVICE_STOPPED), 0u);
}

TEST_F(DeviceCapture, ASlowWriterDropsFramesAndCountsEachDrop) {
  ASSERT_TRUE(SetFrameRate("Fake Camera", 30));
  Recording r(Path("slow.mp4"), LVIDEO_OUTPUT_MP4);
  r.helper.delayMs = 150;
  r.Start("Fake Camera", "");
  ASSERT_TRUE(WaitFor([&] { return r.notes.Count(LVRN_FRAME_DROPPED) >= 5; }));
  r.helper.delayMs = 0;
  r.rec.Stop();
  DrainMainThread();
  InitMainThread();
  // A running total: 1, 2, 3, ... one report per dropped frame.
  std::vector<size_t> drops = r.notes.Values(LVRN_FRAME_DROPPED);
  ASSERT_GE(drops.size(), 5u);
  for (size_t i = 0; i < drops.size(); ++i) EXPECT_EQ(drops[i], i + 1);
  auto* thread = dynamic_cast<LVideoCaptureThread*>(r.rec.pThread.get());
  EXPECT_EQ(thread, nullptr);  // freed by the stop
}

TEST_F(DeviceCapture, SoundLevelsStartClearedWithTheChannelCount) {
  ASSERT_TRUE(SetFrameRate("Fake Camera", 15));
  ASSERT_TRUE(SetTone("Fake Microphone", kToneHz));
  Recording r(Path("levels.mp4"), LVIDEO_OUTPUT_MP4);
  r.Start("Fake Camera", "Fake Microphone");
  ASSERT_TRUE(WaitFor([&] { return r.notes.Count(LVRN_SOUND_LEVELS) >= 3; }));
  r.rec.Stop();
  DrainMainThread();
  InitMainThread();
  std::vector<Note const*> levels;
  for (auto const& n : r.notes.notes) {
    if (n.id == LVRN_SOUND_LEVELS) levels.push_back(&n);
  }
  ASSERT_GE(levels.size(), 3u);
  ASSERT_EQ(levels[0]->data.size(), kLVideoRecorderLevelBlockSize);
  EXPECT_EQ(levels[0]->data[0], 2);
  EXPECT_EQ(static_cast<int8_t>(levels[0]->data[1]), -127);
  EXPECT_EQ(static_cast<int8_t>(levels[0]->data[2]), -127);
  // The tone at half scale reads about -6 dB on both channels.
  bool sawTone = false;
  for (Note const* n : levels) {
    if (static_cast<int8_t>(n->data[1]) > -10 && static_cast<int8_t>(n->data[2]) > -10) sawTone = true;
  }
  EXPECT_TRUE(sawTone);
}

TEST_F(DeviceCapture, DVSourcesFollowTheDataWithoutTransportControls) {
  ASSERT_TRUE(SetTone("Fake DV Camcorder", kToneHz));
  ASSERT_TRUE(SetFrameRate("Fake DV Camcorder", 25));
  LVideoCaptureDevice camcorder("Fake DV Camcorder", 0, LAspectRatio());
  ASSERT_TRUE(camcorder.IsDVCamera());
  LVideoSource v;
  LSoundSource s;
  {
    LDVCapturer dv;
    ASSERT_TRUE(dv.StartPreview(camcorder, v, s));
    ASSERT_FALSE(v->Error());
    ASSERT_TRUE(s->IsUsable());
    EXPECT_EQ(v->vf.iWidth, 720);
    LProcessInterfaceVoid process;
    LVideoFrame frame;
    ASSERT_TRUE(v.ReadFrame(process, frame, 10000));
    EXPECT_FALSE(v.IsEnd());
    ASSERT_TRUE(WaitFor([&] { return s->GetEndSample() - s->GetPositionSample() > 4410; }, 20000));
    EXPECT_TRUE(s->IsStreaming());
    // Frames stamped on the capture clock while captured, then on a fresh
    // own clock.
    LSyncClockBase clock;
    ASSERT_TRUE(WaitFor([&] { return clock.GetTime() >= 300; }, 20000));
    ASSERT_TRUE(v.StartCapture(clock));
    ASSERT_TRUE(v.ReadFrame(process, frame, 10000));
    ASSERT_TRUE(v.ReadFrame(process, frame, 10000));
    EXPECT_GE(frame.iTime, 300);
    ASSERT_TRUE(v.StopCapture());
    ASSERT_TRUE(v.ReadFrame(process, frame, 10000));
    ASSERT_TRUE(v.ReadFrame(process, frame, 10000));
    EXPECT_LT(frame.iTime, 200);
    dv.Stop();
  }
  // The session ended: the sources stay valid, the sound drains and stops
  // streaming, and a read that times out marks the video ended.
  std::vector<int> block(2048 * 2);
  for (int i = 0; i < 100 && s->GetEndSample() > s->GetPositionSample(); ++i) {
    const int n = std::min<int32_t>(2048, s->GetEndSample() - s->GetPositionSample());
    s->Read(block.data(), n);
  }
  s->Read(block.data(), 16);
  EXPECT_FALSE(s->IsStreaming());
  LProcessInterfaceVoid process;
  LVideoFrame frame;
  EXPECT_FALSE(v.ReadFrame(process, frame, 300));
  EXPECT_TRUE(v.IsEnd());
}

// ---- the display split, on a stand-in for the preview

namespace {

class StandInSplit : public LVideoProcessSinkBase, public LDisplayFileSplitSwitches {
 public:
  std::atomic<bool> file{true};
  std::atomic<bool> display{true};
  std::atomic<int> shown{0};
  std::vector<char>* pSwitches;
  StandInSplit(LVideoSink const& fileSink, std::vector<char>* switches)
      : LVideoProcessSinkBase(fileSink), pSwitches(switches) {
    vf = fileSink->vf;
  }
  void SetFileWriting(bool on) override {
    file = on;
    pSwitches->push_back(on ? 'F' : 'f');
  }
  void SetDisplay(bool on) override {
    display = on;
    pSwitches->push_back(on ? 'D' : 'd');
  }
  bool WriteFrame(LVideoFrame const& frame) override {
    if (display) ++shown;
    if (file && !LVideoProcessSinkBase::WriteFrame(frame)) return false;
    iPosition = frame.iTime;
    return true;
  }
};

class StandInDisplay : public LVideoRecorderDisplay {
 public:
  std::vector<char> switches;  // written on the sink thread, read after stop
  StandInSplit* pSplit = nullptr;
  LVideoSink OpenRenderSink(LVideoRenderOpenGLControlHandler&, int, LVideoFormat const&,
                            LVideoDisplaySinkCallbackInterWins const&, LGuiColor) override {
    return LVideoSink();
  }
  LVideoSinkBase* NewDisplayFileSplit(LVideoSink const& fileSink, LVideoRenderOpenGLControlHandler&, int,
                                      LVideoRecorderHelper&, LVideoDisplaySinkCallbackInterWins const&) override {
    pSplit = new StandInSplit(fileSink, &switches);
    return pSplit;
  }
  void ControlCreate(LVideoRenderOpenGLControlHandler&, int, LVideoDisplaySinkCallbackInterWins const&,
                     LVideoFormat const&) override {}
  void ControlDestroy(LVideoRenderOpenGLControlHandler&) override {}
};

}  // namespace

TEST_F(DeviceCapture, PauseWithADisplaySplitKeepsTheSinkThreadTurningWithoutWriting) {
  ASSERT_TRUE(SetFrameRate("Fake Camera", 15));
  Recording r(Path("split.mp4"), LVIDEO_OUTPUT_MP4);
  StandInDisplay display;
  r.rec.InitDisplay(display, 1, LVideoDisplaySinkCallbackInterWins(), LGuiColor());
  r.rec.SetDevices(LVideoCaptureDevice("Fake Camera", 0, LAspectRatio()), LSoundCaptureDevice());
  r.rec.StartCapture(true, 17, LCAPTURE_SOUND_OFF);
  ASSERT_TRUE(r.WaitFrames(10));
  ASSERT_NE(display.pSplit, nullptr);
  r.rec.Pause();
  ASSERT_TRUE(WaitFor([&] { return Paused(r.rec); }));
  const int written = r.helper.frames;
  const size_t times = r.notes.Count(LVRN_RECORD_TIME);
  ServeFor(700);
  EXPECT_EQ(r.helper.frames, written);
  EXPECT_EQ(r.notes.Count(LVRN_RECORD_TIME), times);
  r.rec.Resume();
  ASSERT_TRUE(WaitFor([&] { return r.notes.Count(LVRN_CAPTURE_STARTED) >= 2; }));
  ASSERT_TRUE(r.WaitFrames(written + 5));
  r.rec.Stop();
  DrainMainThread();
  InitMainThread();
  // File off at the pause; at the resume the display goes off while the
  // sinks are evened out, the file on, then the display on again.
  EXPECT_EQ(std::string(display.switches.begin(), display.switches.end()), "fdFD");
  for (size_t i = 1; i < r.helper.times.size(); ++i) EXPECT_GT(r.helper.times[i], r.helper.times[i - 1]);
}

TEST_F(DeviceCapture, AlternativeSyncStampsFramesWithTheirArrival) {
  ASSERT_TRUE(SetFrameRate("Fake Camera", 15));
  LUserSettingSet<bool>("Settings", "AlternativeSync", true);
  Recording r(Path("arrival.mp4"), LVIDEO_OUTPUT_MP4);
  const uint32_t start = LGetTickCountMS();
  r.Start("Fake Camera", "");
  ASSERT_TRUE(r.WaitFrames(10));
  r.rec.Stop();
  const uint32_t elapsed = LGetTickCountMS() - start;
  LUserSettingSet<bool>("Settings", "AlternativeSync", false);
  ASSERT_GE(r.helper.times.size(), 10u);
  for (size_t i = 1; i < r.helper.times.size(); ++i) EXPECT_GT(r.helper.times[i], r.helper.times[i - 1]);
  EXPECT_GE(r.helper.times.front(), 0);
  EXPECT_LE(static_cast<uint32_t>(r.helper.times.back()), elapsed);
}

TEST_F(DeviceCapture, SoundOffWritesSilenceOfTheSameLength) {
  ASSERT_TRUE(SetFrameRate("Fake Camera", 15));
  ASSERT_TRUE(SetTone("Fake Microphone", kToneHz));
  const std::string path = Path("muted.mp4");
  Recording r(path, LVIDEO_OUTPUT_MP4);
  r.rec.SetDevices(LVideoCaptureDevice("Fake Camera", 0, LAspectRatio()), LSoundCaptureDevice("Fake Microphone"));
  r.rec.StartCapture(false, 3, LCAPTURE_SOUND_OFF);
  ASSERT_TRUE(r.WaitFrames(30));
  r.rec.Stop();
  ReadBack back = ReadRecording(path);
  ASSERT_TRUE(back.opened);
  ASSERT_FALSE(back.frameTimes.empty());
  const double soundLength = static_cast<double>(back.sound.size()) / back.rate;
  EXPECT_GT(soundLength, 1.0);
  double peak = 0;
  for (float v : back.sound) peak = std::max(peak, static_cast<double>(std::fabs(v)));
  EXPECT_LT(peak, 0.01);
}

}  // namespace video_device_device_test
