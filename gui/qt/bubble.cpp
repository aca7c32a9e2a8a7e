#include "gui/qt/bubble.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "gui/qt/qtlayer_p.h"

namespace {

QFont BubbleFont() {
  QFont f = QGuiApplication::font();
  f.setPixelSize(13);
  return f;
}

class BubbleWindow : public QWidget {
 public:
  BubbleWindow() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(BubbleFont());
  }
  QString title, text;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPainterPath path;
    path.addRoundedRect(QRectF(1, 1, width() - 2, height() - 2), 1, 1);
    p.setClipPath(path);
    p.fillPath(path, QColor(240, 240, 240, static_cast<int>(0.95 * 255)));
    p.setPen(Qt::black);
    p.setFont(font());
    const QFontMetrics m(font());
    int y = 4;
    if (!title.isEmpty()) {
      const QRect r(4, y, m.horizontalAdvance(title), m.height());
      p.drawText(r, Qt::AlignLeft | Qt::AlignTop, title);
      y = r.height() + 8;
    }
    if (!text.isEmpty()) p.drawText(QRect(4, y, width(), height() - y), Qt::AlignLeft | Qt::AlignTop, text);
  }
  void mousePressEvent(QMouseEvent*) override { hide(); }
};

}  // namespace

struct LQtBubble {
  QPointer<BubbleWindow> window;
};

LQtBubble* LQtBubbleCreate() {
  LQT_MAIN_THREAD(nullptr);
  auto* b = new LQtBubble;
  b->window = new BubbleWindow;
  return b;
}

void LQtBubbleDestroy(LQtBubble* bubble) {
  if (!bubble) return;
  delete bubble->window.data();
  delete bubble;
}

void LQtBubbleMeasureText(const char* text, int32_t& w, int32_t& h) {
  w = h = 0;
  if (!text || !*text) return;
  const QFontMetrics m(BubbleFont());
  const QString s = QString::fromUtf8(text);
  w = m.horizontalAdvance(s);
  h = m.boundingRect(QRect(0, 0, std::max(w, 1), 100000), Qt::AlignLeft | Qt::TextWordWrap, s).height();
}

bool LQtBubbleShow(LQtBubble* bubble, const LQtRect& bounds, const char* title, const char* text) {
  LQT_MAIN_THREAD(false);
  if (!bubble || !bubble->window) return false;
  BubbleWindow* w = bubble->window;
  w->title = QString::fromUtf8(title ? title : "");
  w->text = QString::fromUtf8(text ? text : "");
  w->setGeometry(bounds.x, bounds.y, std::max(bounds.w, 1), std::max(bounds.h, 1));
  w->show();
  w->update();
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
