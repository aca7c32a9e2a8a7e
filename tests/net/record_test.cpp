// Five seconds of a loopback camera recorded through the recorder into an
// MP4 file, read back with libavformat.
#include <gtest/gtest.h>

#include "net/ipcameranet.h"
#include "tests/net/fake_camera.h"
#include "tests/video/device/device_common.h"
#include "tests/video/device/readback.h"
#include "video/ipcamera.h"
#include "video/simplecapturethread.h"

namespace net_record_test {

using namespace tavio_test;

TEST(IPCameraRecording, FiveSecondsReadBack) {
  InitMainThread();
  LScreenCaptureRegister();
  LNetRegisterIPCamera();
  LIPCameraRegisterServices();
  FakeCameraOptions o;
  o.width = 160;
  o.height = 120;
  o.intervalMs = 40;
  FakeCamera cam(o);
  const std::string folder = TempFolder("camera");
  ASSERT_FALSE(folder.empty());
  LVideoCaptureDevice device;
  ASSERT_TRUE(device.SetIPCameraDevice(cam.Url().c_str(), "", ""));
  NoteCollector notes;
  FileHelper helper;
  helper.path = folder + "/camera.mp4";
  {
    LVideoRecorder rec;
    rec.pNotifyHandler = &notes;
    rec.pHelper = &helper;
    rec.SetDevices(device, LSoundCaptureDevice(""));
    rec.StartCapture(false, 7, LCAPTURE_SOUND_OFF);
    // 5 s at the camera's 25 pictures a second, repeats included.
    ASSERT_TRUE(WaitFor([&] { return helper.frames >= 125 || notes.Count(LVRN_THREAD_FINISHED) > 0; }));
    rec.Stop();
  }
  DrainMainThread();
  EXPECT_EQ(notes.Count(LVRN_SOURCE_FAILED), 0u);
  EXPECT_EQ(helper.format.iWidth, 160);
  ReadBack back = ReadRecording(helper.path);
  ASSERT_TRUE(back.opened);
  EXPECT_EQ(back.width, 160);
  EXPECT_EQ(back.height, 120);
  ASSERT_GE(back.frameTimes.size(), 100u);
  double first = back.frameTimes.front(), lastTime = back.frameTimes.back();
  for (double t : back.frameTimes) {
    first = std::min(first, t);
    lastTime = std::max(lastTime, t);
  }
  EXPECT_GE(lastTime - first, 4.0);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace net_record_test
