// Five seconds of a loopback camera recorded through the recorder into an
// MP4 file, read back with libavformat.
#include <gtest/gtest.h>

#include "net/ipcameranet.h"
#include "tests/net/fake_camera.h"
#include "tests/video/device/device_common.h"
#include "tests/video/device/readback.h"
#include "video/ipcamera.h"
#include "video/screencapture.h"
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

// A camera that takes the connection and never answers, and one that wants a
// login: the recording's start ends by itself while the user waits (within
// the opener's ten seconds, before any Stop), with the reason as its text.
TEST(IPCameraRecording, AStartThatGetsNoPictureEndsWithTheReasonBeforeStop) {
  InitMainThread();
  LScreenCaptureRegister();
  LNetRegisterIPCamera();
  LIPCameraRegisterServices();
  struct Case {
    const char* name;
    FakeCameraOptions o;
    const char* reason;
  } cases[2];
  cases[0].name = "silent";
  cases[0].o.silent = true;
  cases[0].reason = "Connection Aborted";
  cases[1].name = "login";
  cases[1].o.credentials = "Basic dXNlcjpwYXNz";
  cases[1].reason = "Server had an issue 401: Unauthorized\nA user name and password are needed";
  const std::string folder = TempFolder("camera");
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCamera cam(c.o);
    LVideoCaptureDevice device;
    ASSERT_TRUE(device.SetIPCameraDevice(cam.Url().c_str(), "", ""));
    NoteCollector notes;
    FileHelper helper;
    helper.path = folder + "/" + c.name + ".mp4";
    LVideoRecorder rec;
    rec.pNotifyHandler = &notes;
    rec.pHelper = &helper;
    rec.SetDevices(device, LSoundCaptureDevice(""));
    const uint32_t start = LGetTickCountMS();
    rec.StartCapture(false, 7, LCAPTURE_SOUND_OFF);
    ASSERT_TRUE(WaitFor([&] { return notes.Count(LVRN_SOURCE_FAILED) > 0; }));
    // The open's time-out and a margin for a loaded machine's thread start.
    EXPECT_LT(LGetTickCountMS() - start, kLIPCameraOpenMs + 5000);
    EXPECT_TRUE(WaitFor([&] { return !rec.IsActive(); }));
    ASSERT_GE(notes.Count(LVRN_STATUS_TEXT), 1u);
    std::string first;
    for (auto const& n : notes.notes)
      if (n.id == LVRN_STATUS_TEXT) {
        first.assign(n.data.begin(), n.data.end());
        break;
      }
    EXPECT_EQ(first.find(c.reason), 0u) << first;
    EXPECT_EQ(notes.Values(LVRN_SOURCE_FAILED).front(), 7u);
    EXPECT_EQ(helper.frames, 0);
    rec.Stop();
    cam.server.Stop();
  }
  DrainMainThread();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace net_record_test
