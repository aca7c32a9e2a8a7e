// The application's process-wide parts: the modal stack and the menus, the
// display queries over a faked screen list, timers from other threads and the
// callback timer, parked controls and the application menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <thread>

#include "gui/widgets/fonts.h"
#include "gui/qt/menu.h"
#include "gui/qt/screen.h"
#include "gui/qt/window.h"
#include "gui/timerhandler.h"
#include "tests/gui/frame_test_util.h"

namespace gui_appframe_test {

namespace {

// Show blocks in the dialog's own modal loop, which is why the modal stack test reads its results
// in the statements right after the call.
class SmallDialog : public LDialog {
 public:
  bool Show(WindowRef parent) { return OpenBlankNonResizable(parent, 100, 50); }
};

// Starts from the menu count, so an empty menu bar gives false instead of passing because there
// was nothing to check.
bool AllMenusEnabled() {
  bool all = LMainMenu::GetMenuCount() > 0;
  for (uint32_t i = 0; i < LMainMenu::GetMenuCount(); ++i) all = all && LQtIsMenuEnabled(LMainMenu::GetMenu(i));
  return all;
}

// True as soon as one menu is enabled. Negated, it means that every menu is off, which is stricter
// than the negation of AllMenusEnabled.
bool AnyMenuEnabled() {
  bool any = false;
  for (uint32_t i = 0; i < LMainMenu::GetMenuCount(); ++i) any = any || LQtIsMenuEnabled(LMainMenu::GetMenu(i));
  return any;
}

// Two displays side by side, the second one primary, and one off the origin.
class FakeDisplays : public testing::Test {
 protected:
  // The count comes from rects alone, so depths needs at least as many entries. primary is an
  // index into the same list, counted from 0.
  void Use(std::vector<LQtRect> const& rects, std::vector<int> const& depths, int primary) {
    LQtSetFakeScreens(rects.data(), depths.data(), static_cast<int>(rects.size()), primary);
  }
  // The fake list is set through a free function and would outlast the fixture. The count of -1
  // takes it away, whereas a count of 0 is a valid list with no displays.
  void TearDown() override { LQtSetFakeScreens(nullptr, nullptr, -1, 0); }
};

// Notes the ids in the order they fire and the thread of the last call. The tests poll fired
// without a lock, which relies on EvTimer running on the thread that pumps.
class Timers : public LTimerHandler {
 public:
  std::vector<int> fired;
  std::thread::id thread;
  void EvTimer(int id) override {
    fired.push_back(id);
    thread = std::this_thread::get_id();
  }
};

// Needs no base class: LTimerCallBack takes the type as its parameter and calls tmntfTimer by
// name, so renaming the method breaks the template.
struct CallBackTarget {
  int calls = 0;
  std::thread::id thread;
  void tmntfTimer() {
    ++calls;
    thread = std::this_thread::get_id();
  }
};

// LRectangle holds edges while LQtRect holds position and size: the fake display {1920, 0, 1280,
// 1024} comes back as {1920, 0, 3200, 1024}.
bool Same(LRectangle const& a, LRectangle const& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// The stack grows from the main window to A to B and shrinks again. Each dialog's checks run from
// inside its own modal loop, and B is opened from A's callback, so the two Show calls are nested.
TEST(ModalStack, MenusAreOffFromTwoWindowsOnUntilNestedDialogsAreGone) {
  FakeBrowser browser;
  TestMainWindow w;
  // The flags start at the failing value and are checked after the loop ends, so a callback that
  // never ran fails the test.
  bool onAlone = false, offUnderA = false, offUnderB = false, offAfterB = false, onAfterA = false;
  bool quitRefused = false, availableToTopOnly = false;
  int depthUnderB = 0;
  w.RunWith([&](TestMainWindow& win) {
    onAlone = AllMenusEnabled() && LApplication::GetModalWindowCount() == 1;
    SmallDialog a, b;
    // Registered before a.Show, since that call does not return until A is closed.
    WhenReady("dialog A in front", [&] { return a.hwndDlg && LApplication::GetFrontMostModalWindow() == a.hwndDlg; },
              [&] {
                offUnderA = !AnyMenuEnabled();
                // With a dialog open, CmExit must both return false and leave the loop's quit flag
                // unset.
                quitRefused = !win.CmExit() && !win.bEventLoopQuit;
                availableToTopOnly = LApplication::IsModalWindowAvailable(a.hwndDlg) &&
                                     !LApplication::IsModalWindowAvailable(win.hwndDlg);
                WhenReady("dialog B in front", [&] { return b.hwndDlg && LApplication::GetFrontMostModalWindow() == b.hwndDlg; },
                          [&] {
                            depthUnderB = LApplication::GetModalWindowCount();
                            offUnderB = !AnyMenuEnabled();
                            // Posted to B so that its own loop closes it, which lets b.Show below
                            // return.
                            b.PostCommand(static_cast<int>(kLCommandCancel));
                          });
                b.Show(a.hwndDlg);
                // B is gone but A still lies over the main window. Two windows remain on the
                // stack, so the menus must stay off.
                offAfterB = !AnyMenuEnabled();
                a.PostCommand(static_cast<int>(kLCommandCancel));
              });
    a.Show(win.hwndDlg);
    onAfterA = AllMenusEnabled() && LApplication::GetModalWindowCount() == 1;
  });
  EXPECT_TRUE(onAlone);
  EXPECT_TRUE(offUnderA);
  EXPECT_TRUE(quitRefused);
  EXPECT_TRUE(availableToTopOnly);
  // The main window, A and B.
  EXPECT_EQ(depthUnderB, 3);
  EXPECT_TRUE(offUnderB);
  EXPECT_TRUE(offAfterB);
  EXPECT_TRUE(onAfterA);
  EXPECT_TRUE(LApplication::IsModalWindowAvailable(nullptr));
}

TEST(ApplicationMenu, AboutPreferencesHideAndQuit) {
  FakeBrowser browser;
  TestMainWindow w;
  char about[64] = "", prefs[64] = "", hide[64] = "", quit[64] = "";
  bool minimised = false, twiceMarked = false, twiceCleared = false;
  w.RunWith([&](TestMainWindow& win) {
    MenuRef app = LMainMenu::GetMenuByCaption("Tavio");
    // The buffers start empty, so a command missing from this menu shows up as a text mismatch
    // below.
    LQtGetMenuCommandText(app, kLCommandAbout, about, sizeof about);
    LQtGetMenuCommandText(app, kLCommandPreferences, prefs, sizeof prefs);
    LQtGetMenuCommandText(app, kLCommandMinimize, hide, sizeof hide);
    LQtGetMenuCommandText(app, kLCommandQuit, quit, sizeof quit);
    // A command on two menus is marked on both.
    MenuRef window = LMainMenu::GetMenuByCaption("Window"), help = LMainMenu::GetMenuByCaption("Help");
    LMainMenu::AppendItem(window, "Twice", 4242);
    LMainMenu::AppendItem(help, "Twice", 4242);
    // CheckMenuItem is given a command and no menu, so it has to find both menus that hold 4242.
    win.CheckMenuItem(4242u, true);
    twiceMarked = LQtGetMenuCommandMark(window, 4242) == kMenuMarkCheck && LQtGetMenuCommandMark(help, 4242) == kMenuMarkCheck;
    win.CheckMenuItem(4242u, false);
    twiceCleared = LQtGetMenuCommandMark(window, 4242) == kMenuMarkNone && LQtGetMenuCommandMark(help, 4242) == kMenuMarkNone;
    win.SendMenuCommand(kLCommandPreferences);
    win.SendMenuCommand(kLCommandMinimize);
    // Minimising may take effect only after further events, so the state is polled while pumping
    // instead of being read once.
    minimised = PumpUntil([&] { return win.IsWindowMinimized(); }, 5000);
  });
  EXPECT_STREQ(about, "About Tavio");
  EXPECT_STREQ(prefs, "Preferences...");
  EXPECT_STREQ(hide, "Hide Tavio");
  EXPECT_STREQ(quit, "Quit Tavio");
  EXPECT_EQ(w.settings, 1);
  EXPECT_TRUE(minimised);
  EXPECT_TRUE(twiceMarked);
  EXPECT_TRUE(twiceCleared);
}

// Monitor number 0 means the primary display, and numbers from 1 up mean list index plus one. Here
// the primary is at index 1, so numbers 0 and 2 give the same rectangle.
TEST_F(FakeDisplays, MonitorsByNumberAndIndex) {
  Use({{1920, 0, 1280, 1024}, {0, 0, 1920, 1080}}, {24, 32}, 1);
  EXPECT_EQ(LScreen::GetNumberOfMonitors(), 2);
  struct Case {
    int monitor;
    LRectangle rect;
  } cases[] = {
      {0, {0, 0, 1920, 1080}},      // the primary display
      {1, {1920, 0, 3200, 1024}},   // index 0 of the list
      {2, {0, 0, 1920, 1080}},      // index 1
      {11, {0, 0, 0, 0}},           // no such display
      {-1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Filled with 9s so that a call which leaves the rectangle alone for an unknown number is
    // caught: it has to be zeroed.
    LRectangle r{9, 9, 9, 9};
    LMonitorInfo::GetMonitorRect(c.monitor, r);
    EXPECT_TRUE(Same(r, c.rect)) << c.monitor;
  }
  int w = -1, h = -1;
  LMonitorInfo::GetMonitorResolution(11, w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  unsigned long uw = 1, uh = 1;
  LScreen::GetMonitorProperties(5, uw, uh);
  EXPECT_EQ(uw, 0u);
  EXPECT_EQ(uh, 0u);
}

TEST_F(FakeDisplays, AWindowAcrossTwoDisplays) {
  Use({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}, {24, 24}, 0);
  unsigned long indices[10] = {};
  // The rectangle runs from x 1800 to 2200 and crosses the border at 1920, so it touches both
  // displays.
  EXPECT_EQ(LScreen::GetAllMonitorsContaining(LRectangle{1800, 100, 2200, 400}, indices, 10), 2u);
  EXPECT_EQ(indices[0], 0u);
  EXPECT_EQ(indices[1], 1u);
  // With room for one index the result is 1: it counts the entries written, not the displays
  // touched.
  EXPECT_EQ(LScreen::GetAllMonitorsContaining(LRectangle{1800, 100, 2200, 400}, indices, 1), 1u);
  EXPECT_EQ(LScreen::GetAllMonitorsContaining(LRectangle{5000, 0, 5100, 100}, indices, 10), 0u);

  LDialog d;
  ASSERT_TRUE(d.CreateNonResizableModalWindow(400, 300));
  struct Case {
    LQtRect frame;
    // At x 1800 a 400 wide window has 120 pixels on display 0 and 280 on display 1, so 1 wins. At
    // 1700 the split is 220 to 180 and 0 wins.
    unsigned long mostly;
  } cases[] = {{{1800, 100, 400, 300}, 1u}, {{1700, 100, 400, 300}, 0u}, {{100, 100, 400, 300}, 0u}};
  for (const Case& c : cases) {
    ASSERT_TRUE(LQtSetWindowBounds(d.hwndDlg, kWindowStructureRgn, c.frame));
    LQtRect got;
    ASSERT_TRUE(LQtGetWindowBounds(d.hwndDlg, kWindowStructureRgn, got));
    EXPECT_EQ(LScreen::GetMonitorThatMostlyContainsWindow(d.hwndDlg), c.mostly) << got.x << "," << got.w;
  }
  // The window still has the last case's frame, wholly on the first display.
  LRectangle first;
  LMonitorInfo::GetFullMonitorRect(d.hwndDlg, first);
  EXPECT_TRUE(Same(first, LRectangle{0, 0, 1920, 1080}));
  LQtDisposeWindow(d.hwndDlg);
}

TEST_F(FakeDisplays, ImageFormatByDepthAndOffTheOrigin) {
  struct Case {
    int depth;
    pixelformat_t pf;
  } cases[] = {{24, PF_B8G8R8A8}, {32, PF_B8G8R8A8}, {16, PF_NONE}};
  // An unsupported depth gives PF_NONE but still the real size. With one display, numbers 0 and 1
  // name the same one, whose negative origin must not alter the width.
  for (const Case& c : cases) {
    Use({{-1280, 200, 1280, 1024}}, {c.depth}, 0);
    const LImageFormat f = LMonitorInfo::GetMonitorImageFormat(0);
    EXPECT_EQ(f.pf, c.pf) << c.depth;
    EXPECT_EQ(f.iWidth, 1280);
    EXPECT_EQ(f.iHeight, 1024);
    const LImageFormat same = LMonitorInfo::GetMonitorImageFormat(1);
    EXPECT_EQ(same.pf, c.pf);
    EXPECT_EQ(same.iWidth, 1280);
  }
  // The 16 bit list is still in force and gives PF_NONE as well, so the zero width is what marks a
  // display that does not exist.
  EXPECT_EQ(LMonitorInfo::GetMonitorImageFormat(3).pf, PF_NONE);
  EXPECT_EQ(LMonitorInfo::GetMonitorImageFormat(3).iWidth, 0);
}

TEST(TimerHandler, SetFromAWorkerThreadFiresOnTheMainThread) {
  Timers t;
  std::thread worker([&] { t.TimerSet(7, 0); });
  // The worker has ended before events are pumped, so the timer cannot depend on that thread's
  // event loop.
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return !t.fired.empty(); }));
  EXPECT_EQ(t.fired, std::vector<int>{7});
  EXPECT_EQ(t.thread, std::this_thread::get_id());
}

TEST(TimerCallBack, DelayHasA2MsFloorAndTheCallComesOnTheMainThread) {
  struct Case {
    int ms;
    uint32_t delay;
  } cases[] = {{-5, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 3}, {1000, 1000}};
  for (const Case& c : cases) EXPECT_EQ(LTimerCallBack<CallBackTarget>::Delay(c.ms), c.delay) << c.ms;

  CallBackTarget target;
  LTimerCallBack<CallBackTarget> timer;
  std::thread worker([&] { timer.TimerSet(0, &target); });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return target.calls == 1; }));
  EXPECT_EQ(target.thread, std::this_thread::get_id());
  // Reset before it fires: no call.
  timer.TimerSet(50, &target);
  timer.TimerReset();
  EXPECT_FALSE(timer.IsSet());
  {
    // Destroyed while set: no call either.
    LTimerCallBack<CallBackTarget> gone;
    gone.TimerSet(0, &target);
  }
  // The marker is set last and with a longer delay than the two cancelled timers. Once it has
  // fired they would have fired too, so calls still being 1 shows that neither did.
  Timers marker;
  marker.TimerSet(1, 80);
  ASSERT_TRUE(PumpUntil([&] { return !marker.fired.empty(); }));
  EXPECT_EQ(target.calls, 1);
}

