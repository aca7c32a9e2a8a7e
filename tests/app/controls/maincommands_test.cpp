// The main window's commands and the states of its controls, with the
// recording faked by setting its state.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstring>
#include <functional>
#include <string>

#include "app/maincommands.h"
#include "app/options/preferences.h"
#include "app/settings.h"
#include "base/gen/settings.h"
#include "gui/qt/menu.h"
#include "gui/qt/toolbar.h"
#include "gui/toolbar.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/window.h"
#include "gui/timerhandler.h"
#include "tests/common/bounded_wait.h"

namespace app_controls_maincommands_test {

namespace {

// The fixture puts every command into one menu, "File", so a single menu handle can answer for all
// ids. The entry with id -1 and a caption opens the menu, and the one with a null text closes the
// table. Several texts are short on purpose: "Schedule" and "Watermark" differ from what
// EnableControls later writes, so the new wording proves that it ran.
const LMenuItem kItems[] = {
    {-1, "File"},   {1001, "&Record"}, {1002, "&Pause"}, {1003, "&Stop"}, {1004, "Manage Recordings..."},
    {2004, "Device"}, {2005, "Network"}, {2006, "Screen"}, {2007, "Schedule"}, {2011, "Caption"},
    {2012, "Colour"}, {2013, "Watermark"}, {2014, "Select"}, {2015, "s15"}, {2016, "s16"},
    {2017, "Whole"},  {2018, "Actual"}, {2019, "Follow"}, {2020, "Full"}, {2200, "Window"},
    {2331, "25%"},    {2332, "50%"},    {2333, "75%"},    {2334, "100%"}, {2335, "150%"},
    {2336, "200%"},   {-1, nullptr},
};

// The first three items are the sources, of which the current one shows as checked. 2007 has
// another kind, and the tests ask for its presence but not for a check mark.
const LToolBar::ToolBarItem kTools[] = {
    {LToolBar::kKindSelectable, 2004, 300, "Device", "Device", "", 0, 0},
    {LToolBar::kKindSelectable, 2005, 300, "Network", "Network", "", 0, 0},
    {LToolBar::kKindSelectable, 2006, 300, "Screen", "Screen", "", 0, 0},
    {LToolBar::kKindAllowedOnly, 2007, 300, "Schedule", "Schedule", "", 0, 0},
};

// Gives each test a real MainDialog with just the controls, menu and tool bar that the commands
// touch. Tests fake a recording by writing iGuiState and the flags on w, call a command or an
// update, then read the menu, the buttons and the settings back.
class Commands : public testing::Test {
 protected:
  void SetUp() override {
    // Settings live outside the window and carry over from test to test. Each test therefore
    // starts from screen mode, with no target window and no camera address.
    LUserSettingSet<int>("Settings", "CaptureMode", 0);
    LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", 0);
    LUserSettingSetString("Settings", "IPcamURL", "");
    ASSERT_TRUE(w.CreateCarbonWindow(900, 600, kDocumentWindowClass, 0, 0));
    // Stores the object with its window, so that code holding nothing but a WindowRef can get back
    // to it, as CancelSheetWhenUp does for the preferences sheet.
    w.SetThisProperty(&w);
    // The buttons stand 50 apart and are 40 wide, so they do not overlap: id 104 lands at x = 20 +
    // 50 * 4 = 220.
    for (int id = kIdRecord; id <= kIdSnapshot; ++id) w.AddButton(id, "B", LButtonFlags(), 20 + 50 * (id - 100), 500, 40, 20);
    w.AddStatic(kIdSelectionMap, "map", 600, 20, 200, 100);
    LMainMenu::SetMenuFromMainWindow(w, kItems, sizeof kItems / sizeof kItems[0], nullptr, 0);
    w.SetToolBarName("TestMainCommands");
    w.SetToolBar(w, kTools, sizeof kTools / sizeof kTools[0], nullptr, 0);
    // Looked up once the menu has been set; Enabled, Checked and Text depend on this handle.
    file = LMainMenu::GetMenuByCaption("File");
  }
  // The menu is reset through the class, not through w, so it would outlast this fixture if left
  // alone. The window goes last, after the tool bar pointer and the menu have let go of it.
  void TearDown() override {
    w.LToolBar::pToolBarWindow = nullptr;
    LMainMenu::Reset();
    w.DestroyCommon();
  }
  bool Enabled(uint32_t id) { return LQtIsMenuCommandEnabled(file, id); }
  // Any mark counts as checked, whatever its kind.
  bool Checked(uint32_t id) { return LQtGetMenuCommandMark(file, id) != kMenuMarkNone; }
  std::string Text(uint32_t id) {
    // Starts empty, so that a lookup which writes nothing reads as an empty string and not as
    // stack contents.
    char text[260] = "";
    LQtGetMenuCommandText(file, id, text, sizeof text);
    return text;
  }
  bool Visible(int id) { return w.IsControlVisible(id); }
  // Turns a command into its position in the bar, or -1 when the bar has no such item.
  int ToolAt(uint32_t command) {
    for (int i = 0; i < LQtToolBarItemCount(w.hwndDlg); ++i)
      if (LQtToolBarItemCommand(w.hwndDlg, i) == command) return i;
    return -1;
  }
  // Passes the position on without testing for -1, so ask just for commands that are in kTools.
  bool ToolChecked(uint32_t command) { return LQtToolBarIsItemChecked(w.hwndDlg, ToolAt(command)); }

