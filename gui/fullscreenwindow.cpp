#include "gui/fullscreenwindow.h"

#include "gui/qt/window.h"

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
  LRectangle monitor{0, 0, 0, 0};
  LMonitorInfo::GetMonitorRect(0, monitor);
  if (monitor.right > monitor.left && monitor.bottom > monitor.top)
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
