#include "gui/fullscreenwindow.h"

#include "gui/qt/screen.h"
#include "gui/qt/window.h"

bool LMonitorInfo::GetMonitorRect(int monitor, LRectangle& rect) {
  rect = {0, 0, 0, 0};
  LQtRect r;
  if (monitor != 0 || !LQtGetPrimaryScreenRect(r)) return false;
  rect = {r.x, r.y, r.x + r.w, r.y + r.h};
  return true;
}

LImageFormat LMonitorInfo::GetMonitorImageFormat(int monitor) {
  LImageFormat imf;
  LRectangle rect;
  if (!GetMonitorRect(monitor, rect)) return imf;
  const int32_t depth = LQtGetPrimaryScreenDepth();
  imf.pf = depth == 24 || depth == 32 ? PF_B8G8R8A8 : PF_NONE;
  imf.iWidth = rect.right - rect.left;
  imf.iHeight = rect.bottom - rect.top;
  imf.SetDefaultAlignment();
  return imf;
}

void LFullscreenWindow::Enter() {
  if (!pWindow || !pWindow->hwndDlg || bInFullScreen) return;
  WindowRef w = pWindow->hwndDlg;
  LQtRect saved;
  if (LQtGetWindowBounds(w, kWindowStructureRgn, saved))
    rcSaved = {saved.x, saved.y, saved.x + saved.w, saved.y + saved.h};
  const WindowAttributes attributes = LQtGetWindowAttributes(w);
  bSetNoTitleBar = !(attributes & kWindowNoTitleBarAttribute);
  bClearedResizable = (attributes & kWindowResizableAttribute) != 0;
  LQtChangeWindowAttributes(w, bSetNoTitleBar ? kWindowNoTitleBarAttribute : kWindowNoAttributes,
                            bClearedResizable ? kWindowResizableAttribute : kWindowNoAttributes);
  // Above panels; no translucency, so it needs no compositing manager.
  bSetOnTop = !LQtIsWindowOnTop(w);
  if (bSetOnTop) LQtSetWindowOnTop(w, true);
  LRectangle monitor;
  if (LMonitorInfo::GetMonitorRect(0, monitor))
    LQtSetWindowBounds(w, kWindowStructureRgn,
                       LQtRect{monitor.left, monitor.top, monitor.right - monitor.left, monitor.bottom - monitor.top});
  bInFullScreen = true;
}

void LFullscreenWindow::Exit() {
  if (!bInFullScreen) return;
  bInFullScreen = false;
  if (!pWindow || !pWindow->hwndDlg) return;
  WindowRef w = pWindow->hwndDlg;
  if (bSetOnTop) LQtSetWindowOnTop(w, false);
  LQtChangeWindowAttributes(w, bClearedResizable ? kWindowResizableAttribute : kWindowNoAttributes,
                            bSetNoTitleBar ? kWindowNoTitleBarAttribute : kWindowNoAttributes);
  LQtSetWindowBounds(w, kWindowStructureRgn,
                     LQtRect{rcSaved.left, rcSaved.top, rcSaved.right - rcSaved.left, rcSaved.bottom - rcSaved.top});
  // A window being closed is hidden already and stays so.
  if (pWindow->IsWindowVisible()) pWindow->ShowWindow(true);
}
