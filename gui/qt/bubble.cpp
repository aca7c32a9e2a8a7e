/*
 * Runs two kinds of floating window, a text tip and a notification, each behind a plain handle
 * that makes its window at the first show and keeps it through later hides. Both windows share a
 * base class that enters itself in a set of live windows; a native event filter, installed when a
 * handle is created, looks X button presses up in that set and calls the window's click handler.
 * Each show asks again whether a compositor runs and replaces a window made for the other answer.
 * The tip also watches the application's events while it is shown for an owner window; the
 * notification adds opacity fades and a timer that reports to the caller's callback. The measuring
 * and bounds functions supply the numbers a caller needs to place a bubble.
 */
#include "gui/qt/bubble.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTextOption>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <set>
#include <vector>

#include "gui/qt/qtlayer_p.h"

namespace {

// Null without an application object or on a platform other than xcb. Callers take null as "no
// compositor" and "no XInput extension", so nothing else here needs to ask for the platform.
xcb_connection_t* Connection() {
  if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// A closed path around the rectangle inset by (ix, iy), each corner a quarter circle.
QPainterPath FramePath(qreal w, qreal h, qreal ix, qreal iy, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(QRectF(ix, iy, w - 2 * ix, h - 2 * iy), radius, radius);
  return path;
}

class FloatingWindow;
// The constructor and destructor of FloatingWindow keep this set, so it holds exactly the windows
// that exist, hidden ones included. ClickFilter searches it to turn an X window id back into an
// object.
std::set<FloatingWindow*>& Live() {
  static std::set<FloatingWindow*> live;
  return live;
}

// Base of both bubbles.
class FloatingWindow : public QWidget {
 public:
  FloatingWindow(Qt::WindowType type, bool translucentWindow, qreal shapeInset, qreal shapeRadius)
      : QWidget(nullptr, type | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint),
        translucent(translucentWindow),
        inset(shapeInset),
        radius(shapeRadius) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // This attribute has to be in place before the native window is made. That is why translucent
    // is const and the show functions delete and remake a window when the compositor comes or
    // goes.
    if (translucent) setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    Live().insert(this);
  }
  ~FloatingWindow() override { Live().erase(this); }

  // A press of the first button inside the window.
  virtual void Clicked(const QPoint& at) = 0;
  // The window's outline.
  virtual QPainterPath Shape() const { return FramePath(width(), height(), inset, inset, radius); }
  // Runs on each resize, and LQtBubbleShow calls it as well, because the tip's outline can change
  // with its pointer while its size stays the same.
  void UpdateMask() {
    // Without a compositor the corners would show black: the shape becomes the mask.
    if (!translucent) setMask(QRegion(Shape().toFillPolygon().toPolygon()));
  }

  const bool translucent;

 protected:
  void resizeEvent(QResizeEvent*) override { UpdateMask(); }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) Clicked(e->position().toPoint());
  }
  // Clears to transparent and clips to the shape; the fill colour is answered
  // opaque when the window cannot be translucent.
  QColor Begin(QPainter& p, QColor fill) {
    p.setRenderHint(QPainter::Antialiasing);
    if (translucent) {
      // Source mode overwrites the old pixels, alpha included; blending a transparent colour over
      // them would leave them as they were.
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.fillRect(rect(), Qt::transparent);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
      fill.setAlpha(255);
    }
    // The clip stays set on the painter after the return, so a caller can fill the whole rectangle
    // and colour only the shape. Whoever strokes the outline must switch clipping off first.
    p.setClipPath(Shape());
    return fill;
  }

 private:
  const qreal inset, radius;
};

// The XInput extension's major opcode, 0 without it.
uint8_t XInputOpcode(xcb_connection_t* c) {
  // The answer is kept for each connection, so the server is asked once and not at every event; a
  // new connection, as after a new application object, asks again.
  static xcb_connection_t* owner = nullptr;
  static uint8_t opcode = 0;
  if (c != owner) {
    owner = c;
    opcode = 0;
    // The length sent is 15, without the terminating zero.
    static const char kName[] = "XInputExtension";
    xcb_query_extension_reply_t* r =
        xcb_query_extension_reply(c, xcb_query_extension(c, sizeof kName - 1, kName), nullptr);
    if (r && r->present) opcode = r->major_opcode;
    // XCB replies are allocated with malloc and belong to the caller; free accepts the null of a
    // failed query.
    free(r);
  }
  return opcode;
}

