// Draws the program's icons at build time: iconmaker <svg> <out folder>
// writes <out>/<n>/<size>.png for every icon n (gui/iconids.h) and size. The
// program's icon is drawn from the rectangles and circles of its SVG picture;
// the badges are drawn here.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QPolygonF>
#include <QTransform>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QXmlStreamReader>
#include <cstdio>
#include <functional>
#include <vector>

#include "gui/iconids.h"

namespace {

// Renders the icons from vector drawing code into PNG files, without any ready-made bitmaps. Main
// first reads the picture's shapes, then runs one long chain of calls that stops at the first
// failure. Write hands the painter to a drawing function once per size, scaled so that the
// function's own units span the image. WriteSmallPicture and WritePicture instead make a single
// image per call, in a png folder beside the output folder. The drawing functions share nothing
// but the painter: each sets the pen and brush it needs and paints from back to front, so the
// order of calls inside them decides what stays visible.
const int kSizes[] = {16, 32, 48, 128, 256, 512, 1024};

// One filled shape, held by its bounding box even when it is a circle; rx matters for rectangles
// only. ReadShapes fills the fields by position, so their order must match its braces.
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
  // This default stays when the svg element has no usable viewBox.
  box = 128;
  while (!xml.atEnd()) {
    // End tags, text and comments are skipped. A parse error also ends the loop, because atEnd
    // then turns true, and hasError tells the two endings apart afterwards.
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    const auto a = xml.attributes();
    // A missing attribute reads as 0, so a rect without x, y or rx sits at the origin with square
    // corners.
    auto num = [&](const char* name) { return a.value(QLatin1String(name)).toDouble(); };
    if (xml.name() == QLatin1String("svg")) {
      // Only spaces separate the numbers here: "0 0 128 128" gives four parts, while "0,0,128,128"
      // gives one and leaves the default in force. Of the four, only the width is used; the origin
      // and the height have no effect.
      const auto vb = a.value(QLatin1String("viewBox")).toString().split(u' ', Qt::SkipEmptyParts);
      if (vb.size() == 4) box = vb[2].toDouble();
    } else if (xml.name() == QLatin1String("rect")) {
      // Colour comes from the element's own fill attribute. A fill or transform set on an
      // enclosing group is not applied.
      out.push_back({false, num("x"), num("y"), num("width"), num("height"), num("rx"),
                     QColor(a.value(QLatin1String("fill")).toString())});
    } else if (xml.name() == QLatin1String("circle")) {
      // Turns centre and radius into a bounding box: cx 64, cy 64, r 40 becomes x 24, y 24 and 80
      // by 80.
      const double r = num("r");
      out.push_back({true, num("cx") - r, num("cy") - r, 2 * r, 2 * r, 0,
                     QColor(a.value(QLatin1String("fill")).toString())});
    }
  }
  // Write divides by box, so a zero or negative width must fail here. A document without a single
  // rect or circle fails as well, rather than giving blank icons.
  return !xml.hasError() && !out.empty() && box > 0;
}

// Paints in document order, so later elements cover earlier ones just as in the SVG. The one
// radius rx serves both directions of a corner.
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
  // The bars cover x 40 to 56 and 72 to 88, a gap as wide as a bar, centred on 64.
  p.setBrush(QColor(0xff, 0xc1, 0x07));
  p.drawRoundedRect(QRectF(40, 32, 16, 64), 4, 4);
  p.drawRoundedRect(QRectF(72, 32, 16, 64), 4, 4);
}

// The white disc shows as a ring 16 units wide round the red one, which is still 2 pixels at the
// smallest size: 16 * 16 / 128.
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
  // A pen is centred on the outline, so the 10-unit ring reaches 5 units outwards, from 5 to 123,
  // and is not cut off at the image's edge.
  p.setPen(QPen(QColor(0x1e, 0x6f, 0xd9), 10));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(10, 10, 108, 108));
  QPainterPath q;
  q.moveTo(46, 50);
  // The hook rises from (46, 50) and comes down at (84, 50). The control points at y 28 only pull
  // the curve, whose top lies at 33.5.
  q.cubicTo(46, 28, 84, 28, 84, 50);
  // The stem ends at (64, 80), straight above the dot. The round cap adds 6.5 units, which leaves
  // a gap of 3.5 before the dot begins at 90.
  q.cubicTo(84, 64, 64, 64, 64, 80);
  p.setPen(QPen(QColor(0x1e, 0x6f, 0xd9), 13, Qt::SolidLine, Qt::RoundCap));
  // Without this the white brush would still be set, and drawPath fills even an open path.
  p.setBrush(Qt::NoBrush);
  p.drawPath(q);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1e, 0x6f, 0xd9));
  p.drawEllipse(QRectF(56, 90, 16, 16));
}

