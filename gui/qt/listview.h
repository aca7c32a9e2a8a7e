#pragma once
// A multi-column list of rows the framework owns: the view asks its source
// for texts by display row and reports user actions to it. Row 0 is the top
// row as shown. Main thread only.
#include <cstdint>
#include <vector>

#include "gui/qt/types.h"

enum : uint32_t { kControlKindListView = LFourCC("lstv") };

// What the list shows and where its user actions go.
class LQtListSource {
 public:
  virtual ~LQtListSource() = default;
  virtual int32_t ListRowCount() const = 0;
  // The cell's text, UTF-8, shown on one line; null reads as empty.
  virtual char const* ListCellText(int32_t row, int32_t column) const = 0;
  // An edited cell's new text; false refuses it.
  virtual bool ListCellEdited(int32_t row, int32_t column, char const* text) = 0;
  // A click on a sortable header: the column and the order it asks for.
  virtual void ListHeaderClicked(int32_t column, bool ascending) = 0;
  // Before a press goes on to the view; the point is in the view's coordinates.
  virtual void ListPressed(int32_t x, int32_t y) = 0;
  virtual void ListSelectionChanged() = 0;
  virtual void ListDoubleClicked(int32_t row, int32_t column) = 0;
  // After the view has handled a context click (rows: it selected the row under it).
  virtual void ListContextClicked(bool header) = 0;
};

// Alignment of a column: 0 left, 1 centre, 2 right.
ControlRef LQtCreateListView(ControlRef parent, const LQtRect& frame);
// The source stays the caller's; null detaches it (the list then shows nothing).
bool LQtListSetSource(ControlRef control, LQtListSource* source);
bool LQtListSetStyle(ControlRef control, bool singleSelection, bool editable, bool sortableHeader);
bool LQtListSetSortableHeader(ControlRef control, bool sortable);
// Columns are added at the end; width 0 hides one.
bool LQtListAddColumn(ControlRef control, const char* title, int32_t width, int32_t minWidth, int32_t maxWidth,
                      int32_t alignment);
int32_t LQtListColumnCount(ControlRef control);
bool LQtListSetColumnWidth(ControlRef control, int32_t column, int32_t width);
int32_t LQtListGetColumnWidth(ControlRef control, int32_t column);  // 0 when hidden or unknown
// The width that shows the column's title and its longest cell uncut.
int32_t LQtListColumnFitWidth(ControlRef control, int32_t column);
// The header's arrow: column -1 shows none.
bool LQtListSetSortIndicator(ControlRef control, int32_t column, bool ascending);
// Rows changing in the source: each Begin comes before the source changes and
// its End after. Insert and remove name count rows at row; a reset changes
// all rows (order, count) and selects the rows given afterwards. A changed
// cell, or a whole row with column -1, is fetched again.
bool LQtListBeginInsert(ControlRef control, int32_t row, int32_t count);
bool LQtListEndInsert(ControlRef control);
bool LQtListBeginRemove(ControlRef control, int32_t row, int32_t count);
bool LQtListEndRemove(ControlRef control);
bool LQtListBeginReset(ControlRef control);
bool LQtListEndReset(ControlRef control, const int32_t* selectedRows, int32_t selectedCount);
bool LQtListRowChanged(ControlRef control, int32_t row, int32_t column);
// Selection by row; code changes report nothing to the source.
bool LQtListIsRowSelected(ControlRef control, int32_t row);
bool LQtListSetRowSelected(ControlRef control, int32_t row, bool selected);
bool LQtListSelectAll(ControlRef control);
bool LQtListSelectNone(ControlRef control);
int32_t LQtListSelectedCount(ControlRef control);
int32_t LQtListFirstSelectedRow(ControlRef control);  // -1 when none
// The selected rows, in no particular order.
bool LQtListGetSelectedRows(ControlRef control, std::vector<int32_t>& rows);
bool LQtListEnsureVisible(ControlRef control, int32_t row);
bool LQtListEditCell(ControlRef control, int32_t row, int32_t column);
// Greyed text shown in the empty list; null or empty shows none.
bool LQtListSetPrompt(ControlRef control, const char* text);
int32_t LQtListHorizontalScroll(ControlRef control);
// Rows drawn in alternating colours.
bool LQtListSetAlternatingRows(ControlRef control, bool on);
// The height of the header band.
int32_t LQtListHeaderHeight(ControlRef control);
