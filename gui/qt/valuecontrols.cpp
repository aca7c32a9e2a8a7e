/*
 * Creates value views as Qt widgets and reads and changes them through ControlRef handles. Make
 * builds a widget, places it and registers it under a kind code; later calls look the widget up
 * from its handle and, where they need a particular class, check that code before casting. User
 * actions travel from Qt's signals or mouse events through SendToView to the event target of the
 * view itself. A quiet flag in several widgets is raised while code changes them, so that such
 * changes are not reported as user actions.
 */
#include "gui/qt/valuecontrols.h"

#include <QDateEdit>
#include <QLabel>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "gui/qt/controls.h"
#include "gui/qt/events.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/view.h"

namespace {

// Adds the layer's disposal to a widget class. It runs in the outermost destructor, while the Base
// part is still whole and before Qt's own destructor deletes the child widgets.
template <class Base>
class View : public Base {
 public:
  explicit View(QWidget* parent) : Base(parent) {}
  ~View() override { LQtDisposeViewTree(this); }
};

// Returns null when the parent handle gives no widget. The kind must match T, because the As...
// helpers below cast on the strength of it. Negative sizes become 0, and the Qt parent owns the
// result.
template <class T>
T* Make(ControlRef parent, const LQtRect& frame, uint32_t kind) {
  QWidget* p = LQtAsControl(parent);
  if (!p) return nullptr;
  auto* view = new View<T>(p);
  view->setGeometry(QRect(frame.x, frame.y, std::max(frame.w, 0), std::max(frame.h, 0)));
  LQtRegisterView(view, kind);
  // A child added to a parent that is already visible stays hidden until it is shown.
  view->show();
  return view;
}

// The part is added only when withPart is set, so value-changed and hit events carry no part
// parameter.
void SendToView(QWidget* view, uint32_t kind, int16_t part = 0, bool withPart = false) {
  LQtEvent e(kEventClassControl, kind);
  const ControlRef ref = LQtControlRef(view);
  e.Set(kEventParamDirectObject, ref);
  if (withPart) e.Set(kEventParamControlPart, part);
  LQtSendEventToEventTarget(e, LQtGetControlEventTarget(ref));
}

// Maps a Qt slider action to the part code sent with kEventControlTrack. Subtracting steps count
// as up, adding steps as down. Other actions, such as a jump to either end, give 0, which
// ScrollBar takes as nothing to send.
int16_t PartOf(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      return kControlPartUpArrow;
    case QAbstractSlider::SliderSingleStepAdd:
      return kControlPartDownArrow;
    case QAbstractSlider::SliderPageStepSub:
      return kControlPartPageUp;
    case QAbstractSlider::SliderPageStepAdd:
      return kControlPartPageDown;
    case QAbstractSlider::SliderMove:
      return kControlPartIndicator;
    default:
      return 0;
  }
}

// Reports a change after the value has moved, and with the indicator part whether it came from a
// drag, a key or a click in the groove.
class Slider : public QSlider {
 public:
  explicit Slider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setTickPosition(QSlider::TicksBelow);
    connect(this, &QAbstractSlider::valueChanged, this, [this](int) {
      if (!quiet) SendToView(this, kEventControlTrack, kControlPartIndicator, true);
    });
  }
  bool quiet = false;
  // The count as it was asked for: QSlider stores just an interval, from which the count can't be
  // recovered exactly.
  int32_t ticks = 0;
};

class ScrollBar : public QScrollBar {
 public:
  explicit ScrollBar(QWidget* parent) : QScrollBar(parent) {
    // Sent before Qt sets the value; a handler's value stands (Qt then sets the
    // position it already holds).
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
      const int16_t part = PartOf(action);
      if (!part) return;
      // During a drag Qt has moved the slider position but not yet the value, so the value is
      // brought up to date first and the handler reads the new one. For steps it still reads the
      // old one: at 40 with a page step of 10, page down shows the handler 40; the bar then goes
      // to 50 unless the handler sets something else.
      if (part == kControlPartIndicator) {
        quiet = true;
        setValue(sliderPosition());
        quiet = false;
      }
      SendToView(this, kEventControlTrack, part, true);
    });
  }
  bool quiet = false;
};

