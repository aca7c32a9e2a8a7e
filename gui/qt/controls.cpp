/*
 * Builds Qt widgets for controls named by a ControlRef, lets callers fill, read, style and measure
 * them, and gives access to the clipboard. Each creation function resolves its parent, then Place
 * sets the frame, registers the widget under a control kind and shows it. Later calls turn the ref
 * back into a widget and pick the Qt type by that kind or by the widget's class. User actions
 * travel the other way as LQtEvents to the control's event target, and a text edit is put to the
 * handlers before it stands. SetLineText and SetFromApplication write program text without that
 * question.
 */
#include "gui/qt/controls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QTextEdit>
#include <QToolButton>
#include <QValidator>
#include <climits>
#include <cstring>

#include "gui/qt/events.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/view.h"

namespace {

// Qt keeps the lower roles for itself, so the caller's number for a list item is stored from here.
constexpr int kItemDataRole = Qt::UserRole;

template <class Base>
class View : public Base {
 public:
  explicit View(QWidget* parent) : Base(parent) {}
  // Runs before Base's destructor, while the widget and its child widgets still exist, so the tree
  // can be disposed of as a whole.
  ~View() override { LQtDisposeViewTree(this); }
};

// Finishes a new widget: frame, registration, then display. The kind given here is what KindOf
// later returns and what the static casts in this code rely on, so it must match the widget's real
// class.
template <class T>
T* Place(T* view, QWidget* parent, const LQtRect& frame, uint32_t kind) {
  // A negative width or height becomes 0; the position is taken as it is.
  view->setGeometry(QRect(frame.x, frame.y, std::max(frame.w, 0), std::max(frame.h, 0)));
  LQtRegisterView(view, kind);
  // A scroll area shows just one content widget. setWidget moves the view into the viewport and
  // deletes any content widget set before it.
  if (auto* area = qobject_cast<QScrollArea*>(parent)) area->setWidget(view);
  // A child added to a parent that is already visible stays hidden until it is shown.
  view->show();
  return view;
}

// Creates a plain Qt widget class wrapped in View. Returns null when the parent ref resolves to no
// widget, and the creation functions pass that null on.
template <class T>
View<T>* Make(ControlRef parent, const LQtRect& frame, uint32_t kind) {
  QWidget* p = LQtAsControl(parent);
  if (!p) return nullptr;
  return Place(new View<T>(p), p, frame, kind);
}

uint32_t KindOf(QWidget* w) { return LQtGetControlKind(LQtControlRef(w)); }

// Sends the event to the view's own target, with the view's ref as the direct object. The result
// is false when the ref does not resolve back to a widget, so such a view sends nothing.
bool Send(LQtEvent& e, QWidget* view) {
  const ControlRef ref = LQtControlRef(view);
  if (!LQtAsControl(ref)) return false;
  e.Set(kEventParamDirectObject, ref);
  return LQtSendEventToEventTarget(e, LQtGetControlEventTarget(ref));
}

void SendSimple(QWidget* view, uint32_t cls, uint32_t kind) {
  LQtEvent e(cls, kind);
  Send(e, view);
}

// Asks the handlers whether the user's change of current into proposed may be made.
bool MayChange(QWidget* view, const QString& current, const QString& proposed) {
  const QByteArray before = current.toUtf8(), after = proposed.toUtf8();
  LQtEvent e(kEventClassTextField, kEventTextShouldChangeInRange);
  e.SetParameter(kEventParamProposedText, after.constData(), static_cast<uint32_t>(after.size()));
  e.SetParameter(kEventParamCurrentText, before.constData(), static_cast<uint32_t>(before.size()));
  return !Send(e, view);
}

// Every user change of a line edit passes here with the whole new text.
class ChangeValidator : public QValidator {
 public:
  ChangeValidator(QWidget* view, QLineEdit* edit) : QValidator(edit), view_(view), last_(edit->text()) {
    // The program's own changes are not validated: they only move the mark.
    QObject::connect(edit, &QLineEdit::textChanged, this, [this](const QString& t) { last_ = t; });
  }
  // The program's own text: set without asking anyone.
  void SetByProgram(QLineEdit* edit, const QString& text) {
    // setText runs validate, so the flag must be up before the call and down after it.
    program_ = true;
    last_ = text;
    edit->setText(text);
    program_ = false;
  }
  State validate(QString& input, int&) const override {
    // The text that stands passes, whatever a filter says of it.
    if (program_ || input == last_) return Acceptable;
    // Qt asks again after a refused change's fix-up: the same answer, not a second question.
    if (fixing_) {
      fixing_ = false;
      return Invalid;
    }
    // A refusal leaves last_ alone, so the next question still compares with the text that stood
    // before.
    if (!MayChange(view_, last_, input)) return Invalid;
    // Moved at once, so that a repeated validate of the same text passes without asking the
    // handlers again.
    last_ = input;
    return Acceptable;
  }
  // Changes no text; it only marks that the next differing text belongs to the refusal just given.
  void fixup(QString&) const override { fixing_ = true; }

 private:
  QWidget* view_;
  // Mutable because QValidator declares validate and fixup const, yet the answer depends on what
  // was accepted before.
  mutable QString last_;
  mutable bool fixing_ = false;
  bool program_ = false;
};

// Writes program text into a line edit, round the handlers if it is watched. The class has no
// Q_OBJECT macro, hence dynamic_cast, and validator() returns a const pointer, hence const_cast.
void SetLineText(QLineEdit* edit, const QString& text) {
  if (auto* v = dynamic_cast<ChangeValidator*>(const_cast<QValidator*>(edit->validator())))
    v->SetByProgram(edit, text);
  else
    edit->setText(text);
}

// Hooks a line edit to the events of a control. The two differ for a combo box, where the view is
// the box and the edit is its inner field. textEdited fires for user edits but not for setText, so
// program text sends no change event.
void WatchLineEdit(QWidget* view, QLineEdit* edit) {
  edit->setValidator(new ChangeValidator(view, edit));
  QObject::connect(edit, &QLineEdit::textEdited, view,
                   [view] { SendSimple(view, kEventClassTextField, kEventTextDidChange); });
}

// Text views: a user change that the handlers refuse is taken back.
template <class Base>
class TextView : public View<Base> {
 public:
  explicit TextView(QWidget* parent) : View<Base>(parent) {
    // Tab moves to the next control instead of typing a tab character.
    this->setTabChangesFocus(true);
    QObject::connect(this, &Base::textChanged, this, [this] { Changed(); });
  }
  // Replaces the text without asking the handlers and without a change event, and makes it the
  // text that a later refusal restores.
  void SetFromApplication(const QString& text) {
    setting_ = true;
    this->setPlainText(text);
    accepted_ = text;
    setting_ = false;
  }
  // Opens up setViewportMargins, which is protected in Qt, to LQtSetTextMargins. One pixel stays
  // free above and below.
  void SetMargins(int left, int right) { this->setViewportMargins(left, 1, right, 1); }
  bool singleLine = false;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // A one-line view leaves Return to the window's default button.
    if (singleLine && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
      // An ignored key event goes on to the parent widget, which is how it reaches the window.
      e->ignore();
      return;
    }
    View<Base>::keyPressEvent(e);
  }

