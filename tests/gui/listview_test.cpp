/*
 * Drives a list through the window's LV calls, which name the list by control id, and checks the
 * outcome in the LListView object and in the QTreeView that shows it. Three numberings meet here:
 * the position used by the LV calls, the slot id that stays with a row, and the display row of the
 * Qt model, which runs backwards while sorting is descending. The window must be made before
 * columns are set up, and columns come before rows. The window is also the sorter, so the sort
 * calls back into its compare function and passes user data through its members.
 */
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/gen/settings.h"
#include "gui/guiresources.h"
#include "gui/listview.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/property.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "tests/gui/gui_test_util.h"

namespace gui_listview_test {

namespace {

// Make creates the list under this id.
constexpr int kList = 300;
// No control is ever created with this id; it serves to check what the LV calls answer when there
// is no list.
constexpr int kPlain = 301;

// A document window with a sortable list; the compare puts rows by user data
// modulo 3 first when asked to.
class ListWindow : public LWindow, public LListViewSorter {
 public:
  std::vector<int> commands;
  int enables = 0;
  int sortsCompleted = 0;
  bool byUserData = false;

  ~ListWindow() override { LQtDisposeWindow(hwndDlg); }
  void Command(int id, int) override { commands.push_back(id); }
  void EnableControls() override { ++enables; }
  void SortCompleted() override { ++sortsCompleted; }
  // The rows' user data come in through uUserDataA and uUserDataB, which the caller must set
  // first. While descending, the sign is turned round, and so is the test of the ranking that uses
  // it, so low groups get low ranks either way. For user data 3 and 4 the groups are 0 and 1: the
  // result is -1 ascending and 1 descending.
  int LVCompareFunc(LListViewSorter* sorter, char const* a, char const* b) override {
    if (byUserData && uUserDataA % 3 != uUserDataB % 3) {
      const int r = uUserDataA % 3 < uUserDataB % 3 ? -1 : 1;
      return pListView->GetSortOrder() == 1 ? r : -r;
    }
    return LListViewSorter::LVCompareFunc(sorter, a, b);
  }
  // The list is added last, once the window can be found from its handle and has its event
  // handler. Its width of 480 is what the column width test counts with.
  bool Make(LListFlags flags = LListFlags()) {
    if (!CreateCarbonWindow(500, 300, kDocumentWindowClass, kWindowStandardDocumentAttributes, 0)) return false;
    SetThisProperty(this);
    InstallWindowEventHandler();
    return AddList(kList, 10, 10, 480, 280, flags) != nullptr;
  }
  LListView* List() { return LListView::GetListView(*this, kList); }
  // Null if the control is not a tree view, so callers that depend on it check first.
  QTreeView* View() { return qobject_cast<QTreeView*>(LQtAsControl(FindControlHandle(kList))); }
};

// The second value is a width in characters, the flag marks the column that takes up the remaining
// width, and the null title ends the table.
const LVColDynamicGlobal kColumns[] = {
    {"Name", 20, 0, false},
    {"Size", 10, 4, false},
    {"Note", 10, 0, true},
    {nullptr, 0, 0, false},
};

// Reads by position, which follows the sort ranks. It therefore gives the same order for ascending
// and descending; the display order must be read from the model.
std::vector<std::string> Column0(LListView& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetString(i, 0));
  return out;
}

// Mouse clicks and painting need a window that is shown and laid out, so the pending events are
// run before returning.
void Show(LWindow& w) {
  w.ShowWindow(true);
  LQtSelectWindow(w.hwndDlg);
  Pump();
}

}  // namespace

