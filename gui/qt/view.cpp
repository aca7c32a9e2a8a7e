/*
 * Keeps a table from Qt widget to kind, id and command, and builds the ControlRef functions on it.
 * A handle is turned into a widget by LQtAsControl(), which answers null for anything not in the
 * table, so callers test its result and then work on plain Qt. Views come from Make(), which
 * registers them, and leave through LQtDisposeViewTree(), which runs either from
 * LQtDisposeControl() or from the widget's own destructor. Clicks and scroll bar moves go the
 * other way, as LQtEvents sent to the view's event target. The table has no lock, so all of this
 * belongs on the main thread.
 */
#include "gui/qt/view.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "gui/qt/events.h"
#include "gui/qt/qtlayer_p.h"

namespace {

// What Qt does not hold about a view. hasID is separate from id so that 0 can be a real id, while
// a command of 0 means none. disposed is set once the view's dispose event is due, so that it is
// not collected a second time.
struct ViewInfo {
  uint32_t kind;
  bool hasID = false;
  int32_t id = 0;
  uint32_t command = 0;
  bool disposed = false;
};

// Keyed by the object, so a view being destroyed can still be looked up.
std::unordered_map<const QObject*, ViewInfo> gViews;

// The pointer goes straight into gViews. Adding other views does not move it, but it dangles once
// this view's entry is erased, so don't hold it across a call that may dispose views.
ViewInfo* Info(ControlRef control) {
  QWidget* w = LQtAsControl(control);
  auto it = w ? gViews.find(w) : gViews.end();
  return it == gViews.end() ? nullptr : &it->second;
}

// Negative sizes become empty: a width of -5 gives 0, with x and y left as they are.
QRect ToQRect(const LQtRect& r) { return QRect(r.x, r.y, std::max(r.w, 0), std::max(r.h, 0)); }

// The layer's views: the Qt widget, which tells its handlers it goes (deepest
// view first) before anything of it is forgotten.
template <class Base>
class View : public Base {
 public:
  explicit View(QWidget* parent) : Base(parent) {}
  // This body runs before the base destructor deletes the child widgets, so the whole subtree can
  // still be walked and its handlers told.
  ~View() override { LQtDisposeViewTree(this); }
};

// Null when the parent handle no longer names a view. The Qt parent owns the result, so callers
// must not delete it themselves.
template <class T>
View<T>* Make(ControlRef parent, const LQtRect& frame, uint32_t kind) {
  QWidget* p = LQtAsControl(parent);
  if (!p) return nullptr;
  auto* view = new View<T>(p);
  view->setGeometry(ToQRect(frame));
  // Registered before show(), so events caused by showing already find the view in gViews.
  LQtRegisterView(view, kind);
  // Views made after their window was shown would stay hidden otherwise.
  view->show();
  return view;
}

// A click is a hit event along the chain; when nobody takes it, a view with a
// command id sends that command, as the standard handler would.
void ReportHitImpl(QWidget* view) {
  // The handle is taken up front because handlers may destroy the view. After the first send only
  // ref is used, never the widget pointer.
  const ControlRef ref = LQtControlRef(view);
  if (!LQtAsControl(ref)) return;
  LQtEvent hit(kEventClassControl, kEventControlHit);
  hit.Set(kEventParamDirectObject, ref);
  if (LQtSendEventToEventTarget(hit, LQtGetControlEventTarget(ref))) return;
  // The hit handler may have disposed the view; a dead handle ends the matter here, before its
  // command is looked up.
  if (!LQtAsControl(ref)) return;
  const uint32_t command = LQtGetControlCommandID(ref);
  if (!command) return;
  LQtEvent cmd(kEventClassCommand, kEventCommandProcess);
  cmd.Set(kEventParamDirectObject, HICommand{kHICommandFromControl, command});
  LQtSendEventToEventTarget(cmd, LQtGetControlEventTarget(ref));
}

using Adapter = LQtViewAdapter;

void SetLabelText(QWidget* w, const QString& t) { static_cast<QLabel*>(w)->setText(t); }
QString GetLabelText(QWidget* w) { return static_cast<QLabel*>(w)->text(); }
// Qt reads a single & as a shortcut marker, so "Cut & Paste" is stored as "Cut && Paste" and
// GetButtonTitle() turns it back.
void SetButtonTitle(QWidget* w, const QString& t) { static_cast<QAbstractButton*>(w)->setText(LQtEscapeMnemonic(t)); }
QString GetButtonTitle(QWidget* w) { return LQtUnescapeMnemonic(static_cast<QAbstractButton*>(w)->text()); }
void SetCheck(QWidget* w, int32_t v) { static_cast<QCheckBox*>(w)->setChecked(v != 0); }
int32_t GetCheck(QWidget* w) { return static_cast<QCheckBox*>(w)->isChecked() ? 1 : 0; }

// Each row gives the kind, then the title setter and getter, then the value setter and getter. A
// null entry means the kind lacks that property, and callers test for it before calling. The casts
// in the functions above rely on the kind matching the widget class made for it.
const Adapter kAdapters[] = {
    {kControlKindStaticText, SetLabelText, GetLabelText, nullptr, nullptr},
    {kControlKindPushButton, SetButtonTitle, GetButtonTitle, nullptr, nullptr},
    {kControlKindCheckBox, SetButtonTitle, GetButtonTitle, SetCheck, GetCheck},
};

// Also hands back the widget through w, which the adapter functions need. w can be set even when
// the answer is null, so callers go by the adapter.
const Adapter* AdapterOf(ControlRef control, QWidget*& w) {
  w = LQtAsControl(control);
  const ViewInfo* info = w ? Info(control) : nullptr;
  if (!info) return nullptr;
  for (const Adapter& a : kAdapters)
    if (a.kind == info->kind) return &a;
  // Kinds without a row in kAdapters are looked up here, and this too may give null.
  return LQtControlsAdapter(info->kind);
}

// Children are visited before w itself, which gives the deepest-first order. Widgets that are not
// views are walked through but not listed, and views already marked disposed are left out.
void CollectDeepestFirst(QWidget* w, std::vector<QWidget*>& out) {
  for (QObject* child : w->children())
    if (child->isWidgetType()) CollectDeepestFirst(static_cast<QWidget*>(child), out);
  auto it = gViews.find(w);
  if (it != gViews.end() && !it->second.disposed) out.push_back(w);
}

}  // namespace

