// Controls by id: ids and finding, the few Add operations dialogs need first,
// the OK/Cancel/Help row and check marks.
#include <algorithm>

#include "gui/qt/property.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/window.h"

void LWindow::_SetControlID(ControlRef control, int id) {
  LQtSetControlID(control, id);
  if (id != -1) LQtSetControlCommandID(control, static_cast<uint32_t>(id));
}

bool LWindow::_GetControlID(ControlRef control, int& id) {
  int32_t raw = 0;
  if (!LQtGetControlID(control, raw)) return false;
  // 1 is the content view's own id: read back as no id.
  id = raw == 1 ? -1 : raw;
  return true;
}

ControlRef LWindow::FindControlHandle(ControlRef root, int id) {
  if (id == -1 || !root) return nullptr;
  const uint32_t n = LQtCountSubControls(root);
  for (uint32_t i = 0; i < n; ++i) {
    ControlRef c = LQtGetIndexedSubControl(root, i);
    int cid = 0;
    if (_GetControlID(c, cid) && cid == id) return c;
  }
  for (uint32_t i = 0; i < n; ++i) {
    ControlRef c = LQtGetIndexedSubControl(root, i);
    // Embedded windows keep their own ids.
    if (LQtHasProperty(c, kLTagThis)) continue;
    if (ControlRef found = FindControlHandle(c, id)) return found;
  }
  return nullptr;
}

ControlRef LWindow::AddStatic(int id, char const* text, int x, int y, int w, int h) {
  ControlRef c = LQtCreateStaticText(hRootControl, LQtRect{x, y, w, h}, text);
  if (c) _SetControlID(c, id);
  return c;
}

ControlRef LWindow::AddCheckBox(int id, char const* text, int x, int y, int w, int h) {
  ControlRef c = LQtCreateCheckBox(hRootControl, LQtRect{x, y, w, h}, text);
  if (c) _SetControlID(c, id);
  return c;
}

ControlRef LWindow::AddButton(int id, char const* text, int, int x, int y, int w, int h) {
  ControlRef c = LQtCreatePushButton(hRootControl, LQtRect{x, y, w, h}, text);
  if (c) _SetControlID(c, id);
  return c;
}

ControlRef LWindow::AddOkButton(int x, int y, int w) {
  ControlRef c = AddButton(static_cast<int>(kLCommandOk), "OK", 0, x, y, w, 20);
  // Return presses it.
  if (c && bTopLevel) LQtSetWindowDefaultButton(hwndDlg, c);
  return c;
}

ControlRef LWindow::AddCancelButton(int x, int y, int w) {
  ControlRef c = AddButton(static_cast<int>(kLCommandCancel), "Cancel", 0, x, y, w, 20);
  // Escape presses it.
  if (c && bTopLevel) LQtSetWindowCancelButton(hwndDlg, c);
  return c;
}

void LWindow::_MoveControlPixels(ControlRef control, int x, int y, int w, int h) {
  LQtSetControlFrame(control, LQtRect{x, y - GetToolbarHeightPixels(bTopLevel ? hwndDlg : nullptr), w, h});
}

int LWindow::MeasureOkButtonWidthPixels() {
  LQtRect r;
  if (!LQtGetControlFrame(FindControlHandle(hRootControl, static_cast<int>(kLCommandOk)), r)) return 100;
  return std::max(r.w, 100);
}

int LWindow::MeasureCancelButtonWidthPixels() {
  LQtRect r;
  if (!LQtGetControlFrame(FindControlHandle(hRootControl, static_cast<int>(kLCommandCancel)), r)) return 100;
  return std::max(r.w, 100);
}

void LWindow::LayoutOkCancelHelp(int x, int y, int w, int h) {
  const int row = y + h - 36;
  if (ControlRef help = FindControlHandle(hRootControl, static_cast<int>(kLCommandHelp)))
    _MoveControlPixels(help, x + 16, row, 20, 20);
  int right = x + w - 16;
  if (ControlRef ok = FindControlHandle(hRootControl, static_cast<int>(kLCommandOk))) {
    const int bw = MeasureOkButtonWidthPixels();
    _MoveControlPixels(ok, right - bw, row, bw, 20);
    right -= bw + 10;
  }
  if (ControlRef cancel = FindControlHandle(hRootControl, static_cast<int>(kLCommandCancel))) {
    const int bw = MeasureCancelButtonWidthPixels();
    _MoveControlPixels(cancel, right - bw, row, bw, 20);
  }
}

void LWindow::SetCheck(int id, bool check) { LQtSetControlValue(FindControlHandle(hRootControl, id), check ? 1 : 0); }

bool LWindow::GetCheck(int id) { return LQtGetControlValue(FindControlHandle(hRootControl, id)) == 1; }
