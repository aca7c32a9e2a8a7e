/*
 * Checks the video and sound capture pop-ups inside a small dialog, with a fake list of capture
 * devices standing in for the machine's own. A test wraps the dialog for the controls, calls Init
 * with a stored device record and checks which rows get selected. It then moves the selections and
 * calls Apply to turn them back into a record. Apply returns false when the record already matches
 * the pop-ups and true when it had to change. The control ids given to the constructors must match
 * the ones the dialog created, with 0 where it has no such control.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/devicecontrols.h"
#include "gui/qt/window.h"
#include "gui/window.h"
#include "tests/common/fake_capture_services.h"

namespace app_controls_devicecontrols_test {

namespace {

enum { kFirst = 10, kLast = 11, kDevice = 20, kFormat = 21, kSpare = 22, kWide = 23, kExtra = 24, kSound = 30 };

class DeviceDialog : public LDialog {
 public:
  ~DeviceDialog() override { LQtDisposeWindow(hwndDlg); }
  bool Make() {
    if (!CreateNonResizableModalWindow(420, 300)) return false;
    SetThisProperty(this);
    AddStatic(kFirst, "Device:", 10, 10, 100);
    AddStatic(kLast, "Format:", 10, 40, 100);
    AddPullDownList(kDevice, 120, 10, 280);
    AddPullDownList(kFormat, 120, 40, 280);
    AddButton(kSpare, "Settings", 0, 120, 70, 100, 20);
    AddCheckBox(kWide, "Wide screen", 10, 100, 200, 20);
    AddPullDownList(kSound, 120, 130, 280);
    return true;
  }
};

class DevicePopups : public testing::Test {
 protected:
  FakeCaptureServices services;
  void SetUp() override { LCaptureDeviceServicesSet(&services); }
  // Runs before the fixture's members are destroyed, so the registered pointer is taken back while
  // the fake still exists.
  void TearDown() override { LCaptureDeviceServicesSet(nullptr); }
};

}  // namespace

TEST_F(DevicePopups, VideoPopupsFillSelectTheStoredMonikerAndApply) {
  DeviceDialog d;
  ASSERT_TRUE(d.Make());
  LWindowDeviceControls controls(d);
  LVideoCaptureDeviceControl video(kFirst, kLast, kDevice, kFormat, kSpare, 0, 0, kWide, 0);
  // A stored description that holds the second camera's moniker selects it.
  video.Init(controls, LVideoCaptureDevice("Fake Camera Mini (usb-0000:00:14.0-2)", 0, LAspectRatio(16, 9)), 0);
  EXPECT_EQ(d.PDLGetCount(kDevice), 2);
  EXPECT_EQ(d.PDLGetCurSel(kDevice), 1);
  EXPECT_EQ(d.PDLGetCount(kFormat), 1);
  // The stored 16:9 ratio shows as the ticked box; the default ratio in the cases below clears it
  // again.
  EXPECT_TRUE(d.GetCheck(kWide));
  EXPECT_TRUE(d.IsControlEnabled(kDevice));
  EXPECT_TRUE(d.IsControlEnabled(kFormat));
  EXPECT_FALSE(d.IsControlEnabled(kSpare));

  // The stored format index is chosen; one beyond the list gives the first.
  struct Case {
    const char* moniker;
    int format;
    int device, selected, count;
  };
  // The first camera has 3 formats: index 2 is kept, while 9 lies past the end and gives 0. An
  // unknown moniker falls back to camera 0.
  const Case cases[] = {{"Fake Camera HD", 2, 0, 2, 3}, {"Fake Camera HD", 9, 0, 0, 3}, {"Unknown", 0, 0, 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moniker);
    video.Update(LVideoCaptureDevice(c.moniker, c.format, LAspectRatio()));
    EXPECT_EQ(d.PDLGetCurSel(kDevice), c.device);
    EXPECT_EQ(d.PDLGetCurSel(kFormat), c.selected);
    EXPECT_EQ(d.PDLGetCount(kFormat), c.count);
    EXPECT_FALSE(d.GetCheck(kWide));
  }
  char text[260];
  d.PDLGetText(kFormat, 2, text);
  char expected[260];
  FakeCaptureServices::Format(960, 720).GetAsString(expected);
  EXPECT_STREQ(text, expected);

  // The last case left camera 0, format 0 and a clear box, which is just what this record holds,
  // so Apply finds nothing to change.
  LVideoCaptureDevice device("Fake Camera HD", 0, LAspectRatio());
  EXPECT_FALSE(video.Apply(device));
  d.PDLSetCurSel(kDevice, 1);
  // Refills the format list for the camera now selected, taking it from 3 entries to 1.
  video.Changed();
  EXPECT_EQ(d.PDLGetCount(kFormat), 1);
  d.SetCheck(kWide, true);
  EXPECT_TRUE(video.Apply(device));
  EXPECT_STREQ(device.szMoniker, "Fake Camera Mini");
  EXPECT_EQ(device.iFormat, 0);
  EXPECT_TRUE(device.ar == LAspectRatio(16, 9));

  video.Enable(false);
  EXPECT_FALSE(d.IsControlEnabled(kFirst));
  EXPECT_FALSE(d.IsControlEnabled(kDevice));
  video.Destroy();
  EXPECT_EQ(d.PDLGetCount(kDevice), 0);
}

TEST_F(DevicePopups, SoundPopupShowsShortNamesAndAppliesFullMonikers) {
  DeviceDialog d;
  ASSERT_TRUE(d.Make());
  LWindowDeviceControls controls(d);
  LSoundCaptureDeviceControl sound(kSound, 0, 0);
  sound.Init(controls, LSoundCaptureDevice("Fake USB Mic"));
  ASSERT_EQ(d.PDLGetCount(kSound), 2);  // the nameless device is left out
  EXPECT_EQ(d.PDLGetCurSel(kSound), 1);
  char label[260];
  d.PDLGetText(kSound, 0, label);
  EXPECT_EQ(strlen(label), 39u);
  LSoundCaptureDevice device("Fake USB Mic");
  EXPECT_FALSE(sound.Apply(device));
  d.PDLSetCurSel(kSound, 0);
  EXPECT_TRUE(sound.Apply(device));
  // Row 0 stands for entry 1 of the services' list, because the nameless device has no row. The
  // record gets the full moniker, not the 39-character label.
  EXPECT_STREQ(device.szMoniker, services.sounds[1].c_str());

  // Without devices the pop-up is empty and disabled.
  services.sounds.clear();
  LSoundCaptureDeviceControl none(kSound, 0, 0);
  none.Init(controls, LSoundCaptureDevice(""));
  EXPECT_EQ(d.PDLGetCount(kSound), 0);
  EXPECT_FALSE(d.IsControlEnabled(kSound));
}

// A stored input selects the input of exactly its name, not an earlier one
// whose name it merely contains; none stored, the default input.
TEST_F(DevicePopups, SoundPopupSelectsTheInputOfExactlyTheStoredName) {
  DeviceDialog d;
  ASSERT_TRUE(d.Make());
  LWindowDeviceControls controls(d);
  // "USB Mic" is part of every other name here, so matching by substring would stop too early: a
  // stored "USB Mic 2" would give row 0 instead of 1.
  services.sounds = {"USB Mic", "USB Mic 2", "Monitor of USB Mic 2", "Fake USB Mic"};
  // No stored choice selects the default input ("Fake USB Mic").
  struct Case {
    const char* stored;
    int selected;
  } const cases[] = {{"USB Mic 2", 1}, {"Monitor of USB Mic 2", 2}, {"USB Mic", 0}, {"", 3}};
  for (const Case& c : cases) {
    LSoundCaptureDeviceControl sound(kSound, 0, 0);
    sound.Init(controls, LSoundCaptureDevice(c.stored));
    EXPECT_EQ(d.PDLGetCurSel(kSound), c.selected) << c.stored;
    EXPECT_TRUE(d.IsControlEnabled(kSound)) << c.stored;
    LSoundCaptureDevice applied(c.stored);
    // Only the empty record changes, since it takes the name of the default input that was
    // selected for it.
    EXPECT_EQ(sound.Apply(applied), c.stored[0] == 0) << c.stored;
    sound.Destroy();
  }
}

}  // namespace app_controls_devicecontrols_test