// The window and time of a press of the first button, core or XInput 2; 0
// for any other event.
xcb_window_t PressedWindow(const xcb_generic_event_t* ev, uint32_t& time) {
  // The top bit marks events sent by another client with SendEvent; it is masked off so that they
  // compare equal to the server's own.
  const uint8_t type = ev->response_type & 0x7F;
  if (type == XCB_BUTTON_PRESS) {
    auto* b = reinterpret_cast<const xcb_button_press_event_t*>(ev);
    time = b->time;
    return b->detail == 1 ? b->event : 0;
  }
  if (type != XCB_GE_GENERIC) return 0;
  xcb_connection_t* c = Connection();
  const uint8_t opcode = c ? XInputOpcode(c) : 0;
  // An XInput 2 device event: extension at 1, event type at 8, time at 12,
  // button at 16, event window at 24.
  auto* bytes = reinterpret_cast<const uint8_t*>(ev);
  // The fields are copied bytewise, so no alignment or struct type is assumed. The last read ends
  // at byte 28, within the 32 bytes an X event has at least, so they can be read before the opcode
  // check. The time is therefore set even when 0 is returned, and it counts only with a window.
  memcpy(&time, bytes + 12, 4);
  uint16_t evtype = 0;
  uint32_t button = 0, window = 0;
  memcpy(&evtype, bytes + 8, 2);
  memcpy(&button, bytes + 16, 4);
  memcpy(&window, bytes + 24, 4);
  constexpr uint16_t kXIButtonPress = 4;
  return opcode && bytes[1] == opcode && evtype == kXIButtonPress && button == 1 ? window : 0;
}

// Presses on the bubbles are taken from the X events themselves, so that an
// application-modal window, which keeps Qt's mouse events from other windows,
// does not swallow them.
class ClickFilter : public QAbstractNativeEventFilter {
 public:
  // Answering true ends the event here and Qt does not see it; this happens only for a press on
  // one of the live, visible bubbles or the second report of such a press.
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    uint32_t time = 0;
    const xcb_window_t pressed = PressedWindow(static_cast<xcb_generic_event_t*>(message), time);
    if (!pressed) return false;
    // The master pointer and the device behind it report the same press.
    if (pressed == lastWindow && time == lastTime) return true;
    for (FloatingWindow* w : Live()) {
      // internalWinId is 0 while no native window exists and does not create one, so such a window
      // cannot match the nonzero id of the press.
      if (!w->isVisible() || w->internalWinId() != pressed) continue;
      // Noted before the handler runs, so that the second report is recognised even if the handler
      // runs an event loop of its own.
      lastWindow = pressed;
      lastTime = time;
      // The position is the pointer's at this moment, in Qt's coordinates, not the one in the
      // event. The loop must end right after the call: the handler may delete a bubble, which
      // erases it from the set being walked.
      w->Clicked(w->mapFromGlobal(QCursor::pos()));
      return true;
    }
    return false;
  }

 private:
  xcb_window_t lastWindow = 0;
  uint32_t lastTime = 0;
};

// Installs one filter for each application object. The QPointer turns null when that object is
// destroyed, so a later one gets its own filter, even at the same address. Without an application
// nothing is installed, and the next creation of a handle tries again.
void EnsureClickFilter() {
  static ClickFilter* filter = nullptr;
  static QPointer<QCoreApplication> owner;
  if (!qApp || (filter && owner == qApp)) return;
  filter = new ClickFilter;  // lives as long as the program
  owner = qApp;
  qApp->installNativeEventFilter(filter);
}

// ---- the bubble tip

class BubbleWindow : public FloatingWindow {
 public:
  explicit BubbleWindow(bool translucentWindow) : FloatingWindow(Qt::ToolTip, translucentWindow, 1, 1) {}
  QString title, text;
  int titleHeight = 0;
  QFont textFont;
  // The side that carries the triangle, one of the kLQtBubblePointer values, and its place along
  // that side, which Shape() may shift to clear the corners.
  int pointer = kLQtBubblePointerNone, pointerAt = 0;
  QPointer<QWidget> owner;
  // The owner's position as last followed; the next move shifts the bubble by the difference from
  // it.
  QPoint ownerAt;
  // False from the show until control is back in the event loop; until then eventFilter lets
  // everything pass.
  bool armed = false;

  void Clicked(const QPoint&) override { hide(); }

