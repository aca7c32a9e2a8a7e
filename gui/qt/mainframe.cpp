/*
 * Builds a window's menu bar and wraps some desktop services around it: the session-bus name, the
 * logout request, alert dismissal and window size limits. The bar functions go through BarOf,
 * which makes the bar when the first menu is appended and otherwise only looks it up. Appended
 * menus come from LQtCreateMenu and become children of the bar; their Qt signals are turned into
 * framework events from then on. The logout handler is the one piece of state kept here, in
 * gSessionQuit.
 */
#include "gui/qt/mainframe.h"
#include "gui/qt/savepanel.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSessionManager>
#include <algorithm>

#include "gui/qt/menu.h"
#include "gui/qt/qtlayer_p.h"

namespace {

// With make false a window without a bar gives null, so queries never create one as a side effect.
QMenuBar* BarOf(WindowRef window, bool make) {
  LQtWindow* w = LQtAsWindow(window);
  if (!w) return nullptr;
  if (!w->menuBar && make) {
    w->menuBar = new QMenuBar(w);
    // Inside the window on every desktop, so the content starts below it.
    w->menuBar->setNativeMenuBar(false);
    w->menuBar->setGeometry(0, 0, w->width(), w->menuBar->sizeHint().height());
    w->menuBar->show();
    // Relays the content view out below the bar.
    w->resize(w->size());
    // Resizing to the same size makes Qt send no resize event, so one is sent by hand.
    QResizeEvent e(w->size(), w->size());
    QCoreApplication::sendEvent(w, &e);
  }
  return w->menuBar;
}

void SendMenuEvent(QMenu* menu, uint32_t kind, bool toApplication) {
  LQtEvent e(kEventClassMenu, kind);
  e.Set(kEventParamDirectObject, LQtMenuRef(menu));
  LQtSendEventToEventTarget(e, toApplication ? LQtGetApplicationEventTarget() : LQtGetMenuEventTarget(LQtMenuRef(menu)));
}

// One handler at a time; the connection is kept so that a later call can undo it.
struct SessionQuit {
  LQtSessionQuitProc proc = nullptr;
  void* context = nullptr;
  QMetaObject::Connection connection;
} gSessionQuit;

}  // namespace

int32_t LQtWindowMenuBarHeight(LQtWindow* w) {
  if (!w || !w->menuBar) return 0;
  // Collapsed in full screen.
  if (w->menuBar->maximumHeight() == 0) return 0;
  return w->menuBar->sizeHint().height();
}

MenuRef LQtMenuBarAppendMenu(WindowRef window, const char* title) {
  QMenuBar* bar = BarOf(window, true);
  if (!bar) return nullptr;
  MenuRef ref = LQtCreateMenu();
  QMenu* menu = LQtAsMenu(ref);
  if (!menu) return nullptr;
  // Unlike item texts, the title goes to Qt unescaped, so a single "&" here marks a mnemonic.
  menu->setTitle(QString::fromUtf8(title ? title : ""));
  // Passing the flags keeps the menu a popup window; setParent without them would turn it into a
  // plain child widget. The bar as parent is also what LQtMenuBarDeleteMenu and LQtMenuBarOpenMenu
  // test for.
  menu->setParent(bar, menu->windowFlags());
  bar->addMenu(menu);
  const WindowRef owner = window;
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
    // Enable-items goes first, so handlers can bring the items up to date before the opening
    // event.
    SendMenuEvent(menu, kEventMenuEnableItems, true);
    SendMenuEvent(menu, kEventMenuOpening, true);
  });
  QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] { SendMenuEvent(menu, kEventMenuClosed, true); });
  // Qt emits triggered on the parent menus too, so items chosen in submenus also arrive here. A
  // command of 0 sends nothing.
  QObject::connect(menu, &QMenu::triggered, menu, [owner](QAction* a) {
    if (!a || a->isSeparator() || a->menu()) return;
    const uint32_t id = a->data().toUInt();
    if (!id) return;
    LQtEvent e(kEventClassCommand, kEventCommandProcess);
    e.Set(kEventParamDirectObject, HICommand{kHICommandFromMenu, id});
    // The window's handlers first, then the application's.
    EventTargetRef target = LQtGetWindowEventTarget(owner);
    LQtSendEventToEventTarget(e, target ? target : LQtGetApplicationEventTarget());
  });
  return ref;
}

