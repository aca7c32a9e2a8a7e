// A small dialog on the real X server, grabbed to a PNG for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

#include "base/linux/mainthread.h"
#include "gui/qt/property.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/window.h"

namespace {

constexpr int kGrab = 901;

// build-test/screenshots, next to the folder of this program.
QString ScreenshotFolder() {
  const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  QDir dir = QFileInfo(exe).dir();
  dir.cdUp();
  dir.mkpath(QStringLiteral("screenshots"));
  return dir.filePath(QStringLiteral("screenshots"));
}

class ScreenshotDialog : public LDialog {
 public:
  QString path;
  QImage grabbed;

  void InitDialog() override {
    // Run when the loop is about to start; the grab waits for the first paint.
    LQtSetPropertyValue(hRootControl, LFourCC("WNDp"), kGrab);
    SetCheck(11, true);
  }
  void Command(int id, int) override {
    if (id != kGrab) return;
    QTimer::singleShot(500, [this] {
      QWidget* window = LQtAsWindow(hwndDlg);
      QScreen* screen = window->screen();
      // What the X server shows, not a fresh rendering.
      grabbed = screen->grabWindow(window->winId()).toImage();
      grabbed.save(path);
      SendCommand(static_cast<int>(kLCommandOk));
    });
  }
};

void Layout(LDialog& d, int x0, int y0, bool) {
  d.AddStatic(10, "Record the screen & sound:", x0 + 16, y0 + 16, 260);
  d.AddCheckBox(11, "Show the mouse pointer", x0 + 16, y0 + 44, 260, 22);
  d.AddCheckBox(12, "Play a tone when the recording stops", x0 + 16, y0 + 70, 300, 22);
  d.AddOkButton(0, 0, 100);
  d.AddCancelButton(0, 0, 100);
}

}  // namespace

TEST(GuiX11, DialogScreenshot) {
  ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs the X server of the test script";
  unsetenv("QT_QPA_PLATFORM");
  int argc = 1;
  char name[] = "tavio_gui_x11_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  LThreadRunOnMainThread::Init();
  // As the program looks.
  LQtApplyApplicationLook();

  ScreenshotDialog dlg;
  dlg.path = ScreenshotFolder() + QStringLiteral("/dialog.png");
  QFile::remove(dlg.path);
  LDialog::OpenGenData data{360, 160, "Recording Options", true, Layout};
  EXPECT_TRUE(dlg.Open(nullptr, data));
  ASSERT_FALSE(dlg.grabbed.isNull());
  EXPECT_EQ(dlg.grabbed.width(), 360);
  EXPECT_EQ(dlg.grabbed.height(), 160);
  // Controls were drawn: the picture is not one flat colour.
  const QRgb first = dlg.grabbed.pixel(0, 0);
  bool varied = false;
  for (int y = 0; y < dlg.grabbed.height() && !varied; y += 3)
    for (int x = 0; x < dlg.grabbed.width() && !varied; x += 3) varied = dlg.grabbed.pixel(x, y) != first;
  EXPECT_TRUE(varied);
  EXPECT_TRUE(QFileInfo::exists(dlg.path));

  LThreadRunOnMainThread::Destroy();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