  // The framed body: the window without the pointer's strip.
  QRect Body() const {
    // The pointer's strip is taken off one side only: a window of 107 by 50 with its pointer on
    // the left has a body of 100 by 50 starting at x = 7.
    const int p = kLQtBubblePointerSize;
    switch (pointer) {
      case kLQtBubblePointerLeft: return QRect(p, 0, width() - p, height());
      case kLQtBubblePointerRight: return QRect(0, 0, width() - p, height());
      case kLQtBubblePointerTop: return QRect(0, p, width(), height() - p);
      case kLQtBubblePointerBottom: return QRect(0, 0, width(), height() - p);
      default: return rect();
    }
  }

  // Joins the body and the triangle into one path, which serves as clip, as mask and as the
  // outline drawn, so the three agree. It depends on the current size and pointer fields.
  QPainterPath Shape() const override {
    const QRect b = Body();
    QPainterPath path;
    path.addRoundedRect(QRectF(b).adjusted(1, 1, -1, -1), 1, 1);
    if (pointer == kLQtBubblePointerNone) return path;
    const qreal p = kLQtBubblePointerSize, half = p;
    const bool vertical = pointer == kLQtBubblePointerLeft || pointer == kLQtBubblePointerRight;
    // Along the side, kept clear of the body's corners.
    const qreal room = vertical ? b.height() : b.width();
    // With half = 7 the tip stays at least 14 from either end. In a room of 100, a pointerAt of 5
    // becomes 14 and 95 becomes 86. Below 28 the lower limit would pass the upper one, which
    // std::clamp does not allow, so the tip goes to the middle: 10 in a room of 20.
    const qreal at = room < 4 * half ? room / 2 : std::clamp<qreal>(pointerAt, 2 * half, room - 2 * half);
    QPolygonF t;
    switch (pointer) {
      // The base lies half a pixel inside the body's outline (x = 8.5 against 8), so the union
      // leaves no line between body and triangle. The tip stops half a pixel short of the window's
      // edge, leaving room for the one-pixel pen.
      case kLQtBubblePointerLeft: t << QPointF(p + 1.5, at - half) << QPointF(0.5, at) << QPointF(p + 1.5, at + half); break;
      case kLQtBubblePointerRight:
        t << QPointF(b.right() - 0.5, at - half) << QPointF(width() - 0.5, at) << QPointF(b.right() - 0.5, at + half);
        break;
      case kLQtBubblePointerTop: t << QPointF(at - half, p + 1.5) << QPointF(at, 0.5) << QPointF(at + half, p + 1.5); break;
      default:
        t << QPointF(at - half, b.bottom() - 0.5) << QPointF(at, height() - 0.5) << QPointF(at + half, b.bottom() - 0.5);
        break;
    }
    QPainterPath arrow;
    arrow.addPolygon(t);
    arrow.closeSubpath();
    return path.united(arrow);
  }

  // While shown for a window: a key or a button pressed in it hides the bubble; it moves with it.
  bool eventFilter(QObject* o, QEvent* e) override {
    // Installed on the application object, so events of all its objects pass through here. The
    // answer is false throughout: the bubble watches, and the key or press still reaches its
    // receiver.
    if (!armed || !owner || !isVisible()) return false;
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
      case QEvent::Wheel:
        // Comparing the top-level window covers presses in any child control of the owner; events
        // that go to other windows leave the bubble up.
        if (o->isWidgetType() && static_cast<QWidget*>(o)->window() == owner) hide();
        break;
      case QEvent::Move:
        // Moved with its window, so that it keeps pointing at its control.
        if (o == owner && owner->pos() != ownerAt) {
          // An owner going from (100, 100) to (130, 90) shifts the bubble by (30, -10). A move
          // made before arming is not followed at once, but ownerAt keeps the old position, so the
          // next move makes up for it.
          move(pos() + owner->pos() - ownerAt);
          ownerAt = owner->pos();
        }
        break;
      default:
        break;
    }
    return false;
  }

 protected:
  void hideEvent(QHideEvent*) override {
    // Undoes what LQtBubbleShow set up, whichever way the bubble was hidden: a click, an event in
    // the owner, or a call. Removing a filter that was not installed does nothing.
    armed = false;
    if (qApp) qApp->removeEventFilter(this);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Begin is evaluated as an argument, so the clearing and the clip are done before this fill is
    // drawn.
    p.fillRect(rect(), Begin(p, QColor(240, 240, 240, static_cast<int>(0.95 * 255 + 0.5))));
    // The outline: a frame that sets the bubble off from the window under it.
    p.setClipping(false);
    p.setPen(QPen(QColor(118, 118, 118), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Shape());
    p.setPen(Qt::black);
    p.setFont(textFont);
    const QFontMetrics m(textFont);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip;
    const QRect b = Body();
    // The offset from the body's top: a title of height 16 covers 4 to 20, and the text starts at
    // 24, four pixels below it.
    int y = 4;
    if (!title.isEmpty()) {
      p.drawText(QRect(b.x() + 4, b.y() + y, m.horizontalAdvance(title), titleHeight), flags, title);
      y = titleHeight + 8;
    }
    // Wrapped only where the body is narrower than the text's own width.
    const int room = b.width() - 8, wide = m.horizontalAdvance(text);
    // In a room of 100, text 90 wide is drawn in 90 without wrapping, and text 150 wide is wrapped
    // at 100. Leaving the wrap flag out in the first case keeps a rounding of the widths from
    // breaking the last word off.
    if (!text.isEmpty())
      p.drawText(QRect(b.x() + 4, b.y() + y, std::max(std::min(room, wide), 1), b.height() - y),
                 wide > room ? flags | Qt::TextWordWrap : flags, text);
  }
};

}  // namespace