void LQtReportHit(QWidget* view) { ReportHitImpl(view); }

// Can run twice for one view: first from LQtDisposeControl(), then from the destructor when the
// deferred delete happens. The second run collects nothing, because the views are marked disposed
// or already gone from the table.
void LQtDisposeViewTree(QWidget* top) {
  std::vector<QWidget*> views;
  CollectDeepestFirst(top, views);
  // All are marked before the first handler runs, so a handler that disposes a view of this same
  // tree does not set off a second round of events for it.
  for (QWidget* v : views) gViews[v].disposed = true;
  std::vector<QPointer<QWidget>> guarded(views.begin(), views.end());
  // A handler may free other views meanwhile.
  for (const QPointer<QWidget>& v : guarded) {
    // The QPointer turns null when an earlier handler deleted this widget.
    if (!v) continue;
    LQtEvent e(kEventClassControl, kEventControlDispose);
    e.Set(kEventParamDirectObject, LQtControlRef(v));
    LQtSendEventToTargetOnly(e, v);
  }
  // Handlers and properties go only once every view was told.
  for (const QPointer<QWidget>& v : guarded)
    if (v) LQtRetireObject(v);
}

bool LQtIsView(const QObject* object) { return object && gViews.count(object); }

// The widget itself counts if it is a view. The climb stops at the window, so it never crosses
// from a dialog into the window that owns it.
QWidget* LQtNearestView(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (gViews.count(w)) return w;
    if (w->isWindow()) return nullptr;
  }
  return nullptr;
}

