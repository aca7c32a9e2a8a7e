// The main window with its Window menu open, and the rating question, on the
// real X server, grabbed to PNGs for a person to look at.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "base/gen/settings.h"
#include "gui/mainwindow.h"
#include "gui/qt/mainframe.h"
#include "gui/qt/qtlayer_p.h"
#include "tests/gui/gui_test_util.h"
#include "tests/gui/x11/gallery.h"

namespace gui_x11_mainwindow_screenshot_test {

namespace {

// Turns the loop until every widget is shown on the server (bounded in
// time: a window manager maps a window later than a bare server does), then
// a little more so their first paint has reached it.
bool WaitExposed(const std::vector<QWidget*>& widgets) {
  const bool shown = PumpUntil([&] {
    for (QWidget* w : widgets)
      if (!w || !w->windowHandle() || !w->windowHandle()->isExposed()) return false;
    return true;
  });
  if (shown)
    for (int j = 0; j < 20; ++j) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return shown;
}

bool Varied(const QImage& image) {
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3)
      if (image.pixel(x, y) != first) return true;
  return false;
}

class ShotWindow : public LMainWindow {
 public:
  void CmSettings() override {}
  void EvNotifyIconContextMenu() override {}
  int EvAPICommand(int, char const* const*, char*) override { return 0; }
  void LayoutControls(int, int) override {}
  void InitDialog() override { SetMenu(nullptr, 0, nullptr, 0); }
};

}  // namespace

TEST(GuiX11, MainWindowWithItsWindowMenuOpen) {
  // The thank-you page belongs to a first exit; this is not one.
  LUserSettingSet<int>("Settings", "Thanks", 1);
  ShotWindow w;
  QImage shot;
  QTimer::singleShot(0, [&] {
    auto* window = reinterpret_cast<QWidget*>(LQtAsWindow(w.hwndDlg));
    QMenu* menu = LQtAsMenu(LMainMenu::GetMenuByCaption("Window"));
    EXPECT_TRUE(window && menu);
    const bool exposed = window && menu && WaitExposed({window});
    EXPECT_TRUE(exposed) << "the main window was never exposed";
    if (exposed) {
      LQtMenuBarOpenMenu(w.hwndDlg, LMainMenu::GetMenuByCaption("Window"));
      // The menu drops inside the window, so the window's grab shows it.
      if (WaitExposed({window, menu})) shot = GalleryShoot(w.hwndDlg, "LMainWindow");
    }
    if (menu) menu->close();
    // The run always ends, failed or not.
    if (!w.CmExit()) {
      ADD_FAILURE() << "the main window refused to exit";
      w.Close();
    }
  });
  w.Run();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(Varied(shot));
}

TEST(GuiX11, RatingQuestion) {
  LUserSettingSet<int>("Settings", "Runs", 11);
  LMainWindowUtilBase util;
  QImage shot;
  std::function<void()> poll = [&] {
    WindowRef top = LApplication::GetFrontMostModalWindow();
    auto* dialog = reinterpret_cast<QWidget*>(LQtAsWindow(top));
    if (!dialog) {
      QTimer::singleShot(20, poll);
      return;
    }
    shot = GalleryShoot(top, "LDialogMenu");
    LWindow::GetThisProperty(top)->SendCommand(static_cast<int>(kLCommandCancel));
  };
  QTimer::singleShot(0, poll);
  EXPECT_TRUE(util.CheckRateIt(nullptr));
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(Varied(shot));
}

}  // namespace gui_x11_mainwindow_screenshot_test