// Asks the X server anew at each call, with up to two round trips, so the answer follows a
// compositor that starts or stops. Each failure on the way counts as no compositor.
bool LQtCompositorActive() {
  xcb_connection_t* c = Connection();
  if (!c) return false;
  // The X screen of the display name (":0.1" is screen 1).
  int screen = 0;
  const QByteArray name = qgetenv("DISPLAY");
  const int dot = name.lastIndexOf('.'), colon = name.lastIndexOf(':');
  // A dot counts only after the colon, so the dots of a host name, as in "a.b:0", leave the screen
  // at 0.
  if (colon >= 0 && dot > colon) screen = name.mid(dot + 1).toInt();
  const QByteArray atomName = "_NET_WM_CM_S" + QByteArray::number(screen);
  // The argument 1 means "only if it exists": when no client has ever used the name, the atom
  // comes back as none and the owner need not be asked for.
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 1, static_cast<uint16_t>(atomName.size()), atomName.constData()), nullptr);
  if (!atom) return false;
  const xcb_atom_t a = atom->atom;
  free(atom);
  if (a == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a), nullptr);
  if (!owner) return false;
  const bool owned = owner->owner != XCB_NONE;
  free(owner);
  return owned;
}

// The handle outlives its window. The pointer is null before the first show and turns null by
// itself whenever the window is deleted, so each function tests it.
struct LQtBubble {
  QPointer<BubbleWindow> window;
};

QWidget* LQtBubbleWidget(LQtBubble* bubble) { return bubble ? bubble->window.data() : nullptr; }

LQtBubble* LQtBubbleCreate() {
  LQT_MAIN_THREAD(nullptr);
  EnsureClickFilter();
  return new LQtBubble;
}

// Accepts null, and a bubble that was never shown; deleting the window also takes it out of the
// live set.
void LQtBubbleDestroy(LQtBubble* bubble) {
  if (!bubble) return;
  delete bubble->window.data();
  delete bubble;
}

void LQtBubbleMeasureText(FontRef font, const char* text, int32_t& w, int32_t& h) {
  w = h = 0;
  if (!text || !*text) return;
  const QFontMetrics m(LQtFontOf(font));
  const QString s = QString::fromUtf8(text);
  w = m.horizontalAdvance(s);
  // At its own width no line wraps; asking the layout to wrap there could
  // break the last word off by a rounding of the advances.
  h = m.boundingRect(QRect(0, 0, std::max(w, 1), 100000), Qt::AlignLeft, s).height();
}

void LQtBubbleMeasureTextWrapped(FontRef font, const char* text, int32_t maxWidth, int32_t& w, int32_t& h) {
  w = h = 0;
  if (!text || !*text) return;
  const QFontMetrics m(LQtFontOf(font));
  // The height of 100000 is only a bound large enough not to matter. The width returned is that of
  // the longest line and can be less than maxWidth; a maxWidth below 1 counts as 1.
  const QRect r = m.boundingRect(QRect(0, 0, std::max(maxWidth, 1), 100000), Qt::AlignLeft | Qt::TextWordWrap,
                                 QString::fromUtf8(text));
  w = r.width();
  h = r.height();
}

