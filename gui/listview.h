#pragma once
// Multi-column lists of text rows owned by the program: rows, texts, icon
// indexes and user data live in LListView; the view only asks for them. A
// window makes the view with LWindow::AddList and attaches the list with
// LWindow::LVInit; LListViewSorter makes it sortable with natural order.
#include <cstdint>
#include <vector>

#include "gui/qt/listview.h"
#include "gui/qt/types.h"
#include "gui/window.h"

class LListViewSorter;

// One column of a list; a table of them ends with a null name.
struct LVColDynamicGlobal {
  char const* name;
  int32_t widthChars;  // default pixels: Round(8 * chars * 1.4)
  int32_t flags;       // 2 centred, 4 right-aligned
  bool dynamic;        // shares the free width instead of a stored width
};

enum LVCOLUMN_TYPE : int32_t { kLVColumnText = 0, kLVColumnIconText = 2 };

// The list's tags on its view (creator "nTAV").
enum : uint32_t {
  kLTagListView = LFourCC("Thic"),
  kLTagListOwner = LFourCC("tLVN"),
  kLTagListSortableHeader = LFourCC("LVsh"),
  kLTagListEditable = LFourCC("LVec"),
  kLTagListSingleSelection = LFourCC("LVos"),
  kLTagListNoIcon = LFourCC("LVri"),
  kLTagListPrompt = LFourCC("Lptx"),
  kLTagListSelChangeCmd = LFourCC("LVsc"),
  kLTagListDoubleClickCmd = LFourCC("LVdc"),
  kLTagListRowContextCmd = LFourCC("LVrc"),
  kLTagListHeaderContextCmd = LFourCC("LVhr"),
  kLTagListClickCmd = LFourCC("LVlc"),
};

class LListView : public LQtListSource {
 public:
  enum { kMaxColumns = 12, kMaxCellBytes = 259, kGrowSlots = 32 };

  struct Row {
    int32_t rank = -1;
    int32_t icon = -1;
    char* cells[kMaxColumns] = {};
    uint32_t userData = 0;
  };

  LListView(LWindow& owner, ControlRef control);
  ~LListView() override;
  LListView(LListView const&) = delete;
  LListView& operator=(LListView const&) = delete;

  // Attaches a list to the view unless it has one; it lives until the view is disposed.
  static void Init(LWindow& window, ControlRef control);
  static LListView* GetListView(ControlRef control);
  static LListView* GetListView(LWindow& window, int id);
  static LListView* GetListView(LWindow const& window, int id);

  // Columns.
  void LoadColumnsFromSettings(LVColDynamicGlobal const* columns, char const* section);
  void AddColumn(char const* name, int width, int flags, LVCOLUMN_TYPE type);
  void AdjustColumns(LVColDynamicGlobal const* columns);
  void ResizeColumns(int column, int minimum);
  void SetColumnVisible(int column, bool visible);
  bool IsColumnVisible(int column) const;
  int GetColumnWidth(int column) const;
  void SetColumnWidth(int column, int width);
  void SaveColumnsToSettings(char const* section) const;
  int GetColumnAtMouseLocation() const;
  int GetColumnCount() const { return iColumns; }

  // Rows. An index is a display position (rank); an item id a slot of the row table.
  unsigned long AddNewItem(unsigned long container);
  int AddString(char const* text);
  void RemoveItem(int index);
  void _RemoveItem(unsigned long id);
  void RemoveAll();
  char const* GetString(int index, unsigned long column) const;
  void SetString(int index, unsigned long column, char const* text);
  void SetIcon(int index, int icon);
  int GetIcon(int index) const;
  void SetUserData(int index, unsigned int value);
  unsigned int GetUserData(int index) const;
  void UpdateItem(int index);
  void UpdateItem(int index, int column);
  void EnsureVisible(int index);
  void EditItem(int index, int column);
  int GetCount() const { return iRowCount; }
  // Position to item id, -1 when none; item id to row, null when none.
  long GetIDFromIndex(int index) const;
  Row* GetRow(unsigned long id) const;
  unsigned long GetCapacity() const { return static_cast<unsigned long>(rows.size()); }

