// The about box, the info bar of the main window, the progress dialog, and
// small helpers that go with them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabBar>
#include <algorithm>
#include <string>

#include "base/gen/sharedsettings.h"
#include "gui/aboutbox.h"
#include "gui/datetimeflags.h"
#include "gui/widgets/progressdialog.h"
#include "gui/qt/mainframe.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/valuecontrols.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/webpages.h"
#include "tests/gui/frame_test_util.h"

namespace gui_dialogs_test {

namespace {

std::string TextOf(LWindow& w, int id) {
  LStringLongTemplate<char> text;
  w.GetText(id, text);
  return text.GetText();
}

// Shown within its window (a field inside a scroll view goes with it).
bool Visible(LWindow& w, int id) {
  QWidget* c = LQtAsControl(LWindow::FindControlHandle(w.hRootControl, id));
  return c && c->isVisibleTo(LQtAsWindow(w.hwndDlg));
}

std::string TabTitle(ControlRef tabs, int i) {
  char t[260] = "";
  LQtTabBarGetTitle(tabs, i, t, sizeof t);
  return t;
}

// Chooses a tab as a user would: the bar tells its handlers.
void ChooseTab(ControlRef tabs, int i) { LQtAsControl(tabs)->findChild<QTabBar*>()->setCurrentIndex(i); }

void NoTexts(LStringLongTemplate<char>&, LStringLongTemplate<char>&) {}
void BothTexts(LStringLongTemplate<char>& l, LStringLongTemplate<char>& c) {
  l = "Licence text";
  c = "Credits text";
}
void CreditsOnly(LStringLongTemplate<char>&, LStringLongTemplate<char>& c) { c = "Credits text"; }

}  // namespace

TEST(AboutBox, WithoutTextsNoTabsAndTheAboutPage) {
  LSetLicenseTermsAndCreditsProc(NoTexts);
  LAboutBox box;
  box.Open(nullptr);
  ASSERT_TRUE(box.IsOpen());
  ControlRef tabs = LWindow::FindControlHandle(box.hRootControl, 108);
  EXPECT_EQ(LQtTabBarCount(tabs), 0);
  EXPECT_TRUE(box.bAboutPage);
  int w = 0, h = 0;
  box.GetClientSize(w, h);
  EXPECT_EQ(w, 340);
  EXPECT_EQ(h, 214);
  char caption[260];
  box.GetCaption(caption, sizeof caption);
  EXPECT_STREQ(caption, "About Tavio");
  EXPECT_EQ(TextOf(box, 103), "v 2.14 Intel");
  EXPECT_FALSE(Visible(box, 110));
  for (int id : {101, 102, 103, 104, 107}) EXPECT_TRUE(Visible(box, id)) << id;
  box.CloseWithOk();
  EXPECT_FALSE(box.IsOpen());
  Pump();
}

TEST(AboutBox, TabsShowTheirPages) {
  struct Case {
    LLicenseTermsAndCreditsProc proc;
    std::vector<std::string> tabs;
    std::string secondText;
  } const cases[] = {
      {BothTexts, {"About", "License Terms", "Credits"}, "Licence text"},
      // The credits tab moves into the licence tab's place.
      {CreditsOnly, {"About", "Credits"}, "Credits text"},
  };
  for (const Case& c : cases) {
    LSetLicenseTermsAndCreditsProc(c.proc);
    LAboutBox box;
    box.Open(nullptr);
    ControlRef tabs = LWindow::FindControlHandle(box.hRootControl, 108);
    std::vector<std::string> titles;
    for (int i = 0; i < LQtTabBarCount(tabs); ++i) titles.push_back(TabTitle(tabs, i));
    EXPECT_EQ(titles, c.tabs);
    ChooseTab(tabs, 1);
    EXPECT_FALSE(box.bAboutPage);
    EXPECT_EQ(TextOf(box, 110), c.secondText);
    int w = 0, h = 0;
    box.GetClientSize(w, h);
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 600);
    EXPECT_TRUE(Visible(box, 110));
    EXPECT_FALSE(Visible(box, 101));
    ChooseTab(tabs, 0);
    EXPECT_TRUE(box.bAboutPage);
    box.GetClientSize(w, h);
    EXPECT_EQ(h, 214);
    box.CloseWithOk();
    Pump();
  }
  LSetLicenseTermsAndCreditsProc(nullptr);
}

