/*
 * Gives a window a tool bar whose items are addressed by position. The window holds the bar, and
 * the bar holds a vector of items in the same order as its Qt actions; inserting and removing must
 * change both together. Clicks travel the other way: a button or drop-down reports its command to
 * the bar's sink, looked up at the moment of the click. Changes to the bar's height or visibility
 * send the window a resize event, so that its own layout runs again.
 */
#include "gui/qt/toolbar.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <vector>

#include "gui/qt/qtlayer_p.h"

namespace {

// Gives a null pixmap for a missing icon, missing pixels or an empty size; callers test for that.
// Other icons are fitted into 32 x 32 with their proportions kept, so 64 x 32 becomes 32 x 16.
QPixmap PixmapOf(ImageRef icon) {
  const unsigned char* data = nullptr;
  int32_t stride = 0, w = 0, h = 0;
  if (!icon || !LQtImageGetPixels(icon, data, stride)) return {};
  LQtImageGetSize(icon, w, h);
  if (w <= 0 || h <= 0) return {};
  // A deep copy: scaled() to the same size and fromImage() share the icon's
  // pixels, which are freed with the icon.
  const QImage img = QImage(data, w, h, stride, QImage::Format_ARGB32_Premultiplied).copy();
  return QPixmap::fromImage(img.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// The drop-down button: 49 x 40, an icon at (3, 4) and an arrow at x 38.
class DropDown : public QWidget {
 public:
  DropDown(QWidget* parent, const QPixmap& icon) : QWidget(parent), normal(icon) {
    setFixedSize(49, 40);
    setAttribute(Qt::WA_Hover, true);
    QStyleOption opt;
    opt.initFrom(this);
    // Both variants are made once from the current style; painting only picks one.
    disabled = style()->generatedIconPixmap(QIcon::Disabled, normal, &opt);
    selected = style()->generatedIconPixmap(QIcon::Selected, normal, &opt);
  }
  std::function<void()> onClick;
  QPixmap normal, disabled, selected;
  // The drop-down reacts and looks live only with both flags set. enabledFlag is what
  // LQtToolBarIsItemEnabled reports; active can be switched off by itself through
  // LQtToolBarSetDropDownActive.
  bool enabledFlag = true;
  bool active = true;
  // pressed selects the darkened icon and may outlast the click; the sunken background needs
  // inPart as well.
  bool pressed = false;
  bool inPart = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const bool live = enabledFlag && active;
    const bool down = live && pressed && inPart;
    if (down) {
      QLinearGradient g(0, 2, 0, 40);
      g.setColorAt(0, QColor(160, 160, 160));
      g.setColorAt(1, QColor(210, 210, 210));
      p.fillRect(QRectF(1, 2, 48, 38), g);
      p.setPen(QPen(QColor(130, 130, 130), 1));
      p.setBrush(Qt::NoBrush);
      // The half coordinates put the one-pixel pen on pixel centres: the frame covers columns 1 to
      // 48 and rows 2 to 39, the edge of the area filled above.
      p.drawRect(QRectF(1.5, 2.5, 47, 37));
    }
    const int d = down ? 1 : 0;
    p.drawPixmap(3 + d, 4 + d, live ? (pressed ? selected : normal) : disabled);
    // Set after the icon is drawn, so it fades only the arrow; the disabled pixmap already has its
    // look from the style.
    p.setOpacity(live ? 1.0 : 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    QPainterPath arrow;
    arrow.moveTo(38 + d, 12 + d);
    arrow.lineTo(45 + d, 12 + d);
    arrow.lineTo(41.5 + d, 16 + d);
    arrow.closeSubpath();
    p.drawPath(arrow);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton || !enabledFlag || !active) return;
    pressed = inPart = true;
    update();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // Once the press has been dropped, this return keeps it dropped: moving back in with the
    // button still held does not restore it.
    if (!pressed) return;
    const QPoint p = e->position().toPoint();
    const bool in = p.y() >= 0 && p.y() < height() && p.x() < width();
    if (!in) {
      pressed = inPart = false;
      update();
    }
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    // Only a release inside that ends a press begun here counts as a click; otherwise the state is
    // cleared below.
    if (pressed && inPart && rect().contains(e->position().toPoint())) {
      // Stays pressed until the owner unpresses it (its menu has closed).
      if (onClick) onClick();
      return;
    }
    pressed = inPart = false;
    update();
  }
  void leaveEvent(QEvent*) override {
    // An open popup takes the pointer away and causes a leave, as may another window becoming
    // active. The press has to survive both until the owner ends it.
    if (pressed && !QApplication::activePopupWidget() && window()->isActiveWindow()) pressed = false;
    inPart = false;
    update();
  }
};

// A drop-down with its label under it, as high as the bar's row. The tool
// buttons beside it are centred in the row: the drop-down sits a pixel higher
// and its label two, so that icons and labels share their rows. The
// drop-down's top rows are never painted.
class DropDownBox : public QWidget {
 public:
  explicit DropDownBox(QWidget* parent) : QWidget(parent) {}
  DropDown* dropDown = nullptr;
  QLabel* label = nullptr;
  static constexpr int kDropDownTop = -1;
  static constexpr int kLabelTop = 38;
  // Two pixels of room on each side of the wider part: a label of 60 x 15 gives 64 x 53, and one
  // 30 wide gives a width of 53.
  QSize sizeHint() const override {
    const QSize text = label ? label->sizeHint() : QSize();
    return QSize(std::max(49, text.width()) + 4, kLabelTop + text.height());
  }
  // The same as the hint, so the bar's layout does not squeeze the label.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    // Centred over the label: in a box 64 wide the drop-down starts at x 7.
    if (dropDown) dropDown->move((width() - dropDown->width()) / 2, kDropDownTop);
    if (label) label->setGeometry(0, kLabelTop, width(), std::max(height() - kLabelTop, 0));
  }
};

struct Item {
  int32_t kind = 0;
  uint32_t command = 0;
  QString label;
  // Qt's handle for the item in the bar, needed to insert before it and to remove it. The bar
  // makes it for every kind, separators included.
  QAction* action = nullptr;
  // Null for a separator, which has only its action.
  QWidget* widget = nullptr;    // the whole item in the bar
  QToolButton* button = nullptr;
  DropDown* dropDown = nullptr;
  // The owner's value, from which the button's check mark is restored after a click.
  bool checked = false;
};

class ToolBar : public QToolBar {
 public:
  explicit ToolBar(QWidget* parent) : QToolBar(parent) {
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(32, 32));
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setContextMenuPolicy(Qt::PreventContextMenu);
  }
  // Not owned by the bar; may be null, in which case clicks are ignored.
  LQtToolBarSink* sink = nullptr;
  // In the bar's order from left to right; the index is the position used by the calls below.
  std::vector<Item> items;
};