// Always ends the copy with a zero byte, and answers true even when the text was cut short. False
// means only that there was no room for anything.
bool LQtCopyString(const QString& text, char* out, uint32_t size) {
  if (!out || !size) return false;
  const QByteArray utf8 = text.toUtf8();
  uint32_t len = static_cast<uint32_t>(utf8.size());
  if (len > size - 1) {
    // Steps back so that no UTF-8 character is split. "aé" is the bytes 61 C3 A9; with size 3, len
    // starts at 2, byte 2 (A9) is a continuation byte, so len drops to 1 and only "a" is copied.
    len = size - 1;
    while (len > 0 && (static_cast<unsigned char>(utf8[len]) & 0xC0) == 0x80) --len;
  }
  memcpy(out, utf8.constData(), len);
  out[len] = 0;
  return true;
}

void LQtRegisterView(QWidget* view, uint32_t kind) {
  // Replaces the whole entry, so registering a widget again would reset its id, command and
  // disposed mark.
  gViews[view] = ViewInfo{kind};
  // Moves without a button reach the window's mouse handlers too.
  view->setMouseTracking(true);
  LQtWatchObject(view);
}

// Unlike Make(), this takes the widget directly, because a window is not a view with a handle
// here, and it leaves size and showing to the caller.
QWidget* LQtCreateContentView(QWidget* window) {
  auto* content = new View<QWidget>(window);
  LQtRegisterView(content, kControlKindRoot);
  return content;
}

// Uses the pointer only as a key, so it works even when the widget part of the object is already
// destroyed.
void LQtForgetView(QObject* object) { gViews.erase(object); }

QWidget* LQtAsControl(ControlRef control) {
  QObject* o = LQtObjectOfHandle(reinterpret_cast<uintptr_t>(control));
  // The cast holds because LQtRegisterView() accepts only widgets, so every key in gViews is one.
  return o && gViews.count(o) ? static_cast<QWidget*>(o) : nullptr;
}

ControlRef LQtCreateUserPane(ControlRef parent, const LQtRect& frame) {
  return LQtControlRef(Make<QWidget>(parent, frame, kControlKindUserPane));
}

namespace {

// Dynamic property that is true while code, not the user, moves the bars; the handler in
// WatchBars() stays quiet meanwhile.
constexpr const char* kSettingOrigin = "LQtSettingOrigin";

QScrollArea* AsScrollArea(ControlRef c) { return qobject_cast<QScrollArea*>(LQtAsControl(c)); }

// A bar moved by the user asks the content where to go.
void WatchBars(QScrollArea* s) {
  // Setting content can happen many times on one scroll view; the property keeps the bars from
  // being connected twice, which would double each event.
  if (s->property("LQtWatchingBars").toBool()) return;
  s->setProperty("LQtWatchingBars", true);
  auto ask = [s] {
    // Asked anew on each move, so the connection stays right after the content is swapped.
    QWidget* content = s->widget();
    if (!content || s->property(kSettingOrigin).toBool()) return;
    LQtEvent e(kEventClassScrollable, kEventScrollableScrollTo);
    // Both bars are read although only one moved, so the event carries a full origin.
    e.Set(kEventParamOrigin, LQtPoint{s->horizontalScrollBar()->value(), s->verticalScrollBar()->value()});
    e.Set(kEventParamDirectObject, LQtControlRef(content));
    LQtSendEventToEventTarget(e, LQtGetControlEventTarget(LQtControlRef(content)));
  };
  QObject::connect(s->horizontalScrollBar(), &QScrollBar::valueChanged, s, ask);
  QObject::connect(s->verticalScrollBar(), &QScrollBar::valueChanged, s, ask);
}

// Scope guard around changes made by code. Without it, a handler answering a scroll-to event with
// LQtScrollViewSetOrigin() would trigger another such event.
struct SettingOrigin {
  QScrollArea* s;
  explicit SettingOrigin(QScrollArea* area) : s(area) { s->setProperty(kSettingOrigin, true); }
  ~SettingOrigin() { s->setProperty(kSettingOrigin, false); }
};

}  // namespace

