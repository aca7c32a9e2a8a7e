#include "tests/gui/x11/gallery.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QStyleOptionGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gui/qt/qtlayer_p.h"
#include "tests/gui/gui_test_util.h"
#include "video/textoverlay.h"

namespace {

// build-test/screenshots, next to the folder of this program.
QString ScreenshotFolder() {
  const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  QDir dir = QFileInfo(exe).dir();
  dir.cdUp();
  dir.mkpath(QStringLiteral("screenshots"));
  return dir.filePath(QStringLiteral("screenshots"));
}

struct Control {
  QWidget* widget;
  QRect area;  // in the grabbed picture
  bool container;
};

// Plain widgets are panes that group controls; any other class is a control,
// whose own children are its inner parts, but for a group box, whose children
// are controls in it.
void Collect(QWidget* parent, QWidget* window, std::vector<Control>& out) {
  for (QObject* o : parent->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w->isWindow() || !w->isVisibleTo(window)) continue;
    const bool container = w->metaObject() == &QWidget::staticMetaObject;
    out.push_back(Control{w, QRect(w->mapTo(window, QPoint(0, 0)), w->size()), container});
    if (container || qobject_cast<QGroupBox*>(w)) Collect(w, window, out);
  }
}

// Where a control in the group box may lie, in the box's coordinates: inside
// its frame's lines and below its title.
QRect GroupInside(QGroupBox* g) {
  QStyleOptionGroupBox opt;
  opt.initFrom(g);
  opt.text = g->title();
  opt.textAlignment = g->alignment();
  opt.subControls = QStyle::SC_GroupBoxFrame;
  if (!g->title().isEmpty()) opt.subControls |= QStyle::SC_GroupBoxLabel;
  if (g->isFlat()) opt.features |= QStyleOptionFrame::Flat;
  opt.lineWidth = 1;
  const QRect frame = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxFrame, g);
  QRect inside = frame.adjusted(1, 1, -1, -1);
  if (!g->title().isEmpty()) {
    const QRect title = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    inside.setTop(std::max(inside.top(), title.bottom() + 1));
  }
  return inside;
}

// Of a group box and another control: the control lies in the box, inside its
// frame and below its title, or clear of it. Panes are not held to it: what
// they hold is.
bool GroupFits(const Control& box, const Control& other) {
  auto* g = qobject_cast<QGroupBox*>(box.widget);
  if (!g || other.container || !other.area.intersects(box.area)) return true;
  const bool within = g->isAncestorOf(other.widget) || box.area.contains(other.area);
  if (!within) return other.area.contains(box.area);
  return GroupInside(g).translated(box.area.topLeft()).contains(other.area);
}

QString Describe(const Control& c) {
  QString text;
  if (auto* label = qobject_cast<QLabel*>(c.widget)) text = label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(c.widget)) text = button->text();
  if (auto* group = qobject_cast<QGroupBox*>(c.widget)) text = group->title();
  const QRect& r = c.area;
  return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
      .arg(QString::fromLatin1(c.widget->metaObject()->className()), text)
      .arg(r.x())
      .arg(r.y())
      .arg(r.width())
      .arg(r.height());
}

// A label without text or picture draws nothing: a status line between two
// messages is such a label.
bool DrawsNothing(const Control& c) {
  auto* label = qobject_cast<QLabel*>(c.widget);
  return label && label->text().isEmpty() && label->pixmap().isNull();
}

// What of a control shows: of a plain-text label its text, else all of it.
QRect DrawnPart(const Control& c) {
  auto* label = qobject_cast<QLabel*>(c.widget);
  if (!label || label->textFormat() == Qt::RichText || label->text().isEmpty() || !label->pixmap().isNull())
    return c.area;
  const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
  const QRect text = label->fontMetrics().boundingRect(label->contentsRect(), flags, label->text());
  return text.intersected(label->rect()).translated(c.area.topLeft());
}