TEST(WindowHelpers, ParkedControlsLandOneBesideTheOther) {
  LDialog d;
  ASSERT_TRUE(d.CreateNonResizableModalWindow(400, 300));
  d.SetThisProperty(&d);
  const int base = d.iNextParkX;
  d.AddStatic(11, "one");
  d.AddButton(12, "two");
  d.AddPaintControl(13);
  for (int id = 11; id <= 13; ++id) {
    int x = 0, y = 0;
    d.GetControlPositionPixels(id, x, y);
    // A parked control is 500 wide and the step is 510, which leaves a gap of 10. The first lands
    // one step past base: 11 at base + 510, 12 at base + 1020, 13 at base + 1530.
    EXPECT_EQ(x, base + 510 * (id - 10)) << id;
    EXPECT_EQ(y, -300) << id;
  }
  int w = 0, h = 0;
  d.GetControlSize(13, w, h);
  EXPECT_EQ(w, 500);
  EXPECT_EQ(h, 30);
  LQtDisposeWindow(d.hwndDlg);
}

TEST(DisplayDepth, BitsPerPixelOfDepthAndFormat) {
  struct Case {
    // Depth and storage size must fit together: 24 bits of colour count as 32 when stored in 32,
    // but 24 stored in 24 gives 0, as does 30 in 32.
    int depth, bpp, want;
  } cases[] = {{24, 32, 32}, {32, 32, 32}, {16, 16, 16}, {15, 16, 16}, {8, 8, 8},
               {24, 24, 0},  {30, 32, 0},  {16, 32, 0},  {8, 16, 0},   {1, 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(LQtDisplayBitsPerPixel(c.depth, c.bpp), c.want) << c.depth << "/" << c.bpp;
}

TEST_F(FakeDisplays, CurrentColorDepthIsTheMainDisplays) {
  struct Case {
    int depth, want;
  } cases[] = {{24, 32}, {32, 32}, {16, 16}, {8, 8}, {30, 0}};
  for (const Case& c : cases) {
    // Index 0 keeps a depth of 16 throughout, so reading the first display instead of the main one
    // fails the other cases.
    Use({{0, 0, 800, 600}, {800, 0, 800, 600}}, {16, c.depth}, 1);
    EXPECT_EQ(LMacGetCurrentColorDepth(), c.want) << c.depth;
  }
  Use({}, {}, 0);
  EXPECT_EQ(LMacGetCurrentColorDepth(), 0);
}

TEST(Fonts, AddedOnceAtTheHead) {
  LFontsInstalledIterator it;
  // Empties the list first, so that only the names added here are compared.
  it.fonts.Clear();
  it.AddFontToList("Beta");
  it.AddFontToList("Alpha");
  it.AddFontToList("Beta");
  // Differs from "Beta" only in case and is kept, while the exact repeat above is dropped. New
  // names go to the head, hence beta, Alpha, Beta.
  it.AddFontToList("beta");
  std::vector<std::string> names;
  for (LStringListable* e = it.fonts.pFirst; e; e = e->pNext) names.push_back(e->sz);
  EXPECT_EQ(names, (std::vector<std::string>{"beta", "Alpha", "Beta"}));
  it.fonts.Sort();
  // Sorting changes which entry is first, so the iterator is put back at the head by hand.
  it.pCurrent = it.fonts.pFirst;
  names.clear();
  for (; it.IsValid(); it.Next()) names.push_back(it.GetFontName());
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "beta"}));
  // Past the end the name is an empty string, not null.
  EXPECT_STREQ(it.GetFontName(), "");
}

}  // namespace gui_appframe_test