 private:
  void Changed() {
    if (setting_) return;
    const QString now = this->toPlainText();
    // Qt emits textChanged for formatting as well, for instance from LQtSetTextAlignment. Equal
    // plain text means there is nothing to ask or report.
    if (now == accepted_) return;
    if (!MayChange(this, accepted_, now)) {
      // Moves the caret back by the length the edit added. Typing X into "abc" after the b gives
      // "abXc" with the caret at 3; the text grew by 1, so the caret returns to 2.
      const int pos = this->textCursor().position() - static_cast<int>(now.size() - accepted_.size());
      // Without the flag, setPlainText would emit textChanged and enter this method again.
      setting_ = true;
      this->setPlainText(accepted_);
      QTextCursor c = this->textCursor();
      // setPlainText puts the caret at the start, so it is set anew; the clamp keeps it inside the
      // restored text.
      c.setPosition(std::clamp(pos, 0, static_cast<int>(accepted_.size())));
      this->setTextCursor(c);
      setting_ = false;
      return;
    }
    accepted_ = now;
    SendSimple(this, kEventClassTextField, kEventTextDidChange);
  }
  bool setting_ = false;
  QString accepted_;
};
using PlainTextView = TextView<QPlainTextEdit>;
using RichTextView = TextView<QTextEdit>;

// Lists tell when they open and close.
class ListCombo : public View<QComboBox> {
 public:
  explicit ListCombo(QWidget* parent) : View<QComboBox>(parent) {}
  void showPopup() override {
    Hilite(1);
    View<QComboBox>::showPopup();
  }
  void hidePopup() override {
    View<QComboBox>::hidePopup();
    Hilite(0);
  }

 private:
  void Hilite(int16_t part) {
    LQtEvent e(kEventClassControl, kEventControlHiliteChanged);
    e.Set(kEventParamControlPart, part);
    Send(e, this);
  }
};

// ---- adapters

void SetButtonText(QWidget* w, const QString& t) { static_cast<QAbstractButton*>(w)->setText(LQtEscapeMnemonic(t)); }
QString GetButtonText(QWidget* w) { return LQtUnescapeMnemonic(static_cast<QAbstractButton*>(w)->text()); }
void SetButtonChecked(QWidget* w, int32_t v) { static_cast<QAbstractButton*>(w)->setChecked(v != 0); }
int32_t GetButtonChecked(QWidget* w) { return static_cast<QAbstractButton*>(w)->isChecked() ? 1 : 0; }
void SetGroupTitle(QWidget* w, const QString& t) { static_cast<QGroupBox*>(w)->setTitle(LQtEscapeMnemonic(t)); }
QString GetGroupTitle(QWidget* w) { return LQtUnescapeMnemonic(static_cast<QGroupBox*>(w)->title()); }
QString GetPopupText(QWidget* w) { return static_cast<QComboBox*>(w)->currentText(); }
// Values count from 1 and Qt indexes from 0. In a list of five, 3 selects index 2, while 0 or 6
// clears the selection, which GetPopupValue then reads back as 0.
void SetPopupValue(QWidget* w, int32_t v) {
  auto* c = static_cast<QComboBox*>(w);
  c->setCurrentIndex(v >= 1 && v <= c->count() ? v - 1 : -1);
}
int32_t GetPopupValue(QWidget* w) { return static_cast<QComboBox*>(w)->currentIndex() + 1; }
void SetComboText(QWidget* w, const QString& t) { SetLineText(static_cast<QComboBox*>(w)->lineEdit(), t); }
QString GetComboText(QWidget* w) { return static_cast<QComboBox*>(w)->currentText(); }
void SetEditText(QWidget* w, const QString& t) { SetLineText(static_cast<QLineEdit*>(w), t); }
QString GetEditText(QWidget* w) { return static_cast<QLineEdit*>(w)->text(); }
// Plain and rich views share one control kind, so the class decides here. The casts go to this
// code's own view types because SetFromApplication must keep accepted_ in step.
void SetViewText(QWidget* w, const QString& t) {
  if (auto* p = dynamic_cast<PlainTextView*>(w)) p->SetFromApplication(t);
  if (auto* r = dynamic_cast<RichTextView*>(w)) r->SetFromApplication(t);
}
QString GetViewText(QWidget* w) {
  if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->toPlainText();
  if (auto* r = qobject_cast<QTextEdit*>(w)) return r->toPlainText();
  return QString();
}

// Maps a control kind to its functions for setting and getting the title and the value. A null
// entry means the kind has no such operation, so callers must test the pointer first.
const LQtViewAdapter kControlsAdapters[] = {
    {kControlKindBevelButton, SetButtonText, GetButtonText, SetButtonChecked, GetButtonChecked},
    {kControlKindRoundButton, SetButtonText, GetButtonText, nullptr, nullptr},
    {kControlKindRadioButton, SetButtonText, GetButtonText, SetButtonChecked, GetButtonChecked},
    {kControlKindGroupBox, SetGroupTitle, GetGroupTitle, nullptr, nullptr},
    {kControlKindPopupButton, nullptr, GetPopupText, SetPopupValue, GetPopupValue},
    {kControlKindComboBox, SetComboText, GetComboText, nullptr, nullptr},
    {kControlKindEditUnicodeText, SetEditText, GetEditText, nullptr, nullptr},
    {kControlKindTextView, SetViewText, GetViewText, nullptr, nullptr},
};