// The cast relies on LQtToolBarCreate, which stores a ToolBar in this field.
ToolBar* BarOf(WindowRef window) {
  LQtWindow* w = LQtAsWindow(window);
  return w && w->toolBar ? static_cast<ToolBar*>(w->toolBar) : nullptr;
}

// The pointer leads into the vector and is valid only until the next insertion or removal. Null
// without a bar or for a position out of range.
Item* ItemAt(WindowRef window, int32_t position) {
  ToolBar* t = BarOf(window);
  if (!t || position < 0 || position >= static_cast<int32_t>(t->items.size())) return nullptr;
  return &t->items[static_cast<size_t>(position)];
}

// Old and new size are equal: nothing is resized, but the window's resize handling runs at once,
// before this returns.
void Relayout(LQtWindow* w) {
  QResizeEvent e(w->size(), w->size());
  QCoreApplication::sendEvent(w, &e);
}

}  // namespace

int32_t LQtWindowToolBarHeight(LQtWindow* w) {
  // isHidden() rather than !isVisible(): a bar in a window that is not shown yet still takes up
  // its height.
  if (!w || !w->toolBar || w->toolBar->isHidden()) return 0;
  return w->toolBar->height();
}

void LQtPlaceWindowToolBar(LQtWindow* w, int32_t top) {
  if (w && w->toolBar) w->toolBar->setGeometry(0, top, w->width(), w->toolBar->height());
}