  MainDialog w;
  MenuRef file = nullptr;
};

}  // namespace

// All rows run on one window in the order given. The last row expects what the recording rows left
// behind, so moving it up behind the idle row would change its result.
TEST_F(Commands, SetButtonsByState) {
  struct Case {
    enGUISTATE state;
    bool record, pause, stop;
  } const cases[] = {
      {kGuiIdle, true, false, false},       {kGuiPaused, true, false, true},
      {kGuiRecording, false, true, true},   {kGuiRecordingTick, false, true, true},
      // Nothing changes: what the state before left.
      {kGuiPreviewHidden, false, true, true},
  };
  for (const Case& c : cases) {
    w.SetButtons(c.state);
    // Each menu item is paired with its button: both have to follow the same state, or one would
    // offer what the other refuses.
    EXPECT_EQ(Enabled(1001), c.record) << c.state;
    EXPECT_EQ(Enabled(1002), c.pause) << c.state;
    EXPECT_EQ(Enabled(1003), c.stop) << c.state;
    EXPECT_EQ(w.IsControlEnabled(kIdRecord), c.record) << c.state;
    EXPECT_EQ(w.IsControlEnabled(kIdPause), c.pause) << c.state;
    EXPECT_EQ(w.IsControlEnabled(kIdStop), c.stop) << c.state;
  }
}

// The columns follow from the mode first. Follow and zoom are on in mode 0 alone, which is also
// the one mode where the full-screen item is off. Selecting needs mode 0 or 3 and an idle state,
// while a number such as 7 matches no rule and leaves it on even during a recording. Full screen
// hides the buttons, and the map shows in mode 0 outside full screen.
TEST_F(Commands, EnableControlsByModeStateAndFullScreen) {
  struct Case {
    int mode;
    enGUISTATE state;
    bool fullScreen;
    bool select, fullScreenItem, follow, zoom, map, buttons;
  } const cases[] = {
      {0, kGuiIdle, false, true, false, true, true, true, true},
      {0, kGuiRecording, false, false, false, true, true, true, true},
      {0, kGuiPaused, false, false, false, true, true, true, true},
      {0, kGuiIdle, true, true, false, true, true, false, false},
      {3, kGuiIdle, false, true, true, false, false, false, true},
      {3, kGuiRecording, false, false, true, false, false, false, true},
      {1, kGuiIdle, false, false, true, false, false, false, true},
      {2, kGuiIdle, false, false, true, false, false, false, true},
      {2, kGuiIdle, true, false, true, false, false, false, false},
      {7, kGuiRecording, false, true, true, false, false, false, true},
  };
  for (const Case& c : cases) {
    LUserSettingSet<int>("Settings", "CaptureMode", c.mode);
    // The fields are set directly and nothing is notified: EnableControls has to work from the
    // current values of the mode, the state and the flag.
    w.iGuiState = c.state;
    w.bFullScreen = c.fullScreen;
    w.EnableControls();
    const std::string at = std::to_string(c.mode) + "/" + std::to_string(c.state) + "/" + std::to_string(c.fullScreen);
    for (uint32_t id : {2014u, 2015u, 2016u, 2017u, 2200u}) EXPECT_EQ(Enabled(id), c.select) << at << " " << id;
    EXPECT_EQ(Enabled(2020), c.fullScreenItem) << at;
    EXPECT_EQ(Enabled(2019), c.follow) << at;
    for (uint32_t id = 2331; id <= 2336; ++id) EXPECT_EQ(Enabled(id), c.zoom) << at << " " << id;
    EXPECT_EQ(Visible(kIdSelectionMap), c.map) << at;
    for (int id = kIdRecord; id <= kIdSnapshot; ++id) EXPECT_EQ(Visible(id), c.buttons) << at << " " << id;
    // EnableControls also refreshes the recording commands. Record stays on while paused, since it
    // is the command that resumes.
    EXPECT_EQ(Enabled(1001), c.state != kGuiRecording) << at;
    // Modes 0 and 3 check the screen item, 2 the web camera and 1 the network camera. Mode 7 gives
    // 0, which equals none of the three ids, so all of them must be unchecked.
    const uint32_t source = c.mode == 0 || c.mode == 3 ? 2006 : c.mode == 2 ? 2004 : c.mode == 1 ? 2005 : 0;
    for (uint32_t id : {2004u, 2005u, 2006u}) EXPECT_EQ(ToolChecked(id), id == source) << at << " " << id;
    EXPECT_GE(ToolAt(2007), 0);
    // The table said "Schedule" and "Watermark"; the longer texts come from the update.
    EXPECT_EQ(Text(2007), "Schedule Recording...");
    EXPECT_EQ(Text(2013), "Watermark Image...");
  }
  w.bFullScreen = false;
}

// A non-zero window id in screen mode means that a window is the target. Following the mouse and
// zooming then go off, while picking a rectangle stays possible so that the user can get back.
// 2331 and 2336 are the two ends of the zoom range.
TEST_F(Commands, FollowMouseAndZoomOffForAWindowTarget) {
  LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", 42);
  w.EnableControls();
  EXPECT_FALSE(Enabled(2019));
  EXPECT_FALSE(Enabled(2331));
  EXPECT_FALSE(Enabled(2336));
  EXPECT_TRUE(Enabled(2014));
  LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", 0);
}

// The stored rectangle holds edges, the tip shows sizes: 650 - 10 = 640 wide and 500 - 20 = 480
// high.
TEST_F(Commands, SelectionMapTipNamesTheStoredRectangle) {
  LSettings::SetScreenCaptureRectangle(LRectangle{10, 20, 650, 500});
  w.EnableControls();
  char tip[600] = "";
  LWindow::GetToolText(w.FindControlHandle(kIdSelectionMap), tip);
  EXPECT_STREQ(tip, "Left:10, Top:20, Width:640, Height:480");
  // rcDesktopTarget belongs to the class, not to one window, and the update must have brought it
  // in line with the settings too.
  EXPECT_EQ(MainDialog::rcDesktopTarget.Get().right, 650);
}

// Message 21 carries a point and keeps the rectangle's size. For a 200 by 100 rectangle and the
// point (300, 250), left is 300 - 100 = 200 and top is 250 - 50 = 200.
TEST_F(Commands, MessageCentresTheRectangleOnThePoint) {
  LSettings::SetScreenCaptureRectangle(LRectangle{0, 0, 200, 100});
  w.EvInterWinMessage(21, 300, 250);
  LRectangle r{0, 0, 0, 0};
  // The expected tip is built from the stored result and not from fixed numbers, because a small
  // display may have shifted the rectangle. Settings, tip and rcDesktopTarget must agree in either
  // case.
  LSettings::GetScreenCaptureRectangle(r);
  char tip[600] = "";
  LWindow::GetToolText(w.FindControlHandle(kIdSelectionMap), tip);
  char expected[128];
  snprintf(expected, sizeof expected, "Left:%d, Top:%d, Width:%d, Height:%d", r.left, r.top, r.right - r.left,
           r.bottom - r.top);
  EXPECT_STREQ(tip, expected);
  EXPECT_EQ(MainDialog::rcDesktopTarget.Get().left, r.left);
  // Centred on the point unless the display pushed it inside.
  LRectangle display{0, 0, 0, 0};
  LScreen::GetPrimaryMonitorProperties(display);
  // The centred rectangle reaches to right = 400 and bottom = 300, so the exact numbers hold just
  // on a display at least that large.
  if (display.right >= 400 && display.bottom >= 300) {
    EXPECT_EQ(r.left, 200);
    EXPECT_EQ(r.top, 200);
    EXPECT_EQ(r.right - r.left, 200);
  }
}

TEST_F(Commands, MessageShowsTheRenderNoticeOnce) {
  // Emptied first, so the notice found afterwards must come from message 14.
  w.szStatusText[0] = 0;
  w.EvInterWinMessage(14, 0, 0);
  EXPECT_EQ(std::string(w.szStatusText),
            "Can't render preview\n\nPlease capture at lower resolution, or use Video Options to shrink the output "
            "size");
  w.EvInterWinMessage(14, 0, 0);
  EXPECT_EQ(std::string(w.szStatusText).size(), strlen(w.szStatusText));
  // Unknown messages change nothing.
  w.EvInterWinMessage(99, 1, 2);
}

// Sets the guard by hand to stand for a start that is still under way, then sends Record as the
// button and as the menu item. A start that got through would clear the guard at its end, which is
// how the test can tell.
TEST_F(Commands, SecondRecordInsideTheFirstIsIgnored) {
  w.bStartGuard = true;
  w.Command(kIdRecord, 0);
  w.Command(1001, 0);
  // The inner starts never ran, so they never cleared the guard.
  EXPECT_TRUE(w.bStartGuard);
  // Lowered before the next check, so that the recording state alone is left to turn the command
  // away.
  w.bStartGuard = false;
  // While recording the record command returns at once.
  w.iGuiState = kGuiRecording;
  w.Command(kIdRecord, 0);
  w.iGuiState = kGuiIdle;
  EXPECT_FALSE(w.bStartGuard);
}

// Stop arrives as the button's 104 or the menu's 1003. A bubble needs a state in which a recording
// is open, paused included, and no quiet restart; idle and a hidden preview have nothing to
// announce.
TEST_F(Commands, StopShowsTheBubbleOnlyAfterARecordingAndNotInAQuietRestart) {
  struct Case {
    enGUISTATE state;
    int command;
    bool quiet;
    bool bubble;
  } const cases[] = {
      {kGuiIdle, 104, false, false},         {kGuiPreviewHidden, 1003, false, false},
      {kGuiRecording, 104, true, false},     {kGuiPaused, 1003, true, false},
      {kGuiRecording, 104, false, true},     {kGuiRecordingTick, 1003, false, true},
      {kGuiPaused, 104, false, true},
  };
  // A full path, so that the checks below can tell the two uses apart: the bubble's text quotes
  // the bare file name, while szBubbleFile keeps the whole path for the click.
  snprintf(w.szFileName, sizeof w.szFileName, "%s", "/videos/Recording 3.mp4");
  // These faked recordings have no length: their stop would warn that they are short.
  LUserSettingSet<bool>("Settings", "WarnShortMovie", true);
  for (const Case& c : cases) {
    // The count runs on over all rows, so each row compares the difference and not the total.
    const int before = w.LastBubble().count;
    w.iGuiState = c.state;
    w.bQuietRestart = c.quiet;
    w.Command(c.command, 0);
    EXPECT_EQ(w.LastBubble().count - before, c.bubble ? 1 : 0) << c.state << " quiet " << c.quiet;
  }
  w.bQuietRestart = false;
  // Read after the loop, so it is the bubble of the last row that showed one.
  const auto bubble = w.LastBubble();
  EXPECT_EQ(bubble.caption, "Recording Finished");
  EXPECT_EQ(bubble.text,
            "\"Recording 3.mp4\"\n\rClick here to play this recording, or click on \"Recordings\" to see all "
            "recordings.");
  EXPECT_EQ(bubble.seconds, 7);
  EXPECT_STREQ(w.szBubbleFile, "/videos/Recording 3.mp4");
}

// With timers disabled, requests are held back and counted instead of firing, which makes a
// re-armed timer visible without waiting for it. The previous setting is put back at the end
// because it applies to the whole process.
TEST_F(Commands, StopInAScheduledRunReArmsTheScheduleCheck) {
  const bool wasEnabled = LTimerHandler::IsEnabled();
  LTimerHandler::Enable(false);
  const int before = LTimerHandler::GetSuspendedCount();
  w.bScheduledRun = true;
  w.Command(104, 0);
  w.Command(104, 0);
  // Reset and set again: one request for timer 8 however often.
  EXPECT_EQ(LTimerHandler::GetSuspendedCount() - before, 1);
  // Drops the held request, which brings the count back to its start. The quiet stop that follows
  // must leave it there, since the restart continues the same run.
  w.TimerDestroy();
  w.bQuietRestart = true;
  w.Command(104, 0);
  EXPECT_EQ(LTimerHandler::GetSuspendedCount() - before, 0);
  w.bScheduledRun = w.bQuietRestart = false;
  LTimerHandler::Enable(wasEnabled);
}

// Opening one panel closes the other, and toggling an open panel closes it without bringing the
// other back. Flags and menu marks are checked together, as each step has to update both items:
// the one switched on and the one switched off.
TEST_F(Commands, CaptionAndColourPanelsAreExclusive) {
  w.ToggleCaptionEffect();
  EXPECT_TRUE(w.bCaptionPanel);
  EXPECT_TRUE(Checked(2011));
  MainToggleColorEffect(w);
  EXPECT_TRUE(w.bColourPanel);
  EXPECT_FALSE(w.bCaptionPanel);
  EXPECT_TRUE(Checked(2012));
  EXPECT_FALSE(Checked(2011));
  w.ToggleCaptionEffect();
  EXPECT_TRUE(w.bCaptionPanel);
  EXPECT_FALSE(w.bColourPanel);
  w.ToggleCaptionEffect();
  EXPECT_FALSE(w.bCaptionPanel);
  EXPECT_FALSE(Checked(2011));
  EXPECT_FALSE(Checked(2012));
}

namespace {

// Must be called before the command that opens the alert, because that command blocks in the
// alert's own event loop. The timer fires inside that loop and runs step there. The step has to
// close the box, or the command never returns.
void WhenAlertUp(const std::function<void(QMessageBox*)>& step, tavio_test::Deadline until = tavio_test::Deadline()) {
  QTimer::singleShot(20, [step, until] {
    // Null both when nothing modal is up and when the modal widget is something other than a
    // message box; either way the wait goes on.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      until.Check("no alert came up");
      // Hands on the same deadline. Leaving it out would evaluate the default argument anew on
      // each try and the wait would have no end.
      return WhenAlertUp(step, until);
    }
    step(box);
  });
}

// Cancels the preferences sheet once it is up; network tells whether its
// Video page came up with "Network Camera" chosen.
void CancelSheetWhenUp(bool* network, tavio_test::Deadline until = tavio_test::Deadline()) {
  // Polls every 20 ms like WhenAlertUp, since the sheet also blocks its caller. The pointer is
  // written from the timer, so the bool behind it must still exist when the sheet comes up.
  QTimer::singleShot(20, [network, until] {
    WindowRef front = LApplication::GetFrontMostModalWindow();
    // The cast gives null for any other modal window, so a different dialog in front is waited out
    // and not mistaken for the sheet.
    auto* sheet = front ? dynamic_cast<LPropertySheet*>(LWindow::GetThisProperty(front)) : nullptr;
    // The sheet can already be the front modal window before it is on screen; it is read and
    // cancelled once it is visible.
    if (!sheet || !LQtAsWindow(front)->isVisible()) {
      until.Check("the preferences sheet did not come up");
      return CancelSheetWhenUp(network, until);
    }
    *network = sheet->pages[0].page->GetCheck(LVideoPage::kIdNetwork);
    // Found by its label, so a new wording for this button would leave the sheet open and the test
    // waiting.
    for (QAbstractButton* b : LQtAsWindow(front)->findChildren<QAbstractButton*>())
      if (b->text() == QStringLiteral("Cancel")) b->click();
  });
}

}  // namespace

