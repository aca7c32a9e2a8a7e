// The paint surface and text layout on pictures, pixels read back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <thread>

#include "gui/paintcontrol.h"
#include "gui/paintsurface.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/window.h"
#include "image/image.h"
#include "image/imagebuffer.h"
#include "gui/qt/paint.h"
#include "gui/qt/qtlayer_p.h"
#include "tests/gui/frame_test_util.h"

namespace gui_paint_test {

namespace {

// A picture that starts white and opaque and whose bytes the tests read straight from memory. The
// pixel format stores blue first, so p[0] is blue, p[1] green, p[2] red and p[3] alpha; the checks
// further down index the bytes by these numbers.
struct Picture {
  LImageBuffer buffer;
  Picture(int w, int h) {
    LImage::New(buffer, w, h, PF_B8G8R8A8);
    buffer.Clear(LPixelColour(255, 255, 255, 255));
  }
  // A row size of 0 is taken to mean rows without padding, four bytes to the pixel: a picture 10
  // pixels wide then has a stride of 40.
  uint32_t Stride() const { return buffer.imf.nWidthBytes ? buffer.imf.nWidthBytes : buffer.imf.iWidth * 4; }
  // Rows are counted as they lie in memory, whatever bUpsideDown says, and the range is not
  // checked: x and y must lie inside the picture.
  const unsigned char* At(int x, int y) const { return buffer.GetData() + y * Stride() + x * 4; }
  // Alpha is left out of the comparison, and a single colour byte of 254 is enough to make a pixel
  // count as ink, so faint anti-aliased edges are seen too.
  bool IsWhite(int x, int y) const {
    const unsigned char* p = At(x, y);
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
  }
  // Only the red byte is looked at. That tells black from white, but pure blue would count as dark
  // as well.
  bool IsDark(int x, int y) const { return At(x, y)[2] < 128; }
  int CountNonWhite() const {
    int n = 0;
    for (int y = 0; y < buffer.imf.iHeight; ++y)
      for (int x = 0; x < buffer.imf.iWidth; ++x) n += !IsWhite(x, y);
    return n;
  }
  // Columns holding any non-white pixel: first and last, -1 when none.
  void InkColumns(int& first, int& last) const {
    // The columns are walked from left to right and one inked pixel settles a column, hence the
    // break. The first hit fixes first, while last is overwritten until the rightmost inked
    // column. On a blank picture both stay at -1, which cannot be mistaken for column 0.
    first = last = -1;
    for (int x = 0; x < buffer.imf.iWidth; ++x)
      for (int y = 0; y < buffer.imf.iHeight; ++y)
        if (!IsWhite(x, y)) {
          if (first < 0) first = x;
          last = x;
          break;
        }
  }
};

// Bundles a context and a layout manager built on it. The context is declared first because
// members are constructed in that order and m is given ctx. The constructor fills in the font, box
// width, wrapping, trimming and alignment; the test then calls Create() itself and reads the
// measured fields only after it has succeeded.
struct Layout {
  LPaintContext ctx;
  LPaintSurfaceTextLayoutManager m;
  Layout(LGuiFont const& f, char const* text, float w, int wrap, int trim, int alignX = 0) : m(ctx, text) {
    ctx.SetFont(f);
    m.fBoxWidth = w;
    m.wrapping = wrap;
    m.trimming = trim;
    m.alignX = alignX;
  }
};

}  // namespace

// Compares the layout of one text at sizes 4 and 40. With no box width, wrapping or trimming, the
// result depends on the font alone, so width and height should both grow tenfold. The tolerance of
// 0.05 accepts ratios from 9.95 to 10.05, which rounding small glyphs to whole pixels would easily
// miss.
TEST(PaintText, TinyFontsMeasureATenthOfTenTimesTheSize) {
  for (char const* text : {"Hg", "Tavio 2026", "a longer line of text"}) {
    Layout small(LGuiFont(4, false, false, false, nullptr, false), text, 0, 0, 0);
    Layout large(LGuiFont(40, false, false, false, nullptr, false), text, 0, 0, 0);
    ASSERT_TRUE(small.m.Create()) << text;
    ASSERT_TRUE(large.m.Create()) << text;
    // The widths are divided next, so a zero here has to end the test first.
    ASSERT_GT(small.m.fWidestWidth, 0) << text;
    EXPECT_NEAR(large.m.fWidestWidth / small.m.fWidestWidth, 10.0, 0.05) << text;
    EXPECT_NEAR(large.m.fTotalHeight / small.m.fTotalHeight, 10.0, 0.05) << text;
  }
}

// Checks where lines are broken. A break is the index of the character that starts the next line:
// in "ab\ncd" the line feed is at 2, so the break is 3. In "ab\r\ncd\ref" the pair at 2 and 3
// gives 4, and the lone CR at 6 gives 7.
TEST(PaintText, LineBreaks) {
  const LGuiFont font(20, false, false, false, nullptr, false);
  struct Case {
    char const* text;
    float width;
    int wrap, trim;
    std::vector<uint32_t> breaks;
  };
  const Case cases[] = {
      {"ab\ncd", 0, 0, 0, {3}},               // a line feed breaks without wrapping
      {"ab\r\ncd\ref", 0, 0, 0, {4, 7}},      // CR LF is one break, CR another
      {"ab\ncd", 200, 0, 0, {3}},             // with a width too
      {"ab\ncd", 200, 0, 2, {}},              // trimming keeps one line
      {"ab\ncd", 0, 0, 3, {}},
      {"aaa bbb ccc ddd eee", 0, 1, 0, {}},   // wrapping without a width: only line feeds
      {"aaa bbb\nccc", 0, 1, 0, {8}},
      {"", 0, 1, 0, {}},
  };
  for (const Case& c : cases) {
    Layout l(font, c.text, c.width, c.wrap, c.trim);
    // Create() is expected to refuse empty text, so there are no breaks or heights to read and the
    // case ends here.
    if (!*c.text) {
      EXPECT_FALSE(l.m.Create());
      continue;
    }
    ASSERT_TRUE(l.m.Create()) << c.text;
    std::vector<uint32_t> got(l.m.pSoftBreaks, l.m.pSoftBreaks + l.m.nSoftBreaks);
    EXPECT_EQ(got, c.breaks) << c.text << " trim " << c.trim;
    // One more line than there are breaks: two breaks make three lines, and the total height is
    // three line heights with nothing added between them.
    EXPECT_FLOAT_EQ(l.m.fTotalHeight, l.m.fLineHeight * (c.breaks.size() + 1)) << c.text;
  }
}

// Wraps eight words in a box of 80. The laid-out width may exceed the box by half a pixel, and the
// measured one, an int, by one whole pixel for rounding.
TEST(PaintText, WrapsAtTheBoxWidth) {
  Layout l(LGuiFont(20, false, false, false, nullptr, false), "one two three four five six seven eight", 80, 1, 0);
  ASSERT_TRUE(l.m.Create());
  EXPECT_GE(l.m.nSoftBreaks, 3u);
  EXPECT_LE(l.m.fWidestWidth, 80.5f);
  int w = 0, h = 0;
  LPaintContext ctx;
  LPaintSurface::_MeasureText(ctx, "one two three four five six seven eight", 80, w, h);
  EXPECT_LE(w, 81);
  // The context still has its default font, whose point size is 10.5, so a height above 30 can
  // only come from text that was wrapped onto several lines.
  EXPECT_GT(h, 30);
  // w and h still hold the results of the call before, so finding zeros afterwards shows that
  // empty text overwrites both outputs and does not leave them alone.
  LPaintSurface::_MeasureText(ctx, "", 80, w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

// Lays the same long line out with each trimming value and no wrapping. Values 2 and 3 cut the
// line to the box of 60, with half a pixel of tolerance; 0 and 1 leave it at its full width, well
// above 100.
TEST(PaintText, TrimmingCutsTheLineAtTheBox) {
  const char* text = "a text much wider than its little box";
  for (int trim : {0, 1, 2, 3}) {
    Layout l(LGuiFont(20, false, false, false, nullptr, false), text, 60, 0, trim);
    ASSERT_TRUE(l.m.Create());
    if (trim >= 2) {
      EXPECT_LE(l.m.fWidestWidth, 60.5f) << trim;
    } else {
      EXPECT_GT(l.m.fWidestWidth, 100.f) << trim;
    }
  }
}

// Draws into a box covering columns 50 to 149 of a picture 200 wide. The margin of 50 on both
// sides matters: ink that leaves the box lands in the picture, where it can be seen, and is not
// lost at the picture's edge.
TEST(PaintText, OverhangingGlyphsStayInsideTheBox) {
  // Italic glyphs reach past their pen positions; each is drawn whole.
  LGuiFont font(60, false, false, true, "Liberation Serif", false);
  struct Case {
    char const* text;
    int align;
  };
  for (const Case& c : {Case{"j", 0}, Case{"f", 2}, Case{"fff", 2}, Case{"jjj", 0}, Case{"W", 1}}) {
    Picture pic(200, 100);
    LImageBufferPainterDirect ctx(pic.buffer);
    ctx.SetFont(font);
    // A second layout with the same font, alignment and box width, used only to learn how wide the
    // ink ought to be.
    LPaintSurfaceTextLayoutManager probe(ctx, c.text);
    probe.alignX = c.align;
    probe.fBoxWidth = 100;
    ASSERT_TRUE(probe.Create());
    LPaintSurface::DrawText(ctx, c.text, 50, 10, 100, 80, c.align, 0, 0, 0);
    int first = 0, last = 0;
    pic.InkColumns(first, last);
    ASSERT_GE(first, 0) << c.text;
    EXPECT_GE(first, 50) << c.text;
    EXPECT_LT(last, 150) << c.text;
    // Not cut by the box: the ink is as wide as measured.
    EXPECT_GE(last - first + 2, static_cast<int>(std::floor(probe.fWidestWidth))) << c.text;
  }
}

// Draws a short text in the nine combinations of alignment, 0 to 2 on each axis, and compares the
// middle of its ink with the expected place. The accepted ranges do not overlap: across, they are
// centred on 8, 100 and 192 with 10 either way; down, on 10, 50 and 90 with 12 either way.
TEST(PaintText, AlignmentsPlaceTheInk) {
  const LGuiFont font(20, false, false, false, nullptr, false);
  for (int ax = 0; ax < 3; ++ax)
    for (int ay = 0; ay < 3; ++ay) {
      Picture pic(200, 100);
      LImageBufferPainterDirect ctx(pic.buffer);
      ctx.SetFont(font);
      LPaintSurface::DrawText(ctx, "Ab", 0, 0, 200, 100, ax, ay, 0, 0);
      int first = 0, last = 0;
      pic.InkColumns(first, last);
      // A blank picture has to be ruled out here. Its columns are both -1, which gives a middle of
      // -1, and that is within 10 of the 8 expected for left alignment.
      ASSERT_GE(first, 0);
      const int mid = (first + last) / 2;
      EXPECT_NEAR(mid, ax == 0 ? 8 : (ax == 1 ? 100 : 192), 10) << ax << "," << ay;
      int top = -1, bottom = -1;
      // The same search as InkColumns, turned to rows: the first inked pixel settles a row, top
      // keeps the first such row and bottom the last.
      for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
          if (!pic.IsWhite(x, y)) {
            if (top < 0) top = y;
            bottom = y;
            break;
          }
      const int vmid = (top + bottom) / 2;
      EXPECT_NEAR(vmid, ay == 0 ? 10 : (ay == 1 ? 50 : 90), 12) << ax << "," << ay;
    }
}

// A font of size 0, an empty string and a null pointer must each leave the picture white. The last
// drawing uses the same context, box and a normal font and does leave ink, which shows that the
// blank result came from the inputs and not from a context that cannot draw.
TEST(PaintText, SizeZeroAndEmptyTextDrawNothing) {
  Picture pic(100, 50);
  LImageBufferPainterDirect ctx(pic.buffer);
  ctx.SetFont(LGuiFont(0, false, false, false, nullptr, false));
  LPaintSurface::DrawText(ctx, "Hello", 0, 0, 100, 50, 0, 0, 0, 0);
  ctx.SetFont(LGuiFont(20, false, false, false, nullptr, false));
  LPaintSurface::DrawText(ctx, "", 0, 0, 100, 50, 0, 0, 0, 0);
  LPaintSurface::DrawText(ctx, nullptr, 0, 0, 100, 50, 0, 0, 0, 0);
  EXPECT_EQ(pic.CountNonWhite(), 0);
  LPaintSurface::DrawText(ctx, "Hello", 0, 0, 100, 50, 0, 0, 0, 0);
  EXPECT_GT(pic.CountNonWhite(), 20);
}

TEST(PaintText, OpaqueBackgroundAndOutline) {
  Picture pic(120, 60);
  LImageBufferPainterDirect ctx(pic.buffer);
  LGuiFont font(30, false, false, false, nullptr, false);
  font.bOpaqueBackground = true;
  font.bOutline = true;
  font.colBackground = LGuiColorAlpha(0, 0, 255, 255);
  ctx.SetTextOutlineColor(LGuiColorRef::FromRGB8(255, 0, 0));
  ctx.SetFont(font);
  // The background is also set on the context's own font, so the drawing uses blue whether or not
  // SetFont takes the colour over from the font it is given.
  ctx.font.colBackground = LGuiColorAlpha(0, 0, 255, 255);
  LPaintSurface::DrawText(ctx, "HI", 10, 10, 100, 40, 0, 0, 0, 0);
  int blue = 0, red = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 120; ++x) {
      const unsigned char* p = pic.At(x, y);
      // White has 255 in both the blue and the red byte, so it fails both tests. The margins of 60
      // and 200 let slightly blended pixels count, and the red test also asks for low green, which
      // keeps yellowish tones out.
      blue += p[0] > 200 && p[2] < 60;
      red += p[2] > 200 && p[0] < 60 && p[1] < 60;
    }
  EXPECT_GT(blue, 100);
  EXPECT_GT(red, 10);
}

// Outlines drawn again from the kept stroke match those stroked afresh: on the
// first drawing, the next, and moved by whole pixels. The rasteriser's rounding
// of an edge to 1/64 pixel can differ by place (a fresh stroke moved by whole
// pixels shows it too), so a few pixels may differ by a few levels.
TEST(PaintText, KeptOutlineMatchesAFreshStroke) {
  struct Case {
    int size;
    float outlineWidth;
    float opacity;
    const char* text;
  };
  const Case cases[] = {
      {30, 1.5f, 1.f, "Rec 01:10:09"},
      {22, 3.f, 1.f, "Wg\n1:02:03.042"},
      {30, 2.f, 0.6f, "AV fade"},
      {4, 1.5f, 1.f, "tiny"},  // laid out ten times larger and drawn scaled down
  };
  struct Place {
    int x, y;
  };
  const Place places[] = {{7, 5}, {10, 8}, {33, 20}};
  // Each drawing gets a new picture and a new context, so the only thing that can carry over from
  // one to the next is the outline cache. The box is 200 by 80 in a picture of 240 by 100, so even
  // the place at 33, 20 ends inside it, at 233, 100.
  auto draw = [](const Case& c, Place at) {
    auto pic = std::make_unique<Picture>(240, 100);
    LImageBufferPainterDirect ctx(pic->buffer);
    LGuiFont font(c.size, false, false, false, nullptr, false);
    font.bOutline = true;
    font.fOutlineWidth = c.outlineWidth;
    ctx.SetTextColor(LGuiColorRef::FromRGB8(250, 250, 40));
    ctx.SetTextOutlineColor(LGuiColorRef::FromRGB8(200, 0, 0));
    ctx.SetFont(font);
    LQtPainterSetOpacity(ctx.painter, c.opacity);
    LPaintSurface::DrawText(ctx, c.text, at.x, at.y, 200, 80, 0, 0, 0, 0);
    return pic;
  };
  // Channels that differ, and the largest difference.
  auto compare = [](const Picture& a, const Picture& b, int& worst) {
    int n = 0;
    worst = 0;
    for (int y = 0; y < a.buffer.imf.iHeight; ++y)
      for (int x = 0; x < a.buffer.imf.iWidth; ++x)
        for (int k = 0; k < 4; ++k) {
          const int d = std::abs(a.At(x, y)[k] - b.At(x, y)[k]);
          n += d != 0;
          worst = std::max(worst, d);
        }
    return n;
  };
  for (const Case& c : cases) {
    // The switch takes no context and holds for later drawings too, so the reference pictures for
    // the three places are all made before it is turned on again.
    LQtTextOutlineCacheSetEnabled(false);
    std::vector<std::unique_ptr<Picture>> fresh;
    for (const Place& at : places) fresh.push_back(draw(c, at));
    LQtTextOutlineCacheSetEnabled(true);
    // The first place strokes and keeps; the others, whole pixels away, reuse it.
    for (int round = 0; round < 2; ++round)
      for (size_t i = 0; i < std::size(places); ++i) {
        const auto kept = draw(c, places[i]);
        int red = 0;
        for (int y = 0; y < 100; ++y)
          for (int x = 0; x < 240; ++x) red += kept->At(x, y)[2] - kept->At(x, y)[1] > 60;
        EXPECT_GT(red, c.size > 4 ? 40 : 0) << c.text;
        int worst = 0;
        // At most 12 channel values may differ, and by no more than 8 levels out of 255, so a
        // shifted or missing outline fails while rounding along an edge passes.
        EXPECT_LE(compare(*fresh[i], *kept, worst), 12) << c.text << " at " << places[i].x << "," << places[i].y;
        EXPECT_LE(worst, 8) << c.text << " at " << places[i].x << "," << places[i].y;
      }
  }
}

// Threads drawing outlined lines at once share the kept strokes: each picture
// still matches its fresh stroke.
TEST(PaintText, KeptOutlinesSharedByThreads) {
  const char* const texts[] = {"12:00:01", "12:00:02", "Cam 1\n12:00:03", "Cam 2", "Cam 3"};
  auto draw = [](const char* text, Picture& pic) {
    LImageBufferPainterDirect ctx(pic.buffer);
    LGuiFont font(24, false, false, false, nullptr, false);
    font.bOutline = true;
    ctx.SetTextOutlineColor(LGuiColorRef::FromRGB8(0, 0, 200));
    ctx.SetFont(font);
    LPaintSurface::DrawText(ctx, text, 4, 4, 150, 70, 0, 0, 0, 0);
  };
  // The reference pictures are drawn on this thread with the cache off, before the workers start.
  // Afterwards the workers only read them, so they need no lock.
  LQtTextOutlineCacheSetEnabled(false);
  std::vector<std::unique_ptr<Picture>> fresh;
  for (const char* text : texts) {
    fresh.push_back(std::make_unique<Picture>(160, 80));
    draw(text, *fresh.back());
  }
  LQtTextOutlineCacheSetEnabled(true);
  std::atomic<int> mismatches{0};
  auto work = [&](int seed) {
    for (int i = 0; i < 40; ++i) {
      // Each thread walks the five texts in its own order. The step is seed + 1, that is 2, 3 or
      // 4, and none of these shares a factor with 5, so every text comes up 8 times in 40 rounds.
      // Seed 1 goes 1, 3, 0, 2, 4 and seed 2 goes 2, 0, 3, 1, 4, which mixes first strokes with
      // reuse between threads.
      const size_t t = static_cast<size_t>(seed + i * (seed + 1)) % std::size(texts);
      Picture pic(160, 80);
      draw(texts[t], pic);
      int worst = 0;
      for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 160; ++x)
          for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(pic.At(x, y)[k] - fresh[t]->At(x, y)[k]));
      // Adds one for a whole picture that is off, however many of its pixels differ. The counter
      // is atomic because the three threads share it.
      mismatches += worst > 8;
    }
  };
  std::thread a(work, 1), b(work, 2), c(work, 3);
  // The workers hold references to locals of this test, so they must have finished before the
  // count is read and the locals go away.
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// Fits one rectangle into another by the smaller of the two scales and centres the result. For
// 1920 by 1080 in 400 by 300 the width decides: 400 / 1920 times 1080 is 225, and half of the
// remaining 75 gives a y of 37.5. A zero side on either rectangle gives an empty result at the
// middle of the box.
TEST(PaintGeometry, FitRectKeepsTheAspect) {
  struct Case {
    int sw;
    float sh;
    int bw, bh;
    float x, y, w, h;
  };
  const Case cases[] = {
      {1920, 1080, 400, 300, 0, 37.5f, 400, 225},   // 16:9 in 4:3
      {300, 400, 400, 400, 50, 0, 300, 400},        // taller
      {640, 480, 320, 240, 0, 0, 320, 240},         // equal
      {0, 480, 320, 240, 160, 120, 0, 0},           // zero sides: empty at the centre
      {640, 0, 320, 240, 160, 120, 0, 0},
      {640, 480, 0, 240, 0, 120, 0, 0},
      {640, 480, 320, 0, 160, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting from -1, a value no case expects, shows that the four outputs are written in the
    // zero cases too.
    float x = -1, y = -1, w = -1, h = -1;
    LRectangleFitRectToRectKeepAspectRatio(c.sw, c.sh, c.bw, c.bh, x, y, w, h);
    EXPECT_FLOAT_EQ(x, c.x) << c.sw << "x" << c.sh;
    EXPECT_FLOAT_EQ(y, c.y) << c.sw << "x" << c.sh;
    EXPECT_FLOAT_EQ(w, c.w) << c.sw << "x" << c.sh;
    EXPECT_FLOAT_EQ(h, c.h) << c.sw << "x" << c.sh;
  }
}

TEST(PaintGradient, StopRule) {
  // Handed to the callback by address, so its members must stay in this order: the pointer to the
  // stops, then their number. Each stop is five floats: red, green, blue, alpha and position.
  struct Table {
    float* p;
    int n;
  };
  float two[] = {1, 0, 0, 1, 0, /**/ 0, 0, 1, 0.5f, 1};
  // Four stops: red at 0, green and blue both at 0.5, white at 1. At 0.5 exactly the earlier one,
  // green, is taken. At 0.75 the blend runs from the later one, blue, halfway to white, which
  // gives 0.5, 0.5, 1.
  float same[] = {1, 0, 0, 1, 0, /**/ 0, 1, 0, 1, 0.5f, /**/ 0, 0, 1, 1, 0.5f, /**/ 1, 1, 1, 1, 1};
  struct Case {
    float* stops;
    int n;
    float t;
    float rgba[4];
  };
  const Case cases[] = {
      {two, 2, 0.5f, {0.5f, 0, 0.5f, 0.75f}},  // the mean
      {two, 2, 0.0f, {1, 0, 0, 1}},
      {two, 2, 1.5f, {0, 0, 1, 0.5f}},  // beyond the last stop
      {same, 4, 0.5f, {0, 1, 0, 1}},    // at coincident stops: the earlier
      {same, 4, 0.75f, {0.5f, 0.5f, 1, 1}},
  };
  for (const Case& c : cases) {
    Table t{c.stops, c.n};
    float out[4];
    _GradientStopCallback(&t, &c.t, out);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], c.rgba[k], 1e-5) << "t " << c.t << " k " << k;
  }
  // At most 20 stops are looked at.
  float many[21 * 5] = {};
  // Stops 0 to 18 are black at position 0, stop 19 is black at 0.5, and stop 20, the only red one,
  // is at 1. If stop 20 were read, the red at 0.9 would be 0.4 / 0.5 = 0.8; a result of 0 shows
  // that reading ended at stop 19.
  for (int i = 0; i < 21; ++i) {
    many[i * 5 + 0] = i == 20 ? 1.f : 0.f;
    many[i * 5 + 3] = 1;
    many[i * 5 + 4] = i < 19 ? 0.f : (i == 19 ? 0.5f : 1.f);
  }
  Table t{many, 21};
  const float at = 0.9f;
  float out[4];
  _GradientStopCallback(&t, &at, out);
  EXPECT_FLOAT_EQ(out[0], 0.f);
  // The plain callback takes two colours of four floats each, without positions: black and white
  // here, so halfway gives 0.5.
  float colours[8] = {0, 0, 0, 1, 1, 1, 1, 1};
  const float half = 0.5f;
  _GradientCallback(colours, &half, out);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
}