// The results are exactly -1, 0 or 1. Runs of digits compare by value and letters without regard
// to case. Leading zeros count when the number is the whole text, so 007 follows 7, but x007y
// equals x7y. Letters are folded upwards: '[' (0x5B) comes after 'a' only because that is compared
// as 'A' (0x41).
TEST(ListViewCompare, NaturalOrderTable) {
  // Runs of 300 digits are far beyond any integer type, so they have to be compared as text. The
  // first two differ in their last digit alone; the third has 301 digits and is greater by its
  // length although it begins with 1.
  const std::string run300a = "x" + std::string(300, '9');
  const std::string run300b = "x" + std::string(299, '9') + "8";
  const std::string run301 = "x1" + std::string(300, '0');
  struct Case {
    std::string a, b;
    int expected;
  } cases[] = {
      {"file2", "file10", -1},
      {"file10", "file2", 1},
      {"a7", "A7", 0},
      {"007", "7", 1},
      {"7", "007", -1},
      {"x007y", "x7y", 0},
      {"x007y", "x7z", -1},
      {"", "", 0},
      {"", "a", -1},
      {"a", "", 1},
      {"abc", "ABD", -1},
      {"10", "9", 1},
      {"a0", "a", 1},
      {run300a, run300b, 1},
      {run300b, run300a, -1},
      {run300a, run300a, 0},
      {run301, run300a, 1},
      {"x" + std::string(280, '0') + "5", "x6", -1},
      // Bytes above 127 are negative and are not upper-cased.
      {"\xC3\xA9", "e", -1},
      {"\xC3\xA9", "\xC3\x89", 1},
      {"a\xC3\xA9", "A\xC3\xA9", 0},
      {"[", "a", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LVNaturalCompare(c.a.c_str(), c.b.c_str()), c.expected) << c.a.substr(0, 20) << " / "
                                                                      << c.b.substr(0, 20);
  }
}

// Compares the list's sort with a slow but plain ranking done here, on random rows, in both
// directions and with both compare rules.
TEST(ListView, SortRanksEqualSelectionRanking) {
  ListWindow w;
  ASSERT_TRUE(w.Make());
  w.LVInit(kList, kColumns, nullptr);
  LListView* list = w.List();
  ASSERT_NE(list, nullptr);
  // A fixed seed, so a failing round can be repeated.
  std::mt19937 rng(7);
  const char* words[] = {"a", "B", "file", "File", "x", ""};
  for (int round = 0; round < 6; ++round) {
    w.LVClear(kList);
    // Gives 20, 37, 54, 71, 88 and 105 rows, so the later rounds go past the capacities of 32 and
    // 64.
    const int n = 20 + round * 17;
    for (int i = 0; i < n; ++i) {
      char text[64];
      // Six words and twelve numbers make many equal names, which is where the order of ties
      // shows. One row in five is then overwritten with a bare word, possibly empty.
      snprintf(text, sizeof text, "%s%u", words[rng() % 6], static_cast<unsigned>(rng() % 12));
      if (rng() % 5 == 0) snprintf(text, sizeof text, "%s", words[rng() % 6]);
      w.LVAddString(kList, text, -1, static_cast<unsigned>(rng() % 10));
    }
    // Holes in the slot order: slotIds freed and taken again.
    for (int k = 0; k < 5; ++k) w.LVDeleteItem(kList, static_cast<int>(rng() % static_cast<unsigned>(n - k)));
    // Three of the five freed slots are taken again by new rows at the end, so slot order and
    // position order no longer agree. The equal names add more ties.
    for (int k = 0; k < 3; ++k) w.LVAddString(kList, "file03", -1, static_cast<unsigned>(rng() % 10));
    w.byUserData = round % 2 == 1;
    for (bool ascending : {true, false}) {
      w.LVSorterInit(w, kList);
      // This must come before the ranking below, since the compare function asks the list for its
      // present sort order.
      list->Sort(0, ascending);
      // The oracle: the selection ranking over slot order.
      std::vector<unsigned long> slotIds;
      for (int p = 0; p < list->GetCount(); ++p) slotIds.push_back(static_cast<unsigned long>(list->GetIDFromIndex(p)));
      // Sorting the ids gives slot order, whatever order the list has now.
      std::sort(slotIds.begin(), slotIds.end());
      std::map<unsigned long, int> expected;
      std::vector<bool> ranked(slotIds.size(), false);
      // For each rank the best row not yet ranked is chosen. The search starts at the lowest free
      // slot, and all slots below it are already ranked.
      for (int rank = 0; rank < static_cast<int>(slotIds.size()); ++rank) {
        size_t cand = 0;
        while (ranked[cand]) ++cand;
        for (size_t o = 0; o < slotIds.size(); ++o) {
          if (ranked[o] || o == cand) continue;
          LListView::Row* rc = list->GetRow(slotIds[cand]);
          LListView::Row* ro = list->GetRow(slotIds[o]);
          // The compare function takes user data from the window's members, not from its
          // arguments, so they are set again for each pair.
          w.uUserDataA = rc->userData;
          w.uUserDataB = ro->userData;
          // A cell may be null and is compared as empty text.
          const int r = w.LVCompareFunc(&w, rc->cells[0] ? rc->cells[0] : "", ro->cells[0] ? ro->cells[0] : "");
          // Both tests are strict, so an equal row does not displace the candidate: ties are
          // ranked in slot order, in either direction.
          if (ascending ? r > 0 : r < 0) cand = o;
        }
        ranked[cand] = true;
        expected[slotIds[cand]] = rank;
      }
      // Position p must hold the row of rank p, descending included, because only the display is
      // reversed.
      for (int p = 0; p < list->GetCount(); ++p)
        EXPECT_EQ(expected[static_cast<unsigned long>(list->GetIDFromIndex(p))], p)
            << "round " << round << (ascending ? " ascending" : " descending");
    }
  }
}

