// A screen recording takes its sound through the device sources: a tone
// played into the test server's null sink is recorded from its monitor (an
// input the capture library does not list) into the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "sound/soundrecord.h"
#include "tests/common/null_sink_monitor.h"
#include "tests/video/device/device_common.h"
#include "tests/video/device/readback.h"
#include "video/screencapture.h"
#include "video/simplecapturethread.h"

namespace video_device_sound_screen_sound_test {

using namespace tavio_test;

namespace {

constexpr double kToneHz = 1000.0;

// Records the video device with the monitor as its input while a tone plays,
// until minFrames frames and 1.5 s of sound have reached the writer (the
// server's monitor may start late), and checks the notes and the sound format.
void RecordWithTone(LVideoCaptureDevice const& video, std::string const& monitor, std::string const& path,
                    int minFrames) {
  TonePlayer player;
  ASSERT_TRUE(WaitFor([&] { return player.playing.load(); }, 10000));
  NoteCollector notes;
  FileHelper helper;
  helper.path = path;
  LVideoRecorder rec;
  rec.pNotifyHandler = &notes;
  rec.pHelper = &helper;
  rec.SetDevices(video, LSoundCaptureDevice(monitor.c_str()));
  rec.StartCapture(false, 5, LCAPTURE_SOUND_ON);
  ASSERT_TRUE(WaitFor([&] {
    return (helper.frames >= minFrames && helper.soundFrames >= 66150) || notes.Count(LVRN_THREAD_FINISHED) > 0;
  }));
  rec.Stop();
  EXPECT_EQ(notes.Count(LVRN_SOURCE_FAILED), 0u);
  EXPECT_EQ(helper.soundRate, 44100);
  EXPECT_EQ(helper.soundChannels, 2);
}

// The file holds more than a second of the tone at its level.
void ExpectTone(ReadBack const& back) {
  ASSERT_GT(back.sound.size(), static_cast<size_t>(back.rate));
  double hz = 0, peak = 0;
  MeasureTone(back.sound, back.rate, hz, peak);
  EXPECT_NEAR(hz, kToneHz, 10);
  EXPECT_NEAR(peak, 0.5, 0.1);
}

}  // namespace

TEST(ScreenSound, ScreenRecordingHasThePlayedToneInItsFile) {
  InitMainThread();
  LScreenCaptureRegister();
  LVideoCaptureDeviceRegister();
  const std::string monitor = NullSinkMonitorInputName();
  ASSERT_FALSE(monitor.empty()) << "the test server's null sink has a monitor";
  const std::string folder = TempFolder("screen");
  ASSERT_FALSE(folder.empty());
  const std::string path = folder + "/screen.mp4";
  LVideoCaptureDevice screen;
  screen.SetScreenCaptureDevice(LRectangle{0, 0, 320, 240}, 10.0, 0, nullptr, SIZE{320, 240}, false, false, false,
                                false, 0);
  RecordWithTone(screen, monitor, path, 25);
  DrainMainThread();
  ReadBack back = ReadRecording(path);
  ASSERT_TRUE(back.opened);
  EXPECT_EQ(back.width, 320);
  ExpectTone(back);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// The file's clock starts once its writers are open and encoding runs off the
// capture thread: the first frame is at 0 and the first second has no hole
// of more than two frame slots, on an idle screen.
TEST(ScreenSound, ARecordingStartsAtZeroWithNoHoleInItsFirstSecond) {
  InitMainThread();
  LScreenCaptureRegister();
  LVideoCaptureDeviceRegister();
  const std::string monitor = NullSinkMonitorInputName();
  ASSERT_FALSE(monitor.empty());
  const std::string folder = TempFolder("screen-start");
  ASSERT_FALSE(folder.empty());
  const std::string path = folder + "/start.mp4";
  constexpr double kFps = 30.0;
  LVideoCaptureDevice screen;
  screen.SetScreenCaptureDevice(LRectangle{0, 0, 320, 240}, kFps, 0, nullptr, SIZE{320, 240}, false, false, false,
                                false, 0);
  // 3 s of frames.
  RecordWithTone(screen, monitor, path, 90);
  DrainMainThread();
  ReadBack back = ReadRecording(path);
  ASSERT_TRUE(back.opened);
  std::vector<double> times = back.frameTimes;
  // The reader may keep the decoder's last frames back.
  ASSERT_GE(times.size(), 60u);
  std::sort(times.begin(), times.end());
  EXPECT_GE(times.back(), 2.0);
  EXPECT_NEAR(times.front(), 0.0, 1e-6);
  for (size_t i = 1; i < times.size() && times[i] < 1.0; ++i)
    EXPECT_LE(times[i] - times[i - 1], 2.0 / kFps + 1e-3) << "frame " << i << " at " << times[i] << " s";
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// A camera recorded with an input the capture library does not list (the
// monitor of an output): the sound is recorded on its own, never left silent.
TEST(ScreenSound, CameraWithAMonitorInputRecordsItsSound) {
  InitMainThread();
  ASSERT_TRUE(LoadCaptureLibrary(CAPWRAP_FAKE_PATH));
  LVideoCaptureDeviceRegister();
  const std::string monitor = NullSinkMonitorInputName();
  ASSERT_FALSE(monitor.empty());
  const std::string folder = TempFolder("monitor");
  ASSERT_FALSE(folder.empty());
  const std::string path = folder + "/camera.mp4";
  RecordWithTone(LVideoCaptureDevice("Fake MJPEG Camera", 0, LAspectRatio()), monitor, path, 5);
  DrainMainThread();
  ReadBack back = ReadRecording(path);
  ASSERT_TRUE(back.opened);
  ExpectTone(back);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// Without a chosen input a recording takes the server's default one, which
// on the test server is the null sink's monitor.
TEST(ScreenSound, TheFirstAvailableSoundInputIsTheServersDefault) {
  LVideoCaptureDeviceRegister();
  LSoundCaptureDevice device("stale");
  device.GetFirstAvailableDevice();
  const std::string monitor = NullSinkMonitorInputName();
  ASSERT_FALSE(monitor.empty());
  EXPECT_EQ(std::string(device.szMoniker), monitor);
}

}  // namespace video_device_sound_screen_sound_test
