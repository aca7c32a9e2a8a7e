/*
 * Keeps one system tray icon and passes its clicks to one callback. LQtTrayIconShow stores the
 * callback in globals and makes the icon if there is none; Qt's activation signal then goes
 * through LQtTrayIconActivate, which reads the globals at that moment, so a second Show changes
 * the callback without connecting again.
 */
#include "gui/qt/trayicon.h"

#include <QApplication>
#include <QPointer>
#include <QSystemTrayIcon>

#include "gui/qt/qtlayer_p.h"

namespace {

// Turns null by itself when the icon is deleted, here or along with its parent, so Show knows to
// build a new one.
QPointer<QSystemTrayIcon> gIcon;
LQtTrayIconProc gProc = nullptr;
void* gContext = nullptr;

}  // namespace

bool LQtTrayIsAvailable() {
  LQT_MAIN_THREAD(false);
  return QApplication::instance() && QSystemTrayIcon::isSystemTrayAvailable();
}

bool LQtTrayIconShow(WindowRef window, LQtTrayIconProc proc, void* context) {
  LQT_MAIN_THREAD(false);
  gProc = proc;
  gContext = context;
  if (!LQtTrayIsAvailable()) {
    delete gIcon.data();
    return false;
  }
  QIcon icon;
  if (LQtWindow* w = LQtAsWindow(window)) icon = w->windowIcon();
  if (icon.isNull()) icon = QApplication::windowIcon();
  if (!gIcon) {
    gIcon = new QSystemTrayIcon(LQtAppObjectGet());
    QObject::connect(gIcon, &QSystemTrayIcon::activated, [](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        LQtTrayIconActivate(kLQtTrayClick);
      else if (reason == QSystemTrayIcon::Context)
        LQtTrayIconActivate(kLQtTrayContextMenu);
    });
  }
  gIcon->setIcon(icon);
  gIcon->show();
  return true;
}

void LQtTrayIconHide() {
  LQT_MAIN_THREAD();
  delete gIcon.data();
  gProc = nullptr;
  gContext = nullptr;
}

bool LQtTrayIconIsShown() {
  LQT_MAIN_THREAD(false);
  return gIcon && gIcon->isVisible();
}

bool LQtTrayIconActivate(int what) {
  LQT_MAIN_THREAD(false);
  if (!gProc) return false;
  gProc(what, gContext);
  return true;
}
