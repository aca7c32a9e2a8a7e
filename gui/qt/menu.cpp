#include "gui/qt/menu.h"

#include <QAction>
#include <QCursor>
#include <unordered_set>

#include "gui/qt/events.h"
#include "gui/qt/qtlayer_p.h"

namespace {

std::unordered_set<const QObject*> gMenus;
QPointer<QMenu> gTracked;

QAction* FindCommand(QMenu* menu, uint32_t command) {
  for (QAction* a : menu->actions()) {
    if (a->menu()) {
      if (QAction* found = FindCommand(a->menu(), command)) return found;
    } else if (!a->isSeparator() && a->data().toUInt() == command) {
      return a;
    }
  }
  return nullptr;
}

void SendMenuEvent(QMenu* menu, uint32_t kind) {
  LQtEvent e(kEventClassMenu, kind);
  e.Set(kEventParamDirectObject, LQtMenuRef(menu));
  LQtSendEventToEventTarget(e, LQtGetMenuEventTarget(LQtMenuRef(menu)));
}

// A "&" in a title is shown, not taken as a mnemonic mark.
QString ShownAsWritten(const char* text) {
  QString t = QString::fromUtf8(text ? text : "");
  t.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return t;
}

QMenu* NewMenu() {
  auto* menu = new QMenu;
  gMenus.insert(menu);
  const QObject* key = menu;
  QObject::connect(menu, &QObject::destroyed, [key] { gMenus.erase(key); });
  LQtWatchObject(menu);
  return menu;
}

}  // namespace

QMenu* LQtAsMenu(MenuRef menu) {
  QObject* o = LQtObjectOfHandle(reinterpret_cast<uintptr_t>(menu));
  return o && gMenus.count(o) ? static_cast<QMenu*>(o) : nullptr;
}

MenuRef LQtCreateMenu() {
  LQT_MAIN_THREAD(nullptr);
  if (!LQtAppObjectGet()) return nullptr;
  return LQtMenuRef(NewMenu());
}

void LQtReleaseMenu(MenuRef menu) {
  QMenu* m = LQtAsMenu(menu);
  if (!m) return;
  if (m == gTracked) {
    // Still tracking: freed once its loop has returned.
    m->close();
    m->deleteLater();
    return;
  }
  delete m;
}

bool LQtAppendMenuItem(MenuRef menu, const char* text, uint32_t command) {
  QMenu* m = LQtAsMenu(menu);
  if (!m) return false;
  QAction* a = m->addAction(ShownAsWritten(text));
  a->setData(QVariant::fromValue<uint>(command));
  return true;
}

bool LQtAppendMenuSeparator(MenuRef menu) {
  QMenu* m = LQtAsMenu(menu);
  if (!m) return false;
  m->addSeparator();
  return true;
}

bool LQtAppendSubmenu(MenuRef menu, const char* text, MenuRef submenu) {
  QMenu* m = LQtAsMenu(menu);
  QMenu* s = LQtAsMenu(submenu);
  if (!m || !s || m == s) return false;
  s->setTitle(ShownAsWritten(text));
  s->setParent(m, s->windowFlags());
  m->addMenu(s);
  return true;
}

uint32_t LQtCountMenuItems(MenuRef menu) {
  QMenu* m = LQtAsMenu(menu);
  return m ? static_cast<uint32_t>(m->actions().size()) : 0;
}

bool LQtEnableMenuCommand(MenuRef menu, uint32_t command, bool enable) {
  QMenu* m = LQtAsMenu(menu);
  QAction* a = m ? FindCommand(m, command) : nullptr;
  if (!a) return false;
  a->setEnabled(enable);
  return true;
}

bool LQtSetMenuCommandMark(MenuRef menu, uint32_t command, uint32_t mark) {
  QMenu* m = LQtAsMenu(menu);
  QAction* a = m ? FindCommand(m, command) : nullptr;
  if (!a) return false;
  a->setCheckable(mark != kMenuMarkNone);
  a->setChecked(mark != kMenuMarkNone);
  return true;
}

bool LQtSetMenuCommandShortcut(MenuRef menu, uint32_t command, uint32_t keyCode, uint32_t modifiers,
                               uint8_t character) {
  QMenu* m = LQtAsMenu(menu);
  QAction* a = m ? FindCommand(m, command) : nullptr;
  if (!a) return false;
  int key = 0;
  if (character > 32 && character < 127) {
    key = QChar(character).toUpper().unicode();
  } else if (!LQtQtKeyFromCode(keyCode, key)) {
    return false;
  }
  a->setShortcut(QKeySequence(LQtQtModifiers(modifiers) | Qt::Key(key)));
  return true;
}

bool LQtGetMenuCommandShortcutText(MenuRef menu, uint32_t command, char* out, uint32_t size) {
  if (out && size) out[0] = 0;
  QMenu* m = LQtAsMenu(menu);
  QAction* a = m ? FindCommand(m, command) : nullptr;
  if (!a) return false;
  return LQtCopyString(a->shortcut().toString(QKeySequence::PortableText), out, size);
}

uint32_t LQtPopUpMenu(MenuRef menu, int32_t x, int32_t y) {
  QMenu* m = LQtAsMenu(menu);
  if (!m) return 0;
  if (gTracked) gTracked->close();
  uint32_t chosen = 0;
  // The choice is taken from the triggered item, so a menu closed from code
  // while an item fires still reports it.
  QMetaObject::Connection c = QObject::connect(m, &QMenu::triggered, m, [&chosen, m](QAction* a) {
    if (a && !a->isSeparator() && !a->menu()) chosen = a->data().toUInt();
    m->close();
  });
  gTracked = m;
  SendMenuEvent(m, kEventMenuOpening);
  QPointer<QMenu> guard(m);
  m->exec(QPoint(x, y));
  if (guard) {
    QObject::disconnect(c);
    SendMenuEvent(m, kEventMenuClosed);
  }
  if (gTracked == m) gTracked = nullptr;
  return chosen;
}

void LQtCancelMenuTracking(MenuRef menu) {
  QMenu* m = LQtAsMenu(menu);
  if (m && m == gTracked) m->close();
}

MenuRef LQtGetTrackedMenu() {
  LQT_MAIN_THREAD(nullptr);
  return LQtMenuRef(gTracked.data());
}

void LQtGetMousePosition(int32_t& x, int32_t& y) {
  LQT_MAIN_THREAD();
  const QPoint p = QCursor::pos();
  x = p.x();
  y = p.y();
}
