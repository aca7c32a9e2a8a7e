// The main window with its Window menu open, and the rating question, on the
// real X server, grabbed to PNGs for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

#include "base/gen/settings.h"
#include "base/linux/mainthread.h"
#include "gui/mainwindow.h"
#include "gui/qt/mainframe.h"
#include "gui/qt/qtlayer_p.h"

namespace {

// Resolves the running executable's link and takes the folder beside the one that holds it:
// /build/tests/x gives /build/screenshots. The folder is made if absent, and one already there is
// kept.
QString ScreenshotFolder() {
  const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  QDir dir = QFileInfo(exe).dir();
  dir.cdUp();
  dir.mkpath(QStringLiteral("screenshots"));
  return dir.filePath(QStringLiteral("screenshots"));
}

// Turns the loop until every widget is shown on the server, then a little
// more so their first paint has reached it.
bool WaitExposed(const std::vector<QWidget*>& widgets) {
  // The limit is 500 turns, not a fixed time, since processEvents returns early once nothing is
  // pending. A null widget, or one without a native window yet, counts as not shown and ends in
  // false if that never changes.
  for (int i = 0; i < 500; ++i) {
    bool all = true;
    for (QWidget* w : widgets) all = all && w && w->windowHandle() && w->windowHandle()->isExposed();
    if (all) {
      for (int j = 0; j < 20; ++j) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      return true;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return false;
}

// What the server shows in the rectangle that holds all the widgets.
QImage Grab(const std::vector<QWidget*>& widgets) {
  // Starts as a null rectangle, which united ignores, so the first widget sets the area. Frame
  // geometry takes in the window manager's title bar and borders, and window 0 is the whole
  // screen, so a menu over its window is grabbed with it.
  QRect r;
  for (QWidget* w : widgets) r = r.united(w->frameGeometry());
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

// Tells a drawn picture from one flat colour by comparing every third pixel of every third row
// with the corner. The image must not be null, which the callers assert first.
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

class X11Test : public testing::Test {
 protected:
  void SetUp() override {
    // Checked before QApplication is made, because Qt aborts the process when it cannot reach a
    // display.
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs the X server of the test script";
    // A platform forced from outside, such as offscreen, would leave nothing on the server to
    // grab; the check below confirms that xcb was chosen.
    unsetenv("QT_QPA_PLATFORM");
    app = new QApplication(argc, argv);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    LThreadRunOnMainThread::Init();
  }
  void TearDown() override {
    LThreadRunOnMainThread::Destroy();
    // Objects left to deleteLater are destroyed while the application still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete app;
  }
  // QApplication keeps references to argc and argv, so they live in the fixture as long as it
  // does.
  int argc = 1;
  char name[32] = "tavio_gui_x11_tests";
  char* argv[2] = {name, nullptr};
  QApplication* app = nullptr;
};

}  // namespace

TEST_F(X11Test, MainWindowWithItsWindowMenuOpen) {
  // The thank-you page belongs to a first exit; this is not one.
  LUserSettingSet<int>("Settings", "Thanks", 1);
  const QString path = ScreenshotFolder() + QStringLiteral("/LMainWindow.png");
  // An older picture is removed, so the file found at the end comes from this run.
  QFile::remove(path);
  ShotWindow w;
  QImage shot;
  // Queued now, but it runs only once Run turns the event loop.
  QTimer::singleShot(0, [&] {
    auto* window = reinterpret_cast<QWidget*>(LQtAsWindow(w.hwndDlg));
    QMenu* menu = LQtAsMenu(LMainMenu::GetMenuByCaption("Window"));
    ASSERT_TRUE(window && menu);
    ASSERT_TRUE(WaitExposed({window}));
    LQtMenuBarOpenMenu(w.hwndDlg, LMainMenu::GetMenuByCaption("Window"));
    // If the menu never shows, shot stays null and fails the test afterwards; the menu and window
    // are closed either way, so Run can return.
    if (WaitExposed({window, menu})) {
      shot = Grab({window, menu});
      shot.save(path);
    }
    menu->close();
    w.CmExit();
  });
  w.Run();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(Varied(shot));
  EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(X11Test, RatingQuestion) {
  LUserSettingSet<int>("Settings", "Runs", 11);
  const QString path = ScreenshotFolder() + QStringLiteral("/LDialogMenu.png");
  QFile::remove(path);
  LMainWindowUtilBase util;
  QImage shot;
  // CheckRateIt blocks while its question is open, so this runs from inside that modal loop. It
  // looks again every 20 ms until a modal window is in front, takes the picture, then cancels the
  // question to let CheckRateIt return.
  std::function<void()> poll = [&] {
    WindowRef top = LApplication::GetFrontMostModalWindow();
    auto* dialog = reinterpret_cast<QWidget*>(LQtAsWindow(top));
    if (!dialog) {
      QTimer::singleShot(20, poll);
      return;
    }
    if (WaitExposed({dialog})) {
      shot = Grab({dialog});
      shot.save(path);
    }
    LWindow::GetThisProperty(top)->SendCommand(static_cast<int>(kLCommandCancel));
  };
  QTimer::singleShot(0, poll);
  EXPECT_TRUE(util.CheckRateIt(nullptr));
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(Varied(shot));
  EXPECT_TRUE(QFileInfo::exists(path));
}