TEST(ListView, DescendingShowsRanksReversedAndKeepsSelection) {
  ListWindow w;
  ASSERT_TRUE(w.Make());
  w.LVInit(kList, kColumns, nullptr);
  for (const char* t : {"f10", "f2", "f1", "f33"}) w.LVAddString(kList, t);
  w.LVSorterInit(w, kList);
  LListView* list = w.List();
  // The rows went in as f10, f2, f1, f33; setting up the sorter has already sorted them.
  EXPECT_EQ(Column0(*list), (std::vector<std::string>{"f1", "f2", "f10", "f33"}));
  w.LVSetCurSel(kList, 1);  // f2
  // Positions stay as they are and only the model turns round: with four rows, position p is
  // display row 3 - p. So f2 keeps position 1 and its selection, and is shown in row 2.
  list->Sort(0, false);
  EXPECT_EQ(Column0(*list), (std::vector<std::string>{"f1", "f2", "f10", "f33"}));
  QTreeView* v = w.View();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->model()->index(0, 0).data().toString(), "f33");
  EXPECT_EQ(v->model()->index(3, 0).data().toString(), "f1");
  EXPECT_EQ(w.LVGetCurSel(kList), 1);
  EXPECT_TRUE(v->selectionModel()->isRowSelected(2, {}));
  // A new row goes after the last rank: on top while descending.
  EXPECT_EQ(w.LVAddString(kList, "f0"), 4);
  EXPECT_EQ(v->model()->index(0, 0).data().toString(), "f0");
}

// Ids start at 1 and stay with their row, while positions close up after a deletion.
TEST(ListView, IdsAndPositions) {
  ListWindow w;
  ASSERT_TRUE(w.Make());
  w.LVInit(kList, kColumns, nullptr);
  LListView* list = w.List();
  for (const char* t : {"r0", "r1", "r2", "r3", "r4"}) w.LVAddString(kList, t);
  EXPECT_EQ(list->GetCapacity(), 32u);
  // The row at position 2 has id 3. The next row added takes that freed id but goes to the last
  // position, 4.
  w.LVDeleteItem(kList, 2);
  EXPECT_EQ(Column0(*list), (std::vector<std::string>{"r0", "r1", "r3", "r4"}));
  EXPECT_EQ(w.LVAddString(kList, "new"), 4);
  EXPECT_EQ(list->GetIDFromIndex(4), 3);  // the freed slot
  // Clearing drops the rows but keeps the capacity.
  w.LVClear(kList);
  EXPECT_EQ(list->GetCapacity(), 32u);
  for (int i = 0; i < 31; ++i) w.LVAddString(kList, "x");
  EXPECT_EQ(list->GetIDFromIndex(30), 31);
  EXPECT_EQ(list->GetCapacity(), 32u);
  // Id 0 is not given out, so 32 slots hold 31 rows. The 32nd row needs id 32 and doubles the
  // capacity to 64, and the ids already given must survive the growth.
  EXPECT_EQ(w.LVAddString(kList, "32nd"), 31);
  EXPECT_EQ(list->GetCapacity(), 64u);
  EXPECT_EQ(list->GetIDFromIndex(31), 32);
  for (int i = 0; i < 31; ++i) EXPECT_EQ(list->GetIDFromIndex(i), i + 1);
  // Unknown positions and columns.
  EXPECT_STREQ(list->GetString(99, 0), "");
  EXPECT_STREQ(list->GetString(0, 12), "");
  EXPECT_EQ(list->GetIDFromIndex(-1), -1);
  EXPECT_EQ(w.LVGetItemData(kList, 99), 0u);
  // Without a list, adding and the current selection answer -1 and the count is 0.
  EXPECT_EQ(w.LVAddString(kPlain, "no list"), -1);
  EXPECT_EQ(w.LVGetCount(kPlain), 0);
  EXPECT_EQ(w.LVGetCurSel(kPlain), -1);
}

