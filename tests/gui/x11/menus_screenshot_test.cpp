// The about box (both pages), the alerts, the progress dialog and the main
// window with its info bar and an open menu, on the real X server, grabbed to
// PNGs for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QTabBar>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "base/gen/settings.h"
#include "gui/aboutbox.h"
#include "gui/alert.h"
#include "gui/mainwindow.h"
#include "gui/widgets/progressdialog.h"
#include "gui/qt/keys.h"
#include "gui/qt/mainframe.h"
#include "gui/qt/qtlayer_p.h"
#include "tests/gui/gui_test_util.h"
#include "tests/gui/x11/gallery.h"

namespace gui_x11_menus_screenshot_test {

namespace {

// Brings up dialogs and a main window in turn, lets them paint, grabs each and checks that the
// picture exists or has the expected height. The about box and the progress dialog are driven
// straight from the test, which turns the event loop itself. The alerts and the main window block
// in their own run call, so the grabbing is queued on a timer beforehand and must also end that
// run. This function supplies the about box's two long texts through a callback that the test
// installs and later removes.
void Texts(LStringLongTemplate<char>& licence, LStringLongTemplate<char>& credits) {
  licence =
      "Permission is granted to use this program on any number of computers.\n\n"
      "The program is provided as is, without warranty of any kind.";
  credits = "Sound encoding, video encoding and picture codecs by their authors.";
}

void Settle() {
  for (int j = 0; j < 20; ++j) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

TEST(GuiX11Shots, AboutBoxBothPages) {
  LSetLicenseTermsAndCreditsProc(Texts);
  LAboutBox box;
  box.Open(nullptr);
  ASSERT_TRUE(box.IsOpen());
  Settle();
  const QImage about = GalleryShoot(box.hwndDlg, "LAboutBox");
  // The first page is 214 high and the two text pages are 600, so the heights also show that
  // choosing a tab resized the box.
  EXPECT_EQ(about.height(), 214);
  // Chosen as a user would, so that the box shows the page.
  LQtAsControl(LWindow::FindControlHandle(box.hRootControl, 108))->findChild<QTabBar*>()->setCurrentIndex(1);
  Settle();
  const QImage licence = GalleryShoot(box.hwndDlg, "LAboutBoxLicense");
  EXPECT_EQ(licence.height(), 600);
  LQtAsControl(LWindow::FindControlHandle(box.hRootControl, 108))->findChild<QTabBar*>()->setCurrentIndex(2);
  Settle();
  const QImage credits = GalleryShoot(box.hwndDlg, "LAboutBoxCredits");
  EXPECT_EQ(credits.height(), 600);
  // Escape closes it.
  EXPECT_TRUE(box.HandleKeyEvent(kEventRawKeyDown, LKey(53, 0, 27)));
  EXPECT_TRUE(PumpUntil([&] { return !box.IsOpen(); }, 20000));
  EXPECT_FALSE(box.IsOpen());
  // After a successful wait the box is already closed, so this also covers closing it a second
  // time.
  box.CloseWithOk();
  // The callback is set for the whole process, so it is removed before other tests run.
  LSetLicenseTermsAndCreditsProc(nullptr);
  Pump();
}

TEST(GuiX11Shots, AlertKinds) {
  struct Case {
    int kind;
    const char* name;
    const char* second;
  } const cases[] = {{LAlert::kError, "LAlertError", ""},
                     {LAlert::kInformation, "LAlertInfo", "Cancel"},
                     {LAlert::kWarning, "LAlertWarning", "Don't Save"}};
  for (const Case& c : cases) {
    LAlert alert(nullptr, "The recording could not be written to the chosen folder.\r\nChoose another folder.",
                 "Recording Failed");
    alert.kind = c.kind;
    strcpy(alert.button2, c.second);
    QImage shot;
    // Looks for the alert every 20 ms by queuing itself again until a modal message box is up. The
    // captured references stay valid because _Run() blocks until the click, and nothing is queued
    // once the box is found.
    std::function<void()> poll = [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) {
        QTimer::singleShot(20, poll);
        return;
      }
      Settle();
      shot = GalleryShootWidget(box, nullptr, c.name);
      // Ends _Run(); without a click the test would hang. The picture must be taken before it.
      box->buttons().front()->click();
    };
    QTimer::singleShot(0, poll);
    alert._Run();
    EXPECT_FALSE(shot.isNull()) << c.name;
  }
}

TEST(GuiX11Shots, ProgressDialog) {
  LProcessDialogRunInterface progress("Saving Recording", nullptr);
  progress.SetStatus("Copying the recording to the mirror folder", 0);
  progress.SetStatus("recording-2026-12-15.mp4", 1);
  progress.SetProgress(0.4);
  // No modal loop runs here, so these turns are what lets the dialog paint.
  Settle();
  EXPECT_FALSE(GalleryShoot(progress.hwndDlg, "LProgressDialog").isNull());
}

namespace {

// A row of -1 with a text opens a menu and -1 without one closes the innermost: Zoom opens and
// closes inside File. Another negative number stands for the command without its sign, as -2019
// does for 2019 in the key table.
const LMenuItem kItems[] = {
    {-1, "File"},      {1001, "&Record"}, {1002, "&Pause"},   {-2019, "Follow Mouse Cursor"}, {0, nullptr},
    {-1, "Zoom"},      {-2331, "25%"},    {-2336, "200%"},   {-1, nullptr},                  {1003, "Snap-shot"},
    {-1, nullptr},
};
const LKeyToCommandMap kKeys[] = {
    {0, kLModCommand, 'R', 1001},
    {0x60, 0, 16, 1002},
    {0, kLModCommand | kLModShift, 'M', 2019},
    {0x7B, 0, 28, 1003},
};

class ShotWindow : public LMainWindow {
 public:
  void CmSettings() override {}
  void EvNotifyIconContextMenu() override {}
  int EvAPICommand(int, char const* const*, char*) override { return 0; }
  void LayoutControls(int, int) override {
    int x = 0, y = 0, w = 0, h = 0;
    _LayoutBase(x, y, w, h);
  }
  // The item count follows the table, but the key count is a plain 4 and must be changed along
  // with kKeys.
  void InitDialog() override { SetMenu(kItems, sizeof kItems / sizeof kItems[0], kKeys, 4); }
};

}  // namespace

TEST(GuiX11Shots, MainWindowInfoBarAndOpenMenu) {
  LUserSettingSet<int>("Settings", "Thanks", 1);
  LUserSettingSet<bool>("Hotkey", "Enabled", true);
  ShotWindow w;
  QImage bar, menuShot;
  // Queued before Run(), which blocks, so that it executes inside the window's own event loop.
  QTimer::singleShot(0, [&] {
    auto* window = reinterpret_cast<QWidget*>(LQtAsWindow(w.hwndDlg));
    w.SizeWindowPixels(700, 360);
    w.infoBar.Show("A newer version of Tavio is available.", "Download", 5001, "Later", 5002, -1);
    // Only reported, not fatal: the function must go on to the exit at its end, or Run() would not
    // return.
    EXPECT_TRUE(PumpUntil([&] { return window && window->windowHandle() && window->windowHandle()->isExposed(); }));
    Settle();
    bar = GalleryShoot(w.hwndDlg, "LInfoBar");
    MenuRef file = LMainMenu::GetMenuByCaption("File");
    LQtMenuBarOpenMenu(w.hwndDlg, file);
    QMenu* menu = LQtAsMenu(file);
    // If the menu does not appear, menuShot stays null and the check after Run() fails.
    if (menu && PumpUntil([&] { return menu->windowHandle() && menu->windowHandle()->isExposed(); })) {
      Settle();
      menuShot = GalleryShoot(w.hwndDlg, "LMenuOpen");
    }
    if (menu) menu->close();
    // Close() is the fallback when the exit is refused, so that the loop still ends.
    if (!w.CmExit()) w.Close();
  });
  w.Run();
  EXPECT_FALSE(bar.isNull());
  EXPECT_FALSE(menuShot.isNull());
}

}  // namespace gui_x11_menus_screenshot_test
