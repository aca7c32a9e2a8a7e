// Qt's events of views turned into the framework's (class, kind) events, sent
// along the chain view -> window -> application.
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QWheelEvent>

#include "gui/qt/events.h"
#include "gui/qt/qtlayer_p.h"

namespace {

// The widget whose paint event is being handled, null the rest of the time. Paint() sets and
// restores it; LQtPaintingWidget() reads it.
QPointer<QWidget> gPainting;

// Qt hands an input event nobody accepted on to the parent widget; the chain
// already went past it, so such a second delivery is not sent again.
struct LastInput {
  QEvent::Type type = QEvent::None;
  quint64 timestamp = 0;
  QPointF global;
  QPointer<QWidget> receiver;
} gLast;

// A repeat has the same type, time and screen position as the last event and arrives at an
// ancestor of its receiver. gLast is left alone on a repeat, so the grandparent's delivery is
// matched against the first receiver as well. Anything else is stored as the new last event.
bool IsRepeat(QWidget* receiver, const QInputEvent* e, const QPointF& global) {
  if (gLast.receiver && gLast.type == e->type() && gLast.timestamp == e->timestamp() && gLast.global == global &&
      receiver->isAncestorOf(gLast.receiver))
    return true;
  gLast.type = e->type();
  gLast.timestamp = e->timestamp();
  gLast.global = global;
  gLast.receiver = receiver;
  return false;
}

// Events may arrive at a child inside the view, so its local point is moved into the view's
// coordinates.
LQtPoint PointIn(QWidget* view, QWidget* from, const QPointF& p) {
  const QPoint q = from == view ? p.toPoint() : from->mapTo(view, p.toPoint());
  return LQtPoint{q.x(), q.y()};
}

// 0 covers both other buttons and no button, as in a plain move.
uint16_t ButtonNumber(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton:
      return 1;
    case Qt::RightButton:
      return 2;
    case Qt::MiddleButton:
      return 3;
    default:
      return 0;
  }
}

// True when some handler along the chain took the event.
bool Send(LQtEvent& e, QWidget* view) {
  const ControlRef ref = LQtControlRef(view);
  e.Set(kEventParamDirectObject, ref);
  return LQtSendEventToEventTarget(e, LQtGetControlEventTarget(ref));
}

constexpr const char* kMouseTargetName = "LQtWindowMouseTarget";

// Only looks for the target and never makes one; it exists once LQtGetWindowMouseTarget() has been
// called for the window. The search is limited to direct children so that a target of a nested
// window is not found.
QObject* MouseTargetOf(QWidget* view) {
  LQtWindow* w = LQtWindowOf(view->window());
  return w ? w->findChild<QObject*>(kMouseTargetName, Qt::FindDirectChildrenOnly) : nullptr;
}

// Bits, unlike ButtonNumber(): left and middle held together give 1 + 4 = 5.
uint32_t Chord(Qt::MouseButtons b) {
  return ((b & Qt::LeftButton) ? 1u : 0u) | ((b & Qt::RightButton) ? 2u : 0u) | ((b & Qt::MiddleButton) ? 4u : 0u);
}

// The window's mouse target first, then the view's chain.
bool SendMouse(LQtEvent& e, QWidget* view, const QPointF& global, Qt::MouseButtons buttons) {
  static uint64_t serial = 0;
  const QPoint g = global.toPoint();
  e.Set(kEventParamMouseGlobalLocation, LQtPoint{g.x(), g.y()});
  e.Set(kEventParamMouseChord, Chord(buttons));
  // Set before the copy is made, so the mouse target and the chain see the same serial for one
  // event.
  e.Set(kEventParamEventSerial, ++serial);
  e.Set(kEventParamDirectObject, LQtControlRef(view));
  QPointer<QWidget> guard = view;
  if (QObject* tap = MouseTargetOf(view)) {
    // The target gets its own event and its answer is ignored, so it can watch but not stop the
    // chain.
    LQtEvent copy = e;
    LQtSendEventToTargetOnly(copy, tap);
  }
  // A handler on the target may have deleted the view; then the chain is skipped and the event
  // counts as not taken.
  return guard && Send(e, guard);
}

bool Mouse(QWidget* view, QWidget* from, QMouseEvent* me) {
  if (IsRepeat(from, me, me->globalPosition())) return false;
  uint32_t kind = kEventMouseMoved;
  uint32_t clicks = 0;
  switch (me->type()) {
    case QEvent::MouseButtonPress:
      kind = kEventMouseDown;
      clicks = 1;
      break;
    case QEvent::MouseButtonDblClick:
      kind = kEventMouseDown;
      // Qt sends a double click in place of the second press, so it becomes a second mouse-down
      // with count 2. Releases and moves carry 0.
      clicks = 2;
      break;
    case QEvent::MouseButtonRelease:
      kind = kEventMouseUp;
      break;
    default:
      // Only moves get here, and a held button makes them drags.
      kind = me->buttons() != Qt::NoButton ? kEventMouseDragged : kEventMouseMoved;
      break;
  }
  LQtEvent e(kEventClassMouse, kind);
  e.Set(kEventParamMouseLocation, PointIn(view, from, me->position()));
  e.Set(kEventParamMouseButton, ButtonNumber(me->button()));
  e.Set(kEventParamClickCount, clicks);
  e.Set(kEventParamMouseModifiers, LQtModifierBitsFromQt(me->modifiers()));
  return SendMouse(e, view, me->globalPosition(), me->buttons());
}