void DrawShare(QPainter& p) {
  const QColor c(0x2e, 0x7d, 0x32);
  p.setPen(QPen(c, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // The tray and the arrow head are open paths; with a brush they would be filled as if closed.
  p.setBrush(Qt::NoBrush);
  QPainterPath tray;
  tray.moveTo(24, 60);
  tray.lineTo(24, 112);
  tray.lineTo(104, 112);
  tray.lineTo(104, 60);
  p.drawPath(tray);
  // The shaft starts inside the tray, below the ends of its sides at y 60, and runs up into the
  // point of the head, where the round caps and joins merge.
  p.drawLine(QPointF(64, 84), QPointF(64, 18));
  QPainterPath head;
  head.moveTo(40, 40);
  head.lineTo(64, 16);
  head.lineTo(88, 40);
  p.drawPath(head);
}

// Renders one drawing at every size of kSizes into folder/n. The box argument is the width of the
// drawing's own coordinate space, and must not be zero. A failure returns at once and leaves the
// sizes already saved.
bool Write(const QString& folder, int n, double box, const std::function<void(QPainter&)>& draw) {
  const QString dir = folder + u'/' + QString::number(n);
  // Creates missing parent folders too, and succeeds when the folder is already there, so the
  // program can run again over old output.
  if (!QDir().mkpath(dir)) return false;
  for (int size : kSizes) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; what the drawing does not cover must be cleared to
    // transparent first.
    img.fill(Qt::transparent);
    // A new painter for each size means that no pen, brush or scale carries over to the next one.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Box is a double, so the division keeps its fraction: 16 / 128 gives 0.125. Each size is
    // drawn anew from the shapes, not shrunk from a larger image.
    p.scale(size / box, size / box);
    draw(p);
    // Painting must be finished before the image is saved.
    p.end();
    if (!img.save(dir + u'/' + QString::number(size) + QStringLiteral(".png"), "PNG")) return false;
  }
  return true;
}

// The main window's buttons: record (a red dot), stop (a square), snapshot (a camera).
void DrawRecord(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xe5, 0x39, 0x35));
  p.drawEllipse(QRectF(24, 24, 80, 80));
}

// A 72-unit square with 28 units left free on each side.
void DrawStop(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x37, 0x47, 0x4f));
  p.drawRoundedRect(QRectF(28, 28, 72, 72), 8, 8);
}

// Body, viewfinder bump, white disc and dark lens are stacked in that order. The bump reaches 8
// units into the body so no seam shows, and both discs share the centre (64, 70).
void DrawSnapshot(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x37, 0x47, 0x4f));
  p.drawRoundedRect(QRectF(12, 36, 104, 68), 10, 10);
  p.drawRoundedRect(QRectF(44, 24, 40, 20), 4, 4);
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(40, 46, 48, 48));
  p.setBrush(QColor(0x37, 0x47, 0x4f));
  p.drawEllipse(QRectF(50, 56, 28, 28));
}


// The command link's arrow: a green circle with a white arrow.
void DrawLinkArrow(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2e, 0x7d, 0x32));
  p.drawEllipse(QRectF(8, 8, 112, 112));
  QPen pen(Qt::white, 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  // The shaft ends at (92, 64), the very point where the head bends, so the round caps and joins
  // run together into one arrow.
  p.drawLine(QPointF(34, 64), QPointF(92, 64));
  p.drawPolyline(QPolygonF({QPointF(66, 38), QPointF(92, 64), QPointF(66, 90)}));
}