class Clock : public QDateTimeEdit {
 public:
  Clock(QWidget* parent) : QDateTimeEdit(parent) {
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime&) {
      if (!quiet) SendToView(this, kEventControlValueFieldChanged);
    });
  }
  bool quiet = false;
  // Chooses which half of the date and time LQtSetClockValue writes.
  bool isTime = false;
};

class Arrows : public QWidget {
 public:
  explicit Arrows(QWidget* parent) : QWidget(parent) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    for (int i = 0; i < 2; ++i) {
      auto* b = new QToolButton(this);
      b->setArrowType(i == 0 ? Qt::UpArrow : Qt::DownArrow);
      // While a button is held, clicked comes again and again, and each one runs Step.
      b->setAutoRepeat(true);
      b->setFocusPolicy(Qt::NoFocus);
      // With their size hints ignored, the two buttons share the frame's height whatever size the
      // style would like them to have.
      b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
      b->setObjectName(i == 0 ? QStringLiteral("up") : QStringLiteral("down"));
      box->addWidget(b);
      connect(b, &QToolButton::clicked, this, [this, i] { Step(i == 0); });
    }
  }
  // Adds in 64 bits so that a value near the int32_t limits can't overflow before it is clamped:
  // at 9 in 0..10 with step 3, up gives 12, held to 10. The event is sent even when the value was
  // already at its limit.
  void Step(bool up) {
    const int64_t v = static_cast<int64_t>(value) + (up ? step : -static_cast<int64_t>(step));
    value = static_cast<int32_t>(std::clamp<int64_t>(v, minimum, maximum));
    SendToView(this, kEventControlTrack, up ? kControlPartUpArrow : kControlPartDownArrow, true);
  }
  // With both limits 0 the value can't leave 0 until LQtSetValueRange widens the range.
  int32_t value = 0, minimum = 0, maximum = 0, step = 1;
};

// A bar of tabs over a framed area. Its own pages stay empty: the views that
// make a page lie over the area.
class TabBar : public QTabWidget {
 public:
  explicit TabBar(QWidget* parent) : QTabWidget(parent), bar(tabBar()) {
    connect(this, &QTabWidget::currentChanged, this, [this](int) {
      if (!quiet) SendToView(this, kEventControlValueFieldChanged);
    });
  }
  // Uses the size hint rather than the current geometry, so the answer doesn't depend on the
  // layout having run.
  int BarHeight() const { return bar->sizeHint().height(); }
  bool quiet = false;
  QTabBar* const bar;
};

// The kind check is what makes the static cast valid; a handle of another kind gives null. The
// helpers that follow work the same way.
TabBar* AsTabBar(ControlRef control) {
  return LQtGetControlKind(control) == kControlKindTabBar ? static_cast<TabBar*>(LQtAsControl(control)) : nullptr;
}

QProgressBar* AsProgressBar(ControlRef control) {
  return LQtGetControlKind(control) == kControlKindProgressBar ? static_cast<QProgressBar*>(LQtAsControl(control))
                                                               : nullptr;
}

// Sliders and scroll bars share this base class, so the range, value and step calls treat them
// alike; Quietly finds the concrete class again to reach its flag.
QAbstractSlider* AsSlider(ControlRef control) {
  const uint32_t kind = LQtGetControlKind(control);
  if (kind != kControlKindSlider && kind != kControlKindScrollBar) return nullptr;
  return static_cast<QAbstractSlider*>(LQtAsControl(control));
}

Arrows* AsArrows(ControlRef control) {
  return LQtGetControlKind(control) == kControlKindLittleArrows ? static_cast<Arrows*>(LQtAsControl(control))
                                                                : nullptr;
}

Clock* AsClock(ControlRef control) {
  return LQtGetControlKind(control) == kControlKindClock ? static_cast<Clock*>(LQtAsControl(control)) : nullptr;
}