// On a window that already has a bar, the bar and its items stay, and only sink and height are
// replaced and the bar is shown.
bool LQtToolBarCreate(WindowRef window, LQtToolBarSink* sink, int32_t height) {
  LQT_MAIN_THREAD(false);
  LQtWindow* w = LQtAsWindow(window);
  if (!w) return false;
  if (!w->toolBar) w->toolBar = new ToolBar(w);
  auto* t = static_cast<ToolBar*>(w->toolBar);
  t->sink = sink;
  t->setFixedHeight(std::max(height, 1));
  // A child added to a window that is already visible stays hidden until it is shown.
  t->show();
  Relayout(w);
  return true;
}

bool LQtToolBarDestroy(WindowRef window) {
  LQT_MAIN_THREAD(false);
  LQtWindow* w = LQtAsWindow(window);
  if (!w || !w->toolBar) return false;
  // Takes the item widgets along, as they are its children. The field is cleared before the
  // relayout, whose resize handling may look at it.
  delete w->toolBar;
  w->toolBar = nullptr;
  Relayout(w);
  return true;
}

bool LQtToolBarExists(WindowRef window) { return BarOf(window) != nullptr; }

bool LQtToolBarSetHeight(WindowRef window, int32_t height) {
  LQT_MAIN_THREAD(false);
  ToolBar* t = BarOf(window);
  if (!t) return false;
  if (t->height() != height) {
    t->setFixedHeight(std::max(height, 1));
    Relayout(LQtAsWindow(window));
  }
  return true;
}

bool LQtToolBarSetVisible(WindowRef window, bool visible) {
  LQT_MAIN_THREAD(false);
  ToolBar* t = BarOf(window);
  if (!t) return false;
  t->setVisible(visible);
  // A hidden bar counts as height 0, so the window must lay itself out again after the change.
  Relayout(LQtAsWindow(window));
  return true;
}

bool LQtToolBarIsVisible(WindowRef window) {
  ToolBar* t = BarOf(window);
  return t && !t->isHidden();
}

int32_t LQtToolBarHeight(WindowRef window) { return LQtWindowToolBarHeight(LQtAsWindow(window)); }

