/*
 * Shows a flat, multi-column list in a QTreeView and offers it to the framework as functions on a
 * ControlRef. The model keeps only the columns; row count and cell texts are asked of the
 * LQtListSource when Qt needs them, and clicks, edits and selection changes go back to that
 * source. The functions turn the control into the view through AsList and give false, 0, -1 or
 * null when it is no list. Whoever changes the source's rows brackets the change with the matching
 * Begin and End calls, and selection changes made by these functions are not reported to the
 * source.
 */
#include "gui/qt/listview.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeView>
#include <algorithm>
#include <vector>

#include "gui/qt/qtlayer_p.h"
#include "gui/qt/view.h"

namespace {

// Alignment is 0 for left, 1 for centre and 2 for right; Align treats other values as left.
struct Column {
  QString title;
  int32_t alignment = 0;
};

// Holds no rows of its own, so the source's row count may change only between a Begin and its End
// call; otherwise the view's idea of the rows and the source's drift apart.
class ListModel : public QAbstractItemModel {
 public:
  LQtListSource* source = nullptr;
  std::vector<Column> columns;
  bool editable = false;

  // The row's upper bound is not tested here, so callers with a row from outside pass it through
  // ValidRow first. A column out of range gives an invalid index, which LQtListEditCell relies on.
  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    if (parent.isValid() || row < 0 || column < 0 || column >= static_cast<int>(columns.size())) return {};
    return createIndex(row, column);
  }
  QModelIndex parent(const QModelIndex&) const override { return {}; }
  int rowCount(const QModelIndex& parent) const override {
    // Without a source the list is empty. Cells have no children, so a valid parent gives 0.
    return parent.isValid() || !source ? 0 : source->ListRowCount();
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(columns.size());
  }
  QVariant data(const QModelIndex& i, int role) const override {
    if (!source || !i.isValid()) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
      // The text is copied into a QString at once, so the source's pointer need not outlive this
      // call. Null shows as an empty cell.
      const char* t = source->ListCellText(i.row(), i.column());
      return QString::fromUtf8(t ? t : "");
    }
    if (role == Qt::TextAlignmentRole) return static_cast<int>(Align(i.column()));
    return {};
  }
  // Called when a cell editor commits. The source stores the text or refuses it; on refusal the
  // cell goes on showing what ListCellText gives. The pointer handed over dies with this call, so
  // a source that keeps the text must copy it.
  bool setData(const QModelIndex& i, const QVariant& value, int role) override {
    if (!source || !i.isValid() || role != Qt::EditRole) return false;
    const QByteArray utf8 = value.toString().toUtf8();
    if (!source->ListCellEdited(i.row(), i.column(), utf8.constData())) return false;
    emit dataChanged(i, i);
    return true;
  }
  Qt::ItemFlags flags(const QModelIndex& i) const override {
    if (!i.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Without this flag Qt refuses to open an editor, whoever asks for it.
    if (editable) f |= Qt::ItemIsEditable;
    return f;
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns.size())) return {};
    if (role == Qt::DisplayRole) return columns[section].title;
    if (role == Qt::TextAlignmentRole) return static_cast<int>(Align(section));
    return {};
  }
  Qt::Alignment Align(int column) const {
    const int a = columns[column].alignment;
    return (a == 1 ? Qt::AlignHCenter : a == 2 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
  }
  // Qt wants the first and last row, both inclusive: row 3 with count 2 announces rows 3 to 4. The
  // count must be at least 1.
  void BeginInsert(int row, int count) { beginInsertRows({}, row, row + count - 1); }
  void EndInsert() { endInsertRows(); }
  void BeginRemove(int row, int count) { beginRemoveRows({}, row, row + count - 1); }
  void EndRemove() { endRemoveRows(); }
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  // Columns are appended at the end, so the indexes of existing ones stay valid. The vector grows
  // between the two calls because columnCount reads it.
  void AddColumn(const Column& c) {
    const int n = static_cast<int>(columns.size());
    beginInsertColumns({}, n, n);
    columns.push_back(c);
    endInsertColumns();
  }
};