// Sets a value without the view telling its handlers.
void Quietly(QAbstractSlider* s, const std::function<void()>& f) {
  bool* quiet = nullptr;
  if (auto* sl = dynamic_cast<Slider*>(s)) quiet = &sl->quiet;
  if (auto* sb = dynamic_cast<ScrollBar*>(s)) quiet = &sb->quiet;
  // The old state is put back rather than false, so a call made while the flag is already raised
  // doesn't lower it too early.
  const bool was = quiet ? *quiet : false;
  if (quiet) *quiet = true;
  f();
  if (quiet) *quiet = was;
}

}  // namespace

ControlRef LQtCreateSlider(ControlRef parent, const LQtRect& frame, int32_t min, int32_t max) {
  LQT_MAIN_THREAD(nullptr);
  Slider* s = Make<Slider>(parent, frame, kControlKindSlider);
  if (!s) return nullptr;
  // Setting the range can already move the value: with min 5 it leaves Qt's initial 0 and would
  // send a track event. A max below min is raised to min.
  s->quiet = true;
  s->setRange(min, std::max(min, max));
  s->setValue(min);
  s->quiet = false;
  return LQtControlRef(s);
}

ControlRef LQtCreateScrollBar(ControlRef parent, const LQtRect& frame) {
  LQT_MAIN_THREAD(nullptr);
  ScrollBar* s = Make<ScrollBar>(parent, frame, kControlKindScrollBar);
  if (!s) return nullptr;
  // Decided once from the creation frame; a square frame gives a horizontal bar.
  s->setOrientation(frame.h > frame.w ? Qt::Vertical : Qt::Horizontal);
  s->quiet = true;
  s->setRange(0, 100);
  s->setValue(0);
  s->quiet = false;
  return LQtControlRef(s);
}

bool LQtSetValueRange(ControlRef control, int32_t min, int32_t max) {
  LQT_MAIN_THREAD(false);
  if (QAbstractSlider* s = AsSlider(control)) {
    Quietly(s, [&] { s->setRange(min, std::max(min, max)); });
    return true;
  }
  if (Arrows* a = AsArrows(control)) {
    a->minimum = min;
    a->maximum = std::max(min, max);
    // Qt pulls a slider's value into a new range by itself, while the arrows need it done here: 50
    // becomes 20 when the range turns into 0..20. No event is sent for it.
    a->value = std::clamp(a->value, a->minimum, a->maximum);
    return true;
  }
  return false;
}

bool LQtGetValueRange(ControlRef control, int32_t& min, int32_t& max) {
  // The outputs are cleared first, so a caller that ignores a false result reads 0 for both.
  min = max = 0;
  if (QAbstractSlider* s = AsSlider(control)) {
    min = s->minimum();
    max = s->maximum();
    return true;
  }
  if (Arrows* a = AsArrows(control)) {
    min = a->minimum;
    max = a->maximum;
    return true;
  }
  return false;
}

bool LQtSetValue(ControlRef control, int32_t value) {
  LQT_MAIN_THREAD(false);
  if (QAbstractSlider* s = AsSlider(control)) {
    Quietly(s, [&] { s->setValue(value); });
    return true;
  }
  if (Arrows* a = AsArrows(control)) {
    a->value = std::clamp(value, a->minimum, a->maximum);
    return true;
  }
  return false;
}

// A handle of another kind also gives 0, which can't be told from a real value of 0.
int32_t LQtGetValue(ControlRef control) {
  if (QAbstractSlider* s = AsSlider(control)) return s->value();
  if (Arrows* a = AsArrows(control)) return a->value;
  return 0;
}

bool LQtSetValueSteps(ControlRef control, int32_t page, int32_t single) {
  LQT_MAIN_THREAD(false);
  if (QAbstractSlider* s = AsSlider(control)) {
    s->setPageStep(std::max(page, 0));
    s->setSingleStep(std::max(single, 0));
    return true;
  }
  if (Arrows* a = AsArrows(control)) {
    // Arrows have no page step, so page is dropped here and LQtGetValueSteps reports it as 0.
    a->step = single;
    return true;
  }
  return false;
}