// Accepts both list kinds and gives null for anything else. The cast is valid because both are
// created as ListCombo.
QComboBox* AsList(ControlRef control) {
  QWidget* w = LQtAsControl(control);
  const uint32_t kind = w ? KindOf(w) : 0;
  return kind == kControlKindPopupButton || kind == kControlKindComboBox ? static_cast<QComboBox*>(w) : nullptr;
}

// Gives the field to type in, which for a combo box is its inner line edit. That lets the text
// functions below serve edit fields and combo boxes alike.
QLineEdit* AsLineEdit(ControlRef control) {
  QWidget* w = LQtAsControl(control);
  if (!w) return nullptr;
  if (KindOf(w) == kControlKindEditUnicodeText) return static_cast<QLineEdit*>(w);
  if (KindOf(w) == kControlKindComboBox) return static_cast<QComboBox*>(w)->lineEdit();
  return nullptr;
}

// Goes by the widget's class, since the kind alone does not tell plain views from rich ones.
QPlainTextEdit* AsPlain(ControlRef control) { return qobject_cast<QPlainTextEdit*>(LQtAsControl(control)); }
QTextEdit* AsRich(ControlRef control) { return qobject_cast<QTextEdit*>(LQtAsControl(control)); }

// Turns a QString index into a UTF-8 byte offset. In "aé" the index 2 gives 3, as é takes two
// bytes. An index outside the text is clamped to its ends.
int BytesBefore(const QString& text, int index) {
  return static_cast<int>(text.left(std::clamp(index, 0, static_cast<int>(text.size()))).toUtf8().size());
}

// The string index at a UTF-8 byte offset (rounded down to a character).
int IndexAtBytes(const QString& text, uint32_t bytes) {
  const QByteArray utf8 = text.toUtf8();
  uint32_t n = std::min<uint32_t>(bytes, static_cast<uint32_t>(utf8.size()));
  while (n > 0 && n < static_cast<uint32_t>(utf8.size()) && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
  return static_cast<int>(QString::fromUtf8(utf8.constData(), n).size());
}

// Derives a font from the application's: 1 is two pixels smaller, 2 is smaller and bold, 4 is
// bold, and other values leave it unchanged. A 14 pixel font becomes 12, and the result never
// falls below 8.
QFont ThemeFont(int32_t themeFont) {
  QFont f = QApplication::font();
  if (themeFont == 1 || themeFont == 2) f.setPixelSize(std::max(f.pixelSize() - 2, 8));
  if (themeFont == 2 || themeFont == 4) f.setBold(true);
  return f;
}

}  // namespace

// ---- static texts

void LQtStaticLabel::paintEvent(QPaintEvent* e) {
  if (elide == Qt::ElideNone) {
    QLabel::paintEvent(e);
    return;
  }
  QPainter p(this);
  const QRect r = contentsRect();
  const QString shown = fontMetrics().elidedText(text(), elide, r.width());
  // Drawing by hand skips QLabel's own greying, so the disabled colour is picked here.
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  p.drawText(r, static_cast<int>((alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextSingleLine), shown);
}

// Returns null for a kind that has no entry in the table.
const LQtViewAdapter* LQtControlsAdapter(uint32_t kind) {
  for (const LQtViewAdapter& a : kControlsAdapters)
    if (a.kind == kind) return &a;
  return nullptr;
}

// Alignment 1 centres, 2 aligns right and other values align left. Truncation 1 cuts in the
// middle, 2 at the end, and other values cut nothing.
void LQtSetStaticTextStyle(ControlRef control, int32_t alignment, int32_t truncation) {
  auto* label = dynamic_cast<LQtStaticLabel*>(LQtAsControl(control));
  if (!label) return;
  const Qt::Alignment h = alignment == 1 ? Qt::AlignHCenter : alignment == 2 ? Qt::AlignRight : Qt::AlignLeft;
  label->setAlignment(h | Qt::AlignTop);
  label->elide = truncation == 1 ? Qt::ElideMiddle : truncation == 2 ? Qt::ElideRight : Qt::ElideNone;
  // Text that is not cut wraps over several lines; text that is cut must stay on one.
  label->setWordWrap(label->elide == Qt::ElideNone);
  // elide is a plain member, so changing it does not make Qt repaint the label.
  label->update();
}

// ---- buttons and boxes

ControlRef LQtCreateBevelButton(ControlRef parent, const LQtRect& frame, const char* title, bool toggle, bool below) {
  QToolButton* b = Make<QToolButton>(parent, frame, kControlKindBevelButton);
  if (!b) return nullptr;
  b->setText(LQtEscapeMnemonic(QString::fromUtf8(title ? title : "")));
  b->setCheckable(toggle);
  b->setToolButtonStyle(below ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
  b->setFocusPolicy(Qt::StrongFocus);
  // The default report of a click. LQtSetButtonTrackProc takes this connection away and makes it
  // again when the proc is removed.
  QObject::connect(b, &QAbstractButton::clicked, b, [b] { LQtReportHit(b); });
  return LQtControlRef(b);
}

ControlRef LQtCreateHelpButton(ControlRef parent, const LQtRect& frame) {
  QToolButton* b = Make<QToolButton>(parent, frame, kControlKindRoundButton);
  if (!b) return nullptr;
  QIcon icon = QIcon::fromTheme(QStringLiteral("help-browser"));
  // Not every icon theme has the help icon, so the style's own serves as the fallback.
  if (icon.isNull()) icon = b->style()->standardIcon(QStyle::SP_DialogHelpButton);
  b->setIcon(icon);
  b->setIconSize(QSize(std::max(frame.w - 6, 8), std::max(frame.h - 6, 8)));
  b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // Half the shorter side as radius makes a square frame a circle: 20 by 20 gives a radius of 10,
  // and an icon of 14 within the border.
  b->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid palette(mid); border-radius: %1px; }")
                       .arg(std::max(std::min(frame.w, frame.h) / 2, 1)));
  QObject::connect(b, &QAbstractButton::clicked, b, [b] { LQtReportHit(b); });
  return LQtControlRef(b);
}

