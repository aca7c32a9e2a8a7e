// One dialog with every kind of control, the device pop-ups filled from fake
// capture-device services, in the gallery.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>

#include "app/devicecontrols.h"
#include "gui/guiresources.h"
#include "gui/qt/property.h"
#include "gui/window.h"
#include "image/image.h"
#include "image/imagebuffer.h"
#include "tests/common/fake_capture_services.h"
#include "tests/gui/x11/gallery.h"

namespace gui_x11_controls_screenshot_test {

namespace {

// Opens one modal dialog and lets it photograph itself. The test installs the fake capture
// services and paints a picture, then Open builds the controls through Layout and fills them in
// InitDialog. InitDialog also arranges for the kGrab command, on which Command takes the picture
// and closes the dialog with Ok. That is why Open returns true and the test can check the image
// afterwards.
constexpr int kGrab = 901;
// Layout creates the controls under these ids and InitDialog fills them by the same ids. Layout
// also uses bare numbers (41 to 43, 50 to 52, 73 to 75, 101 to 108), so a new id must avoid those
// too.
enum {
  kVideo = 20, kFormat = 21, kWide = 23, kSound = 30, kGroup = 40, kName = 61, kPassword = 63, kRate = 65,
  kNotes = 67, kLog = 68, kIcon = 70, kCool = 71, kPicture = 72, kToggle = 53
};

class ControlsDialog : public LDialog {
 public:
  QImage grabbed;
  LWindowDeviceControls* devices = nullptr;
  LVideoCaptureDeviceControl video{0, 0, kVideo, kFormat, 0, 0, 0, kWide, 0};
  LSoundCaptureDeviceControl sound{kSound, 0, 0};
  LGuiJPG picture;