TEST(InfoBar, ShowGrowsTheWindowAndTakesTheBottom) {
  TestMainWindow w;
  struct Seen {
    int h0 = 0, h1 = 0, h2 = 0, h3 = 0, layouts0 = 0, layouts1 = 0, areaY = 0, areaH = 0;
    LQtRect frame;
    bool visible = false, hiddenAfter = true;
  } s;
  w.RunWith([&](TestMainWindow& win) {
    // Small enough for any screen.
    LQtSetWindowMinimumSize(win.hwndDlg, 100, 100);
    win.SizeWindowPixels(500, 300);
    Pump();
    int cw = 0;
    win.GetClientSize(cw, s.h0);
    s.layouts0 = win.layouts;
    win.infoBar.Show("Something happened", "Act", 5001, nullptr, 0, -1);
    Pump();
    win.GetClientSize(cw, s.h1);
    s.layouts1 = win.layouts;
    // The derived window lays its controls out in what the frame leaves it.
    int x = 0, aw = 0;
    win._LayoutBase(x, s.areaY, aw, s.areaH);
    ControlRef bar = LWindow::FindControlHandle(win.hRootControl, 9599);
    LQtGetControlFrame(bar, s.frame);
    s.visible = Visible(win, 9599);
    // Shown again: only repainted.
    win.infoBar.Show("Other text", nullptr, 0, nullptr, 0, 7);
    win.GetClientSize(cw, s.h2);
    win.infoBar.Hide();
    Pump();
    win.GetClientSize(cw, s.h3);
    s.hiddenAfter = !Visible(win, 9599);
  });
  EXPECT_EQ(s.h1, s.h0 + 32);
  EXPECT_GT(s.layouts1, s.layouts0);
  EXPECT_TRUE(s.visible);
  EXPECT_EQ(s.frame.h, 32);
  // The status bar keeps the bottom 30 pixels; the info bar stands on it.
  EXPECT_EQ(s.areaH, s.h1 - s.areaY - 32 - LStatusBar::kHeight);
  EXPECT_EQ(s.frame.y, s.areaY + s.areaH);
  EXPECT_EQ(s.h2, s.h1);
  EXPECT_EQ(s.h3, s.h0);
  EXPECT_TRUE(s.hiddenAfter);
  EXPECT_EQ(w.infoBar.iCloseCommand, 7);
}

TEST(ProgressDialog, StatusProgressAndStop) {
  LProcessDialogRunInterface p("Working", nullptr);
  ASSERT_TRUE(p.IsWindowValid());
  p.SetStatus("First", 0);
  p.SetStatus("Second", 1);
  p.SetStatus("Ignored", 2);
  EXPECT_EQ(TextOf(p, 101), "First");
  EXPECT_EQ(TextOf(p, 102), "Second");
  ControlRef bar = LWindow::FindControlHandle(p.hRootControl, 104);
  p.SetProgress(0.25);
  EXPECT_DOUBLE_EQ(LQtProgressGetFraction(bar), 0.25);
  p.SetProgressIndeterminateOn();
  EXPECT_LT(LQtProgressGetFraction(bar), 0);
  p.SetProgressIndeterminateOff();
  EXPECT_GE(LQtProgressGetFraction(bar), 0);
  EXPECT_FALSE(p.IsToStop());
  EXPECT_TRUE(p.IsControlEnabled(105));
  p.Close(0);
  EXPECT_TRUE(p.IsToStop());
  EXPECT_FALSE(p.IsControlEnabled(105));
  EXPECT_TRUE(p.IsWindowValid());  // open until its creator is done
}

namespace {
// Each Cancel asks for another, as a closing main window asks the modal
// window in front of it again and again.
class AskedAgain : public LProcessDialogRunInterface {
 public:
  AskedAgain() : LProcessDialogRunInterface("Working", nullptr) {}
  bool CmCancel() override {
    if (++cancels < 50) PostCommand(static_cast<int>(kLCommandCancel));
    return true;
  }
  void Close(int id) override {
    deepest = std::max(deepest, ++depth);
    LProcessDialogRunInterface::Close(id);
    --depth;
  }
  int cancels = 0, depth = 0, deepest = 0;
};
}  // namespace

// A stop that comes among the events the stop handles is the same stop: it
// does not stop again inside the first (which nested without end).
TEST(ProgressDialog, ACancelWhileStoppingDoesNotStopAgainInsideTheStop) {
  AskedAgain p;
  ASSERT_TRUE(p.IsWindowValid());
  p.SendCommand(static_cast<int>(kLCommandCancel));
  EXPECT_TRUE(p.IsToStop());
  // A Cancel handled inside the stop returns at once: one level, no more.
  EXPECT_GT(p.cancels, 1);
  EXPECT_LE(p.deepest, 2);
}

namespace {
// Presses Cancel from inside its work and waits for the stop.
class CancelledJob : public LProgressDialog {
 public:
  CancelledJob() : LProgressDialog("Job") {}
  bool MainFunction() override {
    seenModal = LQtGetWindowModality(hwndDlg) == kWindowModalityAppModal;
    PostCommand(static_cast<int>(kLCommandCancel));
    for (int i = 0; i < 6000 && !IsToStop(); ++i) ProcessWait(10);
    return IsToStop();
  }
  bool seenModal = false;
};
}  // namespace

TEST(ProgressDialog, CancelReachesTheWorkAndTheWindowGoesAfterIt) {
  CancelledJob job;
  EXPECT_TRUE(job.Open(nullptr));
  EXPECT_TRUE(job.seenModal);
  EXPECT_FALSE(job.IsWindowValid());
  EXPECT_EQ(LApplication::GetModalWindowCount(), 0);
}

TEST(DateTimeFlags, IsDate) {
  struct Case {
    uint32_t flags;
    bool date;
  } const cases[] = {{0, true}, {8, false}, {2, true}, {4, true}, {8 | 2, true}, {8 | 4, true}, {1, true}, {1 | 8, false}};
  for (const Case& c : cases) EXPECT_EQ(LDateTimeFlags{c.flags}.IsDate(), c.date) << c.flags;
}

TEST(WebPages, DistributorAddress) {
  char url[260];
  LCustomGetURLWithProtocol(url);
  EXPECT_EQ(std::string(url).rfind("http://", 0), 0u) << url;
  EXPECT_NE(std::string(url).find("/capture/index.html"), std::string::npos) << url;
}

}  // namespace gui_dialogs_test