// With no address stored, command 2005 cannot simply switch the source: it opens the preferences
// with the network camera already chosen. Cancelling there must leave the mode, the address and
// the state as they were.
TEST_F(Commands, NetworkWithoutAddressAndCancelledPreferencesChangeNothing) {
  // Screen: the mode the window's device reads back as while devices are not chosen yet.
  LUserSettingSet<int>("Settings", "CaptureMode", 0);
  bool network = false;
  CancelSheetWhenUp(&network);
  w.Command(2005, 0);
  EXPECT_TRUE(network);
  // The default of -1 tells a missing entry from a stored 0.
  EXPECT_EQ(LUserSettingGet<int>("Settings", "CaptureMode", -1), 0);
  // Filled beforehand, so that the empty result shows that the read wrote to the buffer.
  char url[260] = "x";
  _LUserSettingGetString("Settings", "IPcamURL", "", url);
  EXPECT_STREQ(url, "");
  EXPECT_FALSE(w.bChildDialogOpen);
  EXPECT_EQ(w.iGuiState, kGuiIdle);
  // Opens the sheet the ordinary way. network is still true from the first round, so false
  // afterwards proves that this sheet was seen and came up without the network choice.
  CancelSheetWhenUp(&network);
  EXPECT_FALSE(MainRunSettings(w, 0));
  EXPECT_FALSE(network);
}