  // devices has to exist before the two Init calls, which take it by reference.
  void InitDialog() override {
    LQtSetPropertyValue(hRootControl, LFourCC("WNDp"), kGrab);
    devices = new LWindowDeviceControls(*this);
    video.Init(*devices, LVideoCaptureDevice("Fake Camera HD", 1, LAspectRatio(16, 9)), 0);
    sound.Init(*devices, LSoundCaptureDevice("Fake USB Mic"));
    // First and last id of the group, then the one to select: 42, "Normal".
    SetRadioItem(41, 43, 42);
    SetCheck(50, true);
    SetImageIcon(kIcon, 300);
    SetImageIcon(kCool, 300);
    _SetPictureImage(kPicture, picture);
    TextPromptSet(kName, "Type a name");
    SetPasswordText(kPassword, "secret");
    const char* rates[] = {"15", "25", "30", nullptr};
    CBFill(kRate, rates);
    CBSetText(kRate, "30");
    SetText(kNotes, "Notes keep\nseveral lines.");
    SetText(kLog, "Recording started\nRecording paused\nRecording resumed\nRecording stopped\nFile written");
    SetButtonCheck(kToggle, true);
  }
  // The grab comes before Ok, while the window is still up. Other ids are ignored.
  void Command(int id, int) override {
    if (id != kGrab) return;
    grabbed = GalleryShoot(hwndDlg, "Controls");
    SendCommand(static_cast<int>(kLCommandOk));
  }
  // video and sound were initialised with *devices, so both are destroyed before it is deleted.
  void DestroyDialog() override {
    video.Destroy();
    sound.Destroy();
    delete devices;
    devices = nullptr;
  }
};

void Layout(LDialog& d, int, int, bool) {
  d.AddStaticBold(101, "Capture device", 16, 14, 260);
  d.AddStatic(102, "Video device:", 16, 42, 110);
  d.AddPullDownList(kVideo, 130, 40, 250);
  d.AddStatic(103, "Format:", 16, 70, 110);
  d.AddPullDownList(kFormat, 130, 68, 250);
  d.AddCheckBox(kWide, "Wide screen (16:9)", 130, 96, 250, 20);
  d.AddStatic(104, "Sound input:", 16, 126, 110);
  d.AddPullDownList(kSound, 130, 124, 250);
  d.AddHLine(105, 16, 156, 368);
  d.AddGroup(kGroup, "Quality", LGroupBoxFlags(), 16, 166, 180, 110);
  d.AddRadioButton(41, "Low", 28, 190, 150, 20);
  d.AddRadioButton(42, "Normal", 28, 214, 150, 20);
  d.AddRadioButton(43, "High", 28, 238, 150, 20);
  d.AddCheckBox(50, "Show the mouse pointer", 210, 172, 180, 20);
  d.AddCheckBox(51, "Play a sound", 210, 196, 180, 20);
  d.AddButton(52, "Test", 0, 210, 232, 80, 24);
  LButtonFlags toggle;
  toggle.bToggle = 1;
  d.AddButton(kToggle, "Pause", toggle, 300, 232, 84, 24);
  d.AddStaticSmall(106, "Name:", 16, 292, 110);
  LInputFlags plain;
  d._AddInput(kName, plain, 130, 290, 250);
  d.AddStatic(107, "Password:", 16, 318, 110);
  LInputFlags password;
  password.bPassword = 1;
  d._AddInput(kPassword, password, 130, 316, 250);
  d.AddStatic(108, "Frame rate:", 16, 344, 110);
  d.AddComboBox(kRate, 130, 342, 250);
  LEditFlags notes;
  d._AddEdit(kNotes, notes, 16, 372, 368, 56);
  d.AddEditReadOnly(kLog, 16, 438, 368, 70);

  d.AddIcon(kIcon, 400, 16, 64, 64);
  d.AddCoolButtonIconText(kCool, "Record", true, 480, 16, 100, 70);
  d.AddBitmap(kPicture, 400, 100, 10, 10);
  d._AddUserPane(73, 400, 200, 180, 60);
  LStaticFlags centred;
  centred.iAlignment = 1;
  d.AddStatic(74, "Centred text", centred, 400, 270, 180);
  LStaticFlags right;
  right.iAlignment = 2;
  d.AddStatic(75, "Right-aligned text", right, 400, 292, 180);
  d.AddHelpButton(0, 0);
  d.AddOkButton(0, 0, 100);
  d.AddCancelButton(0, 0, 100);
  // The three buttons were added at 0, 0. This call places them for the 600 by 560 dialog, so it
  // has to follow them.
  d.LayoutOkCancelHelp(0, 0, 600, 560);
}

}  // namespace

TEST(GuiX11, ControlsScreenshot) {
  FakeCaptureServices services;
  LCaptureDeviceServicesSet(&services);
  ControlsDialog dlg;
  // Colour bars for the picture.
  LImageBuffer bars;
  LImage::New(bars, 120, 80, PF_B8G8R8A8);
  // Rows are stepped by the buffer's own width in bytes, which padding may make larger than 120 *
  // 4 = 480.
  const uint32_t stride = bars.imf.nWidthBytes;
  // Bytes run blue, green, red, alpha, so {0, 255, 255, 255} is yellow. Each bar is 20 pixels
  // wide: x = 119 gives 119 / 20 = 5, the last of the six.
  static const uint8_t kBars[6][4] = {{255, 255, 255, 255}, {0, 255, 255, 255}, {255, 255, 0, 255},
                                      {0, 255, 0, 255},     {255, 0, 255, 255}, {0, 0, 255, 255}};
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) memcpy(bars.GetData() + y * stride + x * 4, kBars[x / 20], 4);
  dlg.picture.SetFromImageBuffer(bars, true);
  LDialog::OpenGenData data{600, 560, "Controls", true, Layout};
  EXPECT_TRUE(dlg.Open(nullptr, data));
  // Cleared before the ASSERT, which may leave the test early: services is a local, and the global
  // pointer must not outlive it.
  LCaptureDeviceServicesSet(nullptr);
  ASSERT_FALSE(dlg.grabbed.isNull());
  EXPECT_EQ(dlg.grabbed.width(), 600);
  EXPECT_EQ(dlg.grabbed.height(), 560);
}

}  // namespace gui_x11_controls_screenshot_test
