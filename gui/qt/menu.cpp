/*
 * Keeps the framework's menus as Qt menus behind opaque handles and runs their commands from
 * popups and from keys. LQtAsMenu turns a handle into a menu or null, and items are then found by
 * the command number stored in their action's data, submenus included. A key takes two steps:
 * LQtMenuShortcutOverride finds the item and leaves it in gPending, and LQtMenuShortcutPress sends
 * its command when the matching press follows. LQtPopUpMenu blocks until its menu closes, with
 * gTracked naming that menu meanwhile so that release and cancel can act on it.
 */
#include "gui/qt/menu.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QKeyEvent>
#include <unordered_set>
#include <vector>

#include "gui/qt/events.h"
#include "gui/qt/keys.h"
#include "gui/qt/qtlayer_p.h"

namespace {

// The live menus made by NewMenu. LQtAsMenu casts only objects found here, so a handle to some
// other kind of object gives null.
std::unordered_set<const QObject*> gMenus;
// The menu LQtPopUpMenu is running; becomes null by itself if the menu is deleted.
QPointer<QMenu> gTracked;
// Menus searched for shortcuts, in this order, so an earlier menu wins when two hold the same key.
std::vector<QPointer<QMenu>> gKeyMenus;

// The framework's key of an item's shortcut, kept beside Qt's copy that only draws it.
const char kKeyCode[] = "lqtKeyCode";
const char kKeyMods[] = "lqtKeyModifiers";
const char kKeyChar[] = "lqtKeyChar";

// A press whose shortcut override found a menu item: the press runs it.
struct PendingItem {
  QPointer<QAction> item;
  QPointer<QWidget> receiver;
  // Time, key and scan code together tie a press to the override that came just before it, so
  // another press cannot run the item.
  quint64 timestamp = 0;
  int key = 0;
  quint32 scanCode = 0;
} gPending;

// The first enabled item whose shortcut is the key, and its menu.
QAction* FindKey(QMenu* menu, uint32_t code, uint32_t mods, uint8_t character, QMenu*& owner) {
  // Goes depth first in the order shown. A disabled submenu is skipped with everything in it, even
  // items that are enabled themselves.
  for (QAction* a : menu->actions()) {
    if (!a->isEnabled() || a->isSeparator()) continue;
    if (a->menu()) {
      if (QAction* found = FindKey(a->menu(), code, mods, character, owner)) return found;
      continue;
    }
    const QVariant itemCode = a->property(kKeyCode);
    // Only items given a key by LQtSetMenuCommandShortcut carry the property.
    if (!itemCode.isValid()) continue;
    if (LQtKeysEqual(itemCode.toUInt(), a->property(kKeyMods).toUInt(),
                     static_cast<uint8_t>(a->property(kKeyChar).toUInt()), code, mods, character)) {
      // The menu that directly holds the item, which may be a submenu of the one the search began
      // with.
      owner = menu;
      return a;
    }
  }
  return nullptr;
}

// Depth first, disabled items included. With duplicate commands the first one shown is found, so
// the functions built on this change only that one.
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

// Goes to the menu's own event target, where the menus of a window's bar report to the application
// instead.
void SendMenuEvent(QMenu* menu, uint32_t kind) {
  LQtEvent e(kEventClassMenu, kind);
  e.Set(kEventParamDirectObject, LQtMenuRef(menu));
  LQtSendEventToEventTarget(e, LQtGetMenuEventTarget(LQtMenuRef(menu)));
}

// A "&" in a title is shown, not taken as a mnemonic mark.
QString ShownAsWritten(const char* text) {
  QString t = QString::fromUtf8(text ? text : "");
  // "Cut & Paste" is stored as "Cut && Paste", which Qt draws with one "&". The functions that
  // read texts back undo this.
  t.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return t;
}

QMenu* NewMenu() {
  auto* menu = new QMenu;
  gMenus.insert(menu);
  // Held as a plain QObject pointer and used only as a key: when destroyed fires, the QMenu part
  // of the object is already gone.
  const QObject* key = menu;
  QObject::connect(menu, &QObject::destroyed, [key] { gMenus.erase(key); });
  LQtWatchObject(menu);
  return menu;
}

}  // namespace

