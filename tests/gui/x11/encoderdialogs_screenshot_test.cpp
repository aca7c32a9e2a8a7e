// The encoder settings and Video Options dialogs on the real X server, one
// picture per dialog class, for a person to look at.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <functional>
#include <string>

#include "app/options/encoderdialog.h"
#include "app/settings.h"
#include "app/options/videooptionsdlg.h"
#include "gui/qt/bubble.h"
#include "gui/qt/window.h"
#include "base/gen/settings.h"
#include "tests/gui/x11/gallery.h"
#include "tests/common/bounded_wait.h"

namespace gui_x11_encoderdialogs_screenshot_test {

namespace {

// Opens each encoder dialog and the Video Options dialog modally, photographs it and cancels it.
// Opening blocks until the dialog closes, so a step is queued with WhenUp beforehand and runs
// inside the dialog's own event loop. Each step has to end by closing its dialog, or the test
// never gets past the open call. The encoder settings live in the section named here, which the
// fixture empties around every test.
constexpr char kSection[] = "EncoderShotsTest";

// Twenty passes of at most 10 ms each, so that repaints and events caused by other events get done
// as well.
void Settle() {
  for (int j = 0; j < 20; ++j) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

template <class T>
void WhenUp(const std::function<void(T*)>& step, tavio_test::Deadline until = tavio_test::Deadline()) {
  // Looks again every 20 ms until the front modal window is a running T. The same deadline is
  // handed on to each retry, so the waiting is bounded as a whole. step is copied into the timer,
  // but what it captures by reference must live until it has run; callers ensure that by blocking
  // in the open call.
  QTimer::singleShot(20, [step, until] {
    LWindow* w = LWindow::GetThisProperty(LApplication::GetFrontMostModalWindow());
    auto* d = dynamic_cast<T*>(w);
    if (!d || !d->bRunning) {
      until.Check("the dialog did not come up");
      return WhenUp<T>(step, until);
    }
    Settle();
    step(d);
  });
}

// Opens the dialog of type on the section, grabs it under name and cancels.
void Shoot(int type, const char* name, const std::function<void(LWindow*)>& before = nullptr) {
  LVideoOutputSettings s(type, kSection);
  QImage shot;
  // Queued before the open call below, which returns only after the cancel, and then with false.
  WhenUp<LWindow>([&](LWindow* d) {
    if (before) before(d);
    Settle();
    shot = GalleryShoot(d->hwndDlg, name);
    d->SendCommand(static_cast<int>(kLCommandCancel));
  });
  EXPECT_FALSE(LVideoEncoderDialogOpen(nullptr, s));
  EXPECT_FALSE(shot.isNull()) << name;
}

class EncoderShotsX11 : public testing::Test {
 protected:
  void SetUp() override { LUserSettingDeleteSection(kSection); }
  void TearDown() override { LUserSettingDeleteSection(kSection); }
};

}  // namespace

TEST_F(EncoderShotsX11, OnePerFormatDialog) {
  // Types 0 and 4 are missing here because they have tests of their own below.
  const struct {
    int type;
    const char* name;
  } shots[] = {
      {1, "LWindowsMediaDlg"}, {2, "LMPGDlg"},       {3, "L3GPDlg"},  {5, "LMOVDlg"},
      {6, "LFLVDlg"},          {8, "LDPGDlg"},       {9, "LSWFDlg"},  {10, "LRMDlg"},
      {11, "LEditOutputDlg"},  {12, "LDVDlg"},       {13, "LM2TSDlg"}, {15, "LMKVDlg"},
      {16, "LOGGEncodeDlg"},   {17, "LWEBMEncodeDlg"},
  };
  for (const auto& s : shots) Shoot(s.type, s.name);
}

TEST_F(EncoderShotsX11, MP4UnderEachCodecAndThePSPForm) {
  Shoot(4, "LMP4Dlg-H264");
  Shoot(4, "LMP4Dlg-MPEG4", [](LWindow* d) {
    // Selecting an item and then sending the control's command imitates a user's choice, so the
    // dialog reacts to the new codec.
    d->PDLSetCurSel(102, 1);
    d->SendCommand(102);
  });
  // Comes last, since the setting stays in the section until TearDown and would alter the two
  // shots above.
  LUserSettingSet<bool>(kSection, "MP4_PSPMuxer", true);
  Shoot(4, "LMP4PSPDlg");
}

TEST_F(EncoderShotsX11, AVIAndItsTwoCompressorDialogs) {
  LVideoOutputSettings s(0, kSection);
  QImage avi, h264, mpeg4;
  WhenUp<LAVIDlg>([&](LAVIDlg* d) {
    avi = GalleryShoot(d->hwndDlg, "LAVIDlg");
    // Queued before command 105 opens the compressor dialog. Until that one is in front, the cast
    // to LAVIH264Dlg fails on the AVI dialog and WhenUp keeps waiting.
    WhenUp<LAVIH264Dlg>([&](LAVIH264Dlg* sub) {
      h264 = GalleryShoot(sub->hwndDlg, "LAVIH264Dlg");
      sub->SendCommand(static_cast<int>(kLCommandCancel));
    });
    d->SendCommand(105);
    // With the other compressor chosen, the same button 105 now opens LAVIFFMPEGDlg, so a second
    // step is queued for that type.
    d->PDLSetCurSel(101, 1);
    d->SendCommand(101);
    WhenUp<LAVIFFMPEGDlg>([&](LAVIFFMPEGDlg* sub) {
      mpeg4 = GalleryShoot(sub->hwndDlg, "LAVIFFMPEGDlg");
      sub->SendCommand(static_cast<int>(kLCommandCancel));
    });
    d->SendCommand(105);
    d->SendCommand(static_cast<int>(kLCommandCancel));
  });
  EXPECT_FALSE(LVideoEncoderDialogOpen(nullptr, s));
  EXPECT_FALSE(avi.isNull());
  EXPECT_FALSE(h264.isNull());
  EXPECT_FALSE(mpeg4.isNull());
}

TEST_F(EncoderShotsX11, ARefusedBitRateWithItsBubble) {
  LVideoOutputSettings s(2, kSection);
  QImage shot;
  WhenUp<LMPGDlg>([&](LMPGDlg* d) {
    // Activation hides a window's bubble: the dialog is to be in front first.
    for (int i = 0; i < 1500 && !LQtIsWindowActive(d->hwndDlg); ++i) Settle();
    EXPECT_TRUE(LQtIsWindowActive(d->hwndDlg));
    // One above the upper limit of 9000: Ok is refused, the dialog stays open with its bubble, and
    // the step has to cancel it at the end.
    d->CBSetInt(107, 9001);
    d->SendCommand(static_cast<int>(kLCommandOk));
    for (int i = 0; i < 500 && !d->BubbleTipHasActiveBubble(); ++i) Settle();
    Settle();
    EXPECT_TRUE(d->bubbleTip.IsVisible());
    EXPECT_STREQ(d->bubbleTip.szText, "Wrong video bitrate specified, must be from 24 to 9000");
    LQtRect bubble{0, 0, 0, 0};
    EXPECT_TRUE(LQtBubbleGetBounds(d->bubbleTip.window, bubble));
    // No place beside the field inside this dialog leaves the other rows
    // clear: the bubble reaches out of the dialog on the field's right, its
    // pointer at the field, on the screen, over no other control.
    LQtRect field{0, 0, 0, 0};
    ASSERT_TRUE(LQtGetBubbleTargetBounds(d->FindControlHandle(107), field));
    // The bubble starts exactly at the field's right edge: a field at x = 100, 60 wide, puts it at
    // 160. Its height has to take in the middle of the field.
    EXPECT_EQ(bubble.x, field.x + field.w);
    EXPECT_LE(bubble.y, field.y + field.h / 2);
    EXPECT_GE(bubble.y + bubble.h, field.y + field.h / 2);
    LQtRect screen{0, 0, 0, 0};
    ASSERT_TRUE(LQtGetScreenRectOfWindow(d->hwndDlg, screen));
    EXPECT_GE(bubble.x, screen.x);
    EXPECT_GE(bubble.y, screen.y);
    EXPECT_LE(bubble.x + bubble.w, screen.x + screen.w);
    EXPECT_LE(bubble.y + bubble.h, screen.y + screen.h);
    // The gallery reports a failure for a bubble reaching out of its window, which is intended
    // here. Failures are intercepted during the shot: exactly one of that kind must come, and
    // others are raised again once the reporter is gone.
    testing::TestPartResultArray failures;
    {
      testing::ScopedFakeTestPartResultReporter reporter(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      shot = GalleryShootFromScreenWith(d->hwndDlg, bubble, "LMPGDlg-RefusedBitrate");
    }
    int outside = 0;
    for (int i = 0; i < failures.size(); ++i) {
      const std::string m = failures.GetTestPartResult(i).message();
      if (m.find(" outside its window ") != std::string::npos)
        ++outside;
      else
        ADD_FAILURE() << m;
    }
    EXPECT_EQ(outside, 1);
    d->SendCommand(static_cast<int>(kLCommandCancel));
  });
  EXPECT_FALSE(LVideoEncoderDialogOpen(nullptr, s));
  EXPECT_FALSE(shot.isNull());
}

TEST_F(EncoderShotsX11, VideoOptionsOfTheThreeModes) {
  LVideoFormat source;
  source.pf = static_cast<pixelformat_t>(0);
  source.iWidth = 1280;
  source.iHeight = 720;
  source.SetDefaultAlignment();
  const struct {
    int mode;
    const char* name;
  } shots[] = {{0, "LVideoOptionsScreenDlg"}, {2, "LVideoOptionsDeviceDlg"}, {1, "LVideoOptionsNetworkDlg"}};
  for (const auto& s : shots) {
    // The mode goes into the setting as well as into the open call, so the two agree.
    LUserSettingSet<int>("Settings", "CaptureMode", s.mode);
    QImage shot;
    WhenUp<LVideoOptionsDlg>([&](LVideoOptionsDlg* d) {
      d->SetCheck(102, true);
      d->SendCommand(102);
      Settle();
      shot = GalleryShoot(d->hwndDlg, s.name);
      d->SendCommand(static_cast<int>(kLCommandCancel));
    });
    EXPECT_FALSE(LVideoOptionsDialogOpen(nullptr, s.mode, source, true, true));
    EXPECT_FALSE(shot.isNull()) << s.name;
  }
  // The fixture clears only its own section, so this one is removed here.
  LUserSettingDeleteSection("Settings");
}

}  // namespace gui_x11_encoderdialogs_screenshot_test