bool LQtGetValueSteps(ControlRef control, int32_t& page, int32_t& single) {
  page = single = 0;
  if (QAbstractSlider* s = AsSlider(control)) {
    page = s->pageStep();
    single = s->singleStep();
    return true;
  }
  if (Arrows* a = AsArrows(control)) {
    single = a->step;
    return true;
  }
  return false;
}

bool LQtSetSliderTickCount(ControlRef control, int32_t count) {
  LQT_MAIN_THREAD(false);
  if (LQtGetControlKind(control) != kControlKindSlider) return false;
  auto* s = static_cast<Slider*>(LQtAsControl(control));
  s->ticks = count;
  // Taken in 64 bits, as the distance between two int32_t limits may not fit in 32. It uses the
  // range of this moment, so set the range before the tick count.
  const int64_t span = static_cast<int64_t>(s->maximum()) - s->minimum();
  // count marks over the span: count - 1 intervals.
  s->setTickInterval(count > 1 ? static_cast<int>(std::max<int64_t>(1, span / (count - 1))) : 0);
  s->setTickPosition(count > 0 ? QSlider::TicksBelow : QSlider::NoTicks);
  return true;
}

int32_t LQtGetSliderTickCount(ControlRef control) {
  if (LQtGetControlKind(control) != kControlKindSlider) return 0;
  return static_cast<Slider*>(LQtAsControl(control))->ticks;
}

ControlRef LQtCreateClock(ControlRef parent, const LQtRect& frame, bool time) {
  LQT_MAIN_THREAD(nullptr);
  Clock* c = Make<Clock>(parent, frame, kControlKindClock);
  if (!c) return nullptr;
  c->isTime = time;
  c->quiet = true;
  if (time) {
    c->setDisplayFormat(QStringLiteral("HH:mm"));
  } else {
    QString f = QLocale().dateFormat(QLocale::ShortFormat);
    // Shows years in full: "dd.MM.yy" becomes "dd.MM.yyyy". The test comes first because replacing
    // inside "yyyy" would double it.
    if (!f.contains(QStringLiteral("yyyy"))) f.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    c->setDisplayFormat(f);
    c->setCalendarPopup(true);
  }
  // Widens Qt's default range, which starts in 1752. The lower end is also what LQtSetClockValue
  // falls back to for an invalid date.
  c->setDateTimeRange(QDateTime(QDate(100, 1, 1), QTime(0, 0)), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)));
  c->quiet = false;
  return LQtControlRef(c);
}

bool LQtSetClockValue(ControlRef clock, const LQtClockValue& v) {
  LQT_MAIN_THREAD(false);
  Clock* c = AsClock(clock);
  if (!c) return false;
  c->quiet = true;
  // Starts from the current value so that the half this clock doesn't show keeps its content.
  QDateTime dt = c->dateTime();
  if (c->isTime) {
    // Time fields are clamped one by one, so 25:70 becomes 23:59. A date is taken whole or not at
    // all: 31 February, or all zeros, gives the minimum date.
    dt.setTime(QTime(std::clamp(v.hour, 0, 23), std::clamp(v.minute, 0, 59), std::clamp(v.second, 0, 59)));
  } else {
    const QDate d(v.year, v.month, v.day);
    dt.setDate(d.isValid() ? d : c->minimumDate());
  }
  c->setDateTime(dt);
  c->quiet = false;
  return true;
}

bool LQtGetClockValue(ControlRef clock, LQtClockValue& out) {
  out = LQtClockValue();
  Clock* c = AsClock(clock);
  if (!c) return false;
  // Fills all six fields, including those the clock doesn't display.
  const QDateTime dt = c->dateTime();
  out.year = dt.date().year();
  out.month = dt.date().month();
  out.day = dt.date().day();
  out.hour = dt.time().hour();
  out.minute = dt.time().minute();
  out.second = dt.time().second();
  return true;
}

ControlRef LQtCreateLittleArrows(ControlRef parent, const LQtRect& frame) {
  LQT_MAIN_THREAD(nullptr);
  Arrows* a = Make<Arrows>(parent, frame, kControlKindLittleArrows);
  return a ? LQtControlRef(a) : nullptr;
}