// What a bubble pointing at target must not hide, in window coordinates:
// every enabled control but the target, what holds it and what it holds.
void CollectUnder(QWidget* parent, QWidget* window, QWidget* target, std::vector<Control>& out) {
  for (QObject* o : parent->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w->isWindow() || !w->isVisibleTo(window) || w == target) continue;
    if (target && target->isAncestorOf(w)) continue;
    const Control c{w, QRect(w->mapTo(window, QPoint(0, 0)), w->size()), false};
    const bool holds = target && (w->isAncestorOf(target) ||
                                  c.area.contains(QRect(target->mapTo(window, QPoint(0, 0)), target->size())));
    if (w->metaObject() == &QWidget::staticMetaObject || (target && w->isAncestorOf(target))) {
      CollectUnder(w, window, target, out);
      continue;
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
      CollectUnder(w, window, target, out);
      if (holds || !w->isEnabled() || g->title().isEmpty()) continue;
      QStyleOptionGroupBox opt;
      opt.initFrom(g);
      opt.text = g->title();
      opt.textAlignment = g->alignment();
      opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
      opt.lineWidth = 1;
      const QRect title = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
      out.push_back(Control{w, title.translated(c.area.topLeft()), false});
      continue;
    }
    if (!w->isEnabled() || holds) continue;
    out.push_back(Control{w, DrawnPart(c), false});
  }
}

bool Blank(const QImage& image, const QRect& area) {
  const QRect r = area.intersected(image.rect());
  if (r.isEmpty()) return true;
  const QRgb first = image.pixel(r.topLeft());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (image.pixel(x, y) != first) return false;
  return true;
}

// The text as a button shows it: "&&" is one "&", a lone "&" marks a mnemonic.
QString Shown(const QString& text) {
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// Where the text must fit, and whether it does; true for controls without text.
bool TextFits(QWidget* w, QString& why) {
  const QFontMetrics fm = w->fontMetrics();
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->text().isEmpty() || label->textFormat() == Qt::RichText) return true;
    const QRect room = label->contentsRect();
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect need = fm.boundingRect(room, flags, label->text());
    why = QStringLiteral("needs %1x%2 in %3x%4")
              .arg(need.width())
              .arg(need.height())
              .arg(room.width())
              .arg(room.height());
    return need.width() <= room.width() && need.height() <= room.height();
  }
  auto* button = qobject_cast<QAbstractButton*>(w);
  if (!button || button->text().isEmpty()) return true;
  QStyleOptionButton opt;
  opt.initFrom(button);
  opt.text = button->text();
  QStyle::SubElement element = QStyle::SE_PushButtonContents;
  if (qobject_cast<QCheckBox*>(button)) element = QStyle::SE_CheckBoxContents;
  if (qobject_cast<QRadioButton*>(button)) element = QStyle::SE_RadioButtonContents;
  const QRect room = button->style()->subElementRect(element, &opt, button);
  const int width = fm.horizontalAdvance(Shown(button->text()));
  why = QStringLiteral("needs %1x%2 in %3x%4").arg(width).arg(fm.height()).arg(room.width()).arg(room.height());
  return width <= room.width() && fm.height() <= room.height();
}

// A menu item shows its text as prepared: Qt shows "&&" as "&", so an item
// that shows "&" right before a letter or digit was given a mnemonic mark
// ("&Record") without being prepared.
void CheckMenus(QMenu* menu, const char* name) {
  for (QAction* a : menu->actions()) {
    if (a->menu()) CheckMenus(a->menu(), name);
    if (a->isSeparator()) continue;
    QString shown = a->text();
    shown.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    shown.remove(QLatin1Char('&'));
    shown.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    for (qsizetype i = 0; i + 1 < shown.size(); ++i)
      if (shown[i] == u'&' && shown[i + 1].isLetterOrNumber()) {
        ADD_FAILURE() << name << ": menu item \"" << shown.toStdString() << "\" shows a lone \"&\"";
        break;
      }
  }
}

void CheckMenusAndCaptions(const char* name) {
  for (QWidget* top : QApplication::allWidgets())
    if (auto* menu = qobject_cast<QMenu*>(top)) CheckMenus(menu, name);
  for (QWidget* top : QApplication::topLevelWidgets())
    for (QMenuBar* bar : top->findChildren<QMenuBar*>())
      for (QAction* a : bar->actions())
        if (a->menu()) CheckMenus(a->menu(), name);
  // A caption is drawn on the lines it takes at the frame's width.
  LTextOverlayLayoutCount taller = LTextOverlayTakeTallerCount();
  EXPECT_EQ(taller.count, 0u) << name << ": a caption was drawn on more lines than its text takes, last \""
                              << taller.lastText << "\"";
}