// Compares titles as stored, mnemonic "&" included: a menu appended as "&File" is not found as
// "File".
MenuRef LQtMenuBarFindMenu(WindowRef window, const char* title) {
  QMenuBar* bar = BarOf(window, false);
  if (!bar || !title) return nullptr;
  const QString t = QString::fromUtf8(title);
  for (QAction* a : bar->actions())
    if (a->menu() && a->menu()->title() == t) return LQtMenuRef(a->menu());
  return nullptr;
}

MenuRef LQtMenuBarGetMenu(WindowRef window, uint32_t index) {
  QMenuBar* bar = BarOf(window, false);
  if (!bar) return nullptr;
  const QList<QAction*> list = bar->actions();
  if (index >= static_cast<uint32_t>(list.size()) || !list[index]->menu()) return nullptr;
  return LQtMenuRef(list[index]->menu());
}

uint32_t LQtMenuBarCountMenus(WindowRef window) {
  QMenuBar* bar = BarOf(window, false);
  return bar ? static_cast<uint32_t>(bar->actions().size()) : 0;
}

bool LQtMenuBarDeleteMenu(WindowRef window, MenuRef menu) {
  QMenuBar* bar = BarOf(window, false);
  QMenu* m = LQtAsMenu(menu);
  // A submenu has its menu as parent, not the bar, and is refused here.
  if (!bar || !m || m->parent() != bar) return false;
  // Taken off the bar first, because LQtReleaseMenu may put off the freeing while the menu is
  // being tracked.
  bar->removeAction(m->menuAction());
  LQtReleaseMenu(menu);
  return true;
}

bool LQtMenuBarOpenMenu(WindowRef window, MenuRef menu) {
  QMenuBar* bar = BarOf(window, false);
  QMenu* m = LQtAsMenu(menu);
  if (!bar || !m || m->parent() != bar) return false;
  bar->setActiveAction(m->menuAction());
  return true;
}

int32_t LQtMenuBarHeight(WindowRef window) { return LQtWindowMenuBarHeight(LQtAsWindow(window)); }

LQtBusNameResult LQtClaimSessionBusName(const char* name) {
  if (!name || !QCoreApplication::instance()) return kLQtBusNameNoBus;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return kLQtBusNameNoBus;
  // Without queueing the bus answers at once when the name is held, and without replacement a
  // later copy cannot take it over.
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
      QString::fromUtf8(name), QDBusConnectionInterface::DontQueueService,
      QDBusConnectionInterface::DontAllowReplacement);
  // A failed call counts as no bus, so a taken name is reported only when the bus itself answered.
  if (!reply.isValid()) return kLQtBusNameNoBus;
  return reply.value() == QDBusConnectionInterface::ServiceRegistered ? kLQtBusNameOwned : kLQtBusNameTaken;
}

void LQtReleaseSessionBusName(const char* name) {
  if (!name || !QCoreApplication::instance()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected() && bus.interface()) bus.interface()->unregisterService(QString::fromUtf8(name));
}

// Replaces the earlier handler; a null proc just removes it. The connection needs the application
// object, so call this once that exists.
void LQtSetSessionQuitHandler(LQtSessionQuitProc proc, void* context) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // Must come before the assignment below, which overwrites the only record of the old connection.
  if (gSessionQuit.connection) QObject::disconnect(gSessionQuit.connection);
  gSessionQuit = SessionQuit{proc, context, {}};
  if (!app || !proc) return;
  gSessionQuit.connection =
      QObject::connect(app, &QGuiApplication::commitDataRequest, app, [](QSessionManager& manager) {
        if (gSessionQuit.proc && !gSessionQuit.proc(gSessionQuit.context)) manager.cancel();
      });
}

int LQtDismissAlerts() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    // Hidden boxes are neither rejected nor counted: two shown and one hidden add 2.
    if (!box || !box->isVisible()) continue;
    box->reject();
    ++n;
  }
  // File panels are cancelled like alerts.
  return n + LQtDismissFilePanels();
}

bool LQtSetWindowMinimumSize(WindowRef window, int32_t w, int32_t h) {
  LQtWindow* win = LQtAsWindow(window);
  if (!win) return false;
  // The minimum is meant for the content, so the band above it is added: a height of 300 under a
  // band of 24 gives 324. Negative sizes count as 0.
  win->setMinimumSize(std::max(w, 0), std::max(h, 0) + LQtWindowTopBandHeight(win));
  // Qt's own value for no limit, which lifts a maximum set earlier.
  win->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  return true;
}

double LQtGetPrimaryScreenScale() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->devicePixelRatio() : 1.0;
}