namespace {

// A plain-text label's text where its alignment puts it; the label itself otherwise.
QRect DrawnPart(QWidget* w) {
  auto* label = qobject_cast<QLabel*>(w);
  // Rich text is left out because plain font metrics would measure its markup, and a picture has
  // no text to measure; such labels count with their whole area.
  if (!label || label->textFormat() == Qt::RichText || label->text().isEmpty() || !label->pixmap().isNull())
    return w->rect();
  const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
  // Cut to the label's own area, since the text can measure larger than the label that shows it.
  // The result can be empty.
  return label->fontMetrics().boundingRect(label->contentsRect(), flags, label->text()).intersected(w->rect());
}

// A group box's title, in its own coordinates.
QRect GroupTitle(QGroupBox* g) {
  // The style is asked where it puts the title, with options filled in from the box, so the answer
  // follows the style in use. An empty title gives an empty rectangle, which KeepClear drops.
  if (g->title().isEmpty()) return QRect();
  QStyleOptionGroupBox opt;
  opt.initFrom(g);
  opt.text = g->title();
  opt.textAlignment = g->alignment();
  opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
  opt.lineWidth = 1;
  return g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
}

// Panes, group boxes and whatever holds the target are looked into; of a
// group box only the title is kept clear.
void KeepClear(QWidget* parent, QWidget* target, const QRect& targetArea, std::vector<QRect>& out) {
  for (QObject* o : parent->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w->isWindow() || !w->isVisible() || w == target || target->isAncestorOf(w)) continue;
    // The exact metaobject of QWidget marks a plain pane, which draws no content to protect. A
    // group box that holds the target also goes this way, so its title is not kept clear.
    if (w->metaObject() == &QWidget::staticMetaObject || w->isAncestorOf(target)) {
      KeepClear(w, target, targetArea, out);
      continue;
    }
    const QRect area(w->mapToGlobal(QPoint(0, 0)), w->size());
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
      KeepClear(w, target, targetArea, out);
      const QRect title = GroupTitle(g);
      // A box can surround the target on the screen without being its parent; comparing the areas
      // finds that case and leaves the title out.
      if (w->isEnabled() && !title.isEmpty() && !area.contains(targetArea)) out.push_back(title.translated(area.topLeft()));
      continue;
    }
    if (!w->isEnabled() || area.contains(targetArea)) continue;
    const QRect drawn = DrawnPart(w);
    if (!drawn.isEmpty()) out.push_back(drawn.translated(area.topLeft()));
  }
}

}  // namespace

bool LQtGetBubbleTargetBounds(ControlRef control, LQtRect& out) {
  out = LQtRect();
  QWidget* w = LQtAsControl(control);
  if (!w) return false;
  QRect r = DrawnPart(w);
  // A label whose text falls wholly outside its area gives nothing to point at, so the full
  // control is used.
  if (r.isEmpty()) r = w->rect();
  r.translate(w->mapToGlobal(QPoint(0, 0)));
  out = LQtRect{r.x(), r.y(), r.width(), r.height()};
  return true;
}

int32_t LQtGetBubbleKeepClear(WindowRef window, ControlRef control, LQtRect* out, int32_t max) {
  LQtWindow* win = LQtAsWindow(window);
  QWidget* target = LQtAsControl(control);
  if (!win || !target) return 0;
  std::vector<QRect> found;
  KeepClear(win->content ? win->content : win, target, QRect(target->mapToGlobal(QPoint(0, 0)), target->size()),
            found);
  // With 12 found and a max of 8, eight are written and 12 is returned, so a caller must not read
  // past max. With a max of 0, out is not touched.
  for (size_t i = 0; i < found.size() && static_cast<int32_t>(i) < max; ++i)
    out[i] = LQtRect{found[i].x(), found[i].y(), found[i].width(), found[i].height()};
  return static_cast<int32_t>(found.size());
}

