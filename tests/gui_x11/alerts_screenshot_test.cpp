// The alert with a check box and the progress dialog with its estimate, on the
// real X server, grabbed to PNGs for a person to look at.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <functional>

#include "gui/alert.h"
#include "gui/progressdialog.h"
#include "tests/gui_x11/gallery.h"

namespace {

void Settle() {
  for (int j = 0; j < 20; ++j) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

TEST(GuiX11Shots, CheckBoxAlert) {
  QImage shot;
  std::function<void()> poll = [&] {
    auto* alert = dynamic_cast<LAlertWithButtonTextAndCheckBox*>(
        LWindow::GetThisProperty(LApplication::GetFrontMostModalWindow()));
    if (!alert) {
      QTimer::singleShot(20, poll);
      return;
    }
    Settle();
    shot = GalleryShoot(alert->hwndDlg, "LAlertWithButtonTextAndCheckBox");
    alert->SendCommand(static_cast<int>(kLCommandOk));
  };
  QTimer::singleShot(0, poll);
  bool checked = false;
  LAlertWithButtonTextAndCheckBox::DisplayYesNoCancel(
      nullptr,
      "The recording is still being written.\r\nIf you quit now, the last seconds of the recording are lost.",
      "Quit while recording?", "Do not ask me again", checked, "Quit", "Don't Quit", "Cancel");
  ASSERT_FALSE(shot.isNull());
  EXPECT_GE(shot.width(), 474);
}

namespace {

uint64_t gNowMs = 0;
uint64_t ShotClock() { return gNowMs; }

// An export a quarter done after a minute, grabbed there.
class EstimateShot : public LProgressDialogWithETA {
 public:
  EstimateShot() : LProgressDialogWithETA("Exporting Recording", nullptr) { pClockMs = ShotClock; }
  bool MainFunction() override {
    SetStatus("Converting to MP4", 0);
    SetStatus("recording-2026-12-15.mov", 1);
    const double steps[] = {0.05, 0.10, 0.15, 0.20, 0.22, 0.25};
    for (int i = 0; i < 6; ++i) {
      gNowMs += 10000;
      SetProgress(steps[i]);
    }
    Settle();
    shot = GalleryShoot(hwndDlg, "LProgressDialogETA");
    return true;
  }
  QImage shot;
};

}  // namespace

TEST(GuiX11Shots, ProgressDialogWithEstimate) {
  gNowMs = 1000000;
  EstimateShot dialog;
  EXPECT_TRUE(dialog.Open(nullptr));
  EXPECT_FALSE(dialog.shot.isNull());
}