bool LQtShowToolTipAt(ControlRef control, const LQtRect& area, const char* text) {
  LQT_MAIN_THREAD(false);
  QWidget* w = LQtAsControl(control);
  if (!w) return false;
  // At least one pixel each way, because Qt ties the tip to the area, hiding it when the pointer
  // leaves, only if the rectangle isn't empty.
  const QRect r(area.x, area.y, std::max(area.w, 1), std::max(area.h, 1));
  if (!text || !*text) {
    // Qt shows one tip at a time, so this hides the current one whichever view it belongs to.
    QToolTip::hideText();
    return true;
  }
  QToolTip::showText(w->mapToGlobal(r.bottomLeft()), QString::fromUtf8(text), w, r);
  return true;
}

bool LQtGetControlHelpTag(ControlRef control, char* out, uint32_t size) {
  if (out && size) out[0] = 0;
  QWidget* w = LQtAsControl(control);
  return w && LQtCopyString(w->toolTip(), out, size);
}

ControlRef LQtCreateProgressBar(ControlRef parent, const LQtRect& frame) {
  LQT_MAIN_THREAD(nullptr);
  QProgressBar* p = Make<QProgressBar>(parent, frame, kControlKindProgressBar);
  if (!p) return nullptr;
  // Progress is held in thousandths, the scale that LQtProgressSetFraction and
  // LQtProgressGetFraction share: 0.3337 is stored as 334 and read back as 0.334.
  p->setRange(0, 1000);
  p->setValue(0);
  p->setTextVisible(false);
  return LQtControlRef(p);
}

bool LQtProgressSetFraction(ControlRef control, double fraction) {
  QProgressBar* p = AsProgressBar(control);
  if (!p) return false;
  if (!(fraction >= 0)) fraction = 0;  // NaN too
  // A maximum of 0 marks the indeterminate state, so setting a fraction also ends it.
  if (p->maximum() == 0) p->setRange(0, 1000);
  p->setValue(static_cast<int>(std::lround(std::min(fraction, 1.0) * 1000)));
  return true;
}

bool LQtProgressSetIndeterminate(ControlRef control, bool on) {
  QProgressBar* p = AsProgressBar(control);
  if (!p) return false;
  if (on) {
    // An empty range is how QProgressBar is told to show a busy bar. Switching it off restarts at
    // 0, but a bar that already shows a fraction keeps it.
    p->setRange(0, 0);
  } else if (p->maximum() == 0) {
    p->setRange(0, 1000);
    p->setValue(0);
  }
  return true;
}

double LQtProgressGetFraction(ControlRef control) {
  QProgressBar* p = AsProgressBar(control);
  if (!p || p->maximum() == 0) return -1;
  return p->value() / 1000.0;
}

ControlRef LQtCreateTabBar(ControlRef parent, const LQtRect& frame) {
  LQT_MAIN_THREAD(nullptr);
  TabBar* t = Make<TabBar>(parent, frame, kControlKindTabBar);
  return t ? LQtControlRef(t) : nullptr;
}

bool LQtTabBarInsert(ControlRef control, int32_t position, const char* title) {
  LQT_MAIN_THREAD(false);
  TabBar* t = AsTabBar(control);
  if (!t) return false;
  // Inserting the first tab makes it current, which would otherwise be sent as a user's choice.
  t->quiet = true;
  // QTabWidget wants a page for each tab and takes ownership of this empty one. Ampersands are
  // doubled because Qt reads a single one as a shortcut mark: "Cut & Paste" is stored as "Cut &&
  // Paste".
  t->insertTab(position, new QWidget, QString::fromUtf8(title ? title : "").replace(QLatin1Char('&'), QStringLiteral("&&")));
  t->quiet = false;
  return true;
}