QMenu* LQtAsMenu(MenuRef menu) {
  QObject* o = LQtObjectOfHandle(reinterpret_cast<uintptr_t>(menu));
  // The cast is sound because NewMenu puts nothing but QMenu objects into the set.
  return o && gMenus.count(o) ? static_cast<QMenu*>(o) : nullptr;
}

// The new menu has no parent: it is the caller's to release until it is attached to a bar or
// another menu, which then owns it.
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
  // Frees attached submenus too, since LQtAppendSubmenu made them children; their handles are dead
  // afterwards.
  delete m;
}

bool LQtAppendMenuItem(MenuRef menu, const char* text, uint32_t command) {
  QMenu* m = LQtAsMenu(menu);
  if (!m) return false;
  QAction* a = m->addAction(ShownAsWritten(text));
  // The command number is the item's identity for the lookups here and the value reported when it
  // is chosen.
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
  // Hands ownership to the parent menu; the flags are passed on so that the submenu stays a popup.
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
  // Checkable has to be set first, as Qt ignores setChecked on an action that is not checkable.
  a->setCheckable(mark != kMenuMarkNone);
  a->setChecked(mark != kMenuMarkNone);
  // A diamond is drawn as a radio mark: an exclusive group of its own does it.
  if (mark == kMenuMarkDiamond && !a->actionGroup()) {
    // The action is the group's parent, so the group is deleted along with the item.
    auto* group = new QActionGroup(a);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    group->addAction(a);
  } else if (mark == kMenuMarkCheck && a->actionGroup()) {
    a->actionGroup()->removeAction(a);
  }
  // Qt only remembers checked or not; the property keeps which mark it was for
  // LQtGetMenuCommandMark.
  a->setProperty("lqtMark", QVariant::fromValue<uint>(mark));
  return true;
}

bool LQtSetMenuCommandText(MenuRef menu, uint32_t command, const char* text) {
  QMenu* m = LQtAsMenu(menu);
  QAction* a = m ? FindCommand(m, command) : nullptr;
  if (!a) return false;
  a->setText(ShownAsWritten(text));
  return true;
}

bool LQtRemoveMenuCommand(MenuRef menu, uint32_t command) {
  QMenu* m = LQtAsMenu(menu);
  QAction* a = m ? FindCommand(m, command) : nullptr;
  if (!a) return false;
  // Leaves every menu that shows it.
  delete a;
  return true;
}

namespace {
// A null text makes a separator. It stores the command as well, but FindCommand passes separators
// over, so it cannot be found by it.
QAction* NewItem(QMenu* owner, const char* text, uint32_t command) {
  QAction* a = text ? new QAction(ShownAsWritten(text), owner) : new QAction(owner);
  if (!text) a->setSeparator(true);
  a->setData(QVariant::fromValue<uint>(command));
  return a;
}

// The menu that holds the item.
QMenu* HolderOf(QMenu* top, QAction* item) {
  if (top->actions().contains(item)) return top;
  for (QAction* a : top->actions())
    if (a->menu())
      if (QMenu* found = HolderOf(a->menu(), item)) return found;
  return nullptr;
}
}  // namespace

// The new item goes into the menu that holds the found one, which may be a submenu of the menu
// given.
bool LQtInsertMenuItemAfterCommand(MenuRef menu, uint32_t after, const char* text, uint32_t command) {
  QMenu* m = LQtAsMenu(menu);
  QAction* a = m ? FindCommand(m, after) : nullptr;
  QMenu* holder = a ? HolderOf(m, a) : nullptr;
  if (!holder) return false;
  const QList<QAction*> list = holder->actions();
  const qsizetype next = list.indexOf(a) + 1;
  // Qt inserts before a given action and appends when that is null. After index 1 of 4 items the
  // new one goes before index 2; after index 3, next is 4, the size, so it is appended.
  holder->insertAction(next < list.size() ? list[next] : nullptr, NewItem(holder, text, command));
  return true;
}