// Whether the window painted after its latest expose: a paint of the window or
// of any control in it counts once it was handled, and with it the picture
// flushed to the X server. Each expose asks for a paint, as it may be answered
// from the backing store alone.
class PaintAfterExpose : public QObject {
 public:
  explicit PaintAfterExpose(QWidget* w) : top(w) {
    qApp->installEventFilter(this);
    Attach();
  }
  ~PaintAfterExpose() override { qApp->removeEventFilter(this); }
  // Watches once the window has its platform window; a paint is asked for.
  void Attach() {
    if (window || !top || !top->windowHandle()) return;
    window = top->windowHandle();
    ++exposes;
    top->update();
  }
  bool Painted() const { return exposes > 0 && paintedAfter == exposes; }
  bool SawPaint() const { return paintedAfter > 0; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (window && o == window && e->type() == QEvent::Expose) {
      ++exposes;
      if (top) top->update();
    }
    if (e->type() == QEvent::Paint && top && window) {
      auto* painted = qobject_cast<QWidget*>(o);
      if (painted && painted->window() == top) {
        const int seen = exposes;
        QTimer::singleShot(0, this, [this, seen] { paintedAfter = std::max(paintedAfter, seen); });
      }
    }
    return false;
  }

 private:
  QPointer<QWidget> top;
  QPointer<QWindow> window;
  int exposes = 0, paintedAfter = 0;
};

// A round trip on the application's X connection: what the server sent
// before the answer is then queued for the event loop.
void SyncWithServer() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return;
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The window under the root that holds the window: its frame, or itself.
xcb_window_t TopOf(xcb_connection_t* c, xcb_window_t window, xcb_window_t root) {
  for (int depth = 0; depth < 16 && window != XCB_NONE; ++depth) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!tree) return XCB_NONE;
    const xcb_window_t parent = tree->parent;
    free(tree);
    if (parent == root) return window;
    window = parent;
  }
  return XCB_NONE;
}

// Whether a window of the screen that is none of this program's shown windows
// lies over the window: a frame the window manager has yet to take away after
// its window was hidden, say. A grab of the window would show its pixels.
bool CoveredByAnother(QWidget* w) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c || !w->windowHandle()) return false;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_window_t top = TopOf(c, static_cast<xcb_window_t>(w->winId()), root);
  if (top == XCB_NONE) return false;
  std::vector<xcb_window_t> ours;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t->isVisible() && t->windowHandle()) ours.push_back(TopOf(c, static_cast<xcb_window_t>(t->winId()), root));
  const QRect mine(w->mapToGlobal(QPoint(0, 0)), w->size());
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (!tree) return false;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  const int n = xcb_query_tree_children_length(tree);
  // Children come bottom first: those after the window's own lie over it.
  int at = 0;
  while (at < n && children[at] != top) ++at;
  bool covered = false;
  for (int i = at + 1; i < n && !covered; ++i) {
    if (std::find(ours.begin(), ours.end(), children[i]) != ours.end()) continue;
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    free(a);
    if (!viewable) continue;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
    if (g && QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width).intersects(mine))
      covered = true;
    free(g);
  }
  free(tree);
  return covered;
}

}  // namespace

QImage GalleryShoot(WindowRef window, const char* name) {
  LQtWindow* w = LQtAsWindow(window);
  if (!w) {
    ADD_FAILURE() << name << ": not a window";
    return QImage();
  }
  return GalleryShootWidget(w, w->content, name);
}

namespace {
QImage Shoot(QWidget* w, QWidget* content, const char* name, bool fromScreen, QRect also = QRect());
}  // namespace

QImage GalleryShootWidget(QWidget* w, QWidget* content, const char* name) { return Shoot(w, content, name, false); }

QImage GalleryShootFromScreen(WindowRef window, const char* name) {
  LQtWindow* w = LQtAsWindow(window);
  if (!w) {
    ADD_FAILURE() << name << ": not a window";
    return QImage();
  }
  return Shoot(w, w->content, name, true);
}

QImage GalleryShootFromScreenWith(WindowRef window, const LQtRect& also, const char* name) {
  LQtWindow* w = LQtAsWindow(window);
  if (!w) {
    ADD_FAILURE() << name << ": not a window";
    return QImage();
  }
  return Shoot(w, w->content, name, true, QRect(also.x, also.y, also.w, also.h));
}