// Joins the view with its model and translates Qt's signals into calls on the source. Each of them
// checks for a source first, as the list may have none.
class ListView : public QTreeView {
 public:
  // The width that shows the column's title and its longest cell uncut.
  int FitWidth(int column) const { return std::max(sizeHintForColumn(column), header()->sectionSizeHint(column)); }
  explicit ListView(QWidget* parent) : QTreeView(parent) {
    // The model is a member that also has a Qt parent. Members are destroyed before the QObject
    // base deletes its children, so the model has left the child list by then and is not deleted
    // twice.
    model.setParent(this);
    setModel(&model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Lets Qt measure one row instead of asking for the height of all of them, which matters for
    // long lists.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    // Qt must not sort by itself: a header click becomes a request to the source, which owns the
    // row order.
    setSortingEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // No click or key opens an editor; LQtListEditCell does it explicitly.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(true);
    header()->setSortIndicatorShown(false);
    header()->setContextMenuPolicy(Qt::CustomContextMenu);
    setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { HeaderClick(column); });
    QObject::connect(header(), &QHeaderView::customContextMenuRequested, this, [this](const QPoint&) {
      if (model.source) model.source->ListContextClicked(true);
    });
    QObject::connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
      // A right click on an unselected row selects that row alone before the source hears of it,
      // so a menu acts on the row under the pointer. A click on a selected row keeps the whole
      // selection, and one on empty space changes nothing.
      const QModelIndex i = indexAt(p);
      if (i.isValid() && !selectionModel()->isRowSelected(i.row(), {}))
        selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      if (model.source) model.source->ListContextClicked(false);
    });
    QObject::connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
      if (model.source && i.isValid()) model.source->ListDoubleClicked(i.row(), i.column());
    });
    // The selection model was made by setModel above, so this must come after it. Another setModel
    // later would bring a new selection model without this connection.
    QObject::connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
      if (!quiet && model.source) model.source->ListSelectionChanged();
    });
  }
  ~ListView() override { LQtDisposeViewTree(this); }

  // Only asks for a sort and leaves sortColumn and sortAscending alone; SetIndicator records the
  // outcome. With column 2 ascending, a click on 2 asks for descending and a click on 1 for
  // ascending. If the source never sets the indicator, repeated clicks ask for the same direction.
  void HeaderClick(int column) {
    if (!sortable || !model.source) return;
    bool ascending = true;
    if (column == sortColumn) ascending = !sortAscending;
    model.source->ListHeaderClicked(column, ascending);
  }
  // A negative column hides the arrow, and the next click on any header then asks for ascending.
  void SetIndicator(int column, bool ascending) {
    sortColumn = column;
    sortAscending = ascending;
    header()->setSortIndicatorShown(column >= 0);
    if (column >= 0) header()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  }
  // Runs f without reporting selection changes to the source. The earlier value is restored, not
  // false, so that nested calls stay quiet until the outermost ends.
  template <class F>
  void Quietly(F f) {
    const bool was = quiet;
    quiet = true;
    f();
    quiet = was;
  }

  ListModel model;
  QString prompt;
  bool quiet = false;
  bool sortable = false;
  int sortColumn = -1;
  bool sortAscending = true;

 protected:
  // The source hears of the press before the base class handles it, so it still sees the selection
  // as it was.
  void mousePressEvent(QMouseEvent* e) override {
    if (model.source) {
      const QPoint p = mapTo(this, e->position().toPoint());
      model.source->ListPressed(p.x(), p.y());
    }
    QTreeView::mousePressEvent(e);
  }
  void paintEvent(QPaintEvent* e) override {
    QTreeView::paintEvent(e);
    // The prompt stands in for rows and disappears as soon as there is one.
    if (prompt.isEmpty() || model.rowCount({}) != 0) return;
    QPainter p(viewport());
    QFont f = font();
    p.setFont(f);
    p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    const QFontMetrics fm(f);
    const int textW = fm.horizontalAdvance(prompt);
    // Leaves 10 pixels on either side and wraps longer text. In a viewport 200 wide, a text of 300
    // gets a box of 180 at x = 10, and a text of 100 a box of 100 at x = 50. The lower limit of 1
    // covers a viewport narrower than the margins.
    const int boxW = std::max(1, std::min(textW, viewport()->width() - 20));
    const QRect box((viewport()->width() - boxW) / 2, 10, boxW, viewport()->height() - 10);
    p.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, prompt);
  }
};