// A loudspeaker, with sound waves (on) or a cross (off).
void DrawSpeaker(QPainter& p, bool on) {
  const QColor dark(0x37, 0x47, 0x4f);
  p.setPen(Qt::NoPen);
  p.setBrush(dark);
  // Six points trace a small box at the left, x 16 to 40, that widens into a cone reaching from y
  // 20 to 108.
  p.drawPolygon(QPolygonF({QPointF(16, 48), QPointF(40, 48), QPointF(68, 20), QPointF(68, 108), QPointF(40, 80),
                           QPointF(16, 80)}));
  p.setBrush(Qt::NoBrush);
  if (on) {
    p.setPen(QPen(QColor(0x2e, 0x7d, 0x32), 9, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. Starting at
    // -60 and sweeping 120 gives an arc from -60 to +60, open towards the loudspeaker.
    p.drawArc(QRectF(60, 40, 32, 48), -60 * 16, 120 * 16);
    p.drawArc(QRectF(56, 24, 56, 80), -60 * 16, 120 * 16);
  } else {
    p.setPen(QPen(QColor(0xe5, 0x39, 0x35), 10, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(80, 46), QPointF(112, 82));
    p.drawLine(QPointF(112, 46), QPointF(80, 82));
  }
}

// The output strip's image buttons: a frame with a sign inside.
void DrawFrameSign(QPainter& p, const std::function<void(QPainter&)>& sign) {
  p.setPen(QPen(QColor(0x37, 0x47, 0x4f), 6));
  p.setBrush(QColor(0xf5, 0xf7, 0xfa));
  p.drawRoundedRect(QRectF(8, 20, 112, 88), 8, 8);
  // The sign runs after the frame and lies on top of it. The frame's pen and brush are still set
  // at this point, so a sign has to choose its own.
  sign(p);
}

// An alpha of 200 out of 255 lets the discs mix where they overlap. The blue one is painted last
// and lies over the other two.
void DrawColourEffect(QPainter& p) {
  DrawFrameSign(p, [](QPainter& q) {
    q.setPen(Qt::NoPen);
    q.setBrush(QColor(0xe5, 0x39, 0x35, 200));
    q.drawEllipse(QRectF(30, 34, 40, 40));
    q.setBrush(QColor(0x43, 0xa0, 0x47, 200));
    q.drawEllipse(QRectF(58, 34, 40, 40));
    q.setBrush(QColor(0x1e, 0x88, 0xe5, 200));
    q.drawEllipse(QRectF(44, 56, 40, 40));
  });
}

void DrawCaptionEffect(QPainter& p) {
  DrawFrameSign(p, [](QPainter& q) {
    // A letter T drawn as two bars (no fonts at build time).
    q.setPen(Qt::NoPen);
    q.setBrush(QColor(0x37, 0x47, 0x4f));
    // The crossbar spans x 36 to 92 and the stem 58 to 70, both centred on 64 and starting at the
    // same top edge.
    q.drawRect(QRectF(36, 36, 56, 12));
    q.drawRect(QRectF(58, 36, 12, 56));
  });
}

// Qt measures dashes in pen widths, so a change of the width 6 also changes how many dashes fit
// along the sides.
void DrawRectangleSign(QPainter& p) {
  DrawFrameSign(p, [](QPainter& q) {
    QPen pen(QColor(0x1e, 0x88, 0xe5), 6, Qt::DashLine);
    q.setPen(pen);
    q.setBrush(Qt::NoBrush);
    q.drawRect(QRectF(30, 40, 68, 48));
  });
}

// The fill stays 12 units inside the frame's rectangle on all four sides; larger numbers would run
// into its outline.
void DrawFullScreenSign(QPainter& p) {
  DrawFrameSign(p, [](QPainter& q) {
    q.setPen(Qt::NoPen);
    q.setBrush(QColor(0x1e, 0x88, 0xe5));
    q.drawRect(QRectF(20, 32, 88, 64));
  });
}

// The title bar repeats the left, top and width of the window's body, so the three must change
// together. It is painted last and covers the outline's upper edge.
void DrawWindowSign(QPainter& p) {
  DrawFrameSign(p, [](QPainter& q) {
    q.setPen(QPen(QColor(0x1e, 0x88, 0xe5), 5));
    q.setBrush(Qt::white);
    q.drawRect(QRectF(32, 42, 64, 46));
    q.setPen(Qt::NoPen);
    q.setBrush(QColor(0x1e, 0x88, 0xe5));
    q.drawRect(QRectF(32, 42, 64, 12));
  });
}

// The letter W goes down to y 80 twice, with its middle peak at 56. Disc and letter are both half
// clear, so the disc shows through where the right-hand strokes cross it.
void DrawWatermarkSign(QPainter& p) {
  DrawFrameSign(p, [](QPainter& q) {
    q.setPen(Qt::NoPen);
    q.setBrush(QColor(0x1e, 0x88, 0xe5, 110));
    q.drawEllipse(QRectF(66, 60, 40, 40));
    q.setPen(QPen(QColor(0x37, 0x47, 0x4f, 150), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    q.drawPolyline(QPolygonF({QPointF(26, 44), QPointF(38, 80), QPointF(50, 56), QPointF(62, 80), QPointF(74, 44)}));
  });
}

// The player's transport: triangles and bars on a dark disc; the timeline's knob.
void DrawTransport(QPainter& p, int kind) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x26, 0x32, 0x38));
  p.drawEllipse(QRectF(4, 4, 120, 120));
  p.setBrush(Qt::white);
  // Both helpers draw inside the same span, x to x + 34, so a sign is placed by left edges alone
  // whichever way it points.
  auto right = [&](double x) { p.drawPolygon(QPolygonF({QPointF(x, 36), QPointF(x + 34, 64), QPointF(x, 92)})); };
  auto left = [&](double x) { p.drawPolygon(QPolygonF({QPointF(x + 34, 36), QPointF(x, 64), QPointF(x + 34, 92)})); };
  // The kinds are the icon ids themselves: main passes the same constant to Write for the folder
  // and to this function for the sign.
  switch (kind) {
    case kIconToStart:
      // The bar and triangles cover x 30 to 100. The triangles at 42 and 66 overlap by 10 units
      // and merge, being the same white.
      p.drawRect(QRectF(30, 36, 10, 56));
      left(42);
      left(66);
      break;
    case kIconForward:
      right(36);
      right(60);
      break;
    case kIconToEnd:
      // The mirror image of the jump to the start: 28 to 98 here against 30 to 100 there,
      // reflected about 64. A shift in one needs the opposite shift in the other.
      right(28);
      right(52);
      p.drawRect(QRectF(88, 36, 10, 56));
      break;
    case kIconPlay:  // one triangle as large as each of its neighbours' (34 by 56), centred
      // A left edge of 47 gives a span of 47 to 81, whose middle is 64.
      right(47);
      break;
    case kIconBack:
      left(32);
      left(56);
      break;
    // An id without a case here still gives a valid icon, the empty dark disc.
    default:
      break;
  }
}

void DrawKnob(QPainter& p) {
  p.setPen(QPen(QColor(0x7a, 0x1c, 0x0e), 6));
  p.setBrush(QColor(0xed, 0x3b, 0x1f));
  p.drawPolygon(QPolygonF({QPointF(64, 8), QPointF(120, 120), QPointF(8, 120)}));
}

// The pictures shown instead of the preview while recording: a screen or a camera.
bool WritePicture(const QString& folder, int n, bool screen) {
  // The folder gets n.png directly, without a subfolder per number as Write makes.
  if (!QDir().mkpath(folder)) return false;
  // This format has no transparency, so the fill below is the picture's real background. No scale
  // is set either: the coordinates are pixels of the 320 by 240 image.
  QImage img(320, 240, QImage::Format_RGB32);
  img.fill(QColor(0x10, 0x10, 0x10));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(QColor(0xb0, 0xbe, 0xc5), 6));
  p.setBrush(Qt::NoBrush);
  if (screen) {
    p.drawRoundedRect(QRectF(70, 50, 180, 120), 6, 6);
    p.drawLine(QPointF(160, 170), QPointF(160, 192));
    p.drawLine(QPointF(120, 194), QPointF(200, 194));
  } else {
    // The body ends at x 200, where the lens polygon begins. Both are outlines only, since no
    // brush is set.
    p.drawRoundedRect(QRectF(70, 70, 130, 100), 10, 10);
    p.drawPolygon(QPolygonF({QPointF(200, 100), QPointF(250, 76), QPointF(250, 164), QPointF(200, 140)}));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xe5, 0x39, 0x35));
  // The red dot belongs to both pictures and keeps 16 pixels from the top and right edges: 272 +
  // 32 + 16 = 320.
  p.drawEllipse(QRectF(272, 16, 32, 32));
  p.end();
  return img.save(folder + u'/' + QString::number(n) + QStringLiteral(".png"), "PNG");
}
// The main window's tool bar: a web camera, a globe, a screen, a clock, a film
// strip and a gear.
const QColor kDark(0x37, 0x47, 0x4f);
// DrawAlignSign and the functions above write these two colours out as numbers, so a change here
// recolours only the code that names the constants.
const QColor kBlue(0x1e, 0x88, 0xe5);

