// Two seconds from a real video device through the real capture library,
// when this machine has one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/video/device/device_common.h"
#include "tests/video/device/readback.h"

namespace video_v4l2_v4l2_record_test {

using namespace tavio_test;

namespace {

// The prefix test accepts names such as video0. With the error code overload, a /dev that cannot
// be opened gives an empty loop, so the answer is false and nothing is thrown.
bool HasVideoDevice() {
  std::error_code ec;
  for (auto const& e : std::filesystem::directory_iterator("/dev", ec)) {
    if (e.path().filename().string().rfind("video", 0) == 0) return true;
  }
  return false;
}

}  // namespace

TEST(V4L2Device, RecordsTwoSecondsFromTheFirstDevice) {
  if (!HasVideoDevice()) GTEST_SKIP() << "no V4L2 device (/dev/video*) on this machine";
  InitMainThread();
  ASSERT_TRUE(LoadCaptureLibrary(CAPWRAP_PATH));
  LVideoCaptureDeviceRegister();
  LVideoCaptureDevice camera;
  camera.GetFirstAvailableDevice(0);
  // A /dev/video node can exist without the library listing a device for it, so an empty moniker
  // is a second reason to skip. The main thread was initialised above and is drained before
  // leaving.
  if (!camera.szMoniker[0]) {
    DrainMainThread();
    GTEST_SKIP() << "the capture library lists no video device here";
  }
  const std::string folder = TempFolder("v4l2");
  ASSERT_FALSE(folder.empty());
  const std::string path = folder + "/camera.mp4";
  {
    NoteCollector notes;
    FileHelper helper;
    helper.path = path;
    // Declared after notes and helper, whose addresses it is given, so it is destroyed before
    // them.
    LVideoRecorder rec;
    rec.pNotifyHandler = &notes;
    rec.pHelper = &helper;
    rec.SetDevices(camera, LSoundCaptureDevice());
    rec.StartCapture(false, 1, LCAPTURE_SOUND_OFF);
    // Either a first frame or the end of the thread stops the wait, so a capture that fails early
    // does not use up the 20 s.
    ASSERT_TRUE(WaitFor([&] { return helper.frames > 0 || notes.Count(LVRN_THREAD_FINISHED) > 0; }, 20000));
    ServeFor(2000);
    rec.Stop();
    EXPECT_EQ(notes.Count(LVRN_SOURCE_FAILED), 0u);
    EXPECT_GT(helper.frames.load(), 0);
    ReadBack back = ReadRecording(path);
    ASSERT_TRUE(back.opened);
    ASSERT_EQ(helper.times.size(), static_cast<size_t>(helper.frames.load()));
    CheckH264TimeLine(back.frameTimes, back.frameLuma, helper.times, helper.format.fps);
    EXPECT_EQ(back.width, helper.format.iWidth);
  }
  DrainMainThread();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace video_v4l2_v4l2_record_test
