// A small dialog on the real X server, in the gallery.
#include <gtest/gtest.h>

#include <QImage>

#include "gui/qt/property.h"
#include "gui/window.h"
#include "tests/gui/x11/gallery.h"

namespace gui_x11_dialog_screenshot_test {

namespace {

constexpr int kGrab = 901;

class ScreenshotDialog : public LDialog {
 public:
  QImage grabbed;

  void InitDialog() override {
    // Run when the loop is about to start: the dialog is being shown.
    LQtSetPropertyValue(hRootControl, LFourCC("WNDp"), kGrab);
    SetCheck(11, true);
  }
  void Command(int id, int) override {
    if (id != kGrab) return;
    grabbed = GalleryShoot(hwndDlg, "dialog");
    SendCommand(static_cast<int>(kLCommandOk));
  }
};

void Layout(LDialog& d, int x0, int y0, bool) {
  d.AddStatic(10, "Record the screen with sound:", x0 + 16, y0 + 16, 260);
  d.AddCheckBox(11, "Show the mouse pointer", x0 + 16, y0 + 44, 260, 22);
  d.AddCheckBox(12, "Play a tone when the recording stops", x0 + 16, y0 + 70, 300, 22);
  d.AddOkButton(0, 0, 100);
  d.AddCancelButton(0, 0, 100);
}

}  // namespace

TEST(GuiX11, DialogScreenshot) {
  ScreenshotDialog dlg;
  LDialog::OpenGenData data{360, 160, "Recording Options", true, Layout};
  EXPECT_TRUE(dlg.Open(nullptr, data));
  ASSERT_FALSE(dlg.grabbed.isNull());
  EXPECT_EQ(dlg.grabbed.width(), 360);
  EXPECT_EQ(dlg.grabbed.height(), 160);
}

}  // namespace gui_x11_dialog_screenshot_test