TEST(PaintGradient, FillsReadBack) {
  Picture pic(101, 101);
  LImageBufferPainterDirect ctx(pic.buffer);
  // The gradient runs over 100 units across a picture 101 pixels wide, so column 50 is its middle
  // and should hold half of 200, 100, 0. The tolerance of 4 levels covers sampling at pixel
  // centres.
  LGuiBrushGradientLinear linear(0, 0, 100, 0);
  linear.AddStop(LGuiColorAlpha(0, 0, 0, 255), 0);
  linear.AddStop(LGuiColorAlpha(200, 100, 0, 255), 1);
  LPaintSurface::FillRect(ctx, linear, 0, 0, 101, 50);
  EXPECT_NEAR(pic.At(50, 20)[2], 100, 4);
  EXPECT_NEAR(pic.At(50, 20)[1], 50, 4);
  EXPECT_LE(pic.At(0, 20)[2], 4);
  EXPECT_GE(pic.At(100, 20)[2], 196);
  // Radial: position 0 on the rim, 1 at the centre.
  LGuiBrushGradientRadial radial(50, 75, 25, 25);
  radial.AddStop(LGuiColorAlpha(0, 0, 255, 255), 0);
  radial.AddStop(LGuiColorAlpha(255, 0, 0, 255), 1);
  LPaintSurface::FillRect(ctx, radial, 0, 50, 101, 51);
  EXPECT_GE(pic.At(50, 75)[2], 240);  // centre red
  // Column 2 lies 48 pixels from the centre at 50, well past the radius of 25, so it shows that
  // the colour of the rim continues outwards.
  EXPECT_GE(pic.At(2, 75)[0], 240);   // beyond the rim blue
  // An unknown kind draws nothing.
  Picture other(20, 20);
  LImageBufferPainterDirect octx(other.buffer);
  LGuiBrush odd(7, LGuiColorAlpha(0, 0, 0, 255));
  LPaintSurface::FillRect(octx, odd, 0, 0, 20, 20);
  EXPECT_EQ(other.CountNonWhite(), 0);
  // A solid fill covers exactly the pixels asked for: 3 by 2 from 5, 5 is columns 5 to 7 and rows
  // 5 to 6, six pixels in all. Column 8 has to stay white.
  LPaintSurface::FillRect(octx, LGuiSolidBrush(LGuiColorRef::FromRGB8(0, 0, 0)), 5, 5, 3, 2);
  EXPECT_EQ(other.CountNonWhite(), 6);
  EXPECT_TRUE(other.IsDark(5, 5));
  EXPECT_TRUE(other.IsDark(7, 6));
  EXPECT_TRUE(other.IsWhite(8, 6));
}