// Head, neck and foot overlap by a few units, which hides the joints. The red dot lies on the dark
// rim, between the white disc's end at y 74 and the head's at 92.
void DrawWebCamera(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kDark);
  p.drawEllipse(QRectF(22, 8, 84, 84));
  p.drawRect(QRectF(58, 88, 12, 18));
  p.drawRoundedRect(QRectF(30, 104, 68, 14), 6, 6);
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(40, 26, 48, 48));
  p.setBrush(kBlue);
  p.drawEllipse(QRectF(50, 36, 28, 28));
  p.setBrush(QColor(0xe5, 0x39, 0x35));
  p.drawEllipse(QRectF(59, 78, 10, 10));
}

void DrawGlobe(QPainter& p) {
  p.setPen(QPen(kBlue, 8));
  p.setBrush(QColor(0xe3, 0xf2, 0xfd));
  p.drawEllipse(QRectF(12, 12, 104, 104));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kBlue, 6));
  p.drawEllipse(QRectF(40, 12, 48, 104));
  p.drawLine(QPointF(64, 12), QPointF(64, 116));
  p.drawLine(QPointF(12, 64), QPointF(116, 64));
  // At y 38 the circle is about 90 units wide, half of it being the root of 52² - 26², or 45. A
  // line from 22 to 106 therefore ends under the ring's stroke and does not stick out.
  p.drawLine(QPointF(22, 38), QPointF(106, 38));
  p.drawLine(QPointF(22, 90), QPointF(106, 90));
}

