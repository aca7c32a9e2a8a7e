#include "gui/qt/view.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <cstring>
#include <unordered_map>

#include "gui/qt/events.h"
#include "gui/qt/qtlayer_p.h"

namespace {

struct ViewInfo {
  uint32_t kind;
  bool hasID = false;
  int32_t id = 0;
  uint32_t command = 0;
};

// Keyed by the object, so a view being destroyed can still be looked up.
std::unordered_map<QObject*, ViewInfo> gViews;

ViewInfo* Info(ControlRef control) {
  auto it = gViews.find(reinterpret_cast<QObject*>(control));
  return it == gViews.end() ? nullptr : &it->second;
}

QRect ToQRect(const LQtRect& r) { return QRect(r.x, r.y, std::max(r.w, 0), std::max(r.h, 0)); }

template <class T>
T* Make(ControlRef parent, const LQtRect& frame, uint32_t kind) {
  QWidget* p = LQtAsControl(parent);
  if (!p) return nullptr;
  T* view = new T(p);
  view->setGeometry(ToQRect(frame));
  LQtRegisterView(view, kind);
  // Views made after their window was shown would stay hidden otherwise.
  view->show();
  return view;
}

// A click is a hit event along the chain; when nobody takes it, a view with a
// command id sends that command, as the standard handler would.
void ReportHit(QWidget* view) {
  if (!LQtAsControl(LQtControlRef(view))) return;
  const ControlRef ref = LQtControlRef(view);
  LQtEvent hit(kEventClassControl, kEventControlHit);
  hit.Set(kEventParamDirectObject, ref);
  if (LQtSendEventToEventTarget(hit, LQtGetControlEventTarget(ref))) return;
  if (!LQtAsControl(ref)) return;
  const uint32_t command = LQtGetControlCommandID(ref);
  if (!command) return;
  LQtEvent cmd(kEventClassCommand, kEventCommandProcess);
  cmd.Set(kEventParamDirectObject, HICommand{kHICommandFromControl, command});
  LQtSendEventToEventTarget(cmd, LQtGetControlEventTarget(ref));
}

}  // namespace

bool LQtCopyString(const QString& text, char* out, uint32_t size) {
  if (!out || !size) return false;
  const QByteArray utf8 = text.toUtf8();
  uint32_t len = static_cast<uint32_t>(utf8.size());
  if (len > size - 1) {
    len = size - 1;
    while (len > 0 && (static_cast<unsigned char>(utf8[len]) & 0xC0) == 0x80) --len;
  }
  memcpy(out, utf8.constData(), len);
  out[len] = 0;
  return true;
}

void LQtRegisterView(QWidget* view, uint32_t kind) {
  gViews[view] = ViewInfo{kind};
  LQtWatchObject(view);
}

void LQtForgetView(QObject* object) { gViews.erase(object); }

QWidget* LQtAsControl(ControlRef control) {
  auto* w = reinterpret_cast<QWidget*>(control);
  return w && gViews.count(reinterpret_cast<QObject*>(control)) ? w : nullptr;
}

ControlRef LQtCreateUserPane(ControlRef parent, const LQtRect& frame) {
  return LQtControlRef(Make<QWidget>(parent, frame, kControlKindUserPane));
}

ControlRef LQtCreateRadioGroup(ControlRef parent, const LQtRect& frame) {
  return LQtControlRef(Make<QWidget>(parent, frame, kControlKindRadioGroup));
}

ControlRef LQtCreateStaticText(ControlRef parent, const LQtRect& frame, const char* text) {
  QLabel* label = Make<QLabel>(parent, frame, kControlKindStaticText);
  if (label) label->setText(QString::fromUtf8(text ? text : ""));
  return LQtControlRef(label);
}

ControlRef LQtCreatePushButton(ControlRef parent, const LQtRect& frame, const char* title) {
  QPushButton* button = Make<QPushButton>(parent, frame, kControlKindPushButton);
  if (!button) return nullptr;
  button->setText(QString::fromUtf8(title ? title : ""));
  button->setAutoDefault(false);
  QObject::connect(button, &QAbstractButton::clicked, button, [button] { ReportHit(button); });
  return LQtControlRef(button);
}

ControlRef LQtCreateCheckBox(ControlRef parent, const LQtRect& frame, const char* title) {
  QCheckBox* box = Make<QCheckBox>(parent, frame, kControlKindCheckBox);
  if (!box) return nullptr;
  box->setText(QString::fromUtf8(title ? title : ""));
  QObject::connect(box, &QAbstractButton::clicked, box, [box] { ReportHit(box); });
  return LQtControlRef(box);
}

