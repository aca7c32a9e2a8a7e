// Drawing operations of the paint surface on pictures, pixels read back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "gui/paintsurface.h"
#include "image/image.h"
#include "image/imagebuffer.h"

namespace gui_drawops_test {

namespace {

// Drawing calls of LPaintSurface run on small in-memory pictures, and the resulting pixels are
// compared with expected ones. A Canvas owns the buffer and starts it opaque white; an
// LImageBufferPainterDirect paints into that buffer; At, Ascii and CountNonWhite then read it
// back. Draw bundles these steps for tests that compare a whole picture as text, closing the
// painter before it reads. The batch tests read while the painter is still open, because the
// moment when queued lines or labels reach the picture is what they check.
struct Canvas {
  LImageBuffer buffer;
  Canvas(int w, int h) {
    // The readers below depend on this format: four bytes a pixel, with B, G, R and A at offsets 0
    // to 3.
    LImage::New(buffer, w, h, PF_B8G8R8A8);
    buffer.Clear(LPixelColour(255, 255, 255, 255));
  }
  int W() const { return buffer.imf.iWidth; }
  int H() const { return buffer.imf.iHeight; }
  const unsigned char* At(int x, int y) const {
    // A stored row width of 0 is taken as tightly packed rows, so a picture 10 pixels wide steps
    // 40 bytes a row. The coordinates are not checked; callers stay inside the picture.
    const uint32_t stride = buffer.imf.nWidthBytes ? buffer.imf.nWidthBytes : buffer.imf.iWidth * 4;
    return buffer.GetData() + y * stride + x * 4;
  }
  // '#' dark, '+' touched, '.' white; rows joined by '|'.
  std::string Ascii() const {
    std::string s;
    for (int y = 0; y < H(); ++y) {
      if (y) s += '|';
      for (int x = 0; x < W(); ++x) {
        // Green alone stands for brightness, which is enough for black, grey and white drawings.
        // 127 gives '#', 128 and 249 give '+', 250 gives '.'.
        const int v = At(x, y)[1];
        s += v < 128 ? '#' : (v < 250 ? '+' : '.');
      }
    }
    return s;
  }
  // Uses the same limit of 250 as Ascii, so it counts the '#' and '+' pixels together.
  int CountNonWhite() const {
    int n = 0;
    for (int y = 0; y < H(); ++y)
      for (int x = 0; x < W(); ++x) n += At(x, y)[1] < 250;
    return n;
  }
};

const LGuiColorRef kBlack = LGuiColorRef::FromRGB8(0, 0, 0);

// Runs f on a new white canvas and returns the picture as text. The black pen is set beforehand,
// so f needs to set a pen only if it wants another one.
template <class F>
std::string Draw(int w, int h, F f) {
  Canvas c(w, h);
  {
    LImageBufferPainterDirect ctx(c.buffer);
    EXPECT_TRUE(ctx.IsValid());
    LPaintSurface::SetPen(ctx, LGuiSolidPen(kBlack));
    f(ctx);
  }
  return c.Ascii();
}

}  // namespace

TEST(DrawOps, FrameIsMovedLeftAndDown) {
  // The last two numbers act as a size. Asked for at 2,2 with 6 by 4, the frame covers columns 2
  // to 7 but rows 3 to 6, one row below the y passed in.
  const std::string got =
      Draw(10, 8, [](LPaintContext& ctx) { LPaintSurface::DrawFrame(ctx, LGuiSolidBrush(kBlack), 2, 2, 6, 4); });
  EXPECT_EQ(got,
            "..........|"
            "..........|"
            "..........|"
            "..######..|"
            "..#....#..|"
            "..#....#..|"
            "..######..|"
            "..........");
}

TEST(DrawOps, LinesPullTheirEndBack) {
  struct Case {
    int x1, y1, x2, y2;
    const char* pixels;
  };
  // The start pixel is only partly covered and the end pixel is not drawn at all. From 1,1 to 6,1,
  // column 1 is '+', columns 2 to 5 are '#' and column 6 stays white; the vertical and diagonal
  // lines behave alike.
  const Case cases[] = {
      {1, 1, 6, 1,
       "........|"
       ".+####..|"
       "........|"
       "........|"
       "........|"
       "........|"
       "........"},
      {1, 1, 1, 6,
       "........|"
       ".+......|"
       ".#......|"
       ".#......|"
       ".#......|"
       ".#......|"
       "........"},
      {1, 1, 5, 5,
       "........|"
       ".+......|"
       "..#.....|"
       "...#....|"
       "....#...|"
       "........|"
       "........"},
  };
  for (const Case& c : cases) {
    const std::string got =
        Draw(8, 7, [&](LPaintContext& ctx) { LPaintSurface::DrawLine(ctx, c.x1, c.y1, c.x2, c.y2); });
    EXPECT_EQ(got, c.pixels) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
  }
}

TEST(DrawOps, RectangleCornersInAnyOrder) {
  // Unlike DrawFrame, the four numbers are two corners, and both belong to the outline: columns 2
  // to 7 and rows 1 to 5.
  const std::string a = Draw(10, 8, [](LPaintContext& ctx) { LPaintSurface::DrawRectangle(ctx, 2, 1, 7, 5); });
  const std::string b = Draw(10, 8, [](LPaintContext& ctx) { LPaintSurface::DrawRectangle(ctx, 7, 5, 2, 1); });
  // Only the x values are swapped here, so each axis has to be put in order by itself.
  const std::string c = Draw(10, 8, [](LPaintContext& ctx) { LPaintSurface::DrawRectangle(ctx, 7, 1, 2, 5); });
  EXPECT_EQ(a,
            "..........|"
            "..######..|"
            "..#....#..|"
            "..#....#..|"
            "..#....#..|"
            "..######..|"
            "..........|"
            "..........");
  EXPECT_EQ(b, a);
  EXPECT_EQ(c, a);
  // Equal corners: an empty rectangle, at most its one point.
  Canvas empty(10, 8);
  {
    LImageBufferPainterDirect ctx(empty.buffer);
    LPaintSurface::DrawRectangle(ctx, 4, 4, 4, 4);
  }
  // Either no pixel or a single one passes; the test leaves open whether the point itself is
  // marked.
  EXPECT_LE(empty.CountNonWhite(), 1);
}

TEST(DrawOps, RoundedRectangle) {
  Canvas c(20, 16);
  {
    LImageBufferPainterDirect ctx(c.buffer);
    LPaintSurface::SetPen(ctx, LGuiSolidPen(kBlack));
    // With radius 4 the straight sides run from 6 to 14 across and from 6 to 10 down. The loops
    // below sample only inside those ranges, so the curves do not disturb them.
    LPaintSurface::DrawRoundedRectangle(ctx, 2, 2, 18, 14, 4);
  }
  // Left and top half a pixel out (on a pixel edge: two half-covered
  // lines), right and bottom one pixel in; the corners are cut.
  for (int y = 6; y <= 9; ++y) {
    // Column 1 need only be touched, as the left line is shared between columns 1 and 2. The right
    // line falls wholly in column 17, which must therefore be dark.
    EXPECT_LT(c.At(1, y)[1], 250) << y;
    EXPECT_LT(c.At(17, y)[1], 128) << y;
    EXPECT_EQ(c.At(18, y)[1], 255) << y;
  }
  for (int x = 6; x <= 12; ++x) {
    EXPECT_LT(c.At(x, 2)[1], 128) << x;
    EXPECT_LT(c.At(x, 13)[1], 128) << x;
    EXPECT_EQ(c.At(x, 14)[1], 255) << x;
  }
  for (auto [x, y] : {std::pair{1, 1}, {17, 1}, {1, 13}, {17, 13}}) EXPECT_EQ(c.At(x, y)[1], 255) << x << "," << y;
  EXPECT_EQ(c.At(9, 7)[1], 255);  // inside stays white
}

TEST(DrawOps, CheckerPattern) {
  const LGuiColorRef a = LGuiColorRef::FromRGB8(255, 255, 255), b = LGuiColorRef::FromRGB8(0, 0, 0);
  struct Case {
    int cell, ox, oy;
    const char* pixels;
  };
  // The offsets are added to the pixel position before it is divided into cells. A cell whose
  // column and row numbers add up to an even number takes the second colour, here black, so the
  // pattern starts dark at the origin. With cell 2 and x offset 1, pixel 0 counts as 1 (cell 0,
  // black) and pixel 1 as 2 (cell 1, white).
  const Case cases[] = {
      {2, 0, 0,
       "##..##..|"
       "##..##..|"
       "..##..##|"
       "..##..##"},
      // Offset -1: 2 * 2 - 1 = 3 pixels into the period.
      {2, -1, -1,
       "#..##..#|"
       ".##..##.|"
       ".##..##.|"
       "#..##..#"},
      {2, 1, 0,
       "#..##..#|"
       "#..##..#|"
       ".##..##.|"
       ".##..##."},
      // Below a pixel: the first colour only.
      {0, 0, 0,
       "........|"
       "........|"
       "........|"
       "........"},
      {-3, 0, 0,
       "........|"
       "........|"
       "........|"
       "........"},
  };
  for (const Case& c : cases) {
    const std::string got = Draw(8, 4, [&](LPaintContext& ctx) {
      LPaintSurface::FillRectCheckerPattern(ctx, 0, 0, 8, 4, c.cell, a, b, c.ox, c.oy);
    });
    EXPECT_EQ(got, c.pixels) << "cell " << c.cell << " offsets " << c.ox << "," << c.oy;
  }
  // Offset -1 with cell 8 starts 15 pixels into the period: one column of the
  // second cell, then the third.
  Canvas wide(20, 1);
  {
    LImageBufferPainterDirect ctx(wide.buffer);
    LPaintSurface::FillRectCheckerPattern(ctx, 0, 0, 20, 1, 8, a, b, -1, 0);
  }
  EXPECT_EQ(wide.Ascii(), ".########........###");
  // The default colours: white and light grey.
  Canvas grey(4, 4);
  {
    LImageBufferPainterDirect ctx(grey.buffer);
    LPaintSurface::FillRectCheckerPattern(ctx, 0, 0, 4, 4, 2, 0, 0);
  }
  // The cell at the origin takes the second colour, the grey; white begins one cell further, at
  // column 2.
  EXPECT_EQ(grey.At(0, 0)[1], 223);
  EXPECT_EQ(grey.At(2, 0)[1], 255);
}

TEST(DrawOps, GradientEnds) {
  Canvas c(100, 40);
  {
    LImageBufferPainterDirect ctx(c.buffer);
    // The last two numbers are width and height, so this gradient fills rows 0 to 19 and the
    // vertical one fills rows 20 to 39 without overlapping it.
    LPaintSurface::FillRectGradientHorizontal(ctx, LGuiColorRef::FromRGB8(255, 0, 0), LGuiColorRef::FromRGB8(0, 0, 255),
                                              0, 0, 100, 20);
    LPaintSurface::FillRectGradientVertical(ctx, LGuiColorRef::FromRGB8(0, 255, 0), LGuiColorRef::FromRGB8(0, 0, 0),
                                            0, 20, 100, 20);
  }
  // B, G, R in memory.
  EXPECT_GE(c.At(0, 5)[2], 250);
  EXPECT_LE(c.At(0, 5)[0], 5);
  EXPECT_GE(c.At(99, 5)[0], 245);
  EXPECT_LE(c.At(99, 5)[2], 10);
  // The centre of pixel 50 lies at 50.5 of 100, which leaves red at about 126.
  EXPECT_NEAR(c.At(50, 5)[2], 127, 6);
  EXPECT_GE(c.At(50, 20)[1], 245);
  EXPECT_GE(c.At(50, 20)[1], 240);  // pixel centres: a fortieth in from each end
  // Row 39 is the last of 20 rows, with its centre at 19.5 of 20, so about 6 of the 255 green is
  // left. Row 30 lies at 10.5 of 20 and keeps about 121.
  EXPECT_LE(c.At(50, 39)[1], 16);
  EXPECT_NEAR(c.At(50, 30)[1], 127, 10);
}

TEST(DrawOps, ClearAndBlack) {
  Canvas c(6, 4);
  {
    LImageBufferPainterDirect ctx(c.buffer);
    LPaintSurface::FillBlack(ctx);
  }
  EXPECT_EQ(c.Ascii(), "######|######|######|######");
  {
    LImageBufferPainterDirect ctx(c.buffer);
    // Clear runs over the blackened picture and must leave it transparent, not white: the alpha
    // read below is 0, where Canvas started with 255.
    LPaintSurface::Clear(ctx);
  }
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(c.At(x, y)[3], 0) << x << "," << y;
}

TEST(DrawOps, TheThousandthLineDrawsTheBatch) {
  Canvas c(40, 40);
  {
    LImageBufferPainterDirect ctx(c.buffer);
    LPaintSurface surface;
    // Declared after surface and ctx, which it is given, so it is destroyed before either of them.
    auto batch = std::make_unique<LDrawMultiLinesTemplate<1000ul>>(surface, ctx, kBlack);
    // 999 is 24 * 40 + 39, so each of the 40 columns gets its vertical line at least 24 times.
    // Repeats add no new pixels to the count.
    for (int i = 0; i < 999; ++i) batch->Add(i % 40, 0, i % 40, 39);
    EXPECT_EQ(batch->nCount, 999u);
    // Adding only queues a line; the picture stays white until the batch is full.
    EXPECT_EQ(c.CountNonWhite(), 0);
    // The thousandth line fills the batch, which draws and empties itself within Add. It runs
    // along row 0, which the vertical lines already touch, so the expected count is theirs alone:
    // 40 columns by 39 rows.
    batch->Add(0, 0, 39, 0);
    EXPECT_EQ(batch->nCount, 0u);
    // Ends pulled back half a pixel: the last row stays white.
    EXPECT_EQ(c.CountNonWhite(), 40 * 39);
    batch->DrawAndClear();  // nothing queued: nothing drawn
    EXPECT_EQ(batch->nCount, 0u);
  }
  // A batch line keeps the coordinate its end shares with its start.
  const std::string got = Draw(8, 6, [](LPaintContext& ctx) {
    LPaintSurface surface;
    auto batch = std::make_unique<LDrawMultiLinesTemplate<1000ul>>(surface, ctx, kBlack);
    // Column 2 is dark in rows 2 and 3 with no spill into its neighbours, since only y is
    // shortened. The next line stays in row 1 in the same way, as only its x is shortened.
    batch->Add(2, 1, 2, 4);
    batch->Add(4, 1, 6, 1);
    batch->DrawAndClear();
  });
  EXPECT_EQ(got,
            "........|"
            "..+.+#..|"
            "..#.....|"
            "..#.....|"
            "........|"
            "........");
}

TEST(DrawOps, TheFortiethTextDrawsTheBatch) {
  Canvas c(200, 200);
  {
    LImageBufferPainterDirect ctx(c.buffer);
    ctx.SetFont(LGuiFont(12, false, false, false, nullptr, false));
    LPaintSurface surface;
    auto batch = std::make_unique<LDrawMultiTextTemplate<40ul, 30ul>>(surface, ctx);
    // A grid of eight labels a row: the last, i = 38, lands at 144,120. No label starts beyond x
    // 168 or y 120, which leaves the corner at 180,170 free.
    for (int i = 0; i < 39; ++i) batch->Add("W", (i % 8) * 24, (i / 8) * 30);
    EXPECT_EQ(batch->nCount, 39u);
    EXPECT_EQ(c.CountNonWhite(), 0);
    // Placed apart from the grid, so ink found there shows that the label that triggered the
    // drawing was drawn too, not just the 39 queued before it.
    batch->Add("W", 180, 170);
    EXPECT_EQ(batch->nCount, 0u);
    // Asks for more than ten touched pixels a label on average, so a batch that drew only a few of
    // them would fail.
    EXPECT_GT(c.CountNonWhite(), 40 * 10);
    // Ink in the last label's place.
    int ink = 0;
    for (int y = 170; y < 190; ++y)
      for (int x = 180; x < 200; ++x) ink += c.At(x, y)[1] < 250;
    EXPECT_GT(ink, 5);
  }
  // A long label is cut at a character boundary within its field.
  char field[30];
  // The text before the accented letter takes 28 bytes and the letter two more, which with the
  // ending NUL makes 31 for a field of 30. Cutting at 29 would split the letter, so it is dropped
  // whole.
  LPaintSurfaceCopyLabel(field, "abcdefghijklmnopqrstuvwxyz01\xc3\xa9xyz", sizeof(field));
  EXPECT_STREQ(field, "abcdefghijklmnopqrstuvwxyz01");
  // A null label gives an empty string, overwriting what the field held before.
  LPaintSurfaceCopyLabel(field, nullptr, sizeof(field));
  EXPECT_STREQ(field, "");
}

TEST(DrawOps, AThreePointFontIsLaidOutAtThirty) {
  for (char const* text : {"Hg", "Tavio 2026"}) {
    // These contexts have no picture behind them; they only carry the font for measuring.
    LPaintContext small, large;
    small.SetFont(LGuiFont(3, false, false, false, nullptr, false));
    large.SetFont(LGuiFont(30, false, false, false, nullptr, false));
    LPaintSurfaceTextLayoutManager s(small, text), l(large, text);
    ASSERT_TRUE(s.Create());
    ASSERT_TRUE(l.Create());
    ASSERT_GT(s.fWidestWidth, 0);
    // Ten times the font size must give ten times the width. A layout rounded to whole pixels at 3
    // points would miss this narrow tolerance.
    EXPECT_NEAR(l.fWidestWidth / s.fWidestWidth, 10.0, 0.05) << text;
    EXPECT_NEAR(l.fTotalHeight / s.fTotalHeight, 10.0, 0.05) << text;
  }
}

TEST(DrawOps, PrepaintSharesThePass) {
  Canvas c(30, 20);
  LImageBufferPainterDirect ctx(c.buffer);
  ctx.SetFont(LGuiFont(11, true, false, false, nullptr, false));
  // Takes over the painter, size and font of ctx and keeps its address, so ctx has to outlive it.
  LPaintContextPrepaint pre(ctx);
  EXPECT_EQ(pre.painter, ctx.painter);
  EXPECT_EQ(pre.pSource, &ctx);
  EXPECT_EQ(pre.view, nullptr);
  EXPECT_EQ(pre.width, 30);
  EXPECT_EQ(pre.height, 20);
  EXPECT_TRUE(pre.font.IsBold());
  // Drawn through the derived context, yet it lands in the canvas of ctx, because both use one
  // painter.
  LPaintSurface::FillRect(pre, kBlack, 0, 0, 5, 5);
  EXPECT_LT(c.At(2, 2)[1], 128);
}

TEST(DrawOps, CentredTextAndFocusFrame) {
  Canvas c(120, 40);
  {
    LImageBufferPainterDirect ctx(c.buffer);
    ctx.SetFont(LGuiFont(14, false, false, false, nullptr, false));
    LPaintSurface::DrawTextVertHorzCenter(ctx, "Tavio");
    // A null text must be accepted and must not add ink that would shift the centre measured
    // below.
    LPaintSurface::DrawTextVertHorzCenter(ctx, nullptr);
  }
  // The outer loop goes by column, so the first hit is the leftmost ink and the last hit the
  // rightmost. -1 means no ink at all, which the ASSERT catches before the middle is computed.
  int first = -1, last = -1;
  for (int x = 0; x < 120; ++x)
    for (int y = 0; y < 40; ++y)
      if (c.At(x, y)[1] < 250) {
        if (first < 0) first = x;
        last = x;
      }
  ASSERT_GE(first, 0);
  EXPECT_NEAR((first + last) / 2.0, 60, 3);
  Canvas f(8, 6);
  {
    LImageBufferPainterDirect ctx(f.buffer);
    LPaintSurface::DrawFocusRect(ctx);
  }
  // The outline of an 8 by 6 picture has 24 pixels; more than ten touched leaves room for a broken
  // line.
  EXPECT_GT(f.CountNonWhite(), 10);
}

}  // namespace gui_drawops_test