// The post overlaps both the case and the foot by 2 units or more, and the blue panel leaves a
// border of 10 units all round.
void DrawScreen(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kDark);
  p.drawRoundedRect(QRectF(8, 16, 112, 78), 8, 8);
  p.drawRect(QRectF(56, 92, 16, 16));
  p.drawRoundedRect(QRectF(34, 104, 60, 12), 5, 5);
  p.setBrush(kBlue);
  p.drawRect(QRectF(18, 26, 92, 58));
}

void DrawClock(QPainter& p) {
  p.setPen(QPen(kDark, 10));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(12, 12, 104, 104));
  p.setPen(QPen(kDark, 10, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(64, 64), QPointF(64, 32));
  p.setPen(QPen(QColor(0xe5, 0x39, 0x35), 8, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(64, 64), QPointF(88, 78));
  p.setPen(Qt::NoPen);
  p.setBrush(kDark);
  // Drawn last, to cover the ends of both hands where they meet in the centre.
  p.drawEllipse(QRectF(57, 57, 14, 14));
}

void DrawFilmStrip(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kDark);
  p.drawRoundedRect(QRectF(20, 8, 88, 112), 6, 6);
  p.setBrush(Qt::white);
  // The holes start at y 14, 32 and so on to 104. The last ends at 114, leaving 6 units to the
  // strip's edge, as at the top.
  for (int i = 0; i < 6; ++i) {
    p.drawRect(QRectF(26, 14 + 18 * i, 10, 10));
    p.drawRect(QRectF(92, 14 + 18 * i, 10, 10));
  }
  p.setBrush(kBlue);
  p.drawRect(QRectF(44, 16, 40, 44));
  p.drawRect(QRectF(44, 68, 40, 44));
}

// Builds a single outline from a disc, its teeth and a hole, then fills it once.
void DrawGear(QPainter& p) {
  QPainterPath gear;
  gear.addEllipse(QRectF(24, 24, 80, 80));
  // Each bar passes through the centre and sticks out at both ends, so four bars at 0, 45, 90 and
  // 135 degrees make eight teeth. More turns would only repeat them.
  for (int i = 0; i < 4; ++i) {
    QTransform t;
    // Qt applies the later call to the points first: the bar turns about its own centre and then
    // moves to (64, 64). Swapped, the bars would swing round the corner of the image.
    t.translate(64, 64);
    t.rotate(45.0 * i);
    QPainterPath tooth;
    tooth.addRect(QRectF(-12, -58, 24, 116));
    // The shapes are truly merged. Merely added to one path, their overlaps would cancel out under
    // the default odd-even fill.
    gear = gear.united(t.map(tooth));
  }
  QPainterPath hole;
  hole.addEllipse(QRectF(44, 44, 40, 40));
  p.setPen(Qt::NoPen);
  p.setBrush(kDark);
  // Cutting the hole out leaves it transparent, unlike a white disc painted on top.
  p.drawPath(gear.subtracted(hole));
}