// A position outside the range appends. With three items, position 1 puts the new action before
// the second one and the new item at index 1, which moves the later items up by one.
bool LQtToolBarInsertItem(WindowRef window, int32_t position, int32_t kind, uint32_t command, const char* label,
                          const char* toolTip, ImageRef icon) {
  LQT_MAIN_THREAD(false);
  ToolBar* t = BarOf(window);
  if (!t) return false;
  const int32_t n = static_cast<int32_t>(t->items.size());
  if (position < 0 || position > n) position = n;
  // Null makes Qt append at the end.
  QAction* before = position < n ? t->items[static_cast<size_t>(position)].action : nullptr;
  Item item;
  item.kind = kind;
  item.command = command;
  item.label = QString::fromUtf8(label ? label : "");
  const QString tip = QString::fromUtf8(toolTip ? toolTip : "");
  ToolBar* bar = t;
  switch (kind) {
    case kLQtToolItemSeparator:
      item.action = t->insertSeparator(before);
      break;
    case kLQtToolItemFlexibleSpace:
    case kLQtToolItemSpace: {
      auto* space = new QWidget(t);
      if (kind == kLQtToolItemFlexibleSpace)
        space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
      else
        space->setFixedWidth(8);
      item.widget = space;
      item.action = t->insertWidget(before, space);
      break;
    }
    case kLQtToolItemDropDown: {
      const QPixmap pm = PixmapOf(icon);
      // A drop-down must have an icon. This is checked before a widget is made, so a refusal
      // leaves the bar unchanged.
      if (pm.isNull()) return false;
      auto* box = new DropDownBox(t);
      auto* dd = new DropDown(box, pm);
      dd->setToolTip(tip);
      // The command is fixed here, but the sink is read at each click, so one set by a later
      // LQtToolBarCreate is used. The bar outlives the drop-down that it contains.
      dd->onClick = [bar, command] {
        if (bar->sink) bar->sink->ToolBarDropDownClicked(command);
      };
      // Only the shown text is escaped; item.label keeps the original for LQtToolBarGetItemLabel.
      auto* text = new QLabel(LQtEscapeMnemonic(item.label), box);
      text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      box->dropDown = dd;
      box->label = text;
      item.widget = box;
      item.dropDown = dd;
      item.action = t->insertWidget(before, box);
      break;
    }
    // Any kind not named above becomes a button too. An icon is optional here, unlike for a
    // drop-down.
    default: {
      auto* b = new QToolButton(t);
      b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
      b->setIconSize(QSize(32, 32));
      b->setAutoRaise(true);
      const QPixmap pm = PixmapOf(icon);
      if (!pm.isNull()) b->setIcon(QIcon(pm));
      b->setText(LQtEscapeMnemonic(item.label));
      b->setToolTip(tip);
      b->setCheckable(kind == kLQtToolItemToggle);
      // Clicking the bar must not take the keyboard focus from the window's content.
      b->setFocusPolicy(Qt::NoFocus);
      // Qt has already flipped a checkable button when clicked arrives. The item is looked up by
      // its button, because positions shift with insertions and removals.
      QObject::connect(b, &QToolButton::clicked, b, [bar, b, command] {
        // The checked state belongs to the owner, not to the click.
        for (const Item& i : bar->items)
          if (i.button == b) b->setChecked(i.checked);
        if (bar->sink) bar->sink->ToolBarItemClicked(command);
      });
      item.widget = b;
      item.button = b;
      item.action = t->insertWidget(before, b);
      break;
    }
  }
  t->items.insert(t->items.begin() + position, item);
  return true;
}

int32_t LQtToolBarItemCount(WindowRef window) {
  ToolBar* t = BarOf(window);
  return t ? static_cast<int32_t>(t->items.size()) : 0;
}

bool LQtToolBarRemoveItem(WindowRef window, int32_t position) {
  LQT_MAIN_THREAD(false);
  ToolBar* t = BarOf(window);
  Item* i = ItemAt(window, position);
  if (!t || !i) return false;
  // Taken out of the bar before its widget is deleted. For a separator the widget is null and the
  // delete does nothing.
  t->removeAction(i->action);
  delete i->widget;
  t->items.erase(t->items.begin() + position);
  return true;
}

// Removes from the end, so no remaining item has to move.
bool LQtToolBarClear(WindowRef window) {
  LQT_MAIN_THREAD(false);
  ToolBar* t = BarOf(window);
  if (!t) return false;
  while (!t->items.empty()) LQtToolBarRemoveItem(window, static_cast<int32_t>(t->items.size()) - 1);
  return true;
}

// 0 also stands for a missing item; LQtToolBarItemKind tells the two apart with its -1.
uint32_t LQtToolBarItemCommand(WindowRef window, int32_t position) {
  Item* i = ItemAt(window, position);
  return i ? i->command : 0;
}

int32_t LQtToolBarItemKind(WindowRef window, int32_t position) {
  Item* i = ItemAt(window, position);
  return i ? i->kind : -1;
}

// Succeeds without effect on separators and spaces, which the query below reports as enabled. For
// a drop-down it sets both flags and so overrides an earlier LQtToolBarSetDropDownActive.
bool LQtToolBarSetItemEnabled(WindowRef window, int32_t position, bool enabled) {
  LQT_MAIN_THREAD(false);
  Item* i = ItemAt(window, position);
  if (!i) return false;
  if (i->button) i->button->setEnabled(enabled);
  if (i->dropDown) {
    i->dropDown->enabledFlag = enabled;
    i->dropDown->active = enabled;
    i->dropDown->update();
  }
  return true;
}

