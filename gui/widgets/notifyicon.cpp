/*
 * Passes the window's address to the tray functions as the callback context; Proc casts it back to
 * reach the window, which must therefore stay alive for as long as the icon is shown.
 */
#include "gui/widgets/notifyicon.h"

#include "gui/mainwindow.h"
#include "gui/qt/trayicon.h"

namespace {

void Proc(int what, void* context) {
  auto* window = static_cast<LMainWindow*>(context);
  if (what == kLQtTrayClick)
    window->PostCommand(LNotifyIcon::kCommandOpen);
  else if (what == kLQtTrayContextMenu)
    window->EvNotifyIconContextMenu();
}

}  // namespace

bool LNotifyIcon::IsAvailable() { return LQtTrayIsAvailable(); }

bool LNotifyIcon::Show(LMainWindow& window) { return LQtTrayIconShow(window.hwndDlg, Proc, &window); }

void LNotifyIcon::Hide() { LQtTrayIconHide(); }

bool LNotifyIcon::IsShown() { return LQtTrayIconIsShown(); }