bool LQtScrollViewSetContent(ControlRef scrollView, ControlRef content) {
  QScrollArea* s = AsScrollArea(scrollView);
  QWidget* c = LQtAsControl(content);
  if (!s || !c || c == s) return false;
  s->setWidgetResizable(false);
  // setWidget() deletes the widget it replaces, so the old one must be detached first.
  s->takeWidget();  // the old content stays with its owner
  s->setWidget(c);
  // Changing a widget's parent hides it, so it has to be shown again.
  c->show();
  WatchBars(s);
  return true;
}

ControlRef LQtScrollViewGetContent(ControlRef scrollView) {
  QScrollArea* s = AsScrollArea(scrollView);
  return s && s->widget() ? LQtControlRef(s->widget()) : nullptr;
}

bool LQtScrollViewSetContentSize(ControlRef scrollView, int32_t w, int32_t h) {
  QScrollArea* s = AsScrollArea(scrollView);
  if (!s || !s->widget()) return false;
  // Resizing can move the bars by itself. In a viewport 200 high, shrinking the content from 1000
  // to 300 lowers the bar's maximum from 800 to 100, so a value of 500 jumps to 100; that must not
  // look like a user's move.
  SettingOrigin setting(s);
  s->widget()->resize(std::max(w, 0), std::max(h, 0));
  return true;
}

bool LQtScrollViewSetOrigin(ControlRef scrollView, int32_t x, int32_t y) {
  QScrollArea* s = AsScrollArea(scrollView);
  if (!s) return false;
  SettingOrigin setting(s);
  // The bars clamp to their range, so an origin past the end lands at the end;
  // LQtScrollViewGetOrigin() reads back what was really set.
  s->horizontalScrollBar()->setValue(x);
  s->verticalScrollBar()->setValue(y);
  return true;
}

bool LQtScrollViewGetOrigin(ControlRef scrollView, int32_t& x, int32_t& y) {
  QScrollArea* s = AsScrollArea(scrollView);
  if (!s) return false;
  x = s->horizontalScrollBar()->value();
  y = s->verticalScrollBar()->value();
  return true;
}

bool LQtScrollViewIsBarVisible(ControlRef scrollView, bool vertical) {
  QScrollArea* s = AsScrollArea(scrollView);
  if (!s) return false;
  return (vertical ? s->verticalScrollBar() : s->horizontalScrollBar())->isVisible();
}

ControlRef LQtCreateRadioGroup(ControlRef parent, const LQtRect& frame) {
  return LQtControlRef(Make<QWidget>(parent, frame, kControlKindRadioGroup));
}

ControlRef LQtCreateStaticText(ControlRef parent, const LQtRect& frame, const char* text) {
  QLabel* label = Make<LQtStaticLabel>(parent, frame, kControlKindStaticText);
  if (!label) return nullptr;
  // Plain text, wrapped, from the top-left corner.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setText(QString::fromUtf8(text ? text : ""));
  return LQtControlRef(label);
}

ControlRef LQtCreatePushButton(ControlRef parent, const LQtRect& frame, const char* title) {
  QPushButton* button = Make<QPushButton>(parent, frame, kControlKindPushButton);
  if (!button) return nullptr;
  SetButtonTitle(button, QString::fromUtf8(title ? title : ""));
  // Keeps a button in a dialog from becoming the one that Enter presses merely by having focus.
  button->setAutoDefault(false);
  QObject::connect(button, &QAbstractButton::clicked, button, [button] { ReportHitImpl(button); });
  return LQtControlRef(button);
}