bool Wheel(QWidget* view, QWidget* from, QWheelEvent* we) {
  if (IsRepeat(from, we, we->globalPosition())) return false;
  const QPoint angle = we->angleDelta();
  // One event carries one axis: vertical wins if both moved, and also stands in when neither did.
  const bool vertical = angle.y() != 0 || angle.x() == 0;
  const int raw = vertical ? angle.y() : angle.x();
  // Eighths of a degree, 120 to a notch; a fine wheel still moves by one.
  int32_t notches = raw / 120;
  // Division drops the remainder: 300 gives 2 notches, while -30 gives 0 and is raised to -1.
  if (notches == 0 && raw != 0) notches = raw > 0 ? 1 : -1;
  LQtEvent e(kEventClassMouse, kEventMouseWheelMoved);
  e.Set(kEventParamMouseLocation, PointIn(view, from, we->position()));
  e.Set(kEventParamMouseWheelAxis, static_cast<uint16_t>(vertical ? 0 : 1));
  e.Set(kEventParamMouseWheelDelta, notches);
  e.Set(kEventParamMouseModifiers, LQtModifierBitsFromQt(we->modifiers()));
  return SendMouse(e, view, we->globalPosition(), we->buttons());
}

bool ContextMenu(QWidget* view, QWidget* from, QContextMenuEvent* ce) {
  if (IsRepeat(from, ce, QPointF(ce->globalPos()))) return false;
  LQtEvent e(kEventClassControl, kEventControlContextualMenuClick);
  e.Set(kEventParamMouseLocation, PointIn(view, from, QPointF(ce->pos())));
  e.Set(kEventParamMouseModifiers, LQtModifierBitsFromQt(ce->modifiers()));
  // Goes straight to the view's chain, so the window's mouse target does not hear of it.
  return Send(e, view);
}

bool Paint(QWidget* view, QWidget* from, QPaintEvent* pe) {
  // The area is given in the view's coordinates: for a child at (10, 20), its rectangle (0, 0, 50,
  // 30) becomes (10, 20, 50, 30).
  const QRect r = pe->rect().translated(from == view ? QPoint() : from->mapTo(view, QPoint(0, 0)));
  LQtEvent e(kEventClassControl, kEventControlDraw);
  e.Set(kEventParamDrawArea, LQtRect{r.x(), r.y(), r.width(), r.height()});
  // A draw handler may force another widget to paint at once, so the outer value is put back
  // afterwards. The widget recorded is the one that got Qt's event, which can be a child of the
  // view.
  QPointer<QWidget> outer = gPainting;
  gPainting = from;
  const bool taken = Send(e, view);
  gPainting = outer;
  return taken;
}

}  // namespace

QWidget* LQtPaintingWidget() { return gPainting; }

EventTargetRef LQtGetWindowMouseTarget(WindowRef window) {
  LQT_MAIN_THREAD(nullptr);
  LQtWindow* w = LQtAsWindow(window);
  if (!w) return nullptr;
  QObject* tap = w->findChild<QObject*>(kMouseTargetName, Qt::FindDirectChildrenOnly);
  if (!tap) {
    // Made on first request and owned by the window, so it goes when the window does.
    tap = new QObject(w);
    tap->setObjectName(kMouseTargetName);
  }
  return LQtTargetRef(tap);
}

// Answers true only when a handler took a paint, mouse, wheel or context menu event. The first
// switch drops other types before the search for a view.
bool LQtDispatchViewEvent(QObject* receiver, QEvent* e) {
  switch (e->type()) {
    case QEvent::Paint:
    case QEvent::Resize:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::ContextMenu:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      break;
    default:
      return false;
  }
  if (!receiver->isWidgetType()) return false;
  auto* from = static_cast<QWidget*>(receiver);
  QWidget* view = LQtNearestView(from);
  if (!view) return false;
  const bool own = view == from;
  switch (e->type()) {
    case QEvent::Paint:
      // A child that draws itself (a GL view) keeps its paint events.
      if (!own && from->property(kLQtOwnPaintProperty).toBool()) return false;
      return Paint(view, from, static_cast<QPaintEvent*>(e));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
      return Mouse(view, from, static_cast<QMouseEvent*>(e));
    case QEvent::Wheel:
      return Wheel(view, from, static_cast<QWheelEvent*>(e));
    case QEvent::ContextMenu:
      return ContextMenu(view, from, static_cast<QContextMenuEvent*>(e));
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
      LQtEvent ev(kEventClassControl, kEventControlSetFocusPart);
      ev.Set(kEventParamControlPart, e->type() == QEvent::FocusIn ? kViewFocusIn : kViewFocusOut);
      Send(ev, view);
      // Focus changes are only reported; the handlers' answer does not affect the result.
      return false;
    }
    default:
      break;
  }
  // A child's own size and the pointer crossing between children are not the view's.
  if (!own) return false;
  if (e->type() == QEvent::Resize) {
    // The bounds are in the parent's coordinates. A move without a change of size brings no
    // Resize, and so no event from here.
    const QRect r = view->geometry();
    LQtEvent ev(kEventClassControl, kEventControlBoundsChanged);
    ev.Set(kEventParamCurrentBounds, LQtRect{r.x(), r.y(), r.width(), r.height()});
    Send(ev, view);
  } else {
    LQtEvent ev(kEventClassMouse, e->type() == QEvent::Enter ? kEventMouseEntered : kEventMouseExited);
    Send(ev, view);
  }
  return false;
}