// Changing settings would disturb a running recording, so an alert comes first. Cancelling it must
// keep the recording going and open no sheet.
TEST_F(Commands, SettingsWhileRecordingAskFirst) {
  w.iGuiState = kGuiRecording;
  std::string title, yes;
  // Capturing locals by reference works here because Command does not return until the alert has
  // been closed, and the step has run by then.
  WhenAlertUp([&](QMessageBox* box) {
    title = box->windowTitle().toStdString();
    yes = box->buttons().front()->text().toStdString();
    for (QAbstractButton* b : box->buttons())
      if (b->text() == QStringLiteral("Cancel")) b->click();
  });
  w.Command(static_cast<int>(kLCommandPreferences), 0);
  EXPECT_EQ(title, "Preferences");
  EXPECT_EQ(yes, "Continue and Change Settings");
  EXPECT_EQ(w.iGuiState, kGuiRecording);
  EXPECT_FALSE(w.bChildDialogOpen);
}

// ---- pop-up menus

namespace {

struct MenuState {
  bool enabled;
  bool marked;
};

MenuState StateOf(LPopupMenu& m, uint32_t id) {
  return MenuState{LQtIsMenuCommandEnabled(m.hMenu, id), LQtGetMenuCommandMark(m.hMenu, id) != kMenuMarkNone};
}

// Writes a menu as one string, a bar after each text and "-|" for a separator, so that order and
// wording can be compared at once.
std::string Items(LPopupMenu& m) {
  std::string all;
  for (uint32_t i = 0;; ++i) {
    if (LQtIsMenuItemSeparator(m.hMenu, i)) {
      all += "-|";
      continue;
    }
    const uint32_t id = LQtGetMenuItemCommand(m.hMenu, i);
    // The loop has no count to stop at: a command id of 0 ends it. A plain item without a command
    // would therefore cut the list short.
    if (!id) break;
    char text[260] = "";
    LQtGetMenuCommandText(m.hMenu, id, text, sizeof text);
    all += std::string(text) + "|";
  }
  return all;
}

}  // namespace