// The cast rests on the registered kind, so kControlKindListView must be registered for ListView
// objects alone.
ListView* AsList(ControlRef control) {
  QWidget* w = LQtAsControl(control);
  return w && LQtGetControlKind(control) == kControlKindListView ? static_cast<ListView*>(w) : nullptr;
}

// Asks the source for its present count, so between Begin and End the answer depends on whether
// the source has changed yet.
bool ValidRow(ListView* v, int32_t row) { return row >= 0 && row < v->model.rowCount({}); }

}  // namespace

ControlRef LQtCreateListView(ControlRef parent, const LQtRect& frame) {
  LQT_MAIN_THREAD(nullptr);
  QWidget* p = LQtAsControl(parent);
  if (!p) return nullptr;
  auto* view = new ListView(p);
  view->setGeometry(QRect(frame.x, frame.y, std::max(frame.w, 0), std::max(frame.h, 0)));
  // Registering the kind is what makes AsList accept the view; the functions below fail without
  // it.
  LQtRegisterView(view, kControlKindListView);
  view->show();
  return LQtControlRef(view);
}

bool LQtListSetSource(ControlRef control, LQtListSource* source) {
  LQT_MAIN_THREAD(false);
  ListView* v = AsList(control);
  if (!v) return false;
  // A reset makes the view drop what it knew of the old rows, selection included. The list does
  // not own the source: it must live until it is replaced here, by null if need be, or the view is
  // gone.
  v->Quietly([&] {
    v->model.BeginReset();
    v->model.source = source;
    v->model.EndReset();
  });
  return true;
}

