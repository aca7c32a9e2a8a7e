// The notification icon: no tray host on the offscreen platform, and what a
// click and a menu request reach.
#include <gtest/gtest.h>

#include "gui/widgets/notifyicon.h"
#include "gui/qt/trayicon.h"
#include "tests/gui/frame_test_util.h"

namespace gui_notifyicon_test {

namespace {

class TrayWindow : public TestMainWindow {
 public:
  void EvNotifyIconContextMenu() override { events.push_back("menu"); }
  void Command(int id, int) override {
    if (id == LNotifyIcon::kCommandOpen) events.push_back("open");
  }
  std::vector<std::string> events;
};

}  // namespace

TEST(NotifyIcon, NoTrayHostMeansNoIcon) {
  EXPECT_FALSE(LNotifyIcon::IsAvailable());
  TrayWindow w;
  bool shown = true, iconShown = true;
  w.RunWith([&](TestMainWindow& win) {
    shown = LNotifyIcon::Show(win);
    iconShown = LNotifyIcon::IsShown();
    LNotifyIcon::Hide();
  });
  EXPECT_FALSE(shown);
  EXPECT_FALSE(iconShown);
}

TEST(NotifyIcon, ClickPostsOpenAndTheMenuGoesToTheWindow) {
  TrayWindow w;
  bool afterHide = true;
  w.RunWith([&](TestMainWindow& win) {
    LNotifyIcon::Show(win);
    EXPECT_TRUE(LQtTrayIconActivate(kLQtTrayContextMenu));
    EXPECT_TRUE(LQtTrayIconActivate(kLQtTrayClick));
    // Posted: it arrives from the event loop.
    EXPECT_TRUE(PumpUntil([&] { return w.events.size() == 2; }, 10000));
    LNotifyIcon::Hide();
    afterHide = LQtTrayIconActivate(kLQtTrayClick);
  });
  EXPECT_EQ(w.events, (std::vector<std::string>{"menu", "open"}));
  EXPECT_FALSE(afterHide);
}

}  // namespace gui_notifyicon_test