ControlRef LQtCreateCheckBox(ControlRef parent, const LQtRect& frame, const char* title) {
  QCheckBox* box = Make<QCheckBox>(parent, frame, kControlKindCheckBox);
  if (!box) return nullptr;
  SetButtonTitle(box, QString::fromUtf8(title ? title : ""));
  // clicked comes from a click, not from setChecked(), so LQtSetControlValue() changes the box
  // without reporting a hit.
  QObject::connect(box, &QAbstractButton::clicked, box, [box] { ReportHitImpl(box); });
  return LQtControlRef(box);
}

void LQtDisposeControl(ControlRef control) {
  QWidget* w = LQtAsControl(control);
  if (!w || w->isWindow()) return;
  const ViewInfo* info = Info(control);
  if (info && info->kind == kControlKindRoot) return;
  // Runs while the widget is still shown and whole, so handlers can query it as usual.
  LQtDisposeViewTree(w);
  // Handles die now; the widget later, since this may run inside one of its own events.
  w->hide();
  w->deleteLater();
}

bool LQtIsValidControl(ControlRef control) { return LQtAsControl(control) != nullptr; }

uint32_t LQtGetControlKind(ControlRef control) {
  const ViewInfo* info = Info(control);
  return info ? info->kind : 0;
}

void LQtSetControlID(ControlRef control, int32_t id) {
  if (ViewInfo* info = Info(control)) {
    info->hasID = true;
    info->id = id;
  }
}

bool LQtGetControlID(ControlRef control, int32_t& id) {
  const ViewInfo* info = Info(control);
  if (!info || !info->hasID) return false;
  id = info->id;
  return true;
}

void LQtSetControlCommandID(ControlRef control, uint32_t command) {
  if (ViewInfo* info = Info(control)) info->command = command;
}

uint32_t LQtGetControlCommandID(ControlRef control) {
  const ViewInfo* info = Info(control);
  return info ? info->command : 0;
}

// Looks past Qt's own widgets: the content of a scroll view has the viewport as Qt parent, but the
// scroll view is the answer.
ControlRef LQtGetSuperControl(ControlRef control) {
  QWidget* w = LQtAsControl(control);
  if (!w) return nullptr;
  QWidget* p = w->isWindow() ? nullptr : LQtNearestView(w->parentWidget());
  return p ? LQtControlRef(p) : nullptr;
}

QString LQtEscapeMnemonic(const QString& text) {
  QString out = text;
  out.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return out;
}

QString LQtUnescapeMnemonic(const QString& text) {
  QString out = text;
  // Pairs are replaced from left to right without overlap, so "&&&&" becomes "&&", the exact
  // reverse of escaping. A lone & stays.
  out.replace(QStringLiteral("&&"), QStringLiteral("&"));
  return out;
}

namespace {
// Subviews the layer made, in creation (stacking) order.
// Qt's own widgets between two views (a scroll view's viewport) are looked through.
void CollectSubViews(QWidget* w, QList<QWidget*>& out) {
  for (QObject* child : w->children()) {
    auto* cw = qobject_cast<QWidget*>(child);
    // Child windows such as dialogs are Qt children too, but not subviews.
    if (!cw || cw->isWindow()) continue;
    if (gViews.count(cw))
      out.push_back(cw);
    else
      CollectSubViews(cw, out);
  }
}
QList<QWidget*> SubViews(QWidget* w) {
  QList<QWidget*> out;
  CollectSubViews(w, out);
  return out;
}
}  // namespace

uint32_t LQtCountSubControls(ControlRef control) {
  QWidget* w = LQtAsControl(control);
  return w ? static_cast<uint32_t>(SubViews(w).size()) : 0;
}

ControlRef LQtGetIndexedSubControl(ControlRef control, uint32_t index) {
  QWidget* w = LQtAsControl(control);
  if (!w) return nullptr;
  // The list is built anew on each call, so an index holds only until subviews are added, removed
  // or restacked.
  const QList<QWidget*> subs = SubViews(w);
  return index < static_cast<uint32_t>(subs.size()) ? LQtControlRef(subs[index]) : nullptr;
}