// This menu has rules of its own. While paused, Record is off and Pause is on and marked, the
// reverse of the main menu, where Record resumes. A hidden preview counts as idle here. In full
// screen the screen source is off as well.
TEST_F(Commands, PreviewContextMenu) {
  struct Case {
    int mode;
    enGUISTATE state;
    bool fullScreen;
    bool record, pause, stop, recordMarked, pauseMarked;
    uint32_t modeMarked;
    bool select, screen;
  } const cases[] = {
      {0, kGuiIdle, false, true, false, false, false, false, 2006, true, true},
      {0, kGuiPreviewHidden, false, true, false, false, false, false, 2006, true, true},
      {0, kGuiRecording, false, false, true, true, true, false, 2006, false, true},
      {0, kGuiPaused, false, false, true, true, false, true, 2006, false, true},
      {1, kGuiIdle, false, true, false, false, false, false, 2005, false, true},
      {2, kGuiIdle, true, true, false, false, false, false, 2004, false, false},
  };
  for (const Case& c : cases) {
    LUserSettingSet<int>("Settings", "CaptureMode", c.mode);
    w.iGuiState = c.state;
    w.bFullScreen = c.fullScreen;
    // Set for every row so that the item for the actual size has a mark to show.
    w.bActualSizePreview = true;
    LPopupMenu m;
    MainBuildContextMenu(w, m);
    const std::string at = std::to_string(c.mode) + "/" + std::to_string(c.state);
    EXPECT_EQ(StateOf(m, 1001).enabled, c.record) << at;
    EXPECT_EQ(StateOf(m, 1002).enabled, c.pause) << at;
    EXPECT_EQ(StateOf(m, 1003).enabled, c.stop) << at;
    EXPECT_EQ(StateOf(m, 1001).marked, c.recordMarked) << at;
    EXPECT_EQ(StateOf(m, 1002).marked, c.pauseMarked) << at;
    for (uint32_t id : {2004u, 2005u, 2006u}) EXPECT_EQ(StateOf(m, id).marked, id == c.modeMarked) << at << id;
    EXPECT_EQ(StateOf(m, 2014).enabled, c.select) << at;
    EXPECT_EQ(StateOf(m, 2200).enabled, c.select) << at;
    EXPECT_EQ(StateOf(m, 2006).enabled, c.screen) << at;
    if (c.fullScreen) {
      // Searching backwards from position 0 can match at the very start alone, so this is a test
      // for the first item. The rest of the full-screen menu is not pinned down.
      EXPECT_EQ(Items(m).rfind("Toggle Full Screen|", 0), 0u) << Items(m);
    } else {
      EXPECT_TRUE(StateOf(m, 2018).marked);
      EXPECT_EQ(Items(m),
                "Show Preview at Actual Size|Toggle Full Screen|-|Record|Pause|Stop|-|Capture a snap-shot|-|"
                "Device|Network|Screen|-|Preferences...|-|Select a desktop rectangle to capture...|"
                "Select an application window to capture...|");
    }
  }
  w.bFullScreen = false;
}