bool LQtInsertMenuItemAt(MenuRef menu, int32_t after, const char* text, uint32_t command) {
  QMenu* m = LQtAsMenu(menu);
  if (!m) return false;
  const QList<QAction*> list = m->actions();
  // A negative position inserts at the front, and one past the end appends.
  const qsizetype next = after < 0 ? 0 : qsizetype(after) + 1;
  m->insertAction(next < list.size() ? list[next] : nullptr, NewItem(m, text, command));
  return true;
}

void LQtClearMenu(MenuRef menu) {
  // Qt deletes the items the menu owns. Submenus only leave the list: they remain children of this
  // menu and are freed with it or by LQtReleaseMenu.
  if (QMenu* m = LQtAsMenu(menu)) m->clear();
}

bool LQtSetMenuEnabled(MenuRef menu, bool enable) {
  QMenu* m = LQtAsMenu(menu);
  if (!m) return false;
  // Both flags matter to key matching: LQtMenuShortcutOverride reads the menu's own for a top
  // menu, while FindKey reads the action's for a submenu.
  m->setEnabled(enable);
  m->menuAction()->setEnabled(enable);
  return true;
}

bool LQtIsMenuEnabled(MenuRef menu) {
  QMenu* m = LQtAsMenu(menu);
  return m && m->isEnabled() && m->menuAction()->isEnabled();
}

bool LQtGetMenuTitle(MenuRef menu, char* out, uint32_t size) {
  // Emptied first, so the caller has a valid string even when the handle is bad.
  if (out && size) out[0] = 0;
  QMenu* m = LQtAsMenu(menu);
  if (!m) return false;
  QString t = m->title();
  t.replace(QStringLiteral("&&"), QStringLiteral("&"));
  return LQtCopyString(t, out, size);
}

// The index counts separators as well, like LQtCountMenuItems.
MenuRef LQtGetItemSubmenu(MenuRef menu, uint32_t index) {
  QMenu* m = LQtAsMenu(menu);
  if (!m || index >= uint32_t(m->actions().size())) return nullptr;
  QMenu* sub = m->actions()[index]->menu();
  return sub ? LQtMenuRef(sub) : nullptr;
}

bool LQtGetMenuCommandText(MenuRef menu, uint32_t command, char* out, uint32_t size) {
  if (out && size) out[0] = 0;
  QMenu* m = LQtAsMenu(menu);
  QAction* a = m ? FindCommand(m, command) : nullptr;
  if (!a) return false;
  QString t = a->text();
  t.replace(QStringLiteral("&&"), QStringLiteral("&"));
  return LQtCopyString(t, out, size);
}

uint32_t LQtGetMenuCommandMark(MenuRef menu, uint32_t command) {
  QMenu* m = LQtAsMenu(menu);
  QAction* a = m ? FindCommand(m, command) : nullptr;
  // An item set to kMenuMarkNone is left unchecked, so the stored mark is read only while one is
  // shown.
  if (!a || !a->isChecked()) return kMenuMarkNone;
  return a->property("lqtMark").toUInt();
}

bool LQtIsMenuCommandEnabled(MenuRef menu, uint32_t command) {
  QMenu* m = LQtAsMenu(menu);
  QAction* a = m ? FindCommand(m, command) : nullptr;
  return a && a->isEnabled();
}

// Answers 0 for a bad index, a separator and a submenu alike, the same as for an item appended
// with command 0.
uint32_t LQtGetMenuItemCommand(MenuRef menu, uint32_t index) {
  QMenu* m = LQtAsMenu(menu);
  if (!m || index >= uint32_t(m->actions().size())) return 0;
  QAction* a = m->actions()[index];
  return a->isSeparator() || a->menu() ? 0 : a->data().toUInt();
}

bool LQtIsMenuItemSeparator(MenuRef menu, uint32_t index) {
  QMenu* m = LQtAsMenu(menu);
  return m && index < uint32_t(m->actions().size()) && m->actions()[index]->isSeparator();
}