bool LQtBubbleShow(LQtBubble* bubble, const LQtRect& bounds, FontRef font, const char* title, const char* text,
                   int32_t titleHeight, int32_t pointer, int32_t pointerAt, WindowRef owner, ControlRef control) {
  LQT_MAIN_THREAD(false);
  if (!bubble) return false;
  const bool translucent = LQtCompositorActive();
  // Deleting the window clears the QPointer, which makes the next line create one of the right
  // kind.
  if (bubble->window && bubble->window->translucent != translucent) delete bubble->window.data();
  if (!bubble->window) bubble->window = new BubbleWindow(translucent);
  BubbleWindow* w = bubble->window;
  // Hiding first runs hideEvent, which disarms the bubble and removes its event filter, so a
  // repeated show starts from a clean state before the fields change.
  w->hide();
  w->title = QString::fromUtf8(title ? title : "");
  w->text = QString::fromUtf8(text ? text : "");
  w->titleHeight = titleHeight;
  w->textFont = LQtFontOf(font);
  w->pointer = pointer;
  w->pointerAt = pointerAt;
  w->setGeometry(bounds.x, bounds.y, std::max(bounds.w, 1), std::max(bounds.h, 1));
  // Needed when the size is unchanged but the pointer's side or place is not: no resize event
  // would then renew the mask.
  w->UpdateMask();
  w->owner = LQtAsWindow(owner);
  if (w->owner) w->ownerAt = w->owner->pos();
  w->setProperty("lqtBubbleOwner", QVariant::fromValue<QObject*>(w->owner.data()));
  w->setProperty("lqtBubbleControl", QVariant::fromValue<QObject*>(LQtAsControl(control)));
  w->show();
  w->update();
  if (w->owner) {
    qApp->installEventFilter(w);
    // Armed once the event that showed it is done with.
    QPointer<BubbleWindow> guard(w);
    // A zero timer fires once control is back in the event loop, so the key or press that led to
    // this show cannot hide the bubble as it travels on. With w as context the timer is dropped if
    // the window dies, and a bubble hidden meanwhile is not armed.
    QTimer::singleShot(0, w, [guard] {
      if (guard && guard->isVisible()) guard->armed = true;
    });
  }
  return true;
}

void LQtBubbleHide(LQtBubble* bubble) {
  if (bubble && bubble->window) bubble->window->hide();
}

bool LQtBubbleIsVisible(LQtBubble* bubble) { return bubble && bubble->window && bubble->window->isVisible(); }

bool LQtBubbleGetBounds(LQtBubble* bubble, LQtRect& out) {
  out = LQtRect();
  if (!bubble || !bubble->window) return false;
  const QRect r = bubble->window->geometry();
  out = LQtRect{r.x(), r.y(), r.width(), r.height()};
  return true;
}

bool LQtGetScreenRectOfWindow(WindowRef window, LQtRect& out) {
  out = LQtRect();
  QScreen* best = QGuiApplication::primaryScreen();
  if (QWidget* w = LQtAsWindow(window)) {
    const QRect frame = w->frameGeometry();
    // Starting at -1 lets the first screen win even with no overlap, so a window outside all
    // screens still gets an answer. A window of 400 by 300 with 100 columns on one screen and 300
    // on the next compares 30000 with 90000 and takes the second; a tie keeps the earlier.
    int64_t bestArea = -1;
    for (QScreen* s : QGuiApplication::screens()) {
      const QRect i = s->geometry().intersected(frame);
      const int64_t area = i.isEmpty() ? 0 : static_cast<int64_t>(i.width()) * i.height();
      if (area > bestArea) {
        bestArea = area;
        best = s;
      }
    }
  }
  if (!best) return false;
  // The screen is chosen by its full geometry, but the area returned leaves out what the desktop
  // reserves, such as panels.
  const QRect r = best->availableGeometry();
  out = LQtRect{r.x(), r.y(), r.width(), r.height()};
  return true;
}

bool LQtGetControlScreenPosition(ControlRef control, int32_t& x, int32_t& y) {
  x = y = 0;
  QWidget* w = LQtAsControl(control);
  if (!w) return false;
  const QPoint p = w->mapToGlobal(QPoint(0, 0));
  x = p.x();
  y = p.y();
  return true;
}

// ---- the notify bubble

namespace {

constexpr int kFadeMs = 200;
const QRect kCloseButton(6, 6, 20, 20);
// The icon ends at x = 68; the text column drawn in paintEvent runs from 80 to 320.
const QRectF kIconRect(20, 44, 48, 48);

class NotifyWindow : public FloatingWindow {
 public:
  explicit NotifyWindow(bool translucentWindow) : FloatingWindow(Qt::Tool, translucentWindow, 1, 10) {
    setFixedSize(kLQtNotifyWidth, kLQtNotifyHeight);
  }
  // Not a guarded pointer: LQtNotifyDestroy has to delete the window before the record it points
  // to.
  LQtNotify* owner = nullptr;
  bool hovered = false;

  void Clicked(const QPoint& at) override;