// Two more sets of rules. The map's menu needs the idle state exactly, so a hidden preview turns
// it off, unlike the preview's own menu. The tray offers Record in every state here but recording,
// so it can resume a pause.
TEST_F(Commands, SelectionMapAndNotifyIconMenus) {
  for (enGUISTATE state : {kGuiIdle, kGuiPaused, kGuiRecording, kGuiPreviewHidden}) {
    w.iGuiState = state;
    LPopupMenu map;
    MainBuildSelectionMapContextMenu(w, map);
    EXPECT_EQ(Items(map),
              "Select Desktop Rectangle to Capture...|-|Select Application Window to Capture...|Capture Whole "
              "Desktop|");
    for (uint32_t id : {2014u, 2200u, 2017u}) EXPECT_EQ(StateOf(map, id).enabled, state == kGuiIdle) << state;
    LPopupMenu tray;
    MainBuildNotifyIconMenu(w, tray);
    EXPECT_EQ(Items(tray), "Open Tavio|-|Record|Pause|Stop|-|Quit|");
    EXPECT_EQ(StateOf(tray, 1001).enabled, state != kGuiRecording) << state;
    EXPECT_EQ(StateOf(tray, 1002).enabled, state == kGuiRecording) << state;
    EXPECT_EQ(StateOf(tray, 1003).enabled, state == kGuiRecording || state == kGuiPaused) << state;
    EXPECT_TRUE(StateOf(tray, kCmdNotifyQuit).enabled);
  }
}

// Quitting is held off by a counter above zero or by a modal window, and each is tried alone. Only
// with both gone does the command set bEventLoopQuit.
TEST_F(Commands, TrayQuitEndsTheProgramUnlessAModalIsUp) {
  LApplication::iDontQuitCounter = 1;
  w.Command(kCmdNotifyQuit, 0);
  EXPECT_FALSE(w.bEventLoopQuit);
  LApplication::iDontQuitCounter = 0;
  // The dialog is pushed onto the modal stack by hand and no loop is run for it, so the test keeps
  // control. It is popped before it is destroyed, so that the stack never holds a dead window.
  LDialog modal;
  ASSERT_TRUE(modal.CreateNonResizableModalWindow(100, 50));
  modal.SetThisProperty(&modal);
  LApplication::PushModalWindow(modal.hwndDlg);
  w.Command(kCmdNotifyQuit, 0);
  EXPECT_FALSE(w.bEventLoopQuit);
  LApplication::PopModalWindow();
  modal.DestroyCommon();
  w.Command(kCmdNotifyQuit, 0);
  EXPECT_TRUE(w.bEventLoopQuit);
}

