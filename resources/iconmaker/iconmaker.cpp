// Draws the program's icons at build time: iconmaker <svg> <out folder>
// writes <out>/<n>/<size>.png for every icon n and size. Icon 300 is drawn from
// the rectangles and circles of the program's SVG picture; the badges are drawn here.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QXmlStreamReader>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const int kSizes[] = {16, 32, 48, 128, 256, 512, 1024};

struct Shape {
  bool circle = false;
  double x = 0, y = 0, w = 0, h = 0, rx = 0;
  QColor fill;
};

// The rect and circle elements of a flat SVG, in a 128-unit view box.
bool ReadShapes(const QString& path, std::vector<Shape>& out, double& box) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  QXmlStreamReader xml(&f);
  box = 128;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    const auto a = xml.attributes();
    auto num = [&](const char* name) { return a.value(QLatin1String(name)).toDouble(); };
    if (xml.name() == QLatin1String("svg")) {
      const auto vb = a.value(QLatin1String("viewBox")).toString().split(u' ', Qt::SkipEmptyParts);
      if (vb.size() == 4) box = vb[2].toDouble();
    } else if (xml.name() == QLatin1String("rect")) {
      out.push_back({false, num("x"), num("y"), num("width"), num("height"), num("rx"),
                     QColor(a.value(QLatin1String("fill")).toString())});
    } else if (xml.name() == QLatin1String("circle")) {
      const double r = num("r");
      out.push_back({true, num("cx") - r, num("cy") - r, 2 * r, 2 * r, 0,
                     QColor(a.value(QLatin1String("fill")).toString())});
    }
  }
  return !xml.hasError() && !out.empty() && box > 0;
}

void DrawShapes(QPainter& p, const std::vector<Shape>& shapes) {
  p.setPen(Qt::NoPen);
  for (const Shape& s : shapes) {
    p.setBrush(s.fill);
    if (s.circle)
      p.drawEllipse(QRectF(s.x, s.y, s.w, s.h));
    else
      p.drawRoundedRect(QRectF(s.x, s.y, s.w, s.h), s.rx, s.rx);
  }
}

// Badges in a 128-unit square: paused (two bars) and recording (a red dot).
void DrawPaused(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x26, 0x32, 0x38));
  p.drawEllipse(QRectF(4, 4, 120, 120));
  p.setBrush(QColor(0xff, 0xc1, 0x07));
  p.drawRoundedRect(QRectF(40, 32, 16, 64), 4, 4);
  p.drawRoundedRect(QRectF(72, 32, 16, 64), 4, 4);
}

void DrawRecording(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(4, 4, 120, 120));
  p.setBrush(QColor(0xe5, 0x39, 0x35));
  p.drawEllipse(QRectF(20, 20, 88, 88));
}

// Toolbar icons in a 128-unit square: help (a question mark in a ring) and
// share (an arrow leaving a tray).
void DrawHelp(QPainter& p) {
  p.setPen(QPen(QColor(0x1e, 0x6f, 0xd9), 10));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(10, 10, 108, 108));
  QPainterPath q;
  q.moveTo(46, 50);
  q.cubicTo(46, 28, 84, 28, 84, 50);
  q.cubicTo(84, 64, 64, 64, 64, 80);
  p.setPen(QPen(QColor(0x1e, 0x6f, 0xd9), 13, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawPath(q);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1e, 0x6f, 0xd9));
  p.drawEllipse(QRectF(56, 90, 16, 16));
}

void DrawShare(QPainter& p) {
  const QColor c(0x2e, 0x7d, 0x32);
  p.setPen(QPen(c, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath tray;
  tray.moveTo(24, 60);
  tray.lineTo(24, 112);
  tray.lineTo(104, 112);
  tray.lineTo(104, 60);
  p.drawPath(tray);
  p.drawLine(QPointF(64, 84), QPointF(64, 18));
  QPainterPath head;
  head.moveTo(40, 40);
  head.lineTo(64, 16);
  head.lineTo(88, 40);
  p.drawPath(head);
}

bool Write(const QString& folder, int n, double box, const std::function<void(QPainter&)>& draw) {
  const QString dir = folder + u'/' + QString::number(n);
  if (!QDir().mkpath(dir)) return false;
  for (int size : kSizes) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(size / box, size / box);
    draw(p);
    p.end();
    if (!img.save(dir + u'/' + QString::number(size) + QStringLiteral(".png"), "PNG")) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: iconmaker <svg> <out folder>\n");
    return 2;
  }
  std::vector<Shape> shapes;
  double box = 128;
  if (!ReadShapes(QString::fromLocal8Bit(argv[1]), shapes, box)) {
    fprintf(stderr, "iconmaker: cannot read the shapes of %s\n", argv[1]);
    return 1;
  }
  const QString out = QString::fromLocal8Bit(argv[2]);
  const bool ok = Write(out, 300, box, [&](QPainter& p) { DrawShapes(p, shapes); }) &&
                  Write(out, 339, 128, DrawPaused) && Write(out, 359, 128, DrawRecording) &&
                  Write(out, 302, 128, DrawHelp) && Write(out, 306, 128, DrawShare);
  if (!ok) fprintf(stderr, "iconmaker: cannot write into %s\n", argv[2]);
  return ok ? 0 : 1;
}