 protected:
  void enterEvent(QEnterEvent*) override {
    hovered = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    hovered = false;
    update();
  }
  void paintEvent(QPaintEvent*) override;
};

}  // namespace

struct LQtNotify {
  QPointer<NotifyWindow> window;
  QPointer<QPropertyAnimation> fade;
  QTimer* timer = nullptr;
  // Set while the window is still on screen but already counts as gone: clicks are ignored and
  // LQtNotifyIsVisible answers false.
  bool fadingOut = false;
  QString caption, text;
  QFont captionFont, textFont;
  QImage icon;
  LQtNotifyClickProc click = nullptr;
  LQtNotifyTimeProc timeUp = nullptr;
  void* context = nullptr;

  // An animation stopped before its end does not emit finished, so the hide tied to a fade-out
  // does not run and the opacity stays where it was. Callers must hide the window or set its
  // opacity themselves.
  void StopFade() {
    // A stopped animation deletes itself later.
    if (fade) fade->stop();
    fade = nullptr;
    fadingOut = false;
  }
};

void NotifyWindow::Clicked(const QPoint& at) {
  if (!owner || !owner->click || owner->fadingOut) return;
  // The last statement on purpose: the callback may change or destroy the bubble, so neither the
  // window nor its owner is used afterwards.
  owner->click(kCloseButton.contains(at), owner->context);
}

void NotifyWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Begin(p, QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.85f)));
  if (!owner) return;
  // Words wrap; a word longer than the line (a file name) is broken, not cut.
  QTextOption wrap(Qt::AlignLeft | Qt::AlignTop);
  wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  const QRectF measure(0, 0, 240, 100000);
  p.setFont(owner->captionFont);
  const qreal ch = owner->caption.isEmpty() ? 0 : p.boundingRect(measure, owner->caption, wrap).height();
  p.setFont(owner->textFont);
  const qreal th = owner->text.isEmpty() ? 0 : p.boundingRect(measure, owner->text, wrap).height();
  // Centres caption, a gap of 14 and text as one block, on a whole pixel. With heights 20 and 36
  // in 130, the caption starts at 30 and the text at 64, ending at 100 with 30 left below.
  const qreal top = std::floor((height() - (ch + 14 + th)) / 2);
  p.setPen(Qt::white);
  p.setFont(owner->captionFont);
  p.drawText(QRectF(80, top, 240, 300), owner->caption, wrap);
  p.setFont(owner->textFont);
  p.drawText(QRectF(80, top + std::ceil(ch) + 14, 240, 300), owner->text, wrap);
  if (!owner->icon.isNull()) p.drawImage(kIconRect, owner->icon);
  if (hovered) {
    p.setClipping(false);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(FramePath(width(), height(), 2, 2, 10));
    // The circle has radius 10 about (16, 16) and so fills kCloseButton, the area Clicked tests;
    // the cross runs between 11 and 21 both ways. Move the constant and drawing and hit area move
    // together.
    const qreal r = 10, x = kCloseButton.x(), y = kCloseButton.y();
    p.drawEllipse(QPointF(x + r, y + r), r, r);
    p.drawLine(QPointF(x + r / 2, y + r / 2), QPointF(x + 3 * r / 2, y + 3 * r / 2));
    p.drawLine(QPointF(x + 3 * r / 2, y + r / 2), QPointF(x + r / 2, y + 3 * r / 2));
  }
}

QWidget* LQtNotifyWidget(LQtNotify* bubble) { return bubble ? bubble->window.data() : nullptr; }

LQtNotify* LQtNotifyCreate(LQtNotifyClickProc click, LQtNotifyTimeProc timeUp, void* context) {
  LQT_MAIN_THREAD(nullptr);
  EnsureClickFilter();
  auto* b = new LQtNotify;
  b->click = click;
  b->timeUp = timeUp;
  b->context = context;
  b->timer = new QTimer;
  b->timer->setSingleShot(true);
  // The lambda holds the bare record, so the timer must not outlive it; LQtNotifyDestroy deletes
  // the timer first, which ends the connection.
  QObject::connect(b->timer, &QTimer::timeout, [b] {
    if (b->timeUp) b->timeUp(b->context);
  });
  return b;
}

void LQtNotifyDestroy(LQtNotify* bubble) {
  if (!bubble) return;
  bubble->StopFade();
  delete bubble->timer;
  delete bubble->window.data();
  delete bubble;
}