bool LQtToolBarIsItemEnabled(WindowRef window, int32_t position) {
  Item* i = ItemAt(window, position);
  if (!i) return false;
  if (i->button) return i->button->isEnabled();
  if (i->dropDown) return i->dropDown->enabledFlag;
  return true;
}

bool LQtToolBarSetItemChecked(WindowRef window, int32_t position, bool checked) {
  LQT_MAIN_THREAD(false);
  Item* i = ItemAt(window, position);
  // Only items with a button can be checked; drop-downs, separators and spaces give false.
  if (!i || !i->button) return false;
  // Recorded as well as shown, because the click handler puts the button back to this value. A
  // plain button becomes checkable by this call.
  i->checked = checked;
  i->button->setCheckable(true);
  i->button->setChecked(checked);
  return true;
}

bool LQtToolBarIsItemChecked(WindowRef window, int32_t position) {
  Item* i = ItemAt(window, position);
  return i && i->checked;
}

bool LQtToolBarSetItemToolTip(WindowRef window, int32_t position, const char* text) {
  LQT_MAIN_THREAD(false);
  Item* i = ItemAt(window, position);
  if (!i) return false;
  const QString tip = QString::fromUtf8(text ? text : "");
  if (i->button) i->button->setToolTip(tip);
  if (i->dropDown) i->dropDown->setToolTip(tip);
  // False for separators and spaces, which have nowhere to keep the text.
  return i->button || i->dropDown;
}

// An item without a button or drop-down yields an empty text rather than a failure.
bool LQtToolBarGetItemToolTip(WindowRef window, int32_t position, char* out, uint32_t size) {
  Item* i = ItemAt(window, position);
  if (!i || !out || size == 0) return false;
  QString tip;
  if (i->button) tip = i->button->toolTip();
  if (i->dropDown) tip = i->dropDown->toolTip();
  return LQtCopyString(tip, out, size);
}

bool LQtToolBarGetItemLabel(WindowRef window, int32_t position, char* out, uint32_t size) {
  Item* i = ItemAt(window, position);
  if (!i || !out || size == 0) return false;
  return LQtCopyString(i->label, out, size);
}

// In the bar's coordinates. A drop-down reports its button without the label: in a box 64 wide at
// (10, 0) that is (17, -1) with 49 x 40.
bool LQtToolBarGetItemFrame(WindowRef window, int32_t position, LQtRect& out) {
  ToolBar* t = BarOf(window);
  Item* i = ItemAt(window, position);
  if (!t || !i) return false;
  QWidget* w = i->dropDown ? static_cast<QWidget*>(i->dropDown) : i->widget;
  // A separator has no widget of its own in the item, so the bar is asked for the one that it
  // made.
  if (!w) w = t->widgetForAction(i->action);
  if (!w) return false;
  const QPoint p = w->mapTo(t, QPoint(0, 0));
  out = LQtRect{p.x(), p.y(), w->width(), w->height()};
  return true;
}

// Switches the look and reaction without touching enabledFlag. With unpress it ends the press that
// a click leaves standing, which the owner does once its menu has closed.
bool LQtToolBarSetDropDownActive(WindowRef window, int32_t position, bool active, bool unpress) {
  LQT_MAIN_THREAD(false);
  Item* i = ItemAt(window, position);
  if (!i || !i->dropDown) return false;
  i->dropDown->active = active;
  if (unpress) i->dropDown->pressed = i->dropDown->inPart = false;
  i->dropDown->update();
  return true;
}

bool LQtToolBarIsDropDownPressed(WindowRef window, int32_t position) {
  Item* i = ItemAt(window, position);
  return i && i->dropDown && i->dropDown->pressed;
}

// The widget whose frame LQtToolBarGetItemFrame reports, except that a separator gives null here.
QWidget* LQtToolBarItemWidget(WindowRef window, int32_t position) {
  Item* i = ItemAt(window, position);
  if (!i) return nullptr;
  return i->dropDown ? static_cast<QWidget*>(i->dropDown) : i->widget;
}
