// The main window's source buttons clicked through XTest on the default GL
// preview with a fresh profile: after Network, full screen and back, and
// Screen again, the tool bar shows, in what the X server holds of the window,
// the Screen button chosen and the Network button as it was before it was
// ever clicked (a full screen that made the window anew left the button
// under the pointer drawn raised for good).
#include <gtest/gtest.h>

#include <vector>

// The program's headers before Qt's: Qt defines "slots" as a word.
#include "app/maindialog.h"
#include "app/mainmenus.h"
#include "app/settings.h"
#include "base/gen/settings.h"
#include "tests/common/maindialog_x11.h"
#include "tests/common/xtest_input.h"
#include "tests/net/fake_camera.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QScreen>
#include <xcb/xcb.h>

#include "gui/qt/qtlayer_p.h"
#include "gui/qt/toolbar.h"
#include "gui/qt/window.h"

namespace gui_x11_maindialog_toolbar_test {

using namespace tavio_test;

namespace {

QAbstractButton* SourceButton(MainDialog* d, uint32_t command) {
  for (int32_t p = 0; p < LQtToolBarItemCount(d->hwndDlg); ++p)
    if (LQtToolBarItemCommand(d->hwndDlg, p) == command)
      return qobject_cast<QAbstractButton*>(LQtToolBarItemWidget(d->hwndDlg, p));
  return nullptr;
}

// The button's pixels as the X server has them in the window.
std::vector<uint8_t> Shown(xcb_connection_t* c, MainDialog* d, QWidget* button) {
  QWidget* window = WindowOf(d);
  const QPoint at = button->mapTo(window, QPoint(0, 0));
  const auto id = static_cast<xcb_window_t>(window->windowHandle()->winId());
  xcb_get_image_reply_t* r = xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, id, static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()),
                    static_cast<uint16_t>(button->width()), static_cast<uint16_t>(button->height()), ~0u),
      nullptr);
  std::vector<uint8_t> out;
  if (r) out.assign(xcb_get_image_data(r), xcb_get_image_data(r) + xcb_get_image_data_length(r));
  free(r);
  return out;
}

QPoint CentreOnScreen(QWidget* w) { return w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2)); }

bool CoversTheScreen(MainDialog* d) {
  QWidget* w = WindowOf(d);
  QScreen* s = QGuiApplication::primaryScreen();
  return w && s && w->geometry() == s->geometry();
}

constexpr uint8_t kAltKey = 64;
constexpr uint32_t kReturnCode = 36, kEscapeCode = 53;

}  // namespace

TEST(MainDialogToolBarX11, AfterNetworkFullScreenAndBackOnlyTheScreenButtonShowsChosen) {
  FakeCameraOptions options;
  options.width = 320;
  options.height = 240;
  options.intervalMs = 60;
  FakeCamera camera(options);
  LUserSettingSet<int>("Settings", "Thanks", 1);
  LUserSettingSet<bool>("Hotkey", "Enabled", false);
  LUserSettingSet<int>("Settings", "FirstRun", 2);
  LUserSettingSet<int>("Settings", "CaptureMode", 0);
  // A small screen area at a low rate: the screen's preview back in the end
  // leaves the sanitized loop time to look.
  LUserSettingSet<int>("Settings", "ScreenCaptureFPS", 5);
  LSettings::SetScreenCaptureRectangle(LRectangle{0, 0, 320, 240});
  StartAsTheProgramDoesWithCamera(camera.Url());
  XTestInput x;
  ASSERT_TRUE(x.Ok());
  uint32_t keycode = 0, keysym = 0;
  ASSERT_TRUE(LQtNativeKeyFromCode(kReturnCode, keycode, keysym));
  const auto enter = static_cast<uint8_t>(keycode);
  ASSERT_TRUE(LQtNativeKeyFromCode(kEscapeCode, keycode, keysym));
  const auto escape = static_cast<uint8_t>(keycode);
  MainDialog* main = nullptr;
  QAbstractButton *screen = nullptr, *network = nullptr;
  std::vector<uint8_t> screenChosen, networkPlain;
  QPoint away;
  QRect before;
  bool back = false;
  auto settled = [&](int mode, QAbstractButton* chosen) {
    return main->GetCaptureMode() == mode && !main->bChangingSource && main->recorder.IsActive() && chosen->isChecked();
  };
  WhenReady("the main window shown and started", MainDialogStarted, [&] {
    main = RunningMainDialog();
    LQtSelectWindow(main->hwndDlg);
    SettleFrame(main);
    screen = SourceButton(main, kCmdSourceScreen);
    network = SourceButton(main, kCmdSourceNetwork);
    if (!screen || !network) {
      ADD_FAILURE() << "no source buttons on the tool bar";
      main->CmExit();
      return;
    }
    // The pointer over the preview, off the tool bar.
    away = CentreOnScreen(LQtAsControl(main->FindControlHandle(kIdPreview)));
    x.Move(away.x(), away.y());
    WhenReady("the window active with Screen chosen",
              [&] { return LQtIsWindowActive(main->hwndDlg) && settled(0, screen) && !network->isChecked(); }, [&] {
      Settle();
      screenChosen = Shown(x.c, main, screen);
      networkPlain = Shown(x.c, main, network);
      // A chosen button looks unlike a plain one.
      EXPECT_NE(screenChosen, networkPlain);
      before = WindowOf(main)->geometry();
      const QPoint n = CentreOnScreen(network);
      x.Click(n.x(), n.y());
      WhenReady("the camera previewed, Network chosen", [&] { return settled(1, network); }, [&] {
        // Full screen and back with the pointer still over Network.
        x.Chord({kAltKey}, enter);
        x.Sync();
        WhenReady("the window in full screen", [&] { return main->bFullScreen && CoversTheScreen(main); }, [&] {
          x.Stroke(escape);
          WhenReady("the window back at its place",
                    [&] { return !main->bFullScreen && WindowOf(main)->geometry() == before; }, [&] {
            SettleFrame(main);
            const QPoint s = CentreOnScreen(screen);
            x.Click(s.x(), s.y());
            WhenReady("the screen previewed again", [&] { return settled(0, screen); }, [&] {
              x.Move(away.x(), away.y());
              WhenReady("the source buttons shown as before Network was clicked",
                        [&] { return Shown(x.c, main, screen) == screenChosen && Shown(x.c, main, network) == networkPlain; },
                        [&] {
                back = true;
                EXPECT_FALSE(network->underMouse());
                main->CmExit();
              }, 10000);
              EXPECT_FALSE(network->isChecked());
            });
          });
        });
      });
    });
  });
  EXPECT_EQ(MainDialog::RunApplication(nullptr), 0);
  EXPECT_TRUE(back);
}

}  // namespace gui_x11_maindialog_toolbar_test