TEST(PaintFrame, DrawFrameAAExactPixels) {
  Picture pic(12, 12);
  LImageBufferPainterDirect ctx(pic.buffer);
  LPaintSurface::DrawFrameAA(ctx, LGuiColorRef::FromRGB8(0, 0, 0), 2, 2, 6, 5, 1);
  // A one-pixel outline of 6 by 5 pixels, moved one pixel down: columns 2..7, rows 3..7.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool onFrame = ((x == 2 || x == 7) && y >= 3 && y <= 7) || ((y == 3 || y == 7) && x >= 2 && x <= 7);
      EXPECT_EQ(pic.IsWhite(x, y), !onFrame) << x << "," << y;
      // Frame pixels must be fully black. Being merely not white would also accept a line smeared
      // over two rows at half strength.
      if (onFrame) {
        EXPECT_EQ(pic.At(x, y)[2], 0) << x << "," << y;
      }
    }
}

TEST(PaintFrame, LinePullBack) {
  // The end of a horizontal line is pulled back by 0.75: the end pixel is not
  // drawn and the one before it only in part; the line stays on its row.
  Picture pic(20, 5);
  LImageBufferPainterDirect ctx(pic.buffer);
  LPaintSurface::SetPen(ctx, LGuiSolidPen(LGuiColorRef::FromRGB8(0, 0, 0)));
  LPaintSurface::DrawLine(ctx, 2, 2, 10, 2);
  int first = 0, last = 0;
  pic.InkColumns(first, last);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 9);
  EXPECT_EQ(pic.At(5, 2)[0], 0);
  // The line now ends at 10 - 0.75 = 9.25, so column 9 is covered only in part and must come out
  // grey, strictly between black and white.
  EXPECT_GT(pic.At(9, 2)[0], 0);
  EXPECT_LT(pic.At(9, 2)[0], 255);
  for (int x = 0; x < 20; ++x) {
    EXPECT_TRUE(pic.IsWhite(x, 1)) << x;
    EXPECT_TRUE(pic.IsWhite(x, 3)) << x;
  }
}