// The finder's tool bar: a disk (save as), a bin (delete) and folders holding
// a picture (snapshots) or a play sign (videos).
void DrawDisk(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kDark);
  // The fifth point comes from the cut top right corner, between (96, 12) and (116, 32).
  p.drawPolygon(QPolygonF({QPointF(12, 12), QPointF(96, 12), QPointF(116, 32), QPointF(116, 116), QPointF(12, 116)}));
  p.setBrush(QColor(0xb0, 0xbe, 0xc5));
  p.drawRect(QRectF(34, 12, 52, 32));
  p.setBrush(kDark);
  p.drawRect(QRectF(68, 18, 10, 20));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(26, 62, 76, 46), 4, 4);
  p.setBrush(kBlue);
  p.drawRect(QRectF(36, 74, 56, 6));
  p.drawRect(QRectF(36, 88, 40, 6));
}

// The handle runs into the lid, while 6 units stay open between lid and body. The body narrows
// downwards, and its outer slats must stay within the bottom width of 34 to 94.
void DrawBin(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kDark);
  p.drawRoundedRect(QRectF(50, 8, 28, 14), 4, 4);
  p.drawRoundedRect(QRectF(16, 18, 96, 14), 4, 4);
  p.drawPolygon(QPolygonF({QPointF(26, 38), QPointF(102, 38), QPointF(94, 120), QPointF(34, 120)}));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(44, 50, 8, 58), 4, 4);
  p.drawRoundedRect(QRectF(60, 50, 8, 58), 4, 4);
  p.drawRoundedRect(QRectF(76, 50, 8, 58), 4, 4);
}

// The darker tab goes first, so that the folder's face covers its lower part. The sign comes last
// and must set its own pen and brush.
void DrawFolder(QPainter& p, const std::function<void(QPainter&)>& sign) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xf9, 0xa8, 0x25));
  p.drawRoundedRect(QRectF(8, 18, 48, 24), 6, 6);
  p.setBrush(QColor(0xff, 0xc1, 0x07));
  p.drawRoundedRect(QRectF(8, 30, 112, 84), 8, 8);
  sign(p);
}

// The two peaks form one polygon that stays within the white sheet, x 34 to 94 and y 48 to 96.
void DrawSnapshotsFolder(QPainter& p) {
  DrawFolder(p, [](QPainter& q) {
    q.setPen(Qt::NoPen);
    q.setBrush(Qt::white);
    q.drawRect(QRectF(34, 48, 60, 48));
    q.setBrush(kBlue);
    q.drawPolygon(QPolygonF({QPointF(38, 92), QPointF(56, 66), QPointF(70, 84), QPointF(78, 74), QPointF(90, 92)}));
    q.setBrush(QColor(0xe5, 0x39, 0x35));
    q.drawEllipse(QRectF(74, 54, 12, 12));
  });
}

void DrawVideosFolder(QPainter& p) {
  DrawFolder(p, [](QPainter& q) {
    q.setPen(Qt::NoPen);
    q.setBrush(kDark);
    q.drawEllipse(QRectF(38, 46, 52, 52));
    q.setBrush(Qt::white);
    // The triangle's centre of gravity, (56 + 78 + 56) / 3 = 63.3, falls almost on the disc's
    // centre at 64, although its box lies further right.
    q.drawPolygon(QPolygonF({QPointF(56, 58), QPointF(78, 72), QPointF(56, 86)}));
  });
}
// The caption editor's alignment buttons: lines set left, centre or right;
// a bar at the top, middle or bottom of a frame.
void DrawAlignSign(QPainter& p, int kind) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x37, 0x47, 0x4f));
  // Kinds 0 to 2 are the horizontal settings and 3 to 5 the vertical ones. Main adds the same
  // number to kIconAlignFirst, so the order here fixes which icon gets which sign.
  if (kind < 3) {
    const double widths[] = {88, 56, 72};
    for (int i = 0; i < 3; ++i) {
      const double w = widths[i];
      // The widths differ so that the shared edge can be seen. For w = 56 the line starts at 20
      // for left, 36 for centre and 52 for right, where it ends at 108.
      const double x = kind == 0 ? 20 : kind == 1 ? 64 - w / 2 : 108 - w;
      p.drawRect(QRectF(x, 30 + 30 * i, w, 12));
    }
    return;
  }
  p.setPen(QPen(QColor(0x37, 0x47, 0x4f), 6));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(20, 20, 88, 88));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1e, 0x88, 0xe5));
  // The top and bottom bars stay 10 units from the frame: 30 - 20, and 108 - (86 + 12). The middle
  // bar is centred on 64.
  const double y = kind == 3 ? 30 : kind == 4 ? 58 : 86;
  p.drawRect(QRectF(32, y, 64, 12));
}