TEST(ListView, CellTextsOnOneLineCutOnCharacters) {
  ListWindow w;
  ASSERT_TRUE(w.Make());
  w.LVInit(kList, kColumns, nullptr);
  // Each line-break character becomes one space, so the pair \r\n leaves two.
  w.LVAddString(kList, "two\r\nlines\nhere");
  // Makes 262 bytes. A buffer of 260 holds 259 and the terminator, which would cut the first
  // two-byte character, at bytes 258 and 259, in half; it is dropped and 258 bytes remain.
  std::string longText(258, 'a');
  longText += "\xC3\xA9\xC3\xA9";  // bytes 258..261
  w.LVAddString(kList, "x");
  w.LVSetColumnString(kList, 1, 1, longText.c_str());
  QTreeView* v = w.View();
  EXPECT_EQ(v->model()->index(0, 0).data().toString(), "two  lines here");
  const QByteArray shown = v->model()->index(1, 1).data().toString().toUtf8();
  EXPECT_EQ(shown.size(), 258);  // the character across byte 259 is left out whole
  char dest[260];
  w.LVGetColumnString(kList, 1, 1, dest);
  EXPECT_EQ(strlen(dest), 258u);
  EXPECT_EQ(w.LVGetColumnString(kPlain, 0, 0, dest), std::string(""));
}

TEST(ListView, ColumnWidthsStoredHiddenRestored) {
  const char* section = "ListViewTestColumns";
  // The stored names count from 1, so ColumnWidth2 belongs to column 1. They are written before
  // LVInit, which reads them. The 777 has no effect, because column 2 takes the remaining width
  // instead.
  LUserSettingSet<int>(section, "ColumnWidth2", 150);
  LUserSettingSet<int>(section, "ColumnWidth3", 777);
  ListWindow w;
  ASSERT_TRUE(w.Make());
  w.LVInit(kList, kColumns, section);
  LListView* list = w.List();
  ASSERT_EQ(list->GetColumnCount(), 3);
  EXPECT_EQ(list->GetColumnWidth(0), 224);  // 8 * 20 * 1.4
  EXPECT_EQ(list->GetColumnWidth(1), 150);
  // The dynamic column takes the rest: 480 - 224 - 150 - 16.
  EXPECT_EQ(list->GetColumnWidth(2), 112);
  // A hidden column reports width 0, but its 150 is remembered for when it is shown again. Hiding
  // it does not widen the others: column 2 is still 112 when the widths are saved.
  list->SetColumnVisible(1, false);
  EXPECT_EQ(list->GetColumnWidth(1), 0);
  list->SetColumnWidth(0, 100);
  w.LVDestroy(kList, section);
  EXPECT_EQ(LUserSettingGet<int>(section, "ColumnWidth1", -1), 100);
  EXPECT_EQ(LUserSettingGet<int>(section, "ColumnWidth2", -1), 150);  // hidden: not written
  EXPECT_EQ(LUserSettingGet<int>(section, "ColumnWidth3", -1), 112);
  list->SetColumnVisible(1, true);
  EXPECT_EQ(list->GetColumnWidth(1), 150);
  // Now column 0 takes what the others leave: 480 - 16 - 150 - 112 = 202, in place of the 100 set
  // above.
  w.LVResizeColumns(kList, 0, 0, 30);
  EXPECT_EQ(list->GetColumnWidth(0), 480 - 16 - 150 - 112);
}