TEST(PaintScale, SetAndGetScale) {
  Picture pic(100, 100);
  LImageBufferPainterDirect ctx(pic.buffer);
  LPaintSurface s;
  // The surface is not bound to a view, so its size is set by hand; the logical extents further
  // down are measured against it.
  s.iWidth = 100;
  s.iHeight = 100;
  float ox = 0, oy = 0, sx = 0, sy = 0;
  s.SetScale(ctx, 0.5f, 0.25f, ox, oy, LPaintSurface::kMultiply);
  EXPECT_FLOAT_EQ(ox, 1.5f);
  s.GetScale(ctx, sx, sy);
  EXPECT_FLOAT_EQ(sx, 0.5f);
  EXPECT_FLOAT_EQ(sy, 0.25f);
  // The uniform mode puts one factor on both axes, 2 here, in place of the earlier 0.5 and 0.25.
  // Had it multiplied, x would be 1.
  s.SetScale(ctx, 2, 4, ox, oy, LPaintSurface::kReplaceUniform);
  s.GetScale(ctx, sx, sy);
  EXPECT_FLOAT_EQ(sx, 2.f);
  EXPECT_FLOAT_EQ(sy, 2.f);
  // A zero factor makes the whole request void: the old scale of 2 remains even though the other
  // factor, 4, is usable.
  s.SetScale(ctx, 0, 4, ox, oy, LPaintSurface::kReplace);  // ignored
  s.GetScale(ctx, sx, sy);
  EXPECT_FLOAT_EQ(sx, 2.f);
  // The factor is the logical extent divided by the surface's size: 50 / 100 = 0.5 across and 25 /
  // 100 = 0.25 down.
  s.SetScaleFromLogicalExtents(ctx, 50, 25, ox, oy, LPaintSurface::kReplace);
  s.GetScale(ctx, sx, sy);
  EXPECT_FLOAT_EQ(sx, 0.5f);
  EXPECT_FLOAT_EQ(sy, 0.25f);
}