bool LQtIsTextEntryFocused(WindowRef window) {
  LQT_MAIN_THREAD(false);
  QWidget* w = LQtAsWindow(window);
  QWidget* focus = QApplication::focusWidget();
  // Focus in another window, such as a dialog over this one, does not count.
  if (!w || !focus || focus->window() != w) return false;
  if (auto* combo = qobject_cast<QComboBox*>(focus)) return combo->isEditable();
  // Only the widget's class is tested, so a read-only text field counts as text entry too.
  return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
         qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus);
}

bool LQtSetMenuCommandShortcut(MenuRef menu, uint32_t command, uint32_t keyCode, uint32_t modifiers,
                               uint8_t character) {
  QMenu* m = LQtAsMenu(menu);
  QAction* a = m ? FindCommand(m, command) : nullptr;
  if (!a) return false;
  int key = 0;
  // Printable characters other than space give the Qt key directly, as Qt's key values for them
  // equal the upper-case ASCII code: 'a' (97) becomes 65, Qt::Key_A. Space and keys without such a
  // character go by key code; if that is unknown, the old shortcut stays as it was.
  if (character > 32 && character < 127) {
    key = QChar(character).toUpper().unicode();
  } else if (!LQtQtKeyFromCode(keyCode, key)) {
    return false;
  }
  a->setShortcut(QKeySequence(LQtQtModifiers(modifiers) | Qt::Key(key)));
  // Qt's copy only draws the shortcut: matching is the key filter's, so Qt's
  // shortcut map must never fire it (a widget shortcut of a menu never does).
  a->setShortcutContext(Qt::WidgetShortcut);
  // FindKey compares these values, not Qt's sequence, so they must be changed together with it.
  a->setProperty(kKeyCode, QVariant::fromValue<uint>(keyCode));
  a->setProperty(kKeyMods, QVariant::fromValue<uint>(modifiers));
  a->setProperty(kKeyChar, QVariant::fromValue<uint>(character));
  return true;
}

bool LQtSetMenuMatchesKeys(MenuRef menu, bool match) {
  QMenu* m = LQtAsMenu(menu);
  if (!m) return false;
  // Drops deleted menus and this one, so a menu is listed once at most; switching it on again
  // moves it to the end of the search order.
  std::erase_if(gKeyMenus, [m](const QPointer<QMenu>& k) { return !k || k == m; });
  if (match) gKeyMenus.emplace_back(m);
  return true;
}

bool LQtMenuShortcutOverride(QWidget* receiver, QKeyEvent& e) {
  // A find left over from an earlier key must not survive into this one, whatever happens below.
  gPending = PendingItem{};
  if (gKeyMenus.empty()) return false;
  uint32_t code = 0, mods = 0;
  uint8_t character = 0;
  if (!LQtKeyFromEvent(e, code, mods, character)) return false;
  QAction* item = nullptr;
  QMenu* owner = nullptr;
  for (const QPointer<QMenu>& m : gKeyMenus)
    if (m && m->isEnabled() && (item = FindKey(m, code, mods, character, owner))) break;
  if (!item) return false;
  // Before the key is taken, the menu holding the item is asked through an event; a true result
  // from sending it means the item must not run.
  LQtEvent match(kEventClassMenu, kEventMenuMatchKey);
  match.Set(kEventParamDirectObject, LQtMenuRef(owner));
  match.Set(kEventParamKeyCode, code);
  match.Set(kEventParamKeyModifiers, mods);
  match.Set(kEventParamKeyChar, character);
  // The handler may delete the item while it runs, so the plain pointer is not used after the
  // event.
  QPointer<QAction> guard(item);
  const bool refused = LQtSendEventToEventTarget(match, LQtGetMenuEventTarget(LQtMenuRef(owner)));
  // Accepted either way, so that Qt's shortcuts never take the key: the press
  // then comes to the receiver, for the item or for the window.
  e.accept();
  if (!refused && guard)
    gPending = PendingItem{guard, receiver, e.timestamp(), e.key(), e.nativeScanCode()};
  // True says that the key belongs to a menu item, even when that item was refused.
  return true;
}

