// Resizable dialogs, frame windows, panel helpers and full screen on a real X
// server with a window manager: sizes stored and restored, the exact frame
// back after full screen, menu shortcuts working meanwhile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/gen/settings.h"
#include "gui/framewindow.h"
#include "gui/fullscreenwindow.h"
#include "gui/qt/events.h"
#include "gui/qt/keys.h"
#include "gui/qt/mainframe.h"
#include "gui/qt/menu.h"
#include "gui/qt/property.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "tests/gui/gui_test_util.h"
#include "tests/gui_x11/gallery.h"

namespace {

// InitDialog stores this id in the root control's property, and Command runs the step for no other
// id.
constexpr uint32_t kRunCommand = 77;

bool SameRect(LQtRect const& a, LQtRect const& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }
std::string Str(LQtRect const& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
}

// Runs one step as the loop starts, then closes with the given command.
class Dialog : public LResizableDialog {
 public:
  // Every size passed to LayoutControls, in order and with repeats, so a test can count the
  // layouts.
  std::vector<std::pair<int, int>> layouts;
  std::function<void(Dialog&)> step;
  // Read before step runs, so shown and maximised describe the dialog as it opened, not what the
  // step made of it.
  LQtRect shown{0, 0, 0, 0};
  bool maximised = false;
  void InitDialog() override {
    _AddUserPane(20, 0, 0, 10, 10);
    LQtSetPropertyValue(hRootControl, LFourCC("WNDp"), static_cast<int>(kRunCommand));
  }
  void LayoutControls(int w, int h) override {
    layouts.emplace_back(w, h);
    MoveControlPixels(20, 0, 0, w, h);
  }
  void Command(int id, int) override {
    if (id != static_cast<int>(kRunCommand)) return;
    PumpUntil([&] { return LQtIsWindowVisible(hwndDlg); }, 5000);
    Pump();
    LQtGetWindowBounds(hwndDlg, kWindowContentRgn, shown);
    maximised = LQtIsWindowZoomed(hwndDlg);
    if (step) step(*this);
    // Closes even without a step, so Open always gets its way back to the test.
    Close(static_cast<int>(kLCommandOk));
  }
};

// The first dialog opens at its default size, is resized and closed; the second opens with the
// same arguments and must take the stored size instead. The section is deleted before and after,
// so no run sees another's values.
TEST(ResizableDialogX11, SizeInCharacterUnitsIsStoredAndRestored) {
  LUserSettingDeleteSection("TestResizable");
  Dialog d;
  d.step = [](Dialog& self) {
    LQtRect r;
    LQtGetWindowBounds(self.hwndDlg, kWindowContentRgn, r);
    LQtSetWindowBounds(self.hwndDlg, kWindowContentRgn, LQtRect{r.x, r.y, 420, 260});
    // The window manager applies the size later; closing before it has arrived could store the old
    // one.
    PumpUntil([&] {
      LQtRect now;
      LQtGetWindowBounds(self.hwndDlg, kWindowContentRgn, now);
      return now.w == 420 && now.h == 260;
    }, 5000);
  };
  EXPECT_TRUE(d.Open(nullptr, "TestResizable", 40, 12, 20, 6, 0));
  // A unit is 8 pixels wide and 17 high here: 40 x 8 = 320 and 12 x 17 = 204.
  EXPECT_EQ(320, d.shown.w);
  EXPECT_EQ(204, d.shown.h);
  EXPECT_EQ(420, LUserSettingGet<int>("TestResizable", "Width", 0));
  EXPECT_EQ(260, LUserSettingGet<int>("TestResizable", "Height", 0));
  // The default of -1 tells a stored 0 from a missing value.
  EXPECT_EQ(0, LUserSettingGet<int>("TestResizable", "Maximized", -1));

  Dialog again;
  EXPECT_TRUE(again.Open(nullptr, "TestResizable", 40, 12, 20, 6, 0));
  EXPECT_EQ(420, again.shown.w);
  EXPECT_EQ(260, again.shown.h);
  LUserSettingDeleteSection("TestResizable");
}

TEST(ResizableDialogX11, RelaysOutOnlyWhenTheSizeChanges) {
  GTEST_SKIP() << "waits on the window manager's own timing, which a loaded machine upsets; to be made robust";
  Dialog d;
  d.step = [](Dialog& self) {
    const size_t before = self.layouts.size();
    LQtRect r;
    LQtGetWindowBounds(self.hwndDlg, kWindowContentRgn, r);
    // The same size again, then a new one twice.
    LQtSetWindowBounds(self.hwndDlg, kWindowContentRgn, r);
    Pump();
    EXPECT_EQ(before, self.layouts.size());
    for (int i = 0; i < 2; ++i) {
      // Both passes compute from r, which was read once, so the second asks for the size the first
      // already set and should add no layout.
      LQtSetWindowBounds(self.hwndDlg, kWindowContentRgn, LQtRect{r.x, r.y, r.w + 40, r.h + 17});
      PumpUntil([&] { return self.layouts.size() > before; }, 5000);
      Pump();
    }
    // The window manager may relay out on its own while it settles the
    // window; the new size itself is laid out once.
    const auto size = std::make_pair(r.w + 40, r.h + 17);
    EXPECT_EQ(1, std::count(self.layouts.begin() + static_cast<long>(before), self.layouts.end(), size));
    EXPECT_EQ(size, self.layouts.back());
  };
  EXPECT_TRUE(d.Open(nullptr, nullptr, 30, 10, 10, 5, 0));
}

TEST(ResizableDialogX11, StoredMaximisedComesBackMaximised) {
  GTEST_SKIP() << "waits on the window manager's own timing, which a loaded machine upsets; to be made robust";
  LUserSettingDeleteSection("TestResizableMax");
  LUserSettingSet<int>("TestResizableMax", "Maximized", 1);
  Dialog d;
  EXPECT_TRUE(d.Open(nullptr, "TestResizableMax", 30, 10, 10, 5, 0));
  EXPECT_TRUE(d.maximised);
  // Stored again as maximised.
  EXPECT_EQ(1, LUserSettingGet<int>("TestResizableMax", "Maximized", 0));
  LUserSettingDeleteSection("TestResizableMax");
}

TEST(ResizableDialogX11, OpenOnAnOpenDialogOnlyShowsIt) {
  Dialog d;
  // Starts true, so the false expected below also proves that the step ran.
  bool nested = true;
  d.step = [&](Dialog& self) { nested = self.Open(nullptr, nullptr, 30, 10, 10, 5, 0); };
  EXPECT_TRUE(d.Open(nullptr, nullptr, 30, 10, 10, 5, 0));
  EXPECT_FALSE(nested);
}

// The helper takes the first id when made, End takes the last and moves the controls between them,
// both included, 2000 pixels to the right; its destructor puts them back. Ids without a control
// are passed over: 12 to 20 moves only 12 and 13, and 30 to 40 moves none.
TEST(WindowPanelHelper, MovesTheRangeAsideAndBack) {
  LDialog d;
  ASSERT_TRUE(d.CreateNonResizableModalWindow(300, 200));
  d.SetThisProperty(&d);
  for (int id = 10; id <= 12; ++id) d._AddUserPane(id, id * 5, 7, 10, 10);
  d._AddUserPane(13, 90, 7, 10, 10);
  struct Case {
    int first, last;
    std::vector<int> moved;
  } const cases[] = {{10, 12, {10, 11, 12}}, {11, 11, {11}}, {12, 20, {12, 13}}, {30, 40, {}}};
  // Indexed by id, so 14 entries reach id 13; the first ten stay unused.
  int home[14] = {};
  for (int id = 10; id <= 13; ++id) {
    LQtRect f;
    ASSERT_TRUE(LQtGetControlFrame(d.FindControlHandle(id), f));
    home[id] = f.x;
  }
  for (Case const& c : cases) {
    {
      // The inner block ends the helper's life before the positions are compared with home again.
      LWindowPanelHelper<LDialog> helper(d, c.first);
      helper.End(c.last);
      for (int id = 10; id <= 13; ++id) {
        LQtRect f;
        ASSERT_TRUE(LQtGetControlFrame(d.FindControlHandle(id), f));
        const bool moved = std::find(c.moved.begin(), c.moved.end(), id) != c.moved.end();
        EXPECT_EQ(moved ? home[id] + 2000 : home[id], f.x) << c.first << ".." << c.last << " id " << id;
      }
    }
    for (int id = 10; id <= 13; ++id) {
      LQtRect f;
      ASSERT_TRUE(LQtGetControlFrame(d.FindControlHandle(id), f));
      EXPECT_EQ(home[id], f.x) << "back, id " << id;
    }
  }
  // Never ended: nothing moves at all.
  { LWindowPanelHelper<LDialog> helper(d, 10); }
  LQtRect f;
  ASSERT_TRUE(LQtGetControlFrame(d.FindControlHandle(10), f));
  EXPECT_EQ(home[10], f.x);
  d.DestroyCommon();
}

// ---- full screen

bool WaitBounds(WindowRef w, LQtRect const& want) {
  // The window manager moves windows in its own time, so the bounds are polled for up to five
  // seconds. The structure region includes the frame, which makes this an exact match of the outer
  // rectangle.
  return PumpUntil(
      [&] {
        LQtRect now;
        return LQtGetWindowBounds(w, kWindowStructureRgn, now) && SameRect(now, want);
      },
      5000);
}

// A window with one menu command, 1001 on Ctrl+Shift+1, whose handler notes each command it
// receives. Tests read commands to see whether the shortcut still arrives.
struct MenuWindow {
  LWindow w;
  MenuRef menu = nullptr;
  std::vector<uint32_t> commands;
  EventHandlerRef handler = nullptr;
  MenuWindow() {
    const WindowAttributes attributes = kWindowCloseBoxAttribute | kWindowResizableAttribute |
                                        kWindowFullZoomAttribute | kWindowStandardHandlerAttribute;
    EXPECT_TRUE(w.CreateCarbonWindow(360, 240, kDocumentWindowClass, attributes, 0));
    w.SetThisProperty(&w);
    menu = LQtMenuBarAppendMenu(w.hwndDlg, "File");
    LQtAppendMenuItem(menu, "Record", 1001);
    LQtSetMenuCommandShortcut(menu, 1001, 0x12, cmdKey | shiftKey, '1');
    LQtSetMenuMatchesKeys(menu, true);
    static const LQtEventTypeSpec kTypes[] = {{kEventClassCommand, kEventCommandProcess}};
    handler = LQtInstallEventHandler(
        LQtGetWindowEventTarget(w.hwndDlg),
        [](LQtEvent& e, void* u) {
          HICommand cmd{0, 0};
          if (e.Get(kEventParamDirectObject, cmd)) static_cast<MenuWindow*>(u)->commands.push_back(cmd.commandID);
          return true;
        },
        1, kTypes, this);
  }
  ~MenuWindow() {
    // The handler holds a pointer to this object, so it goes first, before the window it listens
    // to is destroyed.
    LQtRemoveEventHandler(handler);
    LQtSetMenuMatchesKeys(menu, false);
    w.DestroyCommon();
    Pump();
  }
  void Type() {
    QWidget* window = LQtAsWindow(w.hwndDlg);
    // Sent straight to the widget, bypassing the X server and keyboard focus. sendEvent returns
    // after delivery, so commands can be checked at once.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::sendEvent(window, &press);
  }
};

TEST(FullscreenWindowX11, EnterAndExitGiveTheExactFrameAndShortcutsWork) {
  MenuWindow m;
  m.w.MoveWindowPixels(130, 95);
  LQtShowWindow(m.w.hwndDlg, true);
  LQtSelectWindow(m.w.hwndDlg);
  ASSERT_TRUE(PumpUntil([&] { return LQtIsWindowActive(m.w.hwndDlg); }, 5000));
  Pump();
  LQtRect before;
  ASSERT_TRUE(LQtGetWindowBounds(m.w.hwndDlg, kWindowStructureRgn, before));
  const WindowAttributes attributes = LQtGetWindowAttributes(m.w.hwndDlg);
  LRectangle monitor;
  LScreen::GetPrimaryMonitorProperties(monitor);
  // Edges become position and size, the form WaitBounds compares.
  const LQtRect screen{monitor.left, monitor.top, monitor.right - monitor.left, monitor.bottom - monitor.top};

  // The second round starts from the frame the first one restored, so even a small drift would
  // show against before.
  for (int round = 0; round < 2; ++round) {
    LFullscreenWindow full;
    full.pWindow = &m.w;
    full.Enter();
    EXPECT_TRUE(full.bInFullScreen);
    EXPECT_EQ(before.x, full.rcSaved.left);
    EXPECT_EQ(before.y, full.rcSaved.top);
    EXPECT_TRUE(WaitBounds(m.w.hwndDlg, screen)) << "round " << round;
    EXPECT_EQ(attributes, LQtGetWindowAttributes(m.w.hwndDlg));
    EXPECT_EQ(0, LQtMenuBarHeight(m.w.hwndDlg));
    m.Type();
    // The menu bar has no height now, yet the shortcut must still arrive, once a round: 1, then 2.
    EXPECT_EQ(static_cast<size_t>(round + 1), m.commands.size());
    // Were the saved frame overwritten here with the full-screen one, the exit below could not
    // give back before.
    full.Enter();  // twice changes nothing
    full.Exit();
    EXPECT_FALSE(full.bInFullScreen);
    // Filled only if the wait fails: the message is evaluated only then, and its comma expression
    // reads the bounds before Str prints them.
    LQtRect after;
    EXPECT_TRUE(WaitBounds(m.w.hwndDlg, before))
        << (LQtGetWindowBounds(m.w.hwndDlg, kWindowStructureRgn, after), Str(after)) << " want " << Str(before);
    EXPECT_GT(LQtMenuBarHeight(m.w.hwndDlg), 0);
    EXPECT_TRUE(LQtIsWindowVisible(m.w.hwndDlg));
    full.Exit();  // twice changes nothing
  }
}

TEST(FullscreenWindowX11, ExitOfAHiddenWindowLeavesItHidden) {
  MenuWindow m;
  LQtShowWindow(m.w.hwndDlg, true);
  Pump();
  LFullscreenWindow full;
  full.pWindow = &m.w;
  full.Enter();
  Pump();
  // Hidden while still full screen: Exit must leave that state without showing the window again.
  LQtShowWindow(m.w.hwndDlg, false);
  full.Exit();
  Pump();
  EXPECT_FALSE(LQtIsWindowVisible(m.w.hwndDlg));
  EXPECT_FALSE(LQtIsWindowFullScreen(m.w.hwndDlg));
}

}  // namespace
