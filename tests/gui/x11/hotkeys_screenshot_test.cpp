// Key capture, text entry, the hot-keys page and its dialog on the real X
// server, grabbed to PNGs for a person to look at.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <functional>

#include "app/options/hotkeypage.h"
#include "base/gen/settings.h"
#include "gui/qt/bubble.h"
#include "gui/qt/window.h"
#include "gui/widgets/smalldialogs.h"
#include "tests/gui/x11/gallery.h"
#include "tests/common/bounded_wait.h"

namespace gui_x11_hotkeys_screenshot_test {

namespace {

void Settle() {
  for (int j = 0; j < 20; ++j) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs the step on the front modal window of type T once it is up.
template <class T>
void WhenUp(const std::function<void(T*)>& step, tavio_test::Deadline until = tavio_test::Deadline()) {
  QTimer::singleShot(20, [step, until] {
    auto* w = dynamic_cast<T*>(LWindow::GetThisProperty(LApplication::GetFrontMostModalWindow()));
    if (!w) {
      until.Check("the dialog did not come up");
      return WhenUp<T>(step, until);
    }
    Settle();
    step(w);
  });
}

}  // namespace

TEST(GuiX11Shots, PressKey) {
  QImage shot;
  WhenUp<LKeyChangeDlg>([&](LKeyChangeDlg* d) {
    shot = GalleryShoot(d->hwndDlg, "PressKey");
    d->SendCommand(static_cast<int>(kLCommandOk));
  });
  LKey key;
  EXPECT_FALSE(LKeyChangeDialog(nullptr, key));
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.width(), 540);
  EXPECT_EQ(shot.height(), 86);
}

TEST(GuiX11Shots, EnterYourText) {
  QImage shot;
  WhenUp<LTextEditDlg>([&](LTextEditDlg* d) {
    shot = GalleryShoot(d->hwndDlg, "EnterYourText");
    d->SendCommand(static_cast<int>(kLCommandCancel));
  });
  char text[260] = "Recording 2026-12-15 at 06.30";
  EXPECT_FALSE(LTextEdit(text, "Enter your text", nullptr, "New name of the recording:", nullptr));
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.width(), 540);
  EXPECT_EQ(shot.height(), 118);
}

TEST(GuiX11Shots, HotKeysPageWithThreeRecords) {
  LUserSettingDeleteSection("Hotkey");
  LHotKeyList list;
  list.Set(list.Add(), 0, LKey(0, kLKeyCommand | kLKeyShift, 'R'));
  list.Set(list.Add(), 3, LKey(109, 0, kLKeyCharFunction));
  list.Set(list.Add(), 5, LKey(120, 0, kLKeyCharFunction));
  // The page on its own, at its own size.
  LHotKeyPage page(kHotKeyCommandNames, kHotKeyProgramKeys);
  QImage shot;
  WhenUp<LHotKeyPage>([&](LHotKeyPage* p) {
    EXPECT_EQ(p->LVGetCount(LHotKeyPage::kIdList), 3);
    shot = GalleryShoot(p->hwndDlg, "HotKeysPage");
    p->SendCommand(static_cast<int>(kLCommandCancel));
  });
  page.Open(nullptr, LHotKeyPage::kGenData);
  EXPECT_FALSE(shot.isNull());
  LUserSettingDeleteSection("Hotkey");
}

TEST(GuiX11Shots, ChangeHotKeyCommandKeyIsReserved) {
  LUserSettingDeleteSection("Hotkey");
  LHotKeyList list;
  const int id = list.Add();
  list.Set(id, 1, LKey(101, 0, kLKeyCharFunction));
  QImage shot;
  WhenUp<LAddHotKeyDialog>([&](LAddHotKeyDialog* d) {
    // Activation hides a window's bubble: the dialog is to be in front first.
    for (int i = 0; i < 1500 && !LQtIsWindowActive(d->hwndDlg); ++i) Settle();
    EXPECT_TRUE(LQtIsWindowActive(d->hwndDlg));
    d->key = LKey(12, kLKeyCommand, 'q');
    char description[260];
    d->key.GetDescription(description);
    d->SetStaticText(LAddHotKeyDialog::kIdKeyText, description);
    EXPECT_FALSE(d->CmOk());
    // The bubble is shown through the event queue; a loaded machine may take a while.
    for (int i = 0; i < 500 && !d->BubbleTipHasActiveBubble(); ++i) Settle();
    Settle();
    EXPECT_TRUE(d->BubbleTipHasActiveBubble());
    EXPECT_STREQ(d->bubbleTip.szTitle, "Key Is Reserved");
    LQtRect bubble{0, 0, 0, 0};
    EXPECT_TRUE(LQtBubbleGetBounds(d->bubbleTip.window, bubble));
    shot = GalleryShootFromScreenWith(d->hwndDlg, bubble, "ChangeHotKeyCommand");
    d->SendCommand(static_cast<int>(kLCommandCancel));
  });
  LAddHotKeyDialog dlg(id, kHotKeyCommandNames, kHotKeyProgramKeys, list.GetKey(id));
  EXPECT_FALSE(dlg.Open(nullptr));
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.width(), 585);
  EXPECT_EQ(shot.height(), 192);
  LUserSettingDeleteSection("Hotkey");
}

}  // namespace gui_x11_hotkeys_screenshot_test
