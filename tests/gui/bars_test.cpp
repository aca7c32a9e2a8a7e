/*
 * Builds real toolbars, status bars and a frame window and compares their item lists, heights,
 * tooltips, stored settings and painted rows with fixed values. BarsWindow joins a window with
 * both bars and records the commands they send, while TestFrame runs the whole open, layout and
 * close cycle of a frame window. Most toolbar tests share one item table and choose how much of it
 * to use by the count they pass. Toolbar settings are stored under the toolbar's name, so each
 * window has its own name to keep tests from reading each other's state. Tests with mouse input or
 * painting show the window first.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <string>
#include <vector>

#include "base/gen/settings.h"
#include "gui/framewindow.h"
#include "gui/key.h"
#include "gui/mainmenu.h"
#include "gui/qt/menu.h"
#include "gui/qt/property.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/toolbar.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "tests/gui/gui_test_util.h"

namespace gui_bars_test {

namespace {

// Serves as the slider's control id and as the command expected when the user moves it, since the
// bar reports the move under that id.
constexpr int kZoomSlider = 810;

// The order matters, as tests pass a count and get that many entries from the front: 2 gives the
// plain buttons, 4 adds the separator and Loop, 5 the allowed-only item and 6 the drop-down.
const LToolBar::ToolBarItem kItems[] = {
    {LToolBar::kKindButton, 100, 300, "Record", "Record", "Start recording", 0, 0},
    {LToolBar::kKindButton, 101, 300, "Pause", "Pause", "", 0, 0},
    {LToolBar::kKindSeparator, 0, 0, nullptr, nullptr, nullptr, 0, 0},
    {LToolBar::kKindSelectable, 102, 300, "Loop", "Loop", "Repeat", 0, 0},
    {LToolBar::kKindAllowedOnly, 103, 300, "Extra", "Extra", "Not shown at first", 0, 0},
    {LToolBar::kKindDropDown, 104, 306, "More", "More", "More things", 0, 0},
};
// Ctrl+R for Record; Pause has a key but no help text.
const LKeyToCommandMap kKeys[] = {{0, kLKeyCommand, 'R', 100}, {0, kLKeyCommand, 'P', 101}};

// A plain window that holds a toolbar and a status bar.
class BarsWindow : public LWindow, public LToolBar, public LStatusBar {
 public:
  std::vector<int> commands;
  // pToolBarWindow is static and would still point at this window after it is gone, so it is
  // cleared before the window is disposed of.
  ~BarsWindow() override {
    LToolBar::pToolBarWindow = nullptr;
    LQtDisposeWindow(hwndDlg);
  }
  void Command(int id, int) override { commands.push_back(id); }
  // The name has to be set before SetToolBar is called, because the toolbar's identifier and its
  // stored settings are looked up by it.
  bool Make(char const* name, int w = 640, int h = 400) {
    if (!CreateCarbonWindow(w, h, kDocumentWindowClass, kWindowStandardDocumentAttributes, 0)) return false;
    SetThisProperty(this);
    InstallWindowEventHandler();
    SetToolBarName(name);
    return true;
  }
  // Gives the position among the items now on the bar, not the index in the table. Separators
  // count and items not shown do not: with 103 absent, 104 is at 4 although its table index is 5.
  // Returns -1 if the command is not there.
  int Find(uint32_t command) {
    for (int i = 0; i < LQtToolBarItemCount(hwndDlg); ++i)
      if (LQtToolBarItemCommand(hwndDlg, i) == command) return i;
    return -1;
  }
  // A separator appears as command 0, so the result also checks where separators stand.
  std::vector<uint32_t> Commands() {
    std::vector<uint32_t> out;
    for (int i = 0; i < LQtToolBarItemCount(hwndDlg); ++i) out.push_back(LQtToolBarItemCommand(hwndDlg, i));
    return out;
  }
  std::string Tip(uint32_t command) {
    // Zeroed, so an item without a tip reads as an empty string.
    char tip[300] = {};
    LQtToolBarGetItemToolTip(hwndDlg, Find(command), tip, sizeof tip);
    return tip;
  }
};

void Show(LWindow& w) {
  w.ShowWindow(true);
  LQtSelectWindow(w.hwndDlg);
  Pump();
}

// Delivers the event straight to w, whatever the position, so a drag can leave the widget and
// still be reported to it. held is the button state after the event: the left button for a press
// or a move, none for a release.
void SendMouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButtons held) {
  QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

}  // namespace

TEST(ToolBar, ItemsTagsAndHeights) {
  BarsWindow w;
  ASSERT_TRUE(w.Make("TestTags"));
  EXPECT_STREQ(w.GetToolBarIdentifier(), "rud.ozuzirazeva.tavio.TestTags");
  w.SetToolBar(w, kItems, 5, kKeys, 2);  // without the drop-down
  // Five table entries give four items, because 103 is allowed only and stays off until it is
  // asked for.
  EXPECT_EQ(w.Commands(), (std::vector<uint32_t>{100, 101, 0, 102}));
  char desc[260] = {};
  LKey(0, kLKeyCommand, 'R').GetDescription(desc);
  // The key's text is taken from LKey, not written out here. An empty one would make the tip
  // comparison below prove little.
  ASSERT_STRNE(desc, "");
  EXPECT_EQ(w.Tip(100), std::string("Start recording (") + desc + ")");
  // Without help text there is no tip at all, even though Pause has a key.
  EXPECT_EQ(w.Tip(101), "");
  EXPECT_EQ(LToolBar::GetToolBarHeight(w.hwndDlg), 56);
  EXPECT_EQ(LWindow::GetToolbarHeightPixels(w.hwndDlg), 56);
  LStringLongTemplate<char> known;
  w.GetKnownItemList(known);
  // Only real items shown by default are listed: neither the separator nor the allowed-only Extra
  // is there.
  EXPECT_STREQ(known.GetText(), "Record Pause Loop");
  char stored[260];
  // SetToolBar has stored that list under the toolbar's name. UpdateToolBar later uses it to tell
  // whether the table has changed.
  _LUserSettingGetString("ToolBar", "TestTags", "", stored);
  EXPECT_STREQ(stored, "Record Pause Loop");
  // A drop-down item makes the band 64 high.
  BarsWindow d;
  ASSERT_TRUE(d.Make("TestTagsDrop"));
  d.SetToolBar(d, kItems, 6, kKeys, 2);
  EXPECT_EQ(d.Find(104), 4);
  EXPECT_EQ(LToolBar::GetToolBarHeight(d.hwndDlg), 64);
  RECT r;
  EXPECT_TRUE(d.GetToolBarItemBounds(104, r));
  // The bounds end at 56, above the bottom of the 64 high band. The width is the 49 of the
  // drop-down widget plus 8.
  EXPECT_EQ(r.bottom, 56);
  EXPECT_EQ(r.right - r.left, 49 + 8);
  // Bounds are given for the drop-down item but refused for a plain button.
  EXPECT_FALSE(d.GetToolBarItemBounds(100, r));
}

TEST(ToolBar, MainFormAddsShareAndHelp) {
  BarsWindow w;
  ASSERT_TRUE(w.Make("TestMain"));
  w.SetMainToolBarWithHelp(w, kItems, 2, kKeys, 2);
  // The two table items are followed by a separator, Share and Help, which the main form adds by
  // itself.
  EXPECT_EQ(w.Commands(), (std::vector<uint32_t>{100, 101, 0, 9303, kLCommandHelp}));
  // rfind with position 0 tests for a prefix, so whatever follows in the tip is left open.
  EXPECT_EQ(w.Tip(9303).rfind("Share Tavio", 0), 0u);
  EXPECT_EQ(w.Tip(kLCommandHelp).rfind("Display the manual (", 0), 0u);
  char label[64];
  LQtToolBarGetItemLabel(w.hwndDlg, w.Find(9303), label, sizeof label);
  EXPECT_STREQ(label, "Share");
  // The closed networks have no host in the default build and are left out.
  ASSERT_EQ(LQtCountMenuItems(w.GetShareMenu().hMenu), 3u);
  char text[260];
  const char* expected[] = {"Share Tavio on Facebook", "Share Tavio on Twitter", "Share Tavio on LinkedIn"};
  // The ids jump from 9311 to 9316, so a command cannot be worked out from its position in the
  // menu.
  const uint32_t commands[] = {9310, 9311, 9316};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(LQtGetMenuItemCommand(w.GetShareMenu().hMenu, i), commands[i]);
    LQtGetMenuCommandText(w.GetShareMenu().hMenu, commands[i], text, sizeof text);
    EXPECT_STREQ(text, expected[i]);
  }
  BarsWindow none;
  ASSERT_TRUE(none.Make("TestNone"));
  // With no items of its own the window gets no bar, not one with just Share and Help.
  none.SetMainToolBarWithHelp(none, kItems, 0, nullptr, 0);
  EXPECT_EQ(LToolBar::GetToolBarHeight(none.hwndDlg), 0);
}

TEST(ToolBar, StoredStateAndChangedTable) {
  // Stored before the window exists, since SetToolBar reads the state when it builds the bar.
  LUserSettingSet<bool>("ToolBarState", "TestHidden", false);
  BarsWindow hidden;
  ASSERT_TRUE(hidden.Make("TestHidden"));
  hidden.SetToolBar(hidden, kItems, 4, kKeys, 2);
  EXPECT_FALSE(hidden.IsToolBarVisible());
  // A hidden bar takes no height, so layout can use the result without asking whether the bar is
  // visible.
  EXPECT_EQ(LToolBar::GetToolBarHeight(hidden.hwndDlg), 0);
  hidden.ShowToolBar(true);
  hidden.StoreToolbarState(hidden.IsToolBarVisible());
  EXPECT_TRUE(LUserSettingGet<bool>("ToolBarState", "TestHidden", false));

  BarsWindow w;
  ASSERT_TRUE(w.Make("TestArrange"));
  w.SetToolBar(w, kItems, 5, kKeys, 2);
  w.HideToolBarItem(101);
  EXPECT_EQ(w.Commands(), (std::vector<uint32_t>{100, 0, 102}));
  w.UpdateToolBar();  // the same table: the arrangement stays
  EXPECT_EQ(w.Commands(), (std::vector<uint32_t>{100, 0, 102}));
  // The current table would store "Record Pause Loop". The stored list now differs, so the update
  // drops the user's arrangement and builds the default one, which brings 101 back.
  LUserSettingSetString("ToolBar", "TestArrange", "Record Loop");  // another table was stored
  w.UpdateToolBar();
  EXPECT_EQ(w.Commands(), (std::vector<uint32_t>{100, 101, 0, 102}));
  // Hidden and shown again: back at its table index.
  w.HideToolBarItem(100, true);
  w.HideToolBarItem(100, false);
  EXPECT_EQ(w.Commands(), (std::vector<uint32_t>{100, 101, 0, 102}));
  w.ShowToolBarItem(103);  // allowed-only items come on request
  // It goes in at its place in the table, behind Loop, not simply at the front.
  EXPECT_EQ(w.Find(103), 4);
  w.EnableToolBarItem(100, false);
  EXPECT_FALSE(LQtToolBarIsItemEnabled(w.hwndDlg, w.Find(100)));
  w.SetToolBarItemCheck(102, true);
  EXPECT_TRUE(w.bSomeItemSelected);
  w.SetToolBarItemCheck(102, false);
  // The flag follows the checks: it goes off again once the one checked item is cleared.
  EXPECT_FALSE(w.bSomeItemSelected);
  w.SetToolBarItemToolTip(102, "Again");
  EXPECT_EQ(w.Tip(102), "Again");
  w.EnableToolBarItem(999, false);  // no such item: nothing
}

TEST(ToolBar, ClicksSendCommands) {
  BarsWindow w;
  ASSERT_TRUE(w.Make("TestClicks"));
  w.SetToolBar(w, kItems, 6, kKeys, 2);
  // From here on the drop-down sends 555 instead of its own id 104.
  w.HandleToolBarItemDropdown(w, 104, 555);
  Show(w);
  auto* button = qobject_cast<QToolButton*>(LQtToolBarItemWidget(w.hwndDlg, w.Find(100)));
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  Pump();
  EXPECT_EQ(w.commands, (std::vector<int>{100}));
  // A selectable item keeps the state its owner gives it.
  auto* loop = qobject_cast<QToolButton*>(LQtToolBarItemWidget(w.hwndDlg, w.Find(102)));
  QTest::mouseClick(loop, Qt::LeftButton);
  Pump();
  EXPECT_FALSE(loop->isChecked());
  EXPECT_EQ(w.commands.back(), 102);

  QWidget* dd = LQtToolBarItemWidget(w.hwndDlg, w.Find(104));
  ASSERT_NE(dd, nullptr);
  // The mouse positions below depend on this size: (20, 20) is inside, and (20, 60) is below the
  // bottom edge at 40.
  ASSERT_EQ(dd->size(), QSize(49, 40));
  const int pos = w.Find(104);
  // Pressed, dragged out below and released outside: nothing.
  w.commands.clear();
  SendMouse(dd, QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton);
  EXPECT_TRUE(LQtToolBarIsDropDownPressed(w.hwndDlg, pos));
  SendMouse(dd, QEvent::MouseMove, QPoint(20, 60), Qt::LeftButton);
  SendMouse(dd, QEvent::MouseButtonRelease, QPoint(20, 60), Qt::NoButton);
  Pump();
  EXPECT_TRUE(w.commands.empty());
  EXPECT_FALSE(LQtToolBarIsDropDownPressed(w.hwndDlg, pos));
  // Released over it: its drop-down command, and it stays pressed until refreshed.
  SendMouse(dd, QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton);
  SendMouse(dd, QEvent::MouseButtonRelease, QPoint(20, 20), Qt::NoButton);
  Pump();
  EXPECT_EQ(w.commands, (std::vector<int>{555}));
  EXPECT_TRUE(LQtToolBarIsDropDownPressed(w.hwndDlg, pos));
  // Passing false does two things here: it releases the pressed look and leaves the drop-down
  // inactive, which the next block relies on.
  LToolBar::UpdateDropdownItems(w.hwndDlg, false);
  EXPECT_FALSE(LQtToolBarIsDropDownPressed(w.hwndDlg, pos));
  // Inactive (a modal window is open): a press does nothing.
  w.commands.clear();
  SendMouse(dd, QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton);
  SendMouse(dd, QEvent::MouseButtonRelease, QPoint(20, 20), Qt::NoButton);
  EXPECT_TRUE(w.commands.empty());
  LToolBar::UpdateDropdownItems(w.hwndDlg, true);
  SendMouse(dd, QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton);
  SendMouse(dd, QEvent::MouseButtonRelease, QPoint(20, 20), Qt::NoButton);
  // Read without pumping first, so the command has to run while the release event is being
  // handled.
  EXPECT_EQ(w.commands, (std::vector<int>{555}));
}

TEST(StatusBar, PanesHeightAndZoom) {
  BarsWindow w;
  ASSERT_TRUE(w.Make("TestStatus", 640, 400));
  EXPECT_EQ(LStatusBar::StatusBarGetHeight(w.hwndDlg), 0);
  w.StatusBarSetText("before init", 0);  // no bar yet: nothing
  EXPECT_STREQ(w.GetPane(0).text, "");
  w.StatusBarInit(w, 0);
  ControlRef bar = w.FindControlHandle(800);
  ASSERT_NE(bar, nullptr);
  // The window has several base classes, so its LStatusBar part may have a different address from
  // the window. The cast makes both sides the same kind of pointer.
  EXPECT_EQ(LStatusBar::StatusBarGetThisProperty(bar), static_cast<LStatusBar*>(&w));
  EXPECT_EQ(LStatusBar::StatusBarGetHeight(w.hwndDlg), 30);
  EXPECT_EQ(LWindow::GetStatusbarHeightPixels(w.hwndDlg), 30);
  LQtRect f;
  LQtGetControlFrame(bar, f);
  EXPECT_EQ(f.y, 400 - 30);
  EXPECT_EQ(f.h, 30);
  // The parts are right edges and -1 means up to the window's edge: the panes are 200 and 640 -
  // 200 = 440 wide.
  const int parts[] = {200, -1};
  w.StatusBarSetParts(2, parts);
  EXPECT_EQ(w.GetPaneCount(), 2);
  EXPECT_EQ(w.GetPane(0).width, 200);
  EXPECT_EQ(w.GetPane(1).width, 440);
  w.StatusBarSetText("third", 3);
  // Setting text past the last pane adds panes up to that index. Going from two panes to index 3
  // makes four, and pane 2, which was never given an edge, gets a width of 2000.
  EXPECT_EQ(w.GetPaneCount(), 4);
  EXPECT_EQ(w.GetPane(2).width, 2000);
  EXPECT_STREQ(w.GetPane(3).text, "third");
  // Valid indices are 0 to 7. Beyond them, and for a null text, nothing changes and no pane is
  // added.
  w.StatusBarSetText("ignored", 8);
  w.StatusBarSetText("ignored", -1);
  w.StatusBarSetText(nullptr, 0);
  EXPECT_EQ(w.GetPaneCount(), 4);
  // 259 bytes at most, cut on a character.
  const std::string longText = std::string(258, 'x') + "\xC3\xA9";
  w.StatusBarSetText(longText.c_str(), 0);
  // The text is 260 bytes and its last character takes two. A cut at 259 would split that
  // character, so it is left out whole.
  EXPECT_EQ(strlen(w.GetPane(0).text), 258u);
  const int many[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
  w.StatusBarSetParts(10, many);
  // Ten edges are cut to eight panes, and the last is 80 - 70 = 10 wide.
  EXPECT_EQ(w.GetPaneCount(), 8);
  EXPECT_EQ(w.GetPane(7).width, 10);
  // Hidden: no height, and layout leaves the whole height.
  int lw = 640, lh = 400;
  // The height is passed by reference and reduced by the bar's 30, from 400 to 370.
  w.StatusBarLayout(lw, lh);
  EXPECT_EQ(lh, 370);
  w.StatusBarShow(false);
  EXPECT_EQ(LStatusBar::StatusBarGetHeight(w.hwndDlg), 0);
  lh = 400;
  w.StatusBarLayout(lw, lh);
  EXPECT_EQ(lh, 400);
  w.StatusBarShow(true);

  // Goes back to two panes, so that the zoom control has the 440 wide pane 1 to fill.
  w.StatusBarSetParts(2, parts);
  w.StatusBarAddZoomControl(w, 1, kZoomSlider, 10, 400);
  char text[64];
  ASSERT_NE(w.GetPane(1).zoomLabel, nullptr);
  LQtGetControlTitle(w.GetPane(1).zoomLabel, text, sizeof text);
  EXPECT_STREQ(text, "Zoom: 100%");
  LQtRect lf, sf;
  LQtGetControlFrame(w.GetPane(1).zoomLabel, lf);
  LQtGetControlFrame(w.GetPane(1).zoomSlider, sf);
  // The label starts 6 inside the pane, which begins at 200. The slider follows 96 further on and
  // is 337 wide, so it ends at 639, just inside the 640 wide window.
  EXPECT_EQ(lf.x, 206);
  EXPECT_EQ(sf.x, 302);
  EXPECT_EQ(sf.w, 440 - 103);
  // Setting the position from code updates the label but sends no command: the list at the end of
  // the test holds only the user's move.
  w.StatusBarSetZoomPosition(150);
  EXPECT_EQ(w.StatusBarGetZoomPosition(), 150);
  LQtGetControlTitle(w.GetPane(1).zoomLabel, text, sizeof text);
  EXPECT_STREQ(text, "Zoom: 150%");
  // The user moves the slider: the label follows and the slider's command runs.
  auto* slider = qobject_cast<QSlider*>(LQtAsControl(w.GetPane(1).zoomSlider));
  ASSERT_NE(slider, nullptr);
  // Moves the slider by a page step as a user would, so its signals are sent as for real input.
  slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
  Pump();
  char expected[64];
  snprintf(expected, sizeof expected, "Zoom: %d%%", slider->value());
  // The expected label is built from the slider's own value, so a slider that had not moved would
  // pass without this check.
  EXPECT_NE(slider->value(), 150);
  LQtGetControlTitle(w.GetPane(1).zoomLabel, text, sizeof text);
  EXPECT_STREQ(text, expected);
  EXPECT_EQ(w.commands, (std::vector<int>{kZoomSlider}));
}

namespace {

// Open calls InitDialog and LayoutControls and then runs the window's loop. Command 77 arrives in
// that loop, lays the window out once more and closes it, which lets Open return to the test.
class TestFrame : public LFrameWindow {
 public:
  std::vector<std::string> calls;
  int layoutY = -1, layoutH = -1;
  void InitDialog() override {
    SetToolBar(*this, kItems, 2, kKeys, 2);
    StatusBarInit(*this, 800);
    _AddUserPane(20, 0, 0, 10, 10);
    // Run as the loop starts: closes the window.
    LQtSetPropertyValue(hRootControl, LFourCC("WNDp"), 77);
  }
  void LayoutControls(int, int) override {
    int x, y, w, h;
    // Gives the area left between toolbar and status bar, which the user pane then fills.
    _LayoutBase(x, y, w, h);
    layoutY = y;
    layoutH = h;
    MoveControlPixels(20, x, y, w, h);
  }
  void Command(int id, int) override {
    if (id == 77) {
      calls.push_back("loop");
      RelayoutControls(*this);
      Close(static_cast<int>(kLCommandOk));
    }
  }
};

}  // namespace

TEST(FrameWindow, OpenLaysOutBetweenTheBarsAndStoresTheToolbarState) {
  // A size or toolbar state left from an earlier run would otherwise be restored and change the
  // layout checked below.
  LUserSettingDeleteSection("TestFrame");
  TestFrame f;
  // Character units: 64 by 18 are 512 by 306 pixels between the bars.
  EXPECT_TRUE(f.Open(nullptr, "TestFrame", 64, 18, 40, 12, 0));
  EXPECT_EQ(f.calls, (std::vector<std::string>{"loop"}));
  EXPECT_STREQ(f.GetToolBarName(), "TestFrame");
  // The area starts right below the 56 high toolbar, and its height is the full 306 asked for: the
  // bars are added to the size, not taken from it.
  EXPECT_EQ(f.layoutY, 56);
  EXPECT_EQ(f.layoutH, 306);
  // Written on close: the default read here is false.
  EXPECT_TRUE(LUserSettingGet<bool>("ToolBarState", "TestFrame", false));
  // Only the window is gone. The object remains usable, so the same f can be opened a second time.
  EXPECT_FALSE(f.IsWindowValid());
  // Open again runs again; a window already open is only brought forward.
  // Stored between the bars and restored at that size, not smaller.
  EXPECT_TRUE(f.Open(nullptr, "TestFrame", 64, 18, 40, 12, 0));
  EXPECT_EQ(f.layoutH, 306);
  LUserSettingDeleteSection("TestFrame");
}

namespace {

// The rows of an area of the image with a pixel darker than the band's grey.
std::vector<int> DarkRows(const QImage& img, const QRect& area) {
  std::vector<int> rows;
  // QRect's bottom and right are the last row and column inside it, so the loops include them.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qGray(img.pixel(x, y)) < 100) {
        // One dark pixel is enough, and the break lists each row once. The rows come out
        // ascending, so front and back are the top and bottom of what was drawn.
        rows.push_back(y);
        break;
      }
  return rows;
}

// The rows of an area with a pixel other than the band's own at its top left.
std::vector<int> DrawnRows(const QImage& img, const QRect& area) {
  // Everything is compared with this one pixel, so the caller must pass an area whose top left
  // corner is bare band.
  const QRgb band = img.pixel(area.topLeft());
  std::vector<int> rows;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (img.pixel(x, y) != band) {
        rows.push_back(y);
        break;
      }
  return rows;
}

}  // namespace

// A drop-down item's icon and label sit on the rows of the buttons' icons and
// labels.
TEST(ToolBar, TheDropDownLinesUpWithTheButtons) {
  // Both items use the same picture and the same word, so any difference in rows comes from their
  // placement.
  const LToolBar::ToolBarItem items[] = {
      {LToolBar::kKindButton, 100, 300, "More", "More", "", 0, 0},
      {LToolBar::kKindDropDown, 104, 300, "More", "More", "", 0, 0},
  };
  BarsWindow w;
  ASSERT_TRUE(w.Make("TestLineUp"));
  w.SetToolBar(w, items, 2, nullptr, 0);
  Show(w);
  QWidget* bar = LQtAsWindow(w.hwndDlg)->toolBar;
  ASSERT_NE(bar, nullptr);
  QWidget* button = LQtToolBarItemWidget(w.hwndDlg, w.Find(100));
  QWidget* dd = LQtToolBarItemWidget(w.hwndDlg, w.Find(104));
  ASSERT_NE(button, nullptr);
  ASSERT_NE(dd, nullptr);
  const QImage img = bar->grab().toImage();
  const QRect b(button->mapTo(bar, QPoint(0, 0)), button->size());
  // The drop-down's label is not part of the widget itself but of the box around it, so the label
  // is searched for across the parent's width.
  const QRect box(dd->parentWidget()->mapTo(bar, QPoint(0, 0)), dd->parentWidget()->size());
  const QRect d(dd->mapTo(bar, QPoint(0, 0)), dd->size());
  // The icons: the same picture, 32 high, in the top part of each item.
  const int iconsEnd = d.top() + 4 + 32;
  // Starts at row 0 to have bare band in the corner, and is narrowed by 4 on each side to keep the
  // button's edges out.
  const std::vector<int> buttonIcon = DrawnRows(img, QRect(b.left() + 4, 0, b.width() - 8, iconsEnd));
  const std::vector<int> ddIcon = DrawnRows(img, QRect(d.left() + 3, 0, 32, iconsEnd));
  // front and back must not be called on an empty vector, so the test stops here if nothing was
  // drawn.
  ASSERT_FALSE(buttonIcon.empty());
  ASSERT_FALSE(ddIcon.empty());
  EXPECT_EQ(ddIcon.front(), buttonIcon.front());
  EXPECT_EQ(ddIcon.back(), buttonIcon.back());
  // The labels: the same word in the same font.
  const std::vector<int> buttonText = DarkRows(img, QRect(b.left(), iconsEnd + 1, b.width(), bar->height() - iconsEnd - 1));
  const std::vector<int> ddText = DarkRows(img, QRect(box.left(), iconsEnd + 1, box.width(), bar->height() - iconsEnd - 1));
  ASSERT_FALSE(buttonText.empty());
  ASSERT_FALSE(ddText.empty());
  EXPECT_EQ(ddText.front(), buttonText.front());
  EXPECT_EQ(ddText.back(), buttonText.back());
}

}  // namespace gui_bars_test