namespace {

QImage Shoot(QWidget* w, QWidget* content, const char* name, bool fromScreen, QRect also) {
  if (!w) {
    ADD_FAILURE() << name << ": not a window";
    return QImage();
  }
  // Mapped, exposed, covered by no other program's window and painted after
  // its latest expose, with a round trip to the X server between: an expose
  // it sent meanwhile asks for another paint. The grab is a later request on
  // the same connection.
  PaintAfterExpose painted(w);
  bool raised = false;
  const auto ready = [w, name, &painted, &raised] {
    painted.Attach();
    QWindow* handle = w->windowHandle();
    if (!handle || !handle->isVisible() || !handle->isExposed() || !painted.Painted()) return false;
    if (CoveredByAnother(w)) {
      // Asked once to come to the front; a frame on its way out goes by itself.
      if (!raised) {
        fprintf(stderr, "gallery: %s lies under another window; raised\n", name);
        w->raise();
      }
      raised = true;
      return false;
    }
    SyncWithServer();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return handle->isExposed() && painted.Painted();
  };
  if (!PumpUntil(ready)) {
    QWindow* handle = w->windowHandle();
    const char* what = !handle || !handle->isVisible() ? "mapped"
                       : !handle->isExposed()          ? "exposed"
                       : CoveredByAnother(w)           ? "clear of other windows"
                       : painted.SawPaint()            ? "painted after its latest expose"
                                                       : "painted";
    ADD_FAILURE() << name << ": the window \"" << w->windowTitle().toStdString() << "\" was not " << what
                  << " within " << tavio_test::kWindowUpMs << " ms";
    return QImage();
  }
  std::vector<Control> controls;
  Collect(content ? content : w, w, controls);
  // Events handled while waiting may have changed, moved or shown controls
  // after the last paint: the window is drawn as collected, and no event is
  // handled between here and the grab.
  w->repaint();
  SyncWithServer();
  const QPoint at = w->mapToGlobal(QPoint(0, 0));
  // The picture saved takes in the other area too; the window's own part is checked.
  const QRect area = QRect(at, w->size()).united(also);
  const QImage saved = fromScreen ? w->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage()
                                  : w->screen()->grabWindow(w->winId()).toImage();
  const QImage image = fromScreen ? saved.copy(QRect(at - area.topLeft(), w->size())) : saved;
  const QString path = ScreenshotFolder() + QLatin1Char('/') + QString::fromUtf8(name) + QStringLiteral(".png");
  QFile::remove(path);
  EXPECT_TRUE(saved.save(path)) << path.toStdString();
  EXPECT_EQ(image.size(), w->size()) << name;

  // A bubble of the window points at one of its controls from inside it.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible() || top->property("lqtBubbleOwner").value<QObject*>() != w) continue;
    const QRect bubble = top->geometry(), inside = w->geometry();
    EXPECT_TRUE(inside.contains(bubble)) << name << ": bubble at " << bubble.x() << "," << bubble.y() << " "
                                         << bubble.width() << "x" << bubble.height() << " outside its window at "
                                         << inside.x() << "," << inside.y() << " " << inside.width() << "x"
                                         << inside.height();
    // It hides none of the window's other enabled controls (of a label its
    // text, of a group box its title), those in group boxes included.
    auto* target = qobject_cast<QWidget*>(top->property("lqtBubbleControl").value<QObject*>());
    const QRect mine = bubble.translated(-w->mapToGlobal(QPoint(0, 0)));
    std::vector<Control> hidden;
    CollectUnder(content ? content : w, w, target, hidden);
    for (const Control& c : hidden)
      if (mine.intersects(c.area))
        ADD_FAILURE() << name << ": bubble at " << bubble.x() << "," << bubble.y() << " " << bubble.width() << "x"
                      << bubble.height() << " covers " << Describe(c).toStdString();
  }
  CheckMenusAndCaptions(name);

  for (size_t i = 0; i < controls.size(); ++i) {
    const Control& a = controls[i];
    if (!a.container) {
      if (!DrawsNothing(a)) {
        EXPECT_FALSE(Blank(image, a.area)) << name << ": blank " << Describe(a).toStdString();
      }
      QString why;
      EXPECT_TRUE(TextFits(a.widget, why)) << name << ": text does not fit, " << why.toStdString() << ", "
                                          << Describe(a).toStdString();
    }
    for (size_t j = i + 1; j < controls.size(); ++j) {
      const Control& b = controls[j];
      const bool nested = a.area.contains(b.area) || b.area.contains(a.area);
      EXPECT_TRUE(nested || !a.area.intersects(b.area))
          << name << ": " << Describe(a).toStdString() << " overlaps " << Describe(b).toStdString();
      EXPECT_TRUE(GroupFits(a, b) && GroupFits(b, a))
          << name << ": " << Describe(a).toStdString() << " and " << Describe(b).toStdString()
          << ": a control in a group box lies inside its frame and below its title, any other clear of it";
    }
  }
  return image;
}

}  // namespace