// Checks the values of a fresh context, then that a scope object swaps the font and puts the old
// one back when it is destroyed. Colour channels are 16 bits wide with the 8-bit value in the
// upper byte, so a full red reads 0xFF00.
TEST(PaintContext, DefaultsAndFontScope) {
  LPaintContext ctx;
  EXPECT_FLOAT_EQ(ctx.font.GetSizef(), 10.5f);
  EXPECT_EQ(ctx.font.colBackground.c.red, 0xFF00);
  EXPECT_FLOAT_EQ(ctx.fOutlineWidth, 1.5f);
  EXPECT_TRUE(ctx.bAntiAlias);
  int w = 0, h = 0;
  ctx.GetClientAreaDimensions(w, h);
  EXPECT_EQ(w, 0);
  ctx.SetTextColor(LGuiColorRef::FromRGB8(10, 20, 30));
  {
    LGuiFont big(40, true, false, false, nullptr, false);
    LFontRestoreScope scope(ctx, big);
    // GetSizef gives three quarters of the size passed in, so 40 becomes 30.
    EXPECT_FLOAT_EQ(ctx.font.GetSizef(), 30.f);
    EXPECT_TRUE(ctx.font.IsBold());
    // The scope changes the font but keeps the context's text colour, which was set before it was
    // opened.
    EXPECT_EQ(ctx.font.GetColor(), LGuiColorRef::FromRGB8(10, 20, 30));
  }
  EXPECT_FLOAT_EQ(ctx.font.GetSizef(), 10.5f);
  EXPECT_FALSE(ctx.font.IsBold());
}