bool LQtListSetStyle(ControlRef control, bool singleSelection, bool editable, bool sortableHeader) {
  LQT_MAIN_THREAD(false);
  ListView* v = AsList(control);
  if (!v) return false;
  v->setSelectionMode(singleSelection ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
  v->model.editable = editable;
  // Both are needed: the header must emit clicks, and HeaderClick tests the flag before passing
  // them on.
  v->sortable = sortableHeader;
  v->header()->setSectionsClickable(sortableHeader);
  return true;
}

bool LQtListSetSortableHeader(ControlRef control, bool sortable) {
  LQT_MAIN_THREAD(false);
  ListView* v = AsList(control);
  if (!v) return false;
  v->sortable = sortable;
  v->header()->setSectionsClickable(sortable);
  return true;
}

bool LQtListAddColumn(ControlRef control, const char* title, int32_t width, int32_t minWidth, int32_t maxWidth,
                      int32_t alignment) {
  LQT_MAIN_THREAD(false);
  ListView* v = AsList(control);
  if (!v) return false;
  v->model.AddColumn(Column{QString::fromUtf8(title ? title : ""), alignment});
  const int c = static_cast<int>(v->model.columns.size()) - 1;
  (void)maxWidth;
  // A header has one minimum for all its sections, so the smallest one asked for wins: with 30 in
  // force, a column asking for 50 leaves 30 and one asking for 10 makes it 10. This comes before
  // the width is set because resizeSection keeps to the minimum.
  v->header()->setMinimumSectionSize(std::min(v->header()->minimumSectionSize(), std::max(minWidth, 1)));
  LQtListSetColumnWidth(control, c, width);
  return true;
}

int32_t LQtListColumnFitWidth(ControlRef control, int32_t column) {
  LQT_MAIN_THREAD(0);
  ListView* v = AsList(control);
  if (!v || column < 0 || column >= static_cast<int32_t>(v->model.columns.size())) return 0;
  // Goes through a member of the view because sizeHintForColumn is protected in QTreeView.
  return v->FitWidth(column);
}

int32_t LQtListColumnCount(ControlRef control) {
  ListView* v = AsList(control);
  return v ? static_cast<int32_t>(v->model.columns.size()) : 0;
}

bool LQtListSetColumnWidth(ControlRef control, int32_t column, int32_t width) {
  LQT_MAIN_THREAD(false);
  ListView* v = AsList(control);
  if (!v || column < 0 || column >= static_cast<int32_t>(v->model.columns.size())) return false;
  // Zero or less hides the column, and LQtListGetColumnWidth then reports 0. A later positive
  // width shows it again.
  if (width <= 0) {
    v->header()->setSectionHidden(column, true);
  } else {
    v->header()->setSectionHidden(column, false);
    v->header()->resizeSection(column, width);
  }
  return true;
}

int32_t LQtListGetColumnWidth(ControlRef control, int32_t column) {
  ListView* v = AsList(control);
  if (!v || column < 0 || column >= static_cast<int32_t>(v->model.columns.size())) return 0;
  if (v->header()->isSectionHidden(column)) return 0;
  return v->header()->sectionSize(column);
}

bool LQtListSetSortIndicator(ControlRef control, int32_t column, bool ascending) {
  LQT_MAIN_THREAD(false);
  ListView* v = AsList(control);
  if (!v) return false;
  // Moves no rows; the source must put them in this order itself.
  v->SetIndicator(column, ascending);
  return true;
}

// Selection changes the model makes while rows change are not the user's.
bool LQtListBeginInsert(ControlRef control, int32_t row, int32_t count) {
  LQT_MAIN_THREAD(false);
  ListView* v = AsList(control);
  // When this gives false nothing was begun, so the caller must not call the End function either.
  if (!v || count <= 0) return false;
  // Comes before the source's count grows. The row is not checked: it must lie between 0 and the
  // present count, which appends.
  v->Quietly([&] { v->model.BeginInsert(row, count); });
  return true;
}

bool LQtListEndInsert(ControlRef control) {
  LQT_MAIN_THREAD(false);
  ListView* v = AsList(control);
  if (!v) return false;
  // By now the source must report the new count, since the view reads it again here.
  v->Quietly([&] { v->model.EndInsert(); });
  return true;
}

bool LQtListBeginRemove(ControlRef control, int32_t row, int32_t count) {
  LQT_MAIN_THREAD(false);
  ListView* v = AsList(control);
  if (!v || count <= 0) return false;
  // Call this while the source still has the rows: Qt takes them out of the selection at this
  // point, not at the end. The source is not told, so the caller deals with a changed selection.
  v->Quietly([&] { v->model.BeginRemove(row, count); });
  return true;
}

bool LQtListEndRemove(ControlRef control) {
  LQT_MAIN_THREAD(false);
  ListView* v = AsList(control);
  if (!v) return false;
  v->Quietly([&] { v->model.EndRemove(); });
  return true;
}

bool LQtListBeginReset(ControlRef control) {
  LQT_MAIN_THREAD(false);
  ListView* v = AsList(control);
  if (!v) return false;
  v->Quietly([&] { v->model.BeginReset(); });
  return true;
}

bool LQtListEndReset(ControlRef control, const int32_t* selectedRows, int32_t selectedCount) {
  LQT_MAIN_THREAD(false);
  ListView* v = AsList(control);
  if (!v) return false;
  // The reset lost the selection, so the caller names the rows to select, counted in the new
  // order. Rows out of range are skipped: of 1, 4 and 7 in a list of five, 1 and 4 are selected.
  v->Quietly([&] {
    v->model.EndReset();
    // Leaves only the lambda; the reset is done and the function still gives true.
    if (selectedCount <= 0 || !selectedRows) return;
    QItemSelection sel;
    for (int32_t i = 0; i < selectedCount; ++i) {
      const int r = selectedRows[i];
      if (!ValidRow(v, r)) continue;
      sel.select(v->model.index(r, 0, {}), v->model.index(r, 0, {}));
    }
    v->selectionModel()->select(sel, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  });
  return true;
}

bool LQtListRowChanged(ControlRef control, int32_t row, int32_t) {
  LQT_MAIN_THREAD(false);
  ListView* v = AsList(control);
  if (!v || !ValidRow(v, row)) return false;
  // Cells are fetched when painted: a repaint shows the new texts.
  v->viewport()->update();
  return true;
}

bool LQtListIsRowSelected(ControlRef control, int32_t row) {
  ListView* v = AsList(control);
  return v && ValidRow(v, row) && v->selectionModel()->isRowSelected(row, {});
}

bool LQtListSetRowSelected(ControlRef control, int32_t row, bool selected) {
  LQT_MAIN_THREAD(false);
  ListView* v = AsList(control);
  if (!v || !ValidRow(v, row)) return false;
  v->Quietly([&] {
    const auto how = (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                     QItemSelectionModel::Rows;
    // Other rows keep their state. The selection model does not apply the view's selection mode,
    // so a caller wanting a single row clears the selection first.
    v->selectionModel()->select(v->model.index(row, 0, {}), how);
  });
  return true;
}

bool LQtListSelectAll(ControlRef control) {
  LQT_MAIN_THREAD(false);
  ListView* v = AsList(control);
  if (!v) return false;
  const int n = v->model.rowCount({});
  // An empty list has no first and last index to build the range from.
  if (n == 0) return true;
  v->Quietly([&] {
    // One range in column 0 is enough; the Rows flag widens it to whole rows.
    QItemSelection sel(v->model.index(0, 0, {}), v->model.index(n - 1, 0, {}));
    v->selectionModel()->select(sel, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  });
  return true;
}

bool LQtListSelectNone(ControlRef control) {
  LQT_MAIN_THREAD(false);
  ListView* v = AsList(control);
  if (!v) return false;
  // Unlike clear, clearSelection keeps the current index, so keyboard movement goes on from the
  // same row.
  v->Quietly([&] { v->selectionModel()->clearSelection(); });
  return true;
}

int32_t LQtListSelectedCount(ControlRef control) {
  ListView* v = AsList(control);
  return v ? static_cast<int32_t>(v->selectionModel()->selectedRows().size()) : 0;
}

int32_t LQtListFirstSelectedRow(ControlRef control) {
  ListView* v = AsList(control);
  if (!v) return -1;
  int best = -1;
  // Ranges come in no particular order, so all are compared: 7 to 9 and 2 to 4 give 2. Without a
  // selection the answer stays -1.
  for (const QItemSelectionRange& r : v->selectionModel()->selection())
    if (best < 0 || r.top() < best) best = r.top();
  return best;
}

bool LQtListGetSelectedRows(ControlRef control, std::vector<int32_t>& rows) {
  rows.clear();
  ListView* v = AsList(control);
  if (!v) return false;
  // Rows follow the order of the ranges and are not sorted: 7 to 9 and 2 to 4 give 7, 8, 9, 2, 3,
  // 4.
  for (const QItemSelectionRange& r : v->selectionModel()->selection())
    for (int row = r.top(); row <= r.bottom(); ++row) rows.push_back(row);
  return true;
}

bool LQtListEnsureVisible(ControlRef control, int32_t row) {
  LQT_MAIN_THREAD(false);
  ListView* v = AsList(control);
  if (!v || !ValidRow(v, row)) return false;
  v->scrollTo(v->model.index(row, 0, {}));
  return true;
}

bool LQtListEditCell(ControlRef control, int32_t row, int32_t column) {
  LQT_MAIN_THREAD(false);
  ListView* v = AsList(control);
  if (!v || !ValidRow(v, row) || !v->model.editable) return false;
  const QModelIndex i = v->model.index(row, column, {});
  if (!i.isValid()) return false;
  // True means the editor was asked for; the new text arrives later through ListModel::setData.
  v->edit(i);
  return true;
}

bool LQtListSetPrompt(ControlRef control, const char* text) {
  LQT_MAIN_THREAD(false);
  ListView* v = AsList(control);
  if (!v) return false;
  v->prompt = QString::fromUtf8(text ? text : "");
  // The prompt is painted on the viewport, so that is the widget to repaint.
  v->viewport()->update();
  return true;
}

bool LQtListSetAlternatingRows(ControlRef control, bool on) {
  LQT_MAIN_THREAD(false);
  ListView* v = AsList(control);
  if (!v) return false;
  v->setAlternatingRowColors(on);
  return true;
}

int32_t LQtListHorizontalScroll(ControlRef control) {
  ListView* v = AsList(control);
  // Pixels by which the columns are scrolled, 0 at the left end.
  return v ? v->header()->offset() : 0;
}

int32_t LQtListHeaderHeight(ControlRef control) {
  ListView* v = AsList(control);
  return v ? v->header()->height() : 0;
}