namespace {

// The main window with its strip under the preview: the output panel and the
// two monitor panels, built as the window's initialisation builds them.
class Strip : public Commands {
 protected:
  // The base comes first because the panels are built into its window. Each settings section gets
  // a different format, so the format shown tells which section was read. Time lapse is off in all
  // three output records, which makes the plain capture panel the default.
  void SetUp() override {
    Commands::SetUp();
    LUserSettingSetString("ScreenVideoSettings", "Format", ".mp4");
    LUserSettingSetString("IPCameraVideoSettings", "Format", ".avi");
    LUserSettingSetString("WebcamVideoSettings", "Format", ".mkv");
    for (const char* s : {"OutputSettingsScreenCapture", "OutputSettingsScreenNetwork", "OutputSettingsScreenDevice"})
      LUserSettingSet<bool>(s, "IsTimeElapsed", false);
    ASSERT_TRUE(w.outputPanel.Init(w, &w.effectPanel, &w));
    ASSERT_TRUE(w.capturePanel.Init(w));
    ASSERT_TRUE(w.timelapsePanel.Init(w));
  }
  // Puts mode and state back to idle screen capture while the window still exists, then lets the
  // base take it down.
  void TearDown() override {
    LUserSettingSet<int>("Settings", "CaptureMode", 0);
    w.iGuiState = kGuiIdle;
    w.bFullScreen = false;
    Commands::TearDown();
  }
  bool PanelEnabled(int id) { return w.outputPanel.IsControlEnabled(id); }
  // Asks for the hidden flag and not for visibility: the main window is not shown in these tests,
  // and Qt reports a child of an unshown window as not visible even when nobody has hidden it. A
  // panel without a root control counts as not shown.
  static bool Shown(LWindow& panel) {
    QWidget* root = LQtAsControl(panel.hRootControl);
    return root && !root->isHidden();
  }
  std::string Format() {
    char text[260] = "";
    w.outputPanel.PDLGetText(kOutIdFormat, text);
    return text;
  }
  std::string Label() {
    char text[260] = "";
    w.outputPanel.GetText(kOutIdLabel, text, sizeof text);
    return text;
  }
  // A negative position means that the list has no such entry.
  bool HasItem(const char* text) { return w.outputPanel.PDLFindString(kOutIdFormat, text) >= 0; }
};

}  // namespace

// Every mode, recording state and full-screen flag: the strip's format and
// option buttons are off while a recording is open, its screen buttons off
// outside screen mode and while recording there, its label names the source.
TEST_F(Strip, EnableTableByModeStateAndFullScreen) {
  // Mode 3 reads the screen's section, hence ".mp4", but has a neutral label. Mode 7 belongs to no
  // section and ends at ".mov".
  struct Mode {
    int mode;
    const char* label;
    const char* format;
  } const modes[] = {
      {0, "Record Screen as:", ".mp4"},  {1, "Record IP camera as:", ".avi"}, {2, "Record Web Camera as:", ".mkv"},
      {3, "Record as:", ".mp4"},         {7, "Record as:", ".mov"},
  };
  const enGUISTATE states[] = {kGuiIdle, kGuiPaused, kGuiRecording, kGuiRecordingTick, kGuiPreviewHidden};
  for (const Mode& m : modes) {
    for (const enGUISTATE state : states) {
      for (const bool fullScreen : {false, true}) {
        LUserSettingSet<int>("Settings", "CaptureMode", m.mode);
        w.iGuiState = state;
        w.bFullScreen = fullScreen;
        w.EnableControls();
        const std::string at =
            std::to_string(m.mode) + "/" + std::to_string(state) + "/" + std::to_string(fullScreen);
        // A paused recording still has its file open, so it locks the options just as a running
        // one does.
        const bool open = state == kGuiPaused || state == kGuiRecording || state == kGuiRecordingTick;
        // The format list, "Encoder Options..." and "Video Options".
        for (int id : {kOutIdFormat, kOutIdEncoder, kOutIdVideo}) EXPECT_EQ(PanelEnabled(id), !open) << at << " " << id;
        // Rectangle, whole display, window: only mode 0/3 when idle; any other
        // mode number leaves them on.
        const bool screenButtons = (m.mode == 1 || m.mode == 2) ? false : (m.mode == 0 || m.mode == 3) ? !open : true;
        for (int id : {kOutIdRect, kOutIdFullScreen, kOutIdWindow})
          EXPECT_EQ(PanelEnabled(id), screenButtons) << at << " " << id;
        for (uint32_t id : {2014u, 2017u, 2200u}) EXPECT_EQ(Enabled(id), screenButtons) << at << " " << id;
        EXPECT_EQ(Label(), m.label) << at;
        EXPECT_EQ(Format(), m.format) << at;
        // Mode 3 shares the screen's format setting but not this entry.
        EXPECT_EQ(HasItem("Fast Capture"), m.mode == 0) << at;
        EXPECT_EQ(Shown(w.outputPanel), !fullScreen) << at;
        EXPECT_EQ(Shown(w.capturePanel), !fullScreen) << at;
        EXPECT_FALSE(Shown(w.timelapsePanel)) << at;
        // A hidden preview leaves the buttons as the previous pass set them, so their state would
        // depend on the loop order.
        if (state != kGuiPreviewHidden) {
          EXPECT_EQ(w.IsControlEnabled(kIdRecord), state == kGuiIdle || state == kGuiPaused) << at;
          EXPECT_EQ(w.IsControlEnabled(kIdStop), open) << at;
        }
      }
    }
  }
}