// A planar YUV picture and a buffer without any picture both give a context that is not valid. The
// two drawing calls at the end have no check of their own: it is enough that they return.
TEST(PaintContext, PictureThatCannotBeWrapped) {
  LImageBuffer yuv;
  LImage::New(yuv, 64, 48, PF_YUV420P);
  LImageBufferPainterDirect a(yuv);
  EXPECT_FALSE(a.IsValid());
  LImageBuffer none;
  LImageBufferPainterDirect b(none);
  EXPECT_FALSE(b.IsValid());
  LPaintSurface::DrawText(b, "nothing", 0, 0, 10, 10, 0, 0, 0, 0);
  LPaintSurface::FillRect(b, LGuiColorRef::FromRGB8(0, 0, 0), 0, 0, 10, 10);
}

// Fills rows 0 and 1 of a picture marked as upside down. Row y of the drawing lands in memory row
// 9 - y, and At() reads memory rows, so the ink is looked for in rows 9 and 8.
TEST(PaintContext, UpsideDownPictureIsDrawnTopDown) {
  Picture pic(10, 10);
  pic.buffer.imf.bUpsideDown = true;
  {
    LImageBufferPainterDirect ctx(pic.buffer);
    LPaintSurface::FillRect(ctx, LGuiColorRef::FromRGB8(0, 0, 0), 0, 0, 10, 2);
  }
  // The top two rows are the last two rows in memory.
  EXPECT_TRUE(pic.IsDark(5, 9));
  EXPECT_TRUE(pic.IsDark(5, 8));
  EXPECT_TRUE(pic.IsWhite(5, 0));
}

