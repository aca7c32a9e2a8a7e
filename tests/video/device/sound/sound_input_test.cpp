// The sound inputs offered for choice: the test server's null sink and a
// second one loaded for the test, both by their monitors' descriptions; a
// recording from the second (not the default) takes its tone; a stored input
// that is gone gives way to the default one with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "encode/videofile.h"
#include "sound/soundrecord.h"
#include "tests/common/null_sink_monitor.h"
#include "tests/common/second_null_sink.h"
#include "tests/common/sound_track.h"
#include "tests/video/device/device_common.h"
#include "tests/video/device/readback.h"
#include "video/screencapture.h"
#include "video/simplecapturethread.h"

namespace video_device_sound_sound_input_test {

using namespace tavio_test;

namespace {

std::vector<std::string> SoundInputs() {
  std::vector<std::string> names;
  LCaptureDeviceServicesGet().GetSoundRecordDeviceList(names);
  return names;
}

bool Lists(std::vector<std::string> const& names, std::string const& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

using tavio_test::ReadSoundTrack;

}  // namespace

TEST(SoundInputs, BothNullSinkMonitorsAreListedByTheirDescriptions) {
  LVideoCaptureDeviceRegister();
  std::vector<std::string> before = SoundInputs();
  EXPECT_TRUE(Lists(before, "Monitor of TavioNull"));
  EXPECT_FALSE(Lists(before, SecondNullSink::kMonitorName));
  {
    SecondNullSink second;
    ASSERT_TRUE(second.loaded) << "pactl loads a second null sink";
    const std::vector<std::string> names = SoundInputs();
    EXPECT_TRUE(Lists(names, "Monitor of TavioNull"));
    EXPECT_TRUE(Lists(names, SecondNullSink::kMonitorName));
    EXPECT_EQ(names.size(), before.size() + 1);
    for (auto const& n : names) EXPECT_FALSE(n.empty());
    // The default input is the first null sink's monitor, not the new one.
    char def[260] = "";
    LCaptureDeviceServicesGet().GetDefaultSoundRecordDevice(def);
    EXPECT_STREQ(def, "Monitor of TavioNull");
  }
  EXPECT_EQ(SoundInputs(), before);
}

TEST(SoundInputs, ARecordingFromTheSecondMonitorTakesItsTone) {
  InitMainThread();
  LScreenCaptureRegister();
  LVideoCaptureDeviceRegister();
  SecondNullSink second;
  ASSERT_TRUE(second.loaded);
  const std::string folder = TempFolder("chosen");
  ASSERT_FALSE(folder.empty());
  const std::string path = folder + "/chosen.mp4";
  {
    // 1000 Hz into the second sink, 440 Hz into the default one.
    SinkTonePlayer chosen(SecondNullSink::kSink, 1000.0);
    SinkTonePlayer other(nullptr, 440.0);
    ASSERT_TRUE(WaitFor([&] { return chosen.playing.load() && other.playing.load(); }, 10000));
    LVideoCaptureDevice screen;
    screen.SetScreenCaptureDevice(LRectangle{0, 0, 160, 120}, 10.0, 0, nullptr, SIZE{160, 120}, false, false, false,
                                  false, 0);
    NoteCollector notes;
    FileHelper helper;
    helper.path = path;
    LVideoRecorder rec;
    rec.pNotifyHandler = &notes;
    rec.pHelper = &helper;
    rec.SetDevices(screen, LSoundCaptureDevice(SecondNullSink::kMonitorName));
    rec.StartCapture(false, 7, LCAPTURE_SOUND_ON);
    ASSERT_TRUE(WaitFor([&] {
      return (helper.frames >= 10 && helper.soundFrames >= 5 * 44100) || notes.Count(LVRN_THREAD_FINISHED) > 0;
    }));
    rec.Stop();
    EXPECT_EQ(notes.Count(LVRN_SOURCE_FAILED), 0u);
  }
  DrainMainThread();
  int rate = 0;
  const std::vector<float> sound = ReadSoundTrack(path, rate);
  ASSERT_GT(rate, 0) << "the file has a sound track";
  ASSERT_GT(sound.size(), static_cast<size_t>(rate) * 4);
  // Two seconds ending half a second before the end: the input may start
  // late on a loaded machine, and the track's end may be closing silence.
  const std::vector<float> part(sound.end() - rate * 5 / 2, sound.end() - rate / 2);
  double hz = 0, peak = 0;
  MeasureTone(part, rate, hz, peak);
  EXPECT_NEAR(hz, 1000.0, 10);
  EXPECT_NEAR(peak, 0.5, 0.1);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

TEST(SoundInputs, AStoredInputThatIsGoneGivesWayToTheDefaultWithAMessage) {
  LVideoCaptureDeviceRegister();
  SecondNullSink second;
  ASSERT_TRUE(second.loaded);
  char message[260] = "x";
  // Still there: nothing changes.
  LSoundCaptureDevice present(SecondNullSink::kMonitorName);
  EXPECT_FALSE(present.ReplaceWhenGone(message));
  EXPECT_STREQ(present.szMoniker, SecondNullSink::kMonitorName);
  EXPECT_STREQ(message, "");
  second.Unload();
  LSoundCaptureDevice gone(SecondNullSink::kMonitorName);
  EXPECT_TRUE(gone.ReplaceWhenGone(message));
  EXPECT_STREQ(gone.szMoniker, "Monitor of TavioNull");
  EXPECT_STREQ(message,
               "The sound input \"Monitor of TavioSecond\" is not available. Sound is recorded from \"Monitor of "
               "TavioNull\" instead.");
  // No input chosen: left to the caller's default.
  LSoundCaptureDevice none("");
  EXPECT_FALSE(none.ReplaceWhenGone(message));
  EXPECT_STREQ(none.szMoniker, "");
}

}  // namespace video_device_sound_sound_input_test