  // Selection.
  int GetCurSel() const;
  bool IsItemSelected(int index) const;
  int GetSelCount() const;
  void SetSel(int index, bool select);
  void SelectAll();
  void SelectNone();
  void SelectOnly(int index);

  // Sorting.
  void SetSortable(bool sortable);
  void SetSortableHeader(bool sortable);
  void Sort(int column, bool ascending);
  void ApplySorting();
  void UpdateSortableHeaderTriangle();
  bool IsSortable() const { return bSortable; }
  int GetSortColumn() const { return iSortColumn; }
  int GetSortOrder() const { return iSortOrder; }

  void SetPrompt(char const* text);

  // The view's questions and reports.
  int32_t ListRowCount() const override { return iRowCount; }
  char const* ListCellText(int32_t row, int32_t column) const override;
  bool ListCellEdited(int32_t row, int32_t column, char const* text) override;
  void ListHeaderClicked(int32_t column, bool ascending) override;
  void ListPressed(int32_t x, int32_t y) override;
  void ListSelectionChanged() override;
  void ListDoubleClicked(int32_t row, int32_t column) override;
  void ListContextClicked(bool header) override;

  LWindow& window;
  ControlRef hControl;
  LListViewSorter* pSorter = nullptr;
  bool bSortableHeader = false;
  bool bEditable = false;
  bool bNoIcon = false;

 private:
  int RankToRow(int rank) const;
  int RowToRank(int row) const;
  void RunTagCommand(uint32_t tag);
  static bool DisposeProc(LQtEvent& event, void* userData);

  std::vector<Row*> rows;            // slot 0 unused
  std::vector<uint32_t> order;       // rank -> item id
  unsigned long iFreeHint = 1;       // no free slot below it
  int32_t iRowCount = 0;
  int32_t iColumns = 0;
  bool bVisible[kMaxColumns] = {};
  int32_t iRememberedWidth[kMaxColumns] = {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20};
  int32_t iSortColumn = -1;
  int32_t iSortOrder = 0;  // 0 none, 1 ascending, 2 descending
  bool bSortable = false;
  int16_t iMouseV = 0;
  int16_t iMouseH = 0;
  char* szPrompt = nullptr;
  EventHandlerRef hDispose = nullptr;
  mutable char szCell[kMaxCellBytes + 1];
};

// Natural order of two texts: digit runs compare as numbers; -1, 0 or 1.
int LVNaturalCompare(char const* a, char const* b);

// A window inherits it to make its list sortable.
class LListViewSorter {
 public:
  virtual ~LListViewSorter();
  // Negative, zero or positive, already turned round when the order is not ascending.
  virtual int LVCompareFunc(LListViewSorter* sorter, char const* a, char const* b);
  virtual void SortCompleted() {}

  void LVSorterInit(LWindow& window, unsigned int id);

  LListView* pListView = nullptr;
  uint32_t uUserDataA = 0;
  uint32_t uUserDataB = 0;
};

// A window inherits it to draw its list's rows in alternating colours; the
// colour is the style's.
class LListViewAlternateColorHandler {
 public:
  virtual ~LListViewAlternateColorHandler() = default;
  void LVAlternateColorInit(LWindow& window, int id, LGuiColorRef const& colour);
};

// Walks a list's rows by display position.
class LWindow::LVIterator {
 public:
  LVIterator(LWindow& window, int id, int index = 0);
  virtual ~LVIterator() = default;
  bool IsValid() const;
  void Next() { ++iIndex; }
  void Previous() { --iIndex; }
  int GetIndex() const { return iIndex; }

  LListView* pListView;
  int32_t iIndex;
};

// Walks the selected rows; after deleting the current row, NextAfterDelete.
class LWindow::LVSelectedIterator : public LWindow::LVIterator {
 public:
  LVSelectedIterator(LWindow& window, int id);
  void Next();
  void NextAfterDelete();

 private:
  void Skip();
};