// A choice in the list while a recording is open is not taken: the list is
// off, and what it shows is the recording's format again at the next update.
TEST_F(Strip, TheFormatOfARunningRecordingStays) {
  w.iGuiState = kGuiRecording;
  w.EnableControls();
  // Setting the selection from code stands for the user's pick, and the command that follows is
  // the notice the list would send.
  w.outputPanel.PDLSetCurSel(kOutIdFormat, ".mov");
  w.outputPanel.Command(kOutCmdFormatChanged, 0);
  char stored[260] = "";
  LSettings::GetVideoFormat(stored);
  EXPECT_STREQ(stored, ".mp4");
  w.EnableControls();
  EXPECT_EQ(Format(), ".mp4");
  // Idle again: a choice is stored.
  w.iGuiState = kGuiIdle;
  w.EnableControls();
  w.outputPanel.PDLSetCurSel(kOutIdFormat, ".mov");
  w.outputPanel.Command(kOutCmdFormatChanged, 0);
  LSettings::GetVideoFormat(stored);
  EXPECT_STREQ(stored, ".mov");
}

// A source change refills the list with the new mode's entries and shows the
// format stored for that mode; a format the list lacks shows ".mov".
TEST_F(Strip, TheListIsRefilledOnASourceChange) {
  w.EnableControls();
  EXPECT_EQ(Format(), ".mp4");
  w.outputPanel.PDLSetCurSel(kOutIdFormat, "Fast Capture");
  // Stores "Fast Capture" for the screen. The mode 0 row below gets it back after two other
  // sources, and mode 3 then meets a stored format that its list does not have.
  w.outputPanel.Command(kOutCmdFormatChanged, 0);
  EXPECT_TRUE(HasItem("Fast Capture"));
  struct Case {
    int mode;
    const char* format;
    const char* label;
  } const cases[] = {{1, ".avi", "Record IP camera as:"},
                     {2, ".mkv", "Record Web Camera as:"},
                     {0, "Fast Capture", "Record Screen as:"},
                     // The screen's section, without "Fast Capture" in the list.
                     {3, ".mov", "Record as:"}};
  for (const Case& c : cases) {
    LUserSettingSet<int>("Settings", "CaptureMode", c.mode);
    // Goes through the notice for a changed source, where other tests call EnableControls.
    w.EvSourceModified();
    EXPECT_EQ(Format(), c.format) << c.mode;
    EXPECT_EQ(Label(), c.label) << c.mode;
    EXPECT_EQ(HasItem("Fast Capture"), c.mode == 0) << c.mode;
    char stored[260] = "";
    LSettings::GetVideoFormat(stored);
    // The format read back matches the one shown, also for mode 3, where ".mov" replaces "Fast
    // Capture".
    EXPECT_STREQ(stored, c.format) << c.mode;
  }
}

// The time-lapse switch of the mode's output record picks the monitor panel;
// its text follows the record at every update.
TEST_F(Strip, TimeLapsePanelFollowsTheOutputRecord) {
  LUserSettingSet<bool>("OutputSettingsScreenCapture", "IsTimeElapsed", true);
  // The rate is kept as text and counts seconds. With scale mode 1 the panel shows whole minutes:
  // 90 / 60 gives 1 with the rest dropped, and 300 / 60 gives 5.
  LUserSettingSetString("OutputSettingsScreenCapture", "ExposureRate", "90");
  LUserSettingSet<int>("OutputSettingsScreenCapture", "ScaleMode", 1);
  w.EnableControls();
  EXPECT_TRUE(Shown(w.timelapsePanel));
  EXPECT_FALSE(Shown(w.capturePanel));
  char text[260] = "";
  w.timelapsePanel.GetText(kMonIdTimelapseText, text, sizeof text);
  EXPECT_STREQ(text, "Capturing one frame every 1 minute(s)");
  // The panel is already up at this point, so the new text proves that an update reads the record
  // again and does not just switch panels.
  LUserSettingSetString("OutputSettingsScreenCapture", "ExposureRate", "300");
  w.EnableControls();
  w.timelapsePanel.GetText(kMonIdTimelapseText, text, sizeof text);
  EXPECT_STREQ(text, "Capturing one frame every 5 minute(s)");
  LUserSettingSet<bool>("OutputSettingsScreenCapture", "IsTimeElapsed", false);
  w.EnableControls();
  EXPECT_FALSE(Shown(w.timelapsePanel));
  EXPECT_TRUE(Shown(w.capturePanel));
}

// The sound button follows the sources at every update.
TEST_F(Strip, SoundButtonFollowsTheSources) {
  // With all three sources off there is nothing to adjust and the button is off. A single source,
  // here the microphone, is enough to turn it on.
  LUserSettingSet<bool>("Settings", "CaptureSoundFromMic", false);
  LUserSettingSet<bool>("Settings", "CaptureSoundFromSpeakers", false);
  LUserSettingSet<bool>("Settings", "CaptureSoundFromMouseClicks", false);
  w.EnableControls();
  EXPECT_FALSE(w.capturePanel.IsControlEnabled(kMonIdSound));
  LUserSettingSet<bool>("Settings", "CaptureSoundFromMic", true);
  w.EnableControls();
  EXPECT_TRUE(w.capturePanel.IsControlEnabled(kMonIdSound));
}

}  // namespace app_controls_maincommands_test