TEST(ListView, UserActionsRunTheirCommands) {
  ListWindow w;
  LListFlags flags;
  flags.bSortableHeader = 1;
  ASSERT_TRUE(w.Make(flags));
  w.LVInit(kList, kColumns, nullptr);
  for (const char* t : {"b", "a", "c"}) w.LVAddString(kList, t);
  w.LVSorterInit(w, kList);
  // Each kind of user action gets its own command id, so the recorded list tells which actions
  // were reported and in what order.
  w.HandleControlEvent(kLTagListSelChangeCmd, kList, 501);
  w.HandleControlEvent(kLTagListDoubleClickCmd, kList, 502);
  w.HandleControlEvent(kLTagListRowContextCmd, kList, 503);
  w.HandleControlEvent(kLTagListHeaderContextCmd, kList, 504);
  w.HandleControlEvent(kLTagListClickCmd, kList, 505);
  Show(w);
  ASSERT_TRUE(w.IsWindowEnabled());
  QTreeView* v = w.View();
  LListView* list = w.List();
  // Header: the first click on another column sorts it ascending, the next turns it round.
  const int x1 = v->header()->sectionViewportPosition(1) + 5;
  QTest::mouseClick(v->header()->viewport(), Qt::LeftButton, {}, QPoint(x1, 5));
  EXPECT_EQ(list->GetSortColumn(), 1);
  EXPECT_EQ(list->GetSortOrder(), 1);
  const int x0 = v->header()->sectionViewportPosition(0) + 5;
  QTest::mouseClick(v->header()->viewport(), Qt::LeftButton, {}, QPoint(x0, 5));
  QTest::mouseClick(v->header()->viewport(), Qt::LeftButton, {}, QPoint(x0, 5));
  EXPECT_EQ(list->GetSortColumn(), 0);
  EXPECT_EQ(list->GetSortOrder(), 2);
  // Three header clicks, three reports; setting up the sorter added none.
  EXPECT_EQ(w.sortsCompleted, 3);
  EXPECT_EQ(v->header()->sortIndicatorSection(), 0);
  EXPECT_EQ(v->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  // Rows: click selects (click command first, then selection command).
  w.commands.clear();
  // Taken after the sorting clicks, since the rectangle belongs to a display row and not to a
  // particular item.
  const QRect r1 = v->visualRect(v->model()->index(1, 0));
  QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, r1.center());
  EXPECT_EQ(w.commands, (std::vector<int>{505, 501}));
  EXPECT_EQ(w.LVGetCurSel(kList), 1);  // display row 1 of 3, descending: rank 1
  // Ctrl-click adds a row, and again takes it away.
  const QRect r0 = v->visualRect(v->model()->index(0, 0));
  QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::ControlModifier, r0.center());
  EXPECT_EQ(w.LVGetSelCount(kList), 2);
  QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::ControlModifier, r0.center());
  EXPECT_EQ(w.LVGetSelCount(kList), 1);
  // Makes row 1 the sole selection again, so the later right click on row 0 is a real change of
  // selection.
  QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, r1.center());
  w.commands.clear();
  QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, r1.center());
  // Looks for the double-click command alone, since the clicks that make up a double click may
  // report theirs too.
  EXPECT_NE(std::find(w.commands.begin(), w.commands.end(), 502), w.commands.end());
  w.commands.clear();
  QContextMenuEvent rows(QContextMenuEvent::Mouse, r0.center(), v->viewport()->mapToGlobal(r0.center()));
  QApplication::sendEvent(v->viewport(), &rows);
  Pump();
  // The click selected the row under the pointer first.
  EXPECT_EQ(w.commands, (std::vector<int>{501, 503}));
  // Display row 0 of three is position 2 while descending.
  EXPECT_TRUE(w.LVGetSel(kList, 2));  // the row under the pointer is selected
  w.commands.clear();
  QContextMenuEvent head(QContextMenuEvent::Mouse, QPoint(x0, 5), v->header()->mapToGlobal(QPoint(x0, 5)));
  QApplication::sendEvent(v->header()->viewport(), &head);
  Pump();
  EXPECT_EQ(w.commands, (std::vector<int>{504}));
  // Code changes of the selection send nothing.
  w.commands.clear();
  // Selecting all and then clearing with -1 both change the selection, yet no command may follow;
  // otherwise a handler that sets the selection could set itself off again.
  w.LVSelectAll(kList);
  EXPECT_EQ(w.LVGetSelCount(kList), 3);
  w.LVSetCurSel(kList, -1);
  EXPECT_EQ(w.LVGetSelCount(kList), 0);
  EXPECT_TRUE(w.commands.empty());
}