void LQtDisposeControl(ControlRef control) {
  QWidget* w = LQtAsControl(control);
  if (!w || w->isWindow()) return;
  const ViewInfo* info = Info(control);
  if (info && info->kind == kControlKindRoot) return;
  delete w;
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

ControlRef LQtGetSuperControl(ControlRef control) {
  QWidget* w = LQtAsControl(control);
  if (!w) return nullptr;
  QWidget* p = w->parentWidget();
  return p && LQtAsControl(LQtControlRef(p)) ? LQtControlRef(p) : nullptr;
}

namespace {
// Subviews the layer made, in creation (stacking) order.
QList<QWidget*> SubViews(QWidget* w) {
  QList<QWidget*> out;
  for (QObject* child : w->children()) {
    auto* cw = qobject_cast<QWidget*>(child);
    if (cw && !cw->isWindow() && gViews.count(cw)) out.push_back(cw);
  }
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
  const QList<QWidget*> subs = SubViews(w);
  return index < static_cast<uint32_t>(subs.size()) ? LQtControlRef(subs[index]) : nullptr;
}

WindowRef LQtGetControlOwner(ControlRef control) {
  QWidget* w = LQtAsControl(control);
  if (!w) return nullptr;
  return LQtWindowRef(LQtAsWindow(reinterpret_cast<WindowRef>(w->window())));
}

bool LQtEmbedControl(ControlRef control, ControlRef container) {
  QWidget* w = LQtAsControl(control);
  QWidget* c = LQtAsControl(container);
  if (!w || !c || w == c || w->isAncestorOf(c)) return false;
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
  return w && !w->isHidden();
}

void LQtSetControlEnabled(ControlRef control, bool enabled) {
  if (QWidget* w = LQtAsControl(control)) w->setEnabled(enabled);
}

bool LQtIsControlEnabled(ControlRef control) {
  QWidget* w = LQtAsControl(control);
  return w && w->isEnabled();
}

bool LQtSetControlTitle(ControlRef control, const char* text) {
  QWidget* w = LQtAsControl(control);
  const QString t = QString::fromUtf8(text ? text : "");
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setText(t);
    return true;
  }
  if (auto* l = qobject_cast<QLabel*>(w)) {
    l->setText(t);
    return true;
  }
  return false;
}

bool LQtGetControlTitle(ControlRef control, char* out, uint32_t size) {
  if (out && size) out[0] = 0;
  QWidget* w = LQtAsControl(control);
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return LQtCopyString(b->text(), out, size);
  if (auto* l = qobject_cast<QLabel*>(w)) return LQtCopyString(l->text(), out, size);
  return false;
}

void LQtSetControlValue(ControlRef control, int32_t value) {
  if (auto* b = qobject_cast<QAbstractButton*>(LQtAsControl(control)))
    if (b->isCheckable()) b->setChecked(value != 0);
}

int32_t LQtGetControlValue(ControlRef control) {
  auto* b = qobject_cast<QAbstractButton*>(LQtAsControl(control));
  return b && b->isCheckable() && b->isChecked() ? 1 : 0;
}

ControlRef LQtGetKeyboardFocus(WindowRef window) {
  LQtWindow* win = LQtAsWindow(window);
  if (!win) return nullptr;
  QWidget* f = win->focusWidget();
  return f && LQtAsControl(LQtControlRef(f)) ? LQtControlRef(f) : nullptr;
}

void LQtClearKeyboardFocus(WindowRef window) {
  LQtWindow* win = LQtAsWindow(window);
  if (!win) return;
  if (QWidget* f = win->focusWidget()) f->clearFocus();
}

bool LQtSetKeyboardFocus(ControlRef control) {
  QWidget* w = LQtAsControl(control);
  if (!w || w->focusPolicy() == Qt::NoFocus) return false;
  w->setFocus(Qt::OtherFocusReason);
  return true;
}

bool LQtFocusFirstControl(WindowRef window) {
  LQtWindow* win = LQtAsWindow(window);
  if (!win) return false;
  LQtClearKeyboardFocus(window);
  QWidget* w = win->content->nextInFocusChain();
  // The chain is a ring; going once round is enough.
  for (int guard = 0; w && w != win->content && guard < 10000; ++guard, w = w->nextInFocusChain()) {
    if (!win->content->isAncestorOf(w) || !gViews.count(w)) continue;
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

ControlRef LQtFindControlAtPoint(ControlRef root, int32_t x, int32_t y) {
  QWidget* r = LQtAsControl(root);
  if (!r) return nullptr;
  QWidget* hit = r->childAt(x, y);
  while (hit && hit != r && !gViews.count(hit)) hit = hit->parentWidget();
  return LQtControlRef(hit ? hit : r);
}