namespace {

// Counts its paints, so a test can wait for one to happen and tell a later one from it.
class CountingControl : public LPaintControl {
 public:
  std::atomic<int> paints{0};
  void Paint(LPaintContext& ctx) override {
    ++paints;
    FillRect(ctx, LGuiColorRef::FromRGB8(255, 0, 0), 0, 0, iWidth, iHeight);
  }
};

}  // namespace

TEST(PaintControl, InitUpdateFromAnotherThreadAndDestroy) {
  LWindow w;
  ASSERT_TRUE(w.CreateCarbonWindow(200, 100, kDocumentWindowClass, kWindowNoAttributes, 0));
  ControlRef pane = LQtCreateUserPane(w.hRootControl, LQtRect{10, 10, 80, 40});
  LWindow::_SetControlID(pane, 77);
  CountingControl pc;
  // No view has the ID 78, so Init must fail and leave the control free to be bound by the next
  // call, to 77.
  EXPECT_FALSE(pc.Init(w, 78));
  ASSERT_TRUE(pc.Init(w, 77));
  EXPECT_EQ(pc.iWidth, 80);
  EXPECT_EQ(pc.iHeight, 40);
  EXPECT_EQ(LPaintControlOfView(pane), &pc);
  LQtShowWindow(w.hwndDlg, true);
  // The number of rounds is limited, so a paint that does not come makes the check below fail and
  // does not hang the test.
  for (int i = 0; i < 200 && pc.paints == 0; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  const int before = pc.paints;
  // The thread has ended before the events are pumped, so the request must have been queued for
  // this thread and is carried out by the loop below.
  std::thread([&] { pc.Update(); }).join();
  for (int i = 0; i < 500 && pc.paints == before; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_GT(pc.paints, before);
  // The control lets go of its view before the window is destroyed. After that the view no longer
  // leads back to the control, and a request from a thread has no target.
  pc.DestroyPaintControl();
  EXPECT_EQ(LPaintControlOfView(pane), nullptr);
  std::thread([&] { pc.Update(); }).join();  // nothing to post to
  w.DestroyCommon();
  QApplication::processEvents();
}

TEST(PaintControl, PrePaintAndTheMouseRectangle) {
  // Implements only Prepaint, so the count shows that the base class's Paint hands on to it
  // exactly once.
  struct Pre : LPaintControlPrePaint {
    int prepaints = 0;
    void Prepaint(LPaintContext&) override { ++prepaints; }
  } pre;
  LPaintContext ctx;
  pre.Paint(ctx);
  EXPECT_EQ(pre.prepaints, 1);

  LWindow w;
  ASSERT_TRUE(w.CreateCarbonWindow(200, 100, kDocumentWindowClass, kWindowNoAttributes, 0));
  ControlRef pane = LQtCreateUserPane(w.hRootControl, LQtRect{30, 20, 80, 40});
  LRectangle screen{}, local{};
  // The same rectangle around the pointer is asked for twice: in screen coordinates without a
  // view, and relative to the pane. The pane's origin on the screen must account for the whole
  // difference, which holds only while the pointer stays still between the two calls.
  LMouseGetRect(screen, nullptr);
  LMouseGetRect(local, pane);
  EXPECT_EQ(screen.right - screen.left, 11);
  EXPECT_EQ(screen.bottom - screen.top, 17);
  EXPECT_EQ(local.right - local.left, 11);
  const QPoint origin = LQtAsControl(pane)->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(local.left, screen.left - origin.x());
  EXPECT_EQ(local.top, screen.top - origin.y());
  w.DestroyCommon();
  QApplication::processEvents();
}

TEST(PaintDockTile, MainWindowShowsTheProgramIconAndItsBadges) {
  TestMainWindow w;
  ASSERT_TRUE(w.CreateCarbonWindow(300, 200, kDocumentWindowClass, kWindowStandardDocumentAttributes, 0));
  LQtWindow* qw = LQtAsWindow(w.hwndDlg);
  ASSERT_NE(qw, nullptr);
  w.SetDockIcon("300");
  ASSERT_FALSE(qw->windowIcon().isNull());
  // The tile is rendered at a fixed 128 by 128 and converted to a fixed format, so pixels of the
  // later renderings can be compared by position and value.
  const QImage plain = qw->windowIcon().pixmap(128, 128).toImage().convertToFormat(QImage::Format_ARGB32);
  // The red dot of the program's icon sits in the middle of the tile.
  EXPECT_GT(qRed(plain.pixel(64, 60)), 200);
  w.SetIconState(359);
  EXPECT_EQ(w.iDockBadge, 359);
  const QImage badged = qw->windowIcon().pixmap(128, 128).toImage().convertToFormat(QImage::Format_ARGB32);
  // The badge may change only its own corner: a pixel near the top left stays as it was, while one
  // at 110, 110 differs.
  EXPECT_EQ(badged.pixel(20, 20), plain.pixel(20, 20));
  EXPECT_NE(badged.pixel(110, 110), plain.pixel(110, 110));  // the badge's bottom-right quarter
  w.SetIconState(300);
  const QImage back = qw->windowIcon().pixmap(128, 128).toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(back.pixel(110, 110), plain.pixel(110, 110));
  w.SetIconState(12345);  // no such icon: the plain tile
  // The number is kept even if no icon belongs to it.
  EXPECT_EQ(w.iDockBadge, 12345);
  w.DestroyCommon();
  QApplication::processEvents();
}

}  // namespace gui_paint_test