// A picture of the effect panel's heading, 48 pixels square.
// The sharing services' buttons: a screen with a play sign, two people, a
// framed landscape.
void DrawVideoService(QPainter& p) {
  p.setPen(QPen(QColor(0x45, 0x5a, 0x64), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(0xec, 0xef, 0xf1));
  p.drawRoundedRect(QRectF(12, 24, 104, 72), 10, 10);
  p.drawLine(QPointF(44, 112), QPointF(84, 112));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xd3, 0x2f, 0x2f));
  QPainterPath play;
  play.moveTo(52, 40);
  play.lineTo(86, 60);
  play.lineTo(52, 80);
  play.closeSubpath();
  p.drawPath(play);
}

void DrawPeople(QPainter& p) {
  p.setPen(Qt::NoPen);
  const QColor back(0x90, 0xa4, 0xd4), front(0x30, 0x4f, 0xa0);
  p.setBrush(back);
  // This form of drawEllipse takes a centre and two radii, not a bounding box.
  p.drawEllipse(QPointF(84, 40), 16, 16);
  p.drawChord(QRectF(56, 62, 56, 64), 0, 180 * 16);
  p.setBrush(front);
  p.drawEllipse(QPointF(48, 48), 20, 20);
  // Half a turn from three o'clock paints just the upper half of the ellipse, as shoulders. The
  // box reaches down to y 146, beyond the image, but the flat edge lies at 110.
  p.drawChord(QRectF(14, 74, 68, 72), 0, 180 * 16);
}

void DrawLandscape(QPainter& p) {
  p.setPen(QPen(QColor(0x5d, 0x40, 0x37), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(0xe1, 0xf5, 0xfe));
  p.drawRect(QRectF(12, 20, 104, 88));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xff, 0xb3, 0x00));
  p.drawEllipse(QPointF(88, 44), 10, 10);
  p.setBrush(QColor(0x38, 0x8e, 0x3c));
  QPainterPath hills;
  // The frame's stroke is 8 wide, so its inner edges are x 16 and 112 and y 104. The hills end
  // exactly there.
  hills.moveTo(16, 104);
  hills.lineTo(48, 56);
  hills.lineTo(72, 88);
  hills.lineTo(86, 72);
  hills.lineTo(112, 104);
  hills.closeSubpath();
  p.drawPath(hills);
}

// Takes a plain function pointer, so a lambda that captures something cannot be passed. The
// drawing uses the same 128 units as the icons and is scaled by 0.375 into a single image, saved
// as n.png directly in the folder.
bool WriteSmallPicture(const QString& folder, int n, void (*draw)(QPainter&)) {
  if (!QDir().mkpath(folder)) return false;
  QImage img(48, 48, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.scale(48.0 / 128.0, 48.0 / 128.0);
  draw(p);
  p.end();
  return img.save(folder + u'/' + QString::number(n) + QStringLiteral(".png"), "PNG");
}
}  // namespace