WindowRef LQtGetControlOwner(ControlRef control) {
  QWidget* w = LQtAsControl(control);
  if (!w) return nullptr;
  return LQtWindowRef(LQtWindowOf(w->window()));
}

bool LQtEmbedControl(ControlRef control, ControlRef container) {
  QWidget* w = LQtAsControl(control);
  QWidget* c = LQtAsControl(container);
  // Refuses to put a view into itself or into one of its own descendants, which would make a loop
  // in the tree.
  if (!w || !c || w == c || w->isAncestorOf(c)) return false;
  // A scroll view holds one view, which fills it.
  if (auto* area = qobject_cast<QScrollArea*>(c)) {
    // Unlike LQtScrollViewSetContent(), this neither turns off automatic resizing nor connects the
    // bars.
    area->setWidget(w);
    return true;
  }
  // setParent() hides the widget and resets its position, so both frame and hidden state are saved
  // first.
  const QRect frame = w->geometry();
  const bool hidden = w->isHidden();
  w->setParent(c);
  w->setGeometry(frame);
  if (!hidden) w->show();
  return true;
}

bool LQtSetControlFrame(ControlRef control, const LQtRect& frame) {
  QWidget* w = LQtAsControl(control);
  if (!w) return false;
  w->setGeometry(ToQRect(frame));
  return true;
}

bool LQtGetControlFrame(ControlRef control, LQtRect& out) {
  QWidget* w = LQtAsControl(control);
  if (!w) return false;
  const QRect r = w->geometry();
  out = LQtRect{r.x(), r.y(), r.width(), r.height()};
  return true;
}

bool LQtGetControlPositionInRoot(ControlRef control, int32_t& x, int32_t& y) {
  QWidget* w = LQtAsControl(control);
  LQtWindow* win = w ? LQtAsWindow(LQtGetControlOwner(control)) : nullptr;
  if (!w || !win) return false;
  // mapTo() needs the content view to be an ancestor of w.
  const QPoint p = w == win->content ? QPoint(0, 0) : w->mapTo(win->content, QPoint(0, 0));
  x = p.x();
  y = p.y();
  return true;
}

void LQtSetControlVisible(ControlRef control, bool visible) {
  if (QWidget* w = LQtAsControl(control)) w->setVisible(visible);
}

bool LQtIsControlVisible(ControlRef control) {
  QWidget* w = LQtAsControl(control);
  // A view inside a hidden parent still answers true, since only its own flag is read.
  return w && !w->isHidden();
}

void LQtSetControlEnabled(ControlRef control, bool enabled) {
  if (QWidget* w = LQtAsControl(control)) w->setEnabled(enabled);
}

bool LQtIsControlEnabled(ControlRef control) {
  QWidget* w = LQtAsControl(control);
  // Unlike visibility, this also answers false when a parent is disabled.
  return w && w->isEnabled();
}

bool LQtSetControlTitle(ControlRef control, const char* text) {
  QWidget* w = nullptr;
  const Adapter* a = AdapterOf(control, w);
  if (!a || !a->setTitle) return false;
  a->setTitle(w, QString::fromUtf8(text ? text : ""));
  return true;
}

bool LQtGetControlTitle(ControlRef control, char* out, uint32_t size) {
  // Emptied first, so the caller has a valid string even when the call fails.
  if (out && size) out[0] = 0;
  QWidget* w = nullptr;
  const Adapter* a = AdapterOf(control, w);
  if (!a || !a->getTitle) return false;
  return LQtCopyString(a->getTitle(w), out, size);
}

void LQtSetControlValue(ControlRef control, int32_t value) {
  QWidget* w = nullptr;
  const Adapter* a = AdapterOf(control, w);
  if (a && a->setValue) a->setValue(w, value);
}