bool LQtTabBarRemove(ControlRef control, int32_t position) {
  LQT_MAIN_THREAD(false);
  TabBar* t = AsTabBar(control);
  if (!t || position < 0 || position >= t->bar->count()) return false;
  t->quiet = true;
  // removeTab lets go of the page without deleting it, so the pointer is fetched while the
  // position is still valid and the page deleted afterwards.
  QWidget* page = t->widget(position);
  t->removeTab(position);
  delete page;
  t->quiet = false;
  return true;
}

int32_t LQtTabBarCount(ControlRef control) {
  TabBar* t = AsTabBar(control);
  return t ? t->bar->count() : 0;
}

bool LQtTabBarGetTitle(ControlRef control, int32_t position, char* out, uint32_t size) {
  if (out && size) out[0] = 0;
  TabBar* t = AsTabBar(control);
  if (!t || position < 0 || position >= t->bar->count()) return false;
  // Undoes the doubling made on insertion, so the caller gets back the title it gave.
  return LQtCopyString(t->bar->tabText(position).replace(QStringLiteral("&&"), QStringLiteral("&")), out, size);
}

int32_t LQtTabBarGetSelected(ControlRef control) {
  TabBar* t = AsTabBar(control);
  return t ? t->bar->currentIndex() : -1;
}

bool LQtTabBarSetSelected(ControlRef control, int32_t position) {
  LQT_MAIN_THREAD(false);
  TabBar* t = AsTabBar(control);
  if (!t || position < 0 || position >= t->bar->count()) return false;
  t->quiet = true;
  t->bar->setCurrentIndex(position);
  t->quiet = false;
  return true;
}

bool LQtTabBarGetContentRect(ControlRef control, LQtRect& out) {
  out = LQtRect();
  TabBar* t = AsTabBar(control);
  if (!t) return false;
  const int bh = t->BarHeight();
  // With a bar 30 high in a view of height 300 the area starts at y 30 and is 270 high; a view
  // shorter than its bar gives height 0.
  out = LQtRect{0, bh, t->width(), std::max(t->height() - bh, 0)};
  return true;
}

bool LQtSetControlToolTip(ControlRef control, const char* text) {
  LQT_MAIN_THREAD(false);
  QWidget* w = LQtAsControl(control);
  if (!w) return false;
  // Null text clears both the tip and the description.
  const QString t = QString::fromUtf8(text ? text : "");
  w->setToolTip(t);
  w->setAccessibleDescription(t);
  return true;
}

namespace {

class HyperLink : public QLabel {
 public:
  explicit HyperLink(QWidget* parent) : QLabel(parent) { setCursor(Qt::PointingHandCursor); }

 protected:
  // Follows the enabled state, also when a parent's change brings it about; unsetCursor returns to
  // the cursor inherited from the parent.
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::EnabledChange) {
      if (isEnabled())
        setCursor(Qt::PointingHandCursor);
      else
        unsetCursor();
    }
    QLabel::changeEvent(e);
  }
  // The click counts on release and only inside the label, so dragging off the link before letting
  // go cancels it.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (isEnabled() && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
      SendToView(this, kEventControlHit);
  }
};

}  // namespace

ControlRef LQtCreateHyperLink(ControlRef parent, const LQtRect& frame, const char* text, uint32_t rgb,
                              int32_t alignment) {
  LQT_MAIN_THREAD(nullptr);
  HyperLink* l = Make<HyperLink>(parent, frame, kControlKindHyperLink);
  if (!l) return nullptr;
  l->setText(QString::fromUtf8(text ? text : ""));
  QFont f = l->font();
  f.setUnderline(true);
  l->setFont(f);
  QPalette p = l->palette();
  // QLabel draws plain text in the WindowText colour. fromRgb ignores the top byte, so 0xRRGGBB
  // comes out opaque.
  p.setColor(QPalette::WindowText, QColor::fromRgb(rgb));
  l->setPalette(p);
  // Alignment values other than 1 and 2 fall back to left.
  l->setAlignment((alignment == 1 ? Qt::AlignHCenter : alignment == 2 ? Qt::AlignRight : Qt::AlignLeft) |
                  Qt::AlignVCenter);
  return LQtControlRef(l);
}