ControlRef LQtCreateRadioButton(ControlRef parent, const LQtRect& frame, const char* title) {
  QRadioButton* r = Make<QRadioButton>(parent, frame, kControlKindRadioButton);
  if (!r) return nullptr;
  // Qt's own exclusivity would tie together radio buttons that merely share a parent, and would
  // not let the program uncheck the checked one. The click handler does the grouping instead.
  r->setAutoExclusive(false);
  r->setText(LQtEscapeMnemonic(QString::fromUtf8(title ? title : "")));
  QObject::connect(r, &QAbstractButton::clicked, r, [r] {
    // A click always checks; a group view unchecks the others it holds.
    r->setChecked(true);
    // The buttons exclude each other only inside a radio group, and only its direct children that
    // are registered views are touched. Elsewhere each button stands alone.
    QWidget* group = LQtNearestView(r->parentWidget());
    if (group && KindOf(group) == kControlKindRadioGroup)
      for (QObject* o : group->children())
        if (auto* other = qobject_cast<QRadioButton*>(o); other && other != r && LQtIsView(other))
          other->setChecked(false);
    // Reported last, so handlers find the group in its final state. setChecked emits no clicked
    // signal, so the unchecked buttons report no hit.
    LQtReportHit(r);
  });
  return LQtControlRef(r);
}

ControlRef LQtCreateGroupBox(ControlRef parent, const LQtRect& frame, const char* title) {
  QGroupBox* g = Make<QGroupBox>(parent, frame, kControlKindGroupBox);
  if (!g) return nullptr;
  g->setTitle(LQtEscapeMnemonic(QString::fromUtf8(title ? title : "")));
  return LQtControlRef(g);
}

ControlRef LQtCreateSeparator(ControlRef parent, const LQtRect& frame) {
  QFrame* f = Make<QFrame>(parent, frame, kControlKindSeparator);
  if (!f) return nullptr;
  // The longer side gives the direction; a square frame counts as horizontal.
  f->setFrameShape(frame.w >= frame.h ? QFrame::HLine : QFrame::VLine);
  f->setFrameShadow(QFrame::Sunken);
  return LQtControlRef(f);
}

namespace {
// An icon reports a click like a button.
class IconLabel : public QLabel {
 public:
  explicit IconLabel(QWidget* parent) : QLabel(parent) {}

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    QLabel::mouseReleaseEvent(e);
    // Qt sends the release to the widget that was pressed even when the pointer has left it. The
    // rect test drops such a release, so dragging off the icon cancels the click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) LQtReportHit(this);
  }
};
}  // namespace

ControlRef LQtCreateIconView(ControlRef parent, const LQtRect& frame) {
  QLabel* l = Make<IconLabel>(parent, frame, kControlKindIcon);
  if (!l) return nullptr;
  l->setAlignment(Qt::AlignCenter);
  return LQtControlRef(l);
}

ControlRef LQtCreateImageView(ControlRef parent, const LQtRect& frame) {
  QLabel* l = Make<QLabel>(parent, frame, kControlKindImageView);
  if (!l) return nullptr;
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return LQtControlRef(l);
}