bool LQtMenuShortcutPress(QWidget* receiver, const QKeyEvent& e) {
  if (!gPending.item) return false;
  // Copied and cleared before the command is sent: one find runs the item once, and a handler that
  // runs its own event loop does not meet it again.
  const PendingItem pending = gPending;
  gPending = PendingItem{};
  // The item may have been disabled since the override; the press then goes on as an ordinary key.
  if (pending.receiver != receiver || pending.timestamp != e.timestamp() || pending.key != e.key() ||
      pending.scanCode != e.nativeScanCode() || !pending.item->isEnabled())
    return false;
  // From the menu to the key's window, as a chosen item's command goes.
  EventTargetRef target = LQtGetApplicationEventTarget();
  if (auto* window = dynamic_cast<LQtWindow*>(receiver->window()))
    target = LQtGetWindowEventTarget(LQtWindowRef(window));
  LQtEvent cmd(kEventClassCommand, kEventCommandProcess);
  cmd.Set(kEventParamDirectObject, HICommand{kHICommandFromMenu, pending.item->data().toUInt()});
  LQtSendEventToEventTarget(cmd, target);
  // The press is used up whether or not a handler took the command.
  return true;
}

bool LQtGetMenuCommandShortcutText(MenuRef menu, uint32_t command, char* out, uint32_t size) {
  if (out && size) out[0] = 0;
  QMenu* m = LQtAsMenu(menu);
  QAction* a = m ? FindCommand(m, command) : nullptr;
  if (!a) return false;
  // The portable form does not depend on the user's language.
  return LQtCopyString(a->shortcut().toString(QKeySequence::PortableText), out, size);
}

uint32_t LQtPopUpMenu(MenuRef menu, int32_t x, int32_t y) {
  QMenu* m = LQtAsMenu(menu);
  if (!m) return 0;
  // One menu is tracked at a time, so an earlier one is closed first.
  if (gTracked) gTracked->close();
  uint32_t chosen = 0;
  // The choice is taken from the triggered item, so a menu closed from code
  // while an item fires still reports it.
  QMetaObject::Connection c = QObject::connect(m, &QMenu::triggered, m, [&chosen, m](QAction* a) {
    // Items of submenus arrive here too, as Qt passes triggered up to the parent menus. The result
    // stays 0 if the menu closes without a choice.
    if (a && !a->isSeparator() && !a->menu()) chosen = a->data().toUInt();
    m->close();
  });
  gTracked = m;
  SendMenuEvent(m, kEventMenuOpening);
  // The menu can be deleted while exec runs its event loop, so it is touched afterwards only if
  // the guard still holds.
  QPointer<QMenu> guard(m);
  m->exec(QPoint(x, y));
  if (guard) {
    // The handler writes to chosen on this stack frame, so it must not outlive the call. If the
    // menu is gone, the connection went with it.
    QObject::disconnect(c);
    SendMenuEvent(m, kEventMenuClosed);
  }
  // Cleared only after the closed event, so a handler that releases the menu there still gets the
  // deferred delete. Another popup may have started meanwhile, and its entry is left alone.
  if (gTracked == m) gTracked = nullptr;
  return chosen;
}

void LQtCancelMenuTracking(MenuRef menu) {
  QMenu* m = LQtAsMenu(menu);
  // Closing makes exec return, so LQtPopUpMenu ends with 0 unless an item had already fired.
  if (m && m == gTracked) m->close();
}

MenuRef LQtGetTrackedMenu() {
  LQT_MAIN_THREAD(nullptr);
  return LQtMenuRef(gTracked.data());
}

// Global screen coordinates, the same that LQtPopUpMenu takes, so a menu can be opened at the
// pointer with them.
void LQtGetMousePosition(int32_t& x, int32_t& y) {
  LQT_MAIN_THREAD();
  const QPoint p = QCursor::pos();
  x = p.x();
  y = p.y();
}