int32_t LQtGetControlValue(ControlRef control) {
  QWidget* w = nullptr;
  const Adapter* a = AdapterOf(control, w);
  // A view with no value answers 0, the same as an unchecked box.
  return a && a->getValue ? a->getValue(w) : 0;
}

ControlRef LQtGetKeyboardFocus(WindowRef window) {
  LQtWindow* win = LQtAsWindow(window);
  if (!win) return nullptr;
  // This is the window's remembered focus widget, so it is set even while the window is inactive.
  // Focus inside a widget that is not itself a view gives null.
  QWidget* f = win->focusWidget();
  return f && LQtIsView(f) ? LQtControlRef(f) : nullptr;
}

void LQtClearKeyboardFocus(WindowRef window) {
  LQtWindow* win = LQtAsWindow(window);
  if (!win) return;
  if (QWidget* f = win->focusWidget()) f->clearFocus();
}

bool LQtSetKeyboardFocus(ControlRef control) {
  QWidget* w = LQtAsControl(control);
  // True means focus was asked for; Qt may grant it only once the window is active.
  if (!w || w->focusPolicy() == Qt::NoFocus) return false;
  w->setFocus(Qt::OtherFocusReason);
  return true;
}

bool LQtFocusFirstControl(WindowRef window) {
  LQtWindow* win = LQtAsWindow(window);
  if (!win) return false;
  // The old focus goes even if no view turns out to accept a new one.
  LQtClearKeyboardFocus(window);
  QWidget* w = win->content->nextInFocusChain();
  // The chain is a ring; going once round is enough.
  for (int guard = 0; w && w != win->content && guard < 10000; ++guard, w = w->nextInFocusChain()) {
    // The chain covers the whole window, so widgets outside the content view and Qt's inner
    // widgets are passed over.
    if (!win->content->isAncestorOf(w) || !gViews.count(w)) continue;
    // Views that take focus only by click are skipped. isVisibleTo() ignores whether the window
    // itself is shown, so this also works before it opens.
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(win)) {
      w->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  return false;
}

void LQtRedrawControl(ControlRef control) {
  if (QWidget* w = LQtAsControl(control)) w->update();
}

void LQtRedrawControlRect(ControlRef control, const LQtRect& rect) {
  if (QWidget* w = LQtAsControl(control)) w->update(QRect(rect.x, rect.y, rect.w, rect.h));
}

void LQtRenderControlNow(ControlRef control, const LQtRect* rect) {
  QWidget* w = LQtAsControl(control);
  // Drawing at once makes sense only for a view on screen; a hidden one is painted when shown.
  if (!w || !w->isVisible()) return;
  if (rect)
    w->repaint(QRect(rect->x, rect->y, rect->w, rect->h));
  else
    w->repaint();
}

// Without a rectangle Qt moves the child widgets along with the pixels; with one, children stay
// where they are.
void LQtScrollControl(ControlRef control, int32_t dx, int32_t dy, const LQtRect* rect) {
  QWidget* w = LQtAsControl(control);
  if (!w) return;
  if (rect)
    w->scroll(dx, dy, QRect(rect->x, rect->y, rect->w, rect->h));
  else
    w->scroll(dx, dy);
}

bool LQtMapGlobalToControl(ControlRef control, const LQtPoint& global, LQtPoint& out) {
  QWidget* w = LQtAsControl(control);
  if (!w) return false;
  const QPoint p = w->mapFromGlobal(QPoint(global.x, global.y));
  out = LQtPoint{p.x(), p.y()};
  return true;
}

ControlRef LQtFindControlAtPoint(ControlRef root, int32_t x, int32_t y) {
  QWidget* r = LQtAsControl(root);
  if (!r) return nullptr;
  // childAt() passes over hidden children and may find a widget inside a view, so the loop climbs
  // to the nearest view. With no child there the root is the answer, even for a point outside it.
  QWidget* hit = r->childAt(x, y);
  while (hit && hit != r && !gViews.count(hit)) hit = hit->parentWidget();
  return LQtControlRef(hit ? hit : r);
}
