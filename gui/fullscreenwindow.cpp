/*
 * Puts a window over the whole primary monitor and takes it back; bInFullScreen guards both calls,
 * so a repeated Enter or an Exit without an Enter does nothing.
 */
#include "gui/fullscreenwindow.h"

#include "gui/qt/window.h"

void LFullscreenWindow::Enter() {
  if (!pWindow || !pWindow->hwndDlg || bInFullScreen) return;
  WindowRef w = pWindow->hwndDlg;
  LQtRect saved;
  if (LQtGetWindowBounds(w, kWindowStructureRgn, saved))
    rcSaved = {saved.x, saved.y, saved.x + saved.w, saved.y + saved.h};
  LRectangle monitor{0, 0, 0, 0};
  LScreen::GetPrimaryMonitorProperties(monitor);
  if (monitor.right <= monitor.left || monitor.bottom <= monitor.top) return;
  bInFullScreen = LQtEnterWindowFullScreen(
      w, LQtRect{monitor.left, monitor.top, monitor.right - monitor.left, monitor.bottom - monitor.top});
}

void LFullscreenWindow::Exit() {
  if (!bInFullScreen) return;
  // Cleared before the window check, so the state is reset even when the window is already gone.
  bInFullScreen = false;
  if (!pWindow || !pWindow->hwndDlg) return;
  // A window being closed is hidden already and stays so.
  const bool visible = pWindow->IsWindowVisible();
  LQtExitWindowFullScreen(pWindow->hwndDlg);
  if (visible) pWindow->ShowWindow(true);
}
