// Lists by control id: the LWindow operations whose names begin with LV.
#include <cstring>

#include "base/gen/utf8cut.h"
#include "gui/listview.h"
#include "gui/qt/property.h"

// The flags travel as one-byte properties on the control, which LListView::Init reads later, so
// they must be set before LVInit runs. Only flags that are on get stored; a missing property reads
// as off.
ControlRef LWindow::AddList(int id, int x, int y, int w, int h, LListFlags const& flags) {
  ControlRef c = LQtCreateListView(hRootControl, LQtRect{x, y, w, h});
  if (!c) return nullptr;
  const uint8_t one = 1;
  if (flags.bSortableHeader) LQtSetPropertyValue(c, kLTagListSortableHeader, one);
  if (flags.bNoIcon) LQtSetPropertyValue(c, kLTagListNoIcon, one);
  if (flags.bEditable) LQtSetPropertyValue(c, kLTagListEditable, one);
  if (flags.bSingleSelection) LQtSetPropertyValue(c, kLTagListSingleSelection, one);
  _SetControlIDAndEmbedAvoidRadioGroup(c, id);
  return c;
}

ControlRef LWindow::AddList(int id, LListFlags const& flags) { return AddList(id, _NextParkX(), 0, 500, 30, flags); }

// Calling it again is harmless to the rows: Init leaves an existing list alone, and columns
// already present are not added twice. If the control is not a list view, no list is attached and
// the columns are skipped.
void LWindow::LVInit(int id, LVColDynamicGlobal const* columns, char const* section) {
  ControlRef c = FindControlHandle(id);
  LListView::Init(*this, c);
  if (LListView* list = LListView::GetListView(c)) list->LoadColumnsFromSettings(columns, section);
}

// Only stores the column widths. The list object stays attached until its control is disposed.
void LWindow::LVDestroy(int id, char const* section) {
  if (LListView* list = LListView::GetListView(*this, id)) list->SaveColumnsToSettings(section);
}

void LWindow::LVSetStyleDefaultText(int id, char const* text) {
  if (LListView* list = LListView::GetListView(*this, id)) list->SetPrompt(text);
}

void LWindow::LVClear(int id) {
  if (LListView* list = LListView::GetListView(*this, id)) list->RemoveAll();
}

int LWindow::LVAddString(int id, char const* text) {
  LListView* list = LListView::GetListView(*this, id);
  return list ? list->AddString(text) : -1;
}

// An image of -1 leaves the new row's icon at its default. AddString returns a rank, not a screen
// row, so the index fits the new row in descending order too.
int LWindow::LVAddString(int id, char const* text, int image, unsigned data) {
  LListView* list = LListView::GetListView(*this, id);
  if (!list) return -1;
  const int index = list->AddString(text);
  if (image != -1) list->SetIcon(index, image);
  list->SetUserData(index, data);
  return index;
}

void LWindow::LVSetImage(int id, int index, unsigned image) {
  if (LListView* list = LListView::GetListView(*this, id)) {
    list->SetIcon(index, static_cast<int>(image));
    // SetIcon changes only the stored row; the view has to be told to redraw it.
    list->UpdateItem(index);
  }
}

void LWindow::LVSetItemData(int id, int index, unsigned data) {
  if (LListView* list = LListView::GetListView(*this, id)) list->SetUserData(index, data);
}

// 0 can mean a missing list, a missing row or a stored 0; callers that must tell them apart need
// LVGetCount.
unsigned LWindow::LVGetItemData(int id, int index) const {
  LListView* list = LListView::GetListView(*this, id);
  return list ? list->GetUserData(index) : 0;
}

// dest needs room for 260 bytes, the limit given to LStringCopyCut. Without a list or dest, the
// result is a shared empty string and dest stays untouched, so use the returned pointer rather
// than dest.
char* LWindow::LVGetColumnString(int id, int index, unsigned long column, char* dest) const {
  static char empty[1] = {0};
  LListView* list = LListView::GetListView(*this, id);
  if (!list || !dest) return empty;
  LStringCopyCut(dest, list->GetString(index, column), 260);
  return dest;
}

void LWindow::LVSetColumnString(int id, int index, unsigned long column, char const* text) {
  if (LListView* list = LListView::GetListView(*this, id)) {
    list->SetString(index, column, text);
    list->UpdateItem(index, static_cast<int>(column));
  }
}

int LWindow::LVGetCount(int id) const {
  LListView* list = LListView::GetListView(*this, id);
  return list ? list->GetCount() : 0;
}

int LWindow::LVGetSelCount(int id) const {
  LListView* list = LListView::GetListView(*this, id);
  return list ? list->GetSelCount() : 0;
}

int LWindow::LVGetCurSel(int id) const {
  LListView* list = LListView::GetListView(*this, id);
  return list ? list->GetCurSel() : -1;
}

bool LWindow::LVGetSel(int id, int index) const {
  LListView* list = LListView::GetListView(*this, id);
  return list && list->IsItemSelected(index);
}

void LWindow::LVSetSel(int id, int index, bool select) {
  if (LListView* list = LListView::GetListView(*this, id)) list->SetSel(index, select);
}

// A negative index clears the selection.
void LWindow::LVSetCurSel(int id, int index) {
  if (LListView* list = LListView::GetListView(*this, id)) list->SelectOnly(index);
}

void LWindow::LVSelectAll(int id) {
  if (LListView* list = LListView::GetListView(*this, id)) list->SelectAll();
}

void LWindow::LVEnsureVisible(int id, int index) {
  if (LListView* list = LListView::GetListView(*this, id)) list->EnsureVisible(index);
}

void LWindow::LVResizeColumns(int id, int, int column, int minimum) {
  if (LListView* list = LListView::GetListView(*this, id)) list->ResizeColumns(column, minimum);
}

void LWindow::LVDeleteItem(int id, int index) {
  if (LListView* list = LListView::GetListView(*this, id)) list->RemoveItem(index);
}

void LWindow::LVDeleteItem(ControlRef control, int index) {
  if (LListView* list = LListView::GetListView(control)) list->RemoveItem(index);
}

// Acts only when the iterator walks this same list. The row is removed first, because
// NextAfterDelete relies on the following row having moved into the current position: after
// deleting position 2, the old row 3 is examined at 2.
void LWindow::LVDeleteItem(int id, LVSelectedIterator& it) {
  LListView* list = LListView::GetListView(*this, id);
  if (!list || list != it.pListView) return;
  list->RemoveItem(it.GetIndex());
  it.NextAfterDelete();
}
