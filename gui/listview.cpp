/*
 * Stores the rows of a list, sorts them and answers the view, which holds no texts itself. Rows
 * sit in a slot table under ids that stay fixed while the row exists; a second table maps rank to
 * id, and each row keeps its own rank, so both must change together. Ranks are kept in ascending
 * order when sorted, and descending order is only a mirrored mapping between rank and view row.
 * Changes to the row set or its order are wrapped in the view's begin and end calls. Events from
 * the view come back through the List... methods, which sort, edit or run the window's commands.
 */
#include "gui/listview.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/gen/settings.h"
#include "base/gen/sysquery.h"
#include "base/gen/utf8cut.h"
#include "gui/guiresources.h"
#include "gui/qt/events.h"
#include "gui/qt/property.h"
#include "gui/qt/view.h"

namespace {

// The copy comes from malloc and must go back through free, as FreeRow does. text must not be
// null; the result is null when memory runs out.
char* CopyText(char const* text) {
  const size_t n = strlen(text);
  char* p = static_cast<char*>(malloc(n + 1));
  if (p) memcpy(p, text, n + 1);
  return p;
}

void FreeRow(LListView::Row* row) {
  if (!row) return;
  for (char*& c : row->cells) {
    free(c);
    c = nullptr;
  }
  delete row;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Upper-casing of ASCII letters only; other bytes stay as they are.
signed char UpperAscii(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return static_cast<signed char>(c);
}

// For 10 characters this gives 8 * 10 * 1.4 = 112 pixels.
int ColumnDefaultPixels(LVColDynamicGlobal const& c) {
  return static_cast<int>(Round(8.0 * c.widthChars * 1.4));
}

}  // namespace

// Null counts as empty text, and a text that ends first sorts first. Digit runs make "file9" come
// before "file10", since 9 has fewer significant digits than 10.
int LVNaturalCompare(char const* a, char const* b) {
  if (!a) a = "";
  if (!b) b = "";
  for (;;) {
    if (!*a) return *b ? -1 : 0;
    if (!*b) return 1;
    size_t na = 0, nb = 0;
    while (IsDigit(a[na])) ++na;
    while (IsDigit(b[nb])) ++nb;
    if (na == 0 || nb == 0) {
      // The comparison is on signed bytes, so bytes from 0x80 up, as in UTF-8 sequences, are
      // negative and sort before ASCII.
      const signed char ca = UpperAscii(*a), cb = UpperAscii(*b);
      if (ca > cb) return 1;
      if (ca < cb) return -1;
      ++a;
      ++b;
      continue;
    }
    // Digit runs compare by value without conversion: leading zeros skipped,
    // the longer significant run is greater, then digit by digit.
    size_t za = 0, zb = 0;
    while (za < na && a[za] == '0') ++za;
    while (zb < nb && b[zb] == '0') ++zb;
    const size_t sa = na - za, sb = nb - zb;
    // "007" has one significant digit and "12" has two, so "007" is smaller without any number
    // being built that could overflow.
    if (sa != sb) return sa > sb ? 1 : -1;
    for (size_t i = 0; i < sa; ++i)
      if (a[za + i] != b[zb + i]) return a[za + i] > b[zb + i] ? 1 : -1;
    // Leading zeros break a tie only when both texts end here: "a7" comes before "a07". With more
    // text behind, as in "7b" and "07b", the zeros are ignored and the two compare equal.
    if (!a[na] && !b[nb]) return na == nb ? 0 : (na > nb ? 1 : -1);
    a += na;
    b += nb;
  }
}

// ---- sorter

LListViewSorter::~LListViewSorter() {
  // Unlinks from the list so that a later Sort does not call a destroyed sorter; ~LListView does
  // the same in the other direction.
  if (pListView && pListView->pSorter == this) pListView->pSorter = nullptr;
}

int LListViewSorter::LVCompareFunc(LListViewSorter* sorter, char const* a, char const* b) {
  const int r = LVNaturalCompare(a, b);
  LListView const* list = sorter ? sorter->pListView : pListView;
  // Any order other than 1 turns the result round. Sort sets the order before comparing and
  // cancels this turn with its own sign, so an override must keep the same convention.
  return list && list->GetSortOrder() != 1 ? -r : r;
}

void LListViewSorter::LVSorterInit(LWindow& window, unsigned int id) {
  LListView* list = LListView::GetListView(window, static_cast<int>(id));
  if (!list) return;
  pListView = list;
  // Both links must be in place before SetSortable, which sorts at once and calls this sorter's
  // compare.
  list->pSorter = this;
  list->SetSortable(true);
}

// ---- set-up

LListView::LListView(LWindow& owner, ControlRef control) : window(owner), hControl(control) {}

LListView::~LListView() {
  if (pSorter && pSorter->pListView == this) pSorter->pListView = nullptr;
  // The view loses its source before the rows are freed, so it cannot ask for texts that are gone.
  // Removing the tags makes GetListView return null from here on.
  LQtListSetSource(hControl, nullptr);
  LQtRemoveProperty(hControl, kLTagListView);
  LQtRemoveProperty(hControl, kLTagListOwner);
  for (Row* r : rows) FreeRow(r);
  free(szPrompt);
}

// Ignores controls that are not list views and those that already have a list. The new list
// belongs to the control: DisposeProc deletes it when the control goes away.
void LListView::Init(LWindow& window, ControlRef control) {
  if (!LQtIsValidControl(control) || LQtGetControlKind(control) != kControlKindListView) return;
  if (GetListView(control)) return;
  auto* list = new LListView(window, control);
  LQtSetPropertyValue(control, kLTagListView, list);
  LWindow* owner = &window;
  LQtSetPropertyValue(control, kLTagListOwner, owner);
  // Cleared before each read so that an earlier flag cannot leak into the next one.
  uint8_t flag = 0;
  list->bSortableHeader = LQtGetPropertyValue(control, kLTagListSortableHeader, flag) && flag;
  flag = 0;
  list->bEditable = LQtGetPropertyValue(control, kLTagListEditable, flag) && flag;
  flag = 0;
  list->bNoIcon = LQtGetPropertyValue(control, kLTagListNoIcon, flag) && flag;
  flag = 0;
  const bool single = LQtGetPropertyValue(control, kLTagListSingleSelection, flag) && flag;
  LQtListSetStyle(control, single, list->bEditable, list->bSortableHeader);
  LQtListSetSource(control, list);
  const LQtEventTypeSpec dispose{kEventClassControl, kEventControlDispose};
  list->hDispose = LQtInstallEventHandler(LQtGetControlEventTarget(control), DisposeProc, 1, &dispose, list);
  list->UpdateSortableHeaderTriangle();
}

bool LListView::DisposeProc(LQtEvent& event, void* userData) {
  auto* list = static_cast<LListView*>(userData);
  ControlRef c = nullptr;
  // Only the disposal of the list's own control counts. After the delete, nothing here may touch
  // the list.
  if (!event.Get(kEventParamDirectObject, c) || c != list->hControl) return false;
  delete list;
  return false;
}

LListView* LListView::GetListView(ControlRef control) {
  LListView* list = nullptr;
  if (!LQtGetPropertyValue(control, kLTagListView, list)) return nullptr;
  return list;
}

LListView* LListView::GetListView(LWindow& window, int id) { return GetListView(window.FindControlHandle(id)); }

LListView* LListView::GetListView(LWindow const& window, int id) {
  return GetListView(window.FindControlHandle(id));
}

// ---- columns

void LListView::LoadColumnsFromSettings(LVColDynamicGlobal const* columns, char const* section) {
  if (!columns) return;
  // Stops at the null name or after kMaxColumns entries, whichever comes first.
  for (int i = 0; columns[i].name && i < kMaxColumns; ++i) {
    const int def = ColumnDefaultPixels(columns[i]);
    int width = def;
    if (columns[i].dynamic) {
      // A placeholder: AdjustColumns at the end gives dynamic columns their real width.
      width = 1;
    } else if (section) {
      char key[32];
      // Keys count from 1, so column 0 is "ColumnWidth1"; SaveColumnsToSettings must build the
      // same keys.
      snprintf(key, sizeof key, "ColumnWidth%d", i + 1);
      width = LUserSettingGet<int>(section, key, def);
    }
    // Columns that exist already are not added again, so a repeated call only spreads the dynamic
    // widths anew.
    if (i >= iColumns)
      AddColumn(columns[i].name, width, columns[i].flags,
                i == 0 && !bNoIcon ? kLVColumnIconText : kLVColumnText);
  }
  AdjustColumns(columns);
}

void LListView::AddColumn(char const* name, int width, int flags, LVCOLUMN_TYPE type) {
  if (iColumns >= kMaxColumns) return;
  // The minimum passed to the view is the smaller of this and the width: a 112 pixel text column
  // may shrink to 50, while one that starts at 1 keeps 1 as its minimum.
  const int typeMin = type == kLVColumnIconText ? 60 : 50;
  // Centred wins when both alignment bits are set.
  const int alignment = (flags & 2) ? 1 : (flags & 4) ? 2 : 0;
  const int maxWidth = width > 1000 ? width : 1000;
  // If the view refuses the column, the count and the remembered widths stay as they were.
  if (!LQtListAddColumn(hControl, name ? name : "", width, std::min(width, typeMin), maxWidth, alignment)) return;
  iRememberedWidth[iColumns] = width;
  bVisible[iColumns] = true;
  ++iColumns;
  SetColumnWidth(iColumns - 1, width);
}

void LListView::AdjustColumns(LVColDynamicGlobal const* columns) {
  if (!columns) return;
  int fixed = 0, dynamic = 0;
  for (int i = 0; columns[i].name && i < iColumns; ++i) {
    if (columns[i].dynamic)
      ++dynamic;
    else
      fixed += GetColumnWidth(i);
  }
  if (dynamic == 0) return;
  LQtRect frame;
  LQtGetControlFrame(hControl, frame);
  // With a frame of 500, fixed columns of 112 and two dynamic ones, each share is (500 - 112 - 16)
  // / 2 = 186.
  int share = (frame.w - fixed - 16) / dynamic;
  if (share < 1) share = 20;
  for (int i = 0; columns[i].name && i < iColumns; ++i) {
    if (!columns[i].dynamic) continue;
    // A dynamic column does not go below its default: one of 30 characters gets 336 rather than
    // 186, so the columns together may be wider than the frame.
    const int w = std::max(share, ColumnDefaultPixels(columns[i]));
    SetColumnWidth(i, w);
    iRememberedWidth[i] = w;
  }
}

// Gives one visible column the width the others leave free. With a frame of 500 and others of 300
// that is 184, raised to 200 if minimum is 200; the result is at least 20.
void LListView::ResizeColumns(int column, int minimum) {
  if (column < 0 || column >= iColumns || !bVisible[column]) return;
  LQtRect frame;
  LQtGetControlFrame(hControl, frame);
  int others = 0;
  for (int i = 0; i < iColumns; ++i)
    if (i != column) others += GetColumnWidth(i);
  int w = frame.w - 16 - others;
  if (w < 1) w = 20;
  w = std::max(std::max(minimum, w), 20);
  SetColumnWidth(column, w);
  iRememberedWidth[column] = w;
}

void LListView::SetColumnVisible(int column, bool visible) {
  if (column < 0 || column >= iColumns) return;
  // Hiding means width 0. The remembered width is not overwritten, so showing the column restores
  // it; widths set through SetColumnWidth alone are not remembered.
  SetColumnWidth(column, visible ? iRememberedWidth[column] : 0);
  bVisible[column] = visible;
}

bool LListView::IsColumnVisible(int column) const { return column >= 0 && column < iColumns && bVisible[column]; }

int LListView::GetColumnWidth(int column) const { return LQtListGetColumnWidth(hControl, column); }

void LListView::SetColumnWidth(int column, int width) {
  // The view gets a 16-bit width, so values must stay within 32767.
  LQtListSetColumnWidth(hControl, column, static_cast<int16_t>(width));
}

void LListView::SaveColumnsToSettings(char const* section) const {
  if (!section) return;
  for (int i = 0; i < iColumns; ++i) {
    // A hidden column has width 0; saving that would replace the useful width stored earlier.
    if (!bVisible[i]) continue;
    char key[32];
    snprintf(key, sizeof key, "ColumnWidth%d", i + 1);
    LUserSettingSet<int>(section, key, GetColumnWidth(i));
  }
}

int LListView::GetColumnAtMouseLocation() const {
  // Uses the position of the last ListPressed; adding the scroll offset turns it into a position
  // within the full row.
  const int x = iMouseH + LQtListHorizontalScroll(hControl);
  int start = 0;
  for (int i = 0; i < iColumns; ++i) {
    const int end = start + GetColumnWidth(i);
    // Both bounds are exclusive: with widths 100 and 50, x = 120 gives column 1, but x = 100 lies
    // on the border and gives -1. Hidden columns cannot match.
    if (start < x && x < end) return i;
    start = end;
  }
  return -1;
}

// ---- rows

int LListView::RankToRow(int rank) const { return iSortOrder == 2 ? iRowCount - 1 - rank : rank; }
// Mirrored while descending: with 5 rows, rank 0 is view row 4. Both directions depend on
// iRowCount and iSortOrder, so convert before changing either.
int LListView::RowToRank(int row) const { return iSortOrder == 2 ? iRowCount - 1 - row : row; }

long LListView::GetIDFromIndex(int index) const {
  if (index < 0 || index >= iRowCount) return -1;
  return static_cast<long>(order[static_cast<size_t>(index)]);
}

// Slot 0 is never a valid id, which lets 0 mean "none"; a freed slot gives null as well.
LListView::Row* LListView::GetRow(unsigned long id) const { return id > 0 && id < rows.size() ? rows[id] : nullptr; }

// Reuses the lowest free slot before growing the table. The argument is ignored.
unsigned long LListView::AddNewItem(unsigned long) {
  unsigned long id = 0;
  for (unsigned long i = std::max(iFreeHint, 1ul); i < rows.size(); ++i)
    if (!rows[i]) {
      id = i;
      break;
    }
  if (id == 0) {
    const unsigned long old = rows.size();
    // An empty table grows to 32 slots and hands out id 1; when those are full it grows to 64 and
    // hands out id 32.
    rows.resize(old + kGrowSlots, nullptr);
    id = old == 0 ? 1 : old;
  }
  auto* row = new Row;
  row->rank = iRowCount;
  // Shown at the end, or at the top while the order is descending.
  const int shownAt = iSortOrder == 2 ? 0 : iRowCount;
  // The row, its rank entry and the count must all be in place before the end call, when the view
  // may ask for the new row.
  LQtListBeginInsert(hControl, shownAt, 1);
  rows[id] = row;
  order.push_back(static_cast<uint32_t>(id));
  ++iRowCount;
  // The slot just taken was the lowest free one, so nothing below id + 1 is free.
  iFreeHint = id + 1;
  LQtListEndInsert(hControl);
  return id;
}

int LListView::AddString(char const* text) {
  // Taken before the insert, the old count is the rank the new row receives. A new row goes to the
  // end even in a sorted list; ApplySorting puts it in place.
  const int position = iRowCount;
  const unsigned long id = AddNewItem(0);
  if (text) rows[id]->cells[0] = CopyText(text);
  return position;
}

void LListView::RemoveItem(int index) {
  const long id = GetIDFromIndex(index);
  if (id > 0) _RemoveItem(static_cast<unsigned long>(id));
}

void LListView::_RemoveItem(unsigned long id) {
  Row* row = GetRow(id);
  if (!row) return;
  const int rank = row->rank;
  if (rank < 0 || rank >= iRowCount) return;
  // RankToRow needs the old count here, because the mirrored mapping would be off by one after the
  // decrement.
  LQtListBeginRemove(hControl, RankToRow(rank), 1);
  FreeRow(row);
  rows[id] = nullptr;
  order.erase(order.begin() + rank);
  // Rows behind the gap move down one rank. The count still includes the removed row, hence the -
  // 1.
  for (int k = rank; k < iRowCount - 1; ++k) rows[order[static_cast<size_t>(k)]]->rank = k;
  --iRowCount;
  // The freed slot may lie below the hint, which must not skip a free slot.
  iFreeHint = std::min(iFreeHint, id);
  LQtListEndRemove(hControl);
}

void LListView::RemoveAll() {
  // Slots are emptied but the table keeps its size, so GetCapacity does not shrink and ids start
  // again from 1.
  LQtListBeginReset(hControl);
  for (Row*& r : rows) {
    FreeRow(r);
    r = nullptr;
  }
  order.clear();
  iRowCount = 0;
  iFreeHint = 1;
  LQtListEndReset(hControl, nullptr, 0);
}

// Returns an empty string, not null, for a missing row or cell. Otherwise the pointer belongs to
// the row and ends with the next SetString on that cell or the row's removal.
char const* LListView::GetString(int index, unsigned long column) const {
  if (column >= kMaxColumns) return "";
  const long id = GetIDFromIndex(index);
  Row* row = id > 0 ? GetRow(static_cast<unsigned long>(id)) : nullptr;
  return row && row->cells[column] ? row->cells[column] : "";
}

void LListView::SetString(int index, unsigned long column, char const* text) {
  if (!text || column >= kMaxColumns) return;
  const long id = GetIDFromIndex(index);
  Row* row = id > 0 ? GetRow(static_cast<unsigned long>(id)) : nullptr;
  if (!row) return;
  // Copying before freeing keeps the old text when memory runs out, and allows text to point into
  // the same cell. The view is not told; callers use UpdateItem.
  char* copy = CopyText(text);
  if (!copy) return;
  free(row->cells[column]);
  row->cells[column] = copy;
}

void LListView::SetIcon(int index, int icon) {
  const long id = GetIDFromIndex(index);
  if (Row* row = id > 0 ? GetRow(static_cast<unsigned long>(id)) : nullptr) row->icon = icon;
}

int LListView::GetIcon(int index) const {
  const long id = GetIDFromIndex(index);
  Row* row = id > 0 ? GetRow(static_cast<unsigned long>(id)) : nullptr;
  return row ? row->icon : -1;
}

void LListView::SetUserData(int index, unsigned int value) {
  const long id = GetIDFromIndex(index);
  if (Row* row = id > 0 ? GetRow(static_cast<unsigned long>(id)) : nullptr) row->userData = value;
}

unsigned int LListView::GetUserData(int index) const {
  const long id = GetIDFromIndex(index);
  Row* row = id > 0 ? GetRow(static_cast<unsigned long>(id)) : nullptr;
  return row ? row->userData : 0;
}

void LListView::UpdateItem(int index) {
  if (index >= 0 && index < iRowCount) LQtListRowChanged(hControl, RankToRow(index), -1);
}

void LListView::UpdateItem(int index, int column) {
  if (index >= 0 && index < iRowCount) LQtListRowChanged(hControl, RankToRow(index), column);
}

void LListView::EnsureVisible(int index) {
  if (index >= 0 && index < iRowCount) LQtListEnsureVisible(hControl, RankToRow(index));
}

void LListView::EditItem(int index, int column) {
  if (index >= 0 && index < iRowCount) LQtListEditCell(hControl, RankToRow(index), column);
}

// ---- selection

int LListView::GetCurSel() const {
  const int row = LQtListFirstSelectedRow(hControl);
  // First means topmost on screen, so with several rows selected in descending order this is the
  // highest selected rank.
  return row < 0 ? -1 : RowToRank(row);
}

bool LListView::IsItemSelected(int index) const {
  return index >= 0 && index < iRowCount && LQtListIsRowSelected(hControl, RankToRow(index));
}

int LListView::GetSelCount() const { return LQtListSelectedCount(hControl); }

void LListView::SetSel(int index, bool select) {
  if (index < 0 || index >= iRowCount || IsItemSelected(index) == select) return;
  LQtListSetRowSelected(hControl, RankToRow(index), select);
}

void LListView::SelectAll() {
  if (GetSelCount() == iRowCount) return;
  LQtListSelectAll(hControl);
}

void LListView::SelectNone() {
  if (GetSelCount() == 0) return;
  LQtListSelectNone(hControl);
}

void LListView::SelectOnly(int index) {
  // Leaves early if the row is already the sole selection, sparing a clear and reselect. A
  // negative index only clears; one past the end also clears, as SetSel then ignores it.
  if (index >= 0 && GetSelCount() == 1 && IsItemSelected(index)) return;
  SelectNone();
  if (index >= 0) SetSel(index, true);
}

// ---- sorting

void LListView::SetSortable(bool sortable) {
  bSortable = sortable;
  if (sortable) {
    // An earlier column and direction are kept; the first time, the list sorts by column 0
    // ascending.
    if (iSortColumn < 0) iSortColumn = 0;
    if (iSortOrder == 0) iSortOrder = 1;
    Sort(iSortColumn, iSortOrder == 1);
  } else {
    // Leaving descending order ends the mirrored mapping and so moves rows on screen, which needs
    // a reset that also drops the selection. From ascending, rows stay where they are.
    const bool wasDescending = iSortOrder == 2;
    if (wasDescending) LQtListBeginReset(hControl);
    iSortColumn = -1;
    iSortOrder = 0;
    if (wasDescending) LQtListEndReset(hControl, nullptr, 0);
    LQtListSetSortIndicator(hControl, -1, true);
  }
}

void LListView::SetSortableHeader(bool sortable) {
  bSortableHeader = sortable;
  LQtListSetSortableHeader(hControl, sortable);
  UpdateSortableHeaderTriangle();
}

void LListView::Sort(int column, bool ascending) {
  if (!bSortable) return;
  // The selection follows its rows through the new order.
  std::vector<int32_t> selRows;
  LQtListGetSelectedRows(hControl, selRows);
  std::vector<uint32_t> selected;
  selected.reserve(selRows.size());
  // Ranks are about to change, so the selection is remembered by item id. This must happen while
  // iSortOrder still describes the old view rows.
  for (int32_t r : selRows)
    if (r >= 0 && r < iRowCount) selected.push_back(order[static_cast<size_t>(RowToRank(r))]);
  LQtListBeginReset(hControl);
  iSortColumn = column;
  iSortOrder = ascending ? 1 : 2;
  const unsigned long col = static_cast<unsigned long>(column);
  auto text = [&](uint32_t id) -> char const* {
    char const* t = col < kMaxColumns ? rows[id]->cells[col] : nullptr;
    return t ? t : "";
  };
  auto compare = [&](uint32_t earlier, uint32_t later) {
    if (!pSorter) {
      const int r = LVNaturalCompare(text(earlier), text(later));
      return ascending ? r : -r;
    }
    // Gives an overridden compare the user data of both rows, in the same order as the two texts.
    pSorter->uUserDataA = rows[earlier]->userData;
    pSorter->uUserDataB = rows[later]->userData;
    return pSorter->LVCompareFunc(pSorter, text(earlier), text(later));
  };
  // Slot order, then a stable sort: a later row goes before an earlier one
  // exactly when the compare of (earlier, later) says so for this direction.
  std::vector<uint32_t> ids;
  ids.reserve(static_cast<size_t>(iRowCount));
  for (size_t id = 1; id < rows.size(); ++id)
    if (rows[id]) ids.push_back(static_cast<uint32_t>(id));
  // Cancels the turn already made by compare. For "a" and "b" in descending order compare gives 1,
  // times -1 is -1, so "a" still gets the lower rank and RankToRow shows it below "b".
  const int sign = ascending ? 1 : -1;
  std::stable_sort(ids.begin(), ids.end(), [&](uint32_t x, uint32_t y) {
    // The compare is always called with the lower slot first, and the result is read in reverse
    // when x is the higher one. Rows that compare equal keep slot order.
    if (x == y) return false;
    if (x < y) return sign * compare(x, y) < 0;
    return sign * compare(y, x) > 0;
  });
  order = std::move(ids);
  // Rows carry their rank for _RemoveItem and for the selection below, so it must be rebuilt
  // whenever order changes.
  for (size_t k = 0; k < order.size(); ++k) rows[order[k]]->rank = static_cast<int32_t>(k);
  selRows.clear();
  for (uint32_t id : selected) selRows.push_back(RankToRow(rows[id]->rank));
  LQtListEndReset(hControl, selRows.data(), static_cast<int32_t>(selRows.size()));
  UpdateSortableHeaderTriangle();
}

void LListView::ApplySorting() {
  // Repeats the current sort, for use after rows were added or texts changed; without a sort so
  // far it takes column 0 ascending. Sort does nothing while the list is not sortable.
  Sort(iSortColumn < 0 ? 0 : iSortColumn, iSortOrder != 2);
}

void LListView::UpdateSortableHeaderTriangle() {
  if (bSortableHeader)
    LQtListSetSortIndicator(hControl, iSortOrder == 0 ? -1 : iSortColumn, iSortOrder != 2);
  else
    LQtListSetSortIndicator(hControl, -1, true);
}

void LListView::SetPrompt(char const* text) {
  free(szPrompt);
  // Keeps its own copy, so the caller's text may go away; null removes the prompt.
  szPrompt = text ? CopyText(text) : nullptr;
  LQtListSetPrompt(hControl, szPrompt);
}

// ---- the view's questions and reports

char const* LListView::ListCellText(int32_t row, int32_t column) const {
  if (row < 0 || row >= iRowCount || column < 0 || column >= kMaxColumns) return "";
  Row* r = rows[order[static_cast<size_t>(RowToRank(row))]];
  char const* t = r->cells[column];
  if (!t) return "";
  // Every call writes the same buffer, so a returned text lasts only until the next call. Line
  // breaks become spaces in this copy alone; GetString still returns them.
  LStringCopyCut(szCell, t, sizeof szCell);
  for (char* p = szCell; *p; ++p)
    if (*p == '\r' || *p == '\n') *p = ' ';
  return szCell;
}

bool LListView::ListCellEdited(int32_t row, int32_t column, char const* text) {
  if (row < 0 || row >= iRowCount || column < 0 || column >= kMaxColumns) return false;
  // bEditable guards the other columns only; column 0 takes edits regardless.
  if (column != 0 && !bEditable) return false;
  SetString(RowToRank(row), static_cast<unsigned long>(column), text);
  return true;
}

void LListView::RunTagCommand(uint32_t tag) {
  int32_t command = 0;
  // A missing tag, zero or a negative value means no command.
  if (LQtGetPropertyValue(hControl, tag, command) && command > 0) window.RunCommand(command);
}

void LListView::ListHeaderClicked(int32_t column, bool ascending) {
  if (!window.IsWindowEnabled() || !bSortable || column < 0 || column >= kMaxColumns) return;
  // Nothing to do when the header repeats the current sort, so SortCompleted is not called either.
  // Sorts started by the program through Sort do not call it at all.
  if (column == iSortColumn && (ascending ? 1 : 2) == iSortOrder) return;
  Sort(column, ascending);
  if (pSorter) pSorter->SortCompleted();
}

void LListView::ListPressed(int32_t x, int32_t y) {
  // Stored before anything else, since a following double click finds its column from this
  // position.
  iMouseH = static_cast<int16_t>(x);
  iMouseV = static_cast<int16_t>(y);
  RunTagCommand(kLTagListClickCmd);
  window.EnableControls();
}

void LListView::ListSelectionChanged() {
  if (!window.IsWindowEnabled()) return;
  RunTagCommand(kLTagListSelChangeCmd);
  window.EnableControls();
}

void LListView::ListDoubleClicked(int32_t row, int32_t) {
  if (!window.IsWindowEnabled()) return;
  int32_t command = 0;
  // A double-click command takes the place of editing. Without one, the cell under the last press
  // is edited, unless the press fell on a column border or beyond the columns.
  if (LQtGetPropertyValue(hControl, kLTagListDoubleClickCmd, command) && command > 0) {
    window.RunCommand(command);
  } else {
    const int column = GetColumnAtMouseLocation();
    if (row >= 0 && row < iRowCount && column >= 0) EditItem(RowToRank(row), column);
  }
  window.EnableControls();
}

void LListView::ListContextClicked(bool header) {
  if (!window.IsWindowEnabled()) return;
  RunTagCommand(header ? kLTagListHeaderContextCmd : kLTagListRowContextCmd);
  window.EnableControls();
}

// The colour argument is ignored; this only switches alternating rows on.
void LListViewAlternateColorHandler::LVAlternateColorInit(LWindow& window, int id, LGuiColorRef const&) {
  LQtListSetAlternatingRows(window.FindControlHandle(id), true);
}

// ---- iterators

LWindow::LVIterator::LVIterator(LWindow& window, int id, int index)
    : pListView(LListView::GetListView(window, id)), iIndex(index) {}

// Looks the row up anew on each call, so it stays correct after removals and turns false past
// either end.
bool LWindow::LVIterator::IsValid() const {
  if (!pListView) return false;
  const long id = pListView->GetIDFromIndex(iIndex);
  return id > 0 && static_cast<unsigned long>(id) < pListView->GetCapacity() &&
         pListView->GetRow(static_cast<unsigned long>(id)) != nullptr;
}

// Starts at -1 because Next steps forward before it looks, so row 0 is the first one tested.
LWindow::LVSelectedIterator::LVSelectedIterator(LWindow& window, int id) : LVIterator(window, id, -1) { Next(); }

void LWindow::LVSelectedIterator::Skip() {
  while (IsValid() && !pListView->IsItemSelected(iIndex)) ++iIndex;
}

void LWindow::LVSelectedIterator::Next() {
  ++iIndex;
  Skip();
}

// No step forward: the row after the deleted one already has the current index, and stepping would
// miss it.
void LWindow::LVSelectedIterator::NextAfterDelete() { Skip(); }