void LQtNotifySetContent(LQtNotify* bubble, const char* caption, const char* text, FontRef captionFont,
                         FontRef textFont, ImageRef icon) {
  LQT_MAIN_THREAD();
  if (!bubble) return;
  // Each of "\r\n", "\n\r", "\n" and "\r" ends one line.
  auto lines = [](const char* t) {
    QString s = QString::fromUtf8(t ? t : "");
    // The pairs go before the single "\r": replaced first, the "\r" of "a\r\nb" would become a
    // second line end and leave an empty line.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
  };
  bubble->caption = lines(caption);
  bubble->text = lines(text);
  bubble->captionFont = LQtFontOf(captionFont);
  bubble->textFont = LQtFontOf(textFont);
  bubble->icon = LQtImageOf(icon);
  if (bubble->window) bubble->window->update();
}

bool LQtNotifyShow(LQtNotify* bubble, int32_t x, int32_t y, int32_t seconds, bool fade) {
  LQT_MAIN_THREAD(false);
  if (!bubble) return false;
  // The old time and fade are ended first, so that neither can act on the bubble being shown now.
  bubble->timer->stop();
  bubble->StopFade();
  const bool translucent = LQtCompositorActive();
  if (bubble->window && bubble->window->translucent != translucent) delete bubble->window.data();
  if (!bubble->window) {
    bubble->window = new NotifyWindow(translucent);
    bubble->window->owner = bubble;
  }
  NotifyWindow* w = bubble->window;
  w->hide();
  w->hovered = false;
  w->move(x, y);
  // Fading needs a compositor; without one the window shows at once.
  const bool animate = fade && translucent;
  // Set before show, so a fade-in does not flash at full strength. The 1.0 also undoes an opacity
  // left behind by an earlier fade-out.
  w->setWindowOpacity(animate ? 0.0 : 1.0);
  w->show();
  w->raise();
  w->update();
  if (animate) {
    // The window is the animation's parent, so deleting the window takes a running fade with it.
    auto* a = new QPropertyAnimation(w, "windowOpacity");
    a->setDuration(kFadeMs);
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    bubble->fade = a;
    a->start(QAbstractAnimation::DeleteWhenStopped);
  }
  // The time starts together with the fade-in and includes it. 5 gives 5000 ms; zero or less ends
  // at the next pass of the event loop; above 2147483 seconds the product would overflow an int,
  // so INT_MAX is used.
  bubble->timer->start(seconds <= 0 ? 0 : seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000);
  return true;
}

void LQtNotifyHide(LQtNotify* bubble, bool fade) {
  LQT_MAIN_THREAD();
  if (!bubble) return;
  bubble->timer->stop();
  bubble->StopFade();
  NotifyWindow* w = bubble->window;
  if (!w || !w->isVisible()) return;
  w->hovered = false;
  if (!fade || !w->translucent) {
    w->hide();
    return;
  }
  auto* a = new QPropertyAnimation(w, "windowOpacity");
  a->setDuration(kFadeMs);
  // Starts from the present opacity, so a bubble hidden halfway through its fade-in does not jump
  // to full strength first.
  a->setStartValue(w->windowOpacity());
  a->setEndValue(0.0);
  // With w as context, the connection goes away with the window and the lambda cannot meet a
  // deleted one.
  QObject::connect(a, &QPropertyAnimation::finished, w, [w] { w->hide(); });
  bubble->fade = a;
  bubble->fadingOut = true;
  w->update();
  a->start(QAbstractAnimation::DeleteWhenStopped);
}

bool LQtNotifyIsVisible(LQtNotify* bubble) {
  return bubble && bubble->window && bubble->window->isVisible() && !bubble->fadingOut;
}

bool LQtNotifyGetBounds(LQtNotify* bubble, LQtRect& out) {
  out = LQtRect();
  if (!bubble || !bubble->window) return false;
  const QRect r = bubble->window->geometry();
  out = LQtRect{r.x(), r.y(), r.width(), r.height()};
  return true;
}

bool LQtNotifyIsHovered(LQtNotify* bubble) { return bubble && bubble->window && bubble->window->hovered; }

bool LQtNotifyIsTranslucent(LQtNotify* bubble) { return bubble && bubble->window && bubble->window->translucent; }

// During a fade this is the value of the moment; without a window it is 0.
float LQtNotifyOpacity(LQtNotify* bubble) {
  return bubble && bubble->window ? static_cast<float>(bubble->window->windowOpacity()) : 0.f;
}