// Returns 2 for a wrong number of arguments, 1 when reading or writing fails and 0 on success, so
// a build step can stop on the result.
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
  // The && chain skips everything after the first failure, and earlier files stay on disk. Only
  // the two icons drawn from the SVG pass its own box; the rest are laid out in 128 units. The
  // lambdas may capture shapes by reference because Write has finished with them when it returns.
  const bool ok = Write(out, kIconNormal, box, [&](QPainter& p) { DrawShapes(p, shapes); }) &&
                  Write(out, kIconPaused, 128, DrawPaused) && Write(out, kIconRecording, 128, DrawRecording) &&
                  Write(out, kIconHelp, 128, DrawHelp) && Write(out, kIconShare, 128, DrawShare) &&
                  Write(out, kIconRecord, 128, DrawRecord) && Write(out, kIconStop, 128, DrawStop) &&
                  Write(out, kIconSnapshot, 128, DrawSnapshot) &&
                  Write(out, kIconLogo, box, [&](QPainter& p) { DrawShapes(p, shapes); }) &&
                  Write(out, kIconLinkArrow, 128, DrawLinkArrow) &&
                  Write(out, kIconSoundOn, 128, [](QPainter& p) { DrawSpeaker(p, true); }) &&
                  Write(out, kIconSoundOff, 128, [](QPainter& p) { DrawSpeaker(p, false); }) &&
                  Write(out, kIconCaptionEffect, 128, DrawCaptionEffect) && Write(out, kIconColourEffect, 128, DrawColourEffect) &&
                  Write(out, kIconRectangle, 128, DrawRectangleSign) && Write(out, kIconFullScreen, 128, DrawFullScreenSign) &&
                  Write(out, kIconWindow, 128, DrawWindowSign) && Write(out, kIconWatermark, 128, DrawWatermarkSign) &&
                  Write(out, kIconToStart, 128, [](QPainter& p) { DrawTransport(p, kIconToStart); }) &&
                  Write(out, kIconForward, 128, [](QPainter& p) { DrawTransport(p, kIconForward); }) &&
                  Write(out, kIconToEnd, 128, [](QPainter& p) { DrawTransport(p, kIconToEnd); }) &&
                  Write(out, kIconPlay, 128, [](QPainter& p) { DrawTransport(p, kIconPlay); }) &&
                  Write(out, kIconBack, 128, [](QPainter& p) { DrawTransport(p, kIconBack); }) &&
                  Write(out, kIconKnob, 128, DrawKnob) && Write(out, kIconVideoService, 128, DrawVideoService) &&
                  Write(out, kIconPeople, 128, DrawPeople) && Write(out, kIconLandscape, 128, DrawLandscape) &&
                  Write(out, kIconWebCamera, 128, DrawWebCamera) && Write(out, kIconGlobe, 128, DrawGlobe) &&
                  Write(out, kIconScreen, 128, DrawScreen) && Write(out, kIconClock, 128, DrawClock) &&
                  Write(out, kIconFilmStrip, 128, DrawFilmStrip) && Write(out, kIconGear, 128, DrawGear) &&
                  Write(out, kIconDisk, 128, DrawDisk) && Write(out, kIconBin, 128, DrawBin) &&
                  Write(out, kIconSnapshotsFolder, 128, DrawSnapshotsFolder) && Write(out, kIconVideosFolder, 128, DrawVideosFolder) &&
                  Write(out, kIconAlignFirst + 0, 128, [](QPainter& p) { DrawAlignSign(p, 0); }) &&
                  Write(out, kIconAlignFirst + 1, 128, [](QPainter& p) { DrawAlignSign(p, 1); }) &&
                  Write(out, kIconAlignFirst + 2, 128, [](QPainter& p) { DrawAlignSign(p, 2); }) &&
                  Write(out, kIconAlignFirst + 3, 128, [](QPainter& p) { DrawAlignSign(p, 3); }) &&
                  Write(out, kIconAlignFirst + 4, 128, [](QPainter& p) { DrawAlignSign(p, 4); }) &&
                  Write(out, kIconAlignFirst + 5, 128, [](QPainter& p) { DrawAlignSign(p, 5); }) &&
                  WriteSmallPicture(out + QStringLiteral("/../png"), kPictureCaptionEffect, DrawCaptionEffect) &&
                  WriteSmallPicture(out + QStringLiteral("/../png"), kPictureColourEffect, DrawColourEffect) &&
                  WritePicture(out + QStringLiteral("/../png"), kPictureScreen, true) &&
                  WritePicture(out + QStringLiteral("/../png"), kPictureDevice, false);
  if (!ok) fprintf(stderr, "iconmaker: cannot write into %s\n", argv[2]);
  return ok ? 0 : 1;
}
