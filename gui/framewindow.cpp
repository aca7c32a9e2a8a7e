#include "gui/framewindow.h"

#include "gui/qt/property.h"
#include "gui/qt/window.h"

LFrameWindow::~LFrameWindow() {
  DestroyKeyHandler();
  ResizableDestroy();
}

bool LFrameWindow::Open(WindowRef parent, char const* name, int width, int height, int minWidth, int minHeight,
                        int) {
  if (IsWindowValid()) return false;
  const WindowAttributes attributes = kWindowCloseBoxAttribute | kWindowFullZoomAttribute |
                                      kWindowResizableAttribute | kWindowLiveResizeAttribute |
                                      kWindowCompositingAttribute | kWindowStandardHandlerAttribute;
  if (!CreateModalWindow(width, height, attributes)) return false;
  SetThisProperty(this);
  LQtSetPropertyValue(hwndDlg, kLTagParentHandle, parent);
  szName = name ? name : "";
  SetToolBarName(szName);
  ResizableInitCommon(*this, minWidth, minHeight);
  InitKeyHandler(*this);
  bWindowInitialised = true;
  const bool result = LDialog::_Run();
  DestroyKeyHandler();
  ResizableDestroy();
  return result;
}

void LFrameWindow::Close(int id) {
  StoreToolbarState(IsToolBarVisible());
  if (!bModal) {
    if (IsWindowValid()) DestroyCommon();
    return;
  }
  LDialog::Close(id);
}

void LFrameWindow::_LayoutBase(int& x, int& y, int& w, int& h) {
  x = 0;
  y = GetToolbarHeightPixels(hwndDlg);
  GetClientSize(w, h);
  h -= y;
  StatusBarLayout(w, h);
}

bool LFrameWindow::MapKeyToCommand(LKey key, LKeyToCommandMap const* table, unsigned long count) {
  return LKeyHandler::MapKeyToCommand(*this, key, table, count);
}