ControlRef LQtCreateScrollView(ControlRef parent, const LQtRect& frame, bool hBar, bool vBar) {
  QScrollArea* a = Make<QScrollArea>(parent, frame, kControlKindScrollView);
  if (!a) return nullptr;
  // The content follows the size of the viewport and scrolls when its minimum size needs more
  // room. It arrives later, when a control is created with this one as its parent.
  a->setWidgetResizable(true);
  a->setFrameShape(QFrame::NoFrame);
  a->setHorizontalScrollBarPolicy(hBar ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  a->setVerticalScrollBarPolicy(vBar ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  return LQtControlRef(a);
}

// ---- lists

ControlRef LQtCreatePopupButton(ControlRef parent, const LQtRect& frame) {
  QWidget* p = LQtAsControl(parent);
  if (!p) return nullptr;
  // ListCombo already derives from View, so it goes straight to Place; Make would wrap it a second
  // time.
  auto* c = Place(new ListCombo(p), p, frame, kControlKindPopupButton);
  c->setEditable(false);
  // activated fires when the user picks an item, even the current one, but not for
  // setCurrentIndex. A value set by the program therefore sends no event.
  QObject::connect(c, QOverload<int>::of(&QComboBox::activated), c,
                   [c] { SendSimple(c, kEventClassControl, kEventControlValueFieldChanged); });
  return LQtControlRef(c);
}

ControlRef LQtCreateComboBox(ControlRef parent, const LQtRect& frame) {
  QWidget* p = LQtAsControl(parent);
  if (!p) return nullptr;
  auto* c = Place(new ListCombo(p), p, frame, kControlKindComboBox);
  // This creates the inner line edit, so it must come before lineEdit() is used.
  c->setEditable(true);
  // By default Qt would add the typed text to the list on Return.
  c->setInsertPolicy(QComboBox::NoInsert);
  c->setEditText(QString());
  QLineEdit* edit = c->lineEdit();
  // Watching starts after the field has been emptied, so handlers are not asked about that first
  // text.
  WatchLineEdit(c, edit);
  // editingFinished comes on Return and also when the field loses the focus.
  QObject::connect(edit, &QLineEdit::editingFinished, c,
                   [c] { SendSimple(c, kEventClassTextField, kEventTextAccepted); });
  QObject::connect(c, QOverload<int>::of(&QComboBox::activated), c,
                   [c] { SendSimple(c, kEventClassControl, kEventControlValueFieldChanged); });
  return LQtControlRef(c);
}

// Returns the new item's index, counted from 0, or -1 if the control is not a list. Popup values
// count from 1, so the item at index 0 has the value 1.
int32_t LQtListAppendItem(ControlRef control, const char* text) {
  QComboBox* c = AsList(control);
  if (!c) return -1;
  // A combo box's typed text stays as it is.
  const QString keep = c->isEditable() ? c->currentText() : QString();
  c->addItem(QString::fromUtf8(text ? text : ""));
  // Qt makes the first item of an empty list current, which writes its text into the field. The
  // kept text goes back through SetLineText, without a question to the handlers.
  if (c->isEditable()) SetLineText(c->lineEdit(), keep);
  return c->count() - 1;
}

bool LQtListInsertItem(ControlRef control, int32_t position, const char* text) {
  QComboBox* c = AsList(control);
  // A position equal to the count is allowed and appends the item.
  if (!c || position < 0 || position > c->count()) return false;
  const QString keep = c->isEditable() ? c->currentText() : QString();
  c->insertItem(position, QString::fromUtf8(text ? text : ""));
  if (c->isEditable()) SetLineText(c->lineEdit(), keep);
  return true;
}

// A separator takes up a position like any item: it counts in LQtListCountItems and shifts the
// popup values of the items after it.
bool LQtListAppendSeparator(ControlRef control) {
  QComboBox* c = AsList(control);
  if (!c) return false;
  c->insertSeparator(c->count());
  return true;
}

uint32_t LQtListCountItems(ControlRef control) {
  QComboBox* c = AsList(control);
  return c ? static_cast<uint32_t>(c->count()) : 0;
}

bool LQtListIsSeparator(ControlRef control, int32_t position) {
  QComboBox* c = AsList(control);
  if (!c || position < 0 || position >= c->count()) return false;
  // Qt marks the rows made by insertSeparator with this description, and that mark is what tells
  // them from items.
  return c->itemData(position, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
}

bool LQtListRemoveItem(ControlRef control, int32_t position) {
  QComboBox* c = AsList(control);
  if (!c || position < 0 || position >= c->count()) return false;
  c->removeItem(position);
  return true;
}

void LQtListClear(ControlRef control) {
  QComboBox* c = AsList(control);
  if (!c) return;
  // Clearing the model also empties the editable field, so the typed text is saved first and put
  // back afterwards.
  const QString keep = c->isEditable() ? c->currentText() : QString();
  c->clear();
  if (c->isEditable()) SetLineText(c->lineEdit(), keep);
}

bool LQtListGetItemText(ControlRef control, int32_t position, char* out, uint32_t size) {
  // The buffer holds an empty string on every failure, provided it has room for one byte.
  if (out && size) out[0] = 0;
  QComboBox* c = AsList(control);
  if (!c || position < 0 || position >= c->count() || LQtListIsSeparator(control, position)) return false;
  return LQtCopyString(c->itemText(position), out, size);
}

bool LQtListSetItemData(ControlRef control, int32_t position, uint32_t data) {
  QComboBox* c = AsList(control);
  if (!c || position < 0 || position >= c->count()) return false;
  c->setItemData(position, QVariant::fromValue<uint32_t>(data), kItemDataRole);
  return true;
}

bool LQtListGetItemData(ControlRef control, int32_t position, uint32_t& data) {
  data = 0;
  QComboBox* c = AsList(control);
  if (!c || position < 0 || position >= c->count()) return false;
  const QVariant v = c->itemData(position, kItemDataRole);
  // Tells an item that never got a number from one whose number is 0: the first returns false, the
  // second true, and data is 0 in both cases.
  if (!v.isValid()) return false;
  data = v.value<uint32_t>();
  return true;
}

// Kept as a dynamic property on the widget, so it lives as long as the widget does. The getter
// gives 0 when none was set.
void LQtSetPopupMenuID(ControlRef control, int32_t id) {
  if (QComboBox* c = AsList(control)) c->setProperty("tavioMenuID", id);
}

int32_t LQtGetPopupMenuID(ControlRef control) {
  QComboBox* c = AsList(control);
  return c ? c->property("tavioMenuID").toInt() : 0;
}

// ---- edit fields

ControlRef LQtCreateEditText(ControlRef parent, const LQtRect& frame, bool password) {
  QLineEdit* e = Make<QLineEdit>(parent, frame, kControlKindEditUnicodeText);
  if (!e) return nullptr;
  if (password) e->setEchoMode(QLineEdit::Password);
  e->setFrame(true);
  // The field is both the control and the line edit here, unlike in a combo box.
  WatchLineEdit(e, e);
  return LQtControlRef(e);
}

ControlRef LQtCreateTextView(ControlRef parent, const LQtRect& frame, bool rich, bool hBar, bool vBar,
                             bool singleLine) {
  QWidget* p = LQtAsControl(parent);
  if (!p) return nullptr;
  QAbstractScrollArea* area = nullptr;
  if (rich) {
    auto* r = Place(new RichTextView(p), p, frame, kControlKindTextView);
    r->setAcceptRichText(true);
    r->singleLine = singleLine;
    if (!hBar) r->setLineWrapMode(QTextEdit::WidgetWidth);
    area = r;
  } else {
    auto* t = Place(new PlainTextView(p), p, frame, kControlKindTextView);
    t->singleLine = singleLine;
    // A horizontal bar is of use only when long lines are not wrapped to the width.
    t->setLineWrapMode(hBar ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    area = t;
  }
  area->setHorizontalScrollBarPolicy(hBar ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(vBar ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  return LQtControlRef(area);
}

// Read-only stops the user's edits; text set by the program still gets in. The result is false for
// a control without text.
bool LQtSetTextReadOnly(ControlRef control, bool readOnly) {
  if (QLineEdit* e = AsLineEdit(control)) {
    e->setReadOnly(readOnly);
    return true;
  }
  if (QPlainTextEdit* p = AsPlain(control)) {
    p->setReadOnly(readOnly);
    return true;
  }
  if (QTextEdit* r = AsRich(control)) {
    r->setReadOnly(readOnly);
    return true;
  }
  return false;
}

bool LQtIsTextReadOnly(ControlRef control) {
  if (QLineEdit* e = AsLineEdit(control)) return e->isReadOnly();
  if (QPlainTextEdit* p = AsPlain(control)) return p->isReadOnly();
  if (QTextEdit* r = AsRich(control)) return r->isReadOnly();
  return false;
}

// Gives the selection as UTF-8 byte offsets, with start equal to end for a bare caret. Selecting é
// in "né!" is index 1 to 2 in Qt and is returned as 1 to 3.
bool LQtGetTextSelection(ControlRef control, uint32_t& start, uint32_t& end) {
  start = end = 0;
  QString text;
  int s = 0, e = 0;
  if (QLineEdit* le = AsLineEdit(control)) {
    text = le->text();
    if (le->hasSelectedText()) {
      s = le->selectionStart();
      e = s + static_cast<int>(le->selectedText().size());
    } else {
      // selectionStart is -1 when nothing is selected, so the caret position is asked for instead.
      s = e = le->cursorPosition();
    }
  } else if (QPlainTextEdit* p = AsPlain(control)) {
    text = p->toPlainText();
    s = p->textCursor().selectionStart();
    e = p->textCursor().selectionEnd();
  } else if (QTextEdit* r = AsRich(control)) {
    text = r->toPlainText();
    s = r->textCursor().selectionStart();
    e = r->textCursor().selectionEnd();
  } else {
    return false;
  }
  start = static_cast<uint32_t>(BytesBefore(text, s));
  end = static_cast<uint32_t>(BytesBefore(text, e));
  return true;
}

bool LQtSetTextSelection(ControlRef control, uint32_t start, uint32_t end) {
  if (QLineEdit* le = AsLineEdit(control)) {
    const int s = IndexAtBytes(le->text(), start), e = IndexAtBytes(le->text(), end);
    // The length is negative when end lies before start, and Qt then selects backwards. The caret
    // ends up at the end offset either way, as in the text views.
    le->setSelection(s, e - s);
    return true;
  }
  // A generic lambda, because the plain and the rich view have the same cursor methods but no
  // common base that declares them.
  auto select = [&](auto* view) {
    const QString text = view->toPlainText();
    QTextCursor c = view->textCursor();
    // Moves caret and anchor together; the next call then moves the caret alone, which spans the
    // selection.
    c.setPosition(IndexAtBytes(text, start));
    c.setPosition(IndexAtBytes(text, end), QTextCursor::KeepAnchor);
    view->setTextCursor(c);
    return true;
  };
  if (QPlainTextEdit* p = AsPlain(control)) return select(p);
  if (QTextEdit* r = AsRich(control)) return select(r);
  return false;
}

bool LQtSetTextPlaceholder(ControlRef control, const char* text) {
  const QString t = QString::fromUtf8(text ? text : "");
  if (QLineEdit* le = AsLineEdit(control)) {
    le->setPlaceholderText(t);
    return true;
  }
  if (QPlainTextEdit* p = AsPlain(control)) {
    p->setPlaceholderText(t);
    return true;
  }
  if (QTextEdit* r = AsRich(control)) {
    r->setPlaceholderText(t);
    return true;
  }
  return false;
}

namespace {
// Runs f on whichever Qt text widget the control holds. True means that the control takes text,
// not that the action changed anything.
template <class F>
bool OnText(ControlRef control, F f) {
  if (QLineEdit* le = AsLineEdit(control)) return f(le), true;
  if (QPlainTextEdit* p = AsPlain(control)) return f(p), true;
  if (QTextEdit* r = AsRich(control)) return f(r), true;
  return false;
}
}  // namespace

// Cut and paste alter the text like typing does, so they pass through the same question to the
// handlers and may be refused.
bool LQtTextCut(ControlRef control) {
  return OnText(control, [](auto* w) { w->cut(); });
}
bool LQtTextCopy(ControlRef control) {
  return OnText(control, [](auto* w) { w->copy(); });
}
bool LQtTextPaste(ControlRef control) {
  return OnText(control, [](auto* w) { w->paste(); });
}
bool LQtTextSelectAll(ControlRef control) {
  return OnText(control, [](auto* w) { w->selectAll(); });
}

bool LQtSetTextMargins(ControlRef control, int32_t left, int32_t right) {
  if (QLineEdit* le = AsLineEdit(control)) {
    le->setTextMargins(left, 0, right, 0);
    return true;
  }
  // A combo box or edit field has been dealt with above. The views need their own class here, as
  // only TextView exposes the viewport margins.
  QWidget* w = LQtAsControl(control);
  if (auto* p = dynamic_cast<PlainTextView*>(w)) {
    p->SetMargins(left, right);
    return true;
  }
  if (auto* r = dynamic_cast<RichTextView*>(w)) {
    r->SetMargins(left, right);
    return true;
  }
  return false;
}

bool LQtSetTextAlignment(ControlRef control, int32_t alignment) {
  const Qt::Alignment a = alignment == 1 ? Qt::AlignHCenter : alignment == 2 ? Qt::AlignRight : Qt::AlignLeft;
  if (QLineEdit* le = AsLineEdit(control)) {
    le->setAlignment(a | Qt::AlignVCenter);
    return true;
  }
  if (QTextEdit* r = AsRich(control)) {
    // QTextEdit aligns paragraph by paragraph, so the whole text is selected first. Afterwards the
    // selection is gone and the caret stands at the start.
    r->selectAll();
    r->setAlignment(a);
    r->moveCursor(QTextCursor::Start);
    return true;
  }
  if (QPlainTextEdit* p = AsPlain(control)) {
    // A plain view has one alignment for the whole document. The option is returned by value, so
    // the changed copy must be set back.
    QTextOption o = p->document()->defaultTextOption();
    o.setAlignment(a);
    p->document()->setDefaultTextOption(o);
    return true;
  }
  return false;
}

// False for edit fields and combo boxes as well as for controls without text.
bool LQtIsMultiLineText(ControlRef control) {
  QWidget* w = LQtAsControl(control);
  if (auto* p = dynamic_cast<PlainTextView*>(w)) return !p->singleLine;
  if (auto* r = dynamic_cast<RichTextView*>(w)) return !r->singleLine;
  return false;
}

// Empties out first, then asks the kind's adapter. Labels and buttons whose kind has no title
// getter are read directly through their Qt class.
bool LQtGetControlText(ControlRef control, LStringLongTemplate<char>& out) {
  out = "";
  QWidget* w = LQtAsControl(control);
  if (!w) return false;
  QString text;
  if (const LQtViewAdapter* a = LQtControlsAdapter(KindOf(w)); a && a->getTitle) {
    text = a->getTitle(w);
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    text = label->text();
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    text = LQtUnescapeMnemonic(button->text());
  } else {
    return false;
  }
  out = text.toUtf8().constData();
  return true;
}

// ---- fonts and measuring

void LQtSetControlThemeFont(ControlRef control, int32_t themeFont) {
  QWidget* w = LQtAsControl(control);
  if (!w) return;
  QFont f = ThemeFont(themeFont);
  // A size set explicitly outlasts a change of theme font. With a stored size of 20, theme font 2
  // gives bold text at 20 pixels.
  if (w->property("tavioFontSize").isValid()) f.setPixelSize(w->property("tavioFontSize").toInt());
  w->setFont(f);
  w->setProperty("tavioThemeFont", themeFont);
}

int32_t LQtGetControlThemeFont(ControlRef control) {
  QWidget* w = LQtAsControl(control);
  return w ? w->property("tavioThemeFont").toInt() : 0;
}

void LQtSetControlFontSize(ControlRef control, int32_t pixels) {
  QWidget* w = LQtAsControl(control);
  if (!w || pixels <= 0) return;
  QFont f = w->font();
  f.setPixelSize(pixels);
  w->setFont(f);
  // The property records that the size was chosen explicitly. LQtSetControlThemeFont honours it
  // and LQtGetControlFontSize reports it.
  w->setProperty("tavioFontSize", pixels);
}

// Returns false and 0 when no explicit size was set, even though the widget has a font.
bool LQtGetControlFontSize(ControlRef control, int32_t& pixels) {
  QWidget* w = LQtAsControl(control);
  pixels = 0;
  if (!w || !w->property("tavioFontSize").isValid()) return false;
  pixels = w->property("tavioFontSize").toInt();
  return true;
}

void LQtSetControlTextColor(ControlRef control, uint32_t rgb) {
  QWidget* w = LQtAsControl(control);
  if (!w) return;
  QPalette pal = w->palette();
  // The colour is packed as 0xRRGGBB: 0x336699 gives red 51, green 102 and blue 153. Higher bits
  // are ignored.
  const QColor c(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                 static_cast<int>(rgb & 0xFF));
  // Labels, edit fields and buttons draw their text from different palette roles, so all three are
  // set.
  pal.setColor(QPalette::WindowText, c);
  pal.setColor(QPalette::Text, c);
  pal.setColor(QPalette::ButtonText, c);
  w->setPalette(pal);
}

int32_t LQtMeasureTextWidth(ControlRef control, int32_t themeFont, const char* text) {
  if (!text || !*text) return 0;
  QWidget* w = LQtAsControl(control);
  // The control's own font decides; themeFont counts only when the ref resolves to no widget.
  const QFontMetrics m(w ? w->font() : ThemeFont(themeFont));
  return m.horizontalAdvance(QString::fromUtf8(text));
}

int32_t LQtMeasureTextHeight(ControlRef control, int32_t themeFont, const char* text, int32_t width) {
  if (!text || !*text) return 0;
  QWidget* w = LQtAsControl(control);
  const QFontMetrics m(w ? w->font() : ThemeFont(themeFont));
  const QString t = QString::fromUtf8(text);
  // Without a usable width only the line breaks in the text start new lines. Half of INT_MAX
  // stands for no limit and leaves headroom in the rectangle arithmetic.
  if (width < 1) return m.boundingRect(QRect(0, 0, INT_MAX / 2, INT_MAX / 2), 0, t).height();
  return m.boundingRect(QRect(0, 0, width, INT_MAX / 2), Qt::TextWordWrap, t).height();
}

// Face, size and colour change only when given, whereas bold, italic and underline are overwritten
// on each call.
void LQtSetControlFontStyle(ControlRef control, const char* face, int32_t pixels, bool bold, bool italic,
                            bool underline, bool hasColour, uint32_t rgb) {
  QWidget* w = LQtAsControl(control);
  if (!w) return;
  QFont f = w->font();
  if (face && *face) f.setFamilies({QString::fromUtf8(face)});
  if (pixels > 0) {
    f.setPixelSize(pixels);
    w->setProperty("tavioFontSize", pixels);
  }
  f.setBold(bold);
  f.setItalic(italic);
  f.setUnderline(underline);
  w->setFont(f);
  if (hasColour) {
    LQtSetControlTextColor(control, rgb);
    w->setProperty("tavioTextColour", rgb);
  }
  w->update();
}

// hasColour and rgb come from the property written by LQtSetControlFontStyle, not from the
// palette. A false result can simply mean that no explicit size was set; bold, italic and
// underline are filled in whenever the control exists.
bool LQtGetControlFontStyle(ControlRef control, int32_t& pixels, bool& bold, bool& italic, bool& underline,
                            bool& hasColour, uint32_t& rgb) {
  pixels = 0;
  bold = italic = underline = hasColour = false;
  rgb = 0;
  QWidget* w = LQtAsControl(control);
  if (!w) return false;
  const QFont f = w->font();
  bold = f.bold();
  italic = f.italic();
  underline = f.underline();
  const QVariant colour = w->property("tavioTextColour");
  hasColour = colour.isValid();
  rgb = colour.toUInt();
  return LQtGetControlFontSize(control, pixels);
}

bool LQtSetControlPicture(ControlRef control, const unsigned char* rows, int32_t width, int32_t height,
                          int32_t stride) {
  QWidget* w = LQtAsControl(control);
  // Each pixel takes four bytes and stride is the length of a row in bytes, so a shorter stride
  // would make the rows overlap.
  if (!w || !rows || width <= 0 || height <= 0 || stride < width * 4) return false;
  const QPixmap pixmap =
      QPixmap::fromImage(QImage(rows, width, height, stride, QImage::Format_ARGB32_Premultiplied).copy());
  const uint32_t kind = KindOf(w);
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    if (kind == kControlKindCheckBox || kind == kControlKindRadioButton) return false;
    // The icon fits the button, less room for its frame and a text beside or below.
    const auto* tool = qobject_cast<QToolButton*>(w);
    const bool below = tool && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon;
    const bool text = !button->text().isEmpty();
    int side = std::min(w->width(), w->height()) - 6;
    // With the text below, only the height limits the icon: 48 high with a 16 pixel font leaves
    // 26.
    if (text && below) side = w->height() - 6 - w->fontMetrics().height();
    // The icon is no larger than the picture's shorter side, but at least 8. A 16 by 16 picture on
    // a 32 by 32 button gets 16, though 26 would fit.
    side = std::max(std::min({side, width, height}), 8);
    button->setIcon(QIcon(pixmap));
    button->setIconSize(QSize(side, side));
    return true;
  }
  auto* label = qobject_cast<QLabel*>(w);
  if (!label) return false;
  if (kind == kControlKindIcon) {
    // boundedTo takes the smaller of the two sizes, so a picture shrinks to fit but is not
    // enlarged: 64 by 64 in a 32 by 32 view becomes 32, while 16 by 16 stays as it is.
    label->setPixmap(pixmap.scaled(w->size().boundedTo(pixmap.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return true;
  }
  if (kind == kControlKindImageView) {
    label->setPixmap(pixmap);
    return true;
  }
  return false;
}

// ---- clipboard

bool LQtClipboardSetText(const char* text) {
  QClipboard* c = QGuiApplication::clipboard();
  if (!c) return false;
  c->setText(QString::fromUtf8(text ? text : ""));
  return true;
}

bool LQtClipboardGetText(LStringLongTemplate<char>& out) {
  out = "";
  QClipboard* c = QGuiApplication::clipboard();
  const QMimeData* m = c ? c->mimeData() : nullptr;
  if (!m || !m->hasText()) return false;
  out = m->text().toUtf8().constData();
  return true;
}

bool LQtClipboardHasText() {
  QClipboard* c = QGuiApplication::clipboard();
  const QMimeData* m = c ? c->mimeData() : nullptr;
  return m && m->hasText();
}

bool LQtClipboardHasRTF() {
  QClipboard* c = QGuiApplication::clipboard();
  const QMimeData* m = c ? c->mimeData() : nullptr;
  // RTF goes by two MIME names, depending on the program that copied it.
  return m && (m->hasFormat(QStringLiteral("text/rtf")) || m->hasFormat(QStringLiteral("application/rtf")));
}

namespace {
// The data this program last put on the clipboard; the clipboard owns it.
const QMimeData* gOwnData = nullptr;
}  // namespace

// The clipboard needs an application object, so that is tested first.
bool LQtClipboardAvailable() { return QGuiApplication::instance() && QGuiApplication::clipboard(); }

bool LQtClipboardClear() {
  QClipboard* c = QGuiApplication::clipboard();
  if (!c) return false;
  auto* empty = new QMimeData;
  c->setMimeData(empty);
  // The empty object counts as this program's own, so LQtClipboardSetData calls that follow add
  // their formats to it.
  gOwnData = empty;
  return true;
}

// Adds one format. Clearing and then setting text/plain and text/rtf leaves both on the clipboard,
// while setting the same format again replaces its bytes.
bool LQtClipboardSetData(const char* mime, const unsigned char* data, unsigned long size) {
  QClipboard* c = QGuiApplication::clipboard();
  if (!c || !mime || !*mime) return false;
  // What this program put there stays; another owner's data is replaced.
  auto* next = new QMimeData;
  // The earlier formats are copied into a new object before setMimeData, because that call deletes
  // the old one.
  const QMimeData* now = c->mimeData();
  if (now && now == gOwnData)
    for (const QString& f : now->formats()) next->setData(f, now->data(f));
  next->setData(QString::fromUtf8(mime),
                size ? QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)) : QByteArray());
  // The clipboard takes ownership of the object here.
  c->setMimeData(next);
  gOwnData = next;
  return true;
}

bool LQtClipboardGetData(const char* mime, std::string* out) {
  QClipboard* c = QGuiApplication::clipboard();
  const QMimeData* m = c ? c->mimeData() : nullptr;
  if (!m || !mime || !m->hasFormat(QString::fromUtf8(mime))) return false;
  // A null out only asks whether the format is present. The length is passed on, so bytes of value
  // 0 are kept.
  if (out) {
    const QByteArray bytes = m->data(QString::fromUtf8(mime));
    out->assign(bytes.constData(), static_cast<size_t>(bytes.size()));
  }
  return true;
}

namespace {
// Marks the releases that come from the mouse or the keyboard, so that a
// button let go because its window closes is told apart.
class ReleaseWatch : public QObject {
 public:
  using QObject::QObject;
  bool userRelease = false;
  bool upSent = false;
  bool eventFilter(QObject*, QEvent* e) override {
    // A filter sees the event before the button does, so the flag is already up when released is
    // emitted.
    if (e->type() == QEvent::MouseButtonRelease || e->type() == QEvent::KeyRelease) userRelease = true;
    // The event goes on to the button; this object only looks on.
    return false;
  }
};
}  // namespace

// Lets proc follow a bevel button, with true for down and false for up, in place of the usual hit
// report. A null proc brings that report back. Other control kinds are refused.
bool LQtSetButtonTrackProc(ControlRef button, LQtButtonTrackProc proc, void* user) {
  LQT_MAIN_THREAD(false);
  if (LQtGetControlKind(button) != kControlKindBevelButton) return false;
  auto* b = static_cast<QToolButton*>(LQtAsControl(button));
  if (!b) return false;
  // A null receiver drops every connection of the signal, including the hit report made at
  // creation, so a click is not handled twice.
  QObject::disconnect(b, &QAbstractButton::clicked, nullptr, nullptr);
  QObject::disconnect(b, &QAbstractButton::pressed, nullptr, nullptr);
  QObject::disconnect(b, &QAbstractButton::released, nullptr, nullptr);
  delete b->findChild<ReleaseWatch*>(QString(), Qt::FindDirectChildrenOnly);
  if (!proc) {
    QObject::connect(b, &QAbstractButton::clicked, b, [b] { LQtReportHit(b); });
    return true;
  }
  auto* watch = new ReleaseWatch(b);
  b->installEventFilter(watch);
  QObject::connect(b, &QAbstractButton::pressed, b, [b, proc, user, watch] {
    // Each press starts afresh, so marks left from an earlier press or a stray key release do not
    // count.
    watch->userRelease = watch->upSent = false;
    proc(LQtControlRef(b), true, user);
  });
  QObject::connect(b, &QAbstractButton::released, b, [b, proc, user, watch] {
    if (!watch->userRelease) return;
    watch->userRelease = false;
    // Qt emits clicked right after released for a normal click; this mark keeps that from sending
    // a second up.
    watch->upSent = true;
    proc(LQtControlRef(b), false, user);
  });
  // A click made by the program or the accessibility layer has no release event.
  QObject::connect(b, &QAbstractButton::clicked, b, [b, proc, user, watch] {
    if (watch->upSent) return;
    watch->upSent = true;
    proc(LQtControlRef(b), false, user);
  });
  return true;
}