// The selected numbers are positions before any deletion. Rows move up as others go: after
// position 1 is deleted, the row from position 4 is at 3, and the iterator has to allow for that.
TEST(ListView, DeletingSelectedRowsThroughTheIterator) {
  struct Case {
    std::vector<int> selected;
    std::vector<std::string> left;
  } cases[] = {
      {{1, 2, 4}, {"r0", "r3", "r5"}},
      {{0, 1, 2, 3, 4, 5}, {}},
      {{5}, {"r0", "r1", "r2", "r3", "r4"}},
      {{}, {"r0", "r1", "r2", "r3", "r4", "r5"}},
  };
  for (const Case& c : cases) {
    ListWindow w;
    ASSERT_TRUE(w.Make());
    w.LVInit(kList, kColumns, nullptr);
    for (const char* t : {"r0", "r1", "r2", "r3", "r4", "r5"}) w.LVAddString(kList, t);
    for (int i : c.selected) w.LVSetSel(kList, i, true);
    int deleted = 0;
    LWindow::LVSelectedIterator it(w, kList);
    if (c.selected.empty()) {
      EXPECT_FALSE(it.IsValid());
    }
    while (it.IsValid()) {
      // The loop has no step of its own: deleting through the iterator also moves it to the next
      // selected row, or makes it invalid after the last.
      w.LVDeleteItem(kList, it);
      ++deleted;
    }
    EXPECT_EQ(deleted, static_cast<int>(c.selected.size()));
    EXPECT_EQ(Column0(*w.List()), c.left);
  }
  ListWindow none;
  ASSERT_TRUE(none.Make());
  // The window has no list under this id, and the iterator is simply invalid from the start.
  LWindow::LVSelectedIterator it(none, kPlain);
  EXPECT_FALSE(it.IsValid());
}

TEST(ListView, AlternateColours) {
  ListWindow w;
  ASSERT_TRUE(w.Make());
  LListViewAlternateColorHandler h;
  EXPECT_FALSE(w.View()->alternatingRowColors());
  h.LVAlternateColorInit(w, kList, LGuiColorRef(0, 0, 0));
  EXPECT_TRUE(w.View()->alternatingRowColors());
  // The call must cope with an id that has no list behind it.
  h.LVAlternateColorInit(w, kPlain, LGuiColorRef(0, 0, 0));  // no list: nothing
}

TEST(ListView, PromptOnlyWhileEmpty) {
  ListWindow w;
  ASSERT_TRUE(w.Make());
  w.LVInit(kList, kColumns, nullptr);
  w.LVSetStyleDefaultText(kList, "No windows");
  Show(w);
  QTreeView* v = w.View();
  // Counts the pixels in the top 40 lines that differ from the background, which is sampled near
  // the bottom left, away from the prompt and the first row. Grabbing paints the viewport anew, so
  // a changed text shows without running the event loop.
  auto inked = [&] {
    const QImage img = v->viewport()->grab().toImage();
    const QRgb bg = img.pixel(2, img.height() - 2);
    int n = 0;
    for (int y = 0; y < 40 && y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) != bg;
    return n;
  };
  // A loose lower bound, as the exact number of pixels depends on the font.
  EXPECT_GT(inked(), 20);
  w.LVSetStyleDefaultText(kList, nullptr);
  EXPECT_EQ(inked(), 0);
  w.LVSetStyleDefaultText(kList, "No windows");
  // The row's text is empty and leaves no ink of its own, so a count of 0 shows that the prompt is
  // gone although its text is still set.
  w.LVAddString(kList, "");
  EXPECT_EQ(inked(), 0);
}

}  // namespace gui_listview_test
