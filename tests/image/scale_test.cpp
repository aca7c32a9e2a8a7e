// Bilinear, planar and nearest-neighbour scaling: row values, sizes down to 1 and
// extreme ratios, bottom-up pictures and padded rows.
#include <gtest/gtest.h>

#include "image/image.h"
#include "image/scalebi.h"
#include "image/scalene.h"
#include "tests/image/process_helpers.h"

namespace image_scale_test {

namespace {
using Row = std::vector<int>;

// Both source rows hold the same values and the height stays 2, so the result shows the horizontal
// pass alone. The two output rows must agree before one of them stands for both.
Row Generic(const Row& in, int w) {
  TestPicture s(PF_B8G8R8A8, static_cast<int>(in.size()), 2), d(PF_B8G8R8A8, w, 2);
  s.SetBlueRow(0, in);
  s.SetBlueRow(1, in);
  LImgProScaleBi sc;
  LProcessInterfaceVoid pi;
  EXPECT_EQ(LApplyImageProcess(d.buf, s.buf, sc, pi), 0);
  EXPECT_EQ(d.BlueRow(0), d.BlueRow(1));
  return d.BlueRow(0);
}

// The source is bottom-up with 8 bytes of padding and the target top-down with 4, so each table
// row also checks that the scaler steps through the two pictures with separate strides.
Row Fast(const Row& in, int w) {
  TestPicture s(PF_B8G8R8A8, static_cast<int>(in.size()), 2, true, 8), d(PF_B8G8R8A8, w, 2, false, 4);
  s.SetBlueRow(0, in);
  s.SetBlueRow(1, in);
  LImgProScaleBiFast sc;
  sc.ScaleBiB8G8R8A8(d.buf, s.buf);
  return d.BlueRow(0);
}

// DrawLineGrayscale takes the last index of each row, not its length, hence the two subtractions.
// The 0xEE filling makes a target sample that was never written visible.
Row Gray(const Row& in, int w) {
  std::vector<uint8_t> s(in.begin(), in.end()), d(w, 0xEE);
  LImgProScaleBiYUV420P sc;
  sc.DrawLineGrayscale(d.data(), s.data(), w - 1, static_cast<int>(in.size()) - 1);
  return Row(d.begin(), d.end());
}

// The expected values pin the integer arithmetic. When enlarging, the last source value is held: 2
// samples to 5 end in three 255s. When shrinking, the last pixel can be a blend: 4 samples to 2
// end in 227, between 200 and 255. Equal widths return the row unchanged.
TEST(ScaleBi, GenericRowTable) {
  struct Case {
    Row in;
    int w;
    Row out;
  } cases[] = {
      {{0, 255}, 4, {0, 126, 255, 255}},
      {{0, 255}, 3, {0, 255, 255}},
      {{0, 255}, 5, {0, 126, 255, 255, 255}},
      {{0, 100, 200}, 7, {0, 49, 100, 133, 166, 200, 200}},
      {{0, 100, 200, 255}, 2, {0, 227}},
      {{0, 100, 200}, 2, {0, 149}},
      {{0, 10, 20, 30, 40, 50, 60, 70}, 4, {0, 14, 34, 64}},
      {{0, 60, 120, 180, 240}, 3, {0, 60, 209}},
      {{5, 6, 7}, 3, {5, 6, 7}},
  };
  for (const auto& c : cases) EXPECT_EQ(Generic(c.in, c.w), c.out);
}

// Here the first and last source pixels land on the first and last target pixels, unlike in the
// generic table. 3 samples to 5 match a step of (3 - 1) / (5 - 1) = 0.5, which gives 0, 50, 100,
// 150, 200.
TEST(ScaleBi, FastRowTable) {
  EXPECT_EQ(Fast({0, 100, 200}, 5), (Row{0, 50, 100, 150, 200}));
  EXPECT_EQ(Fast({0, 255}, 5), (Row{0, 65, 129, 193, 255}));
  EXPECT_EQ(Fast({10, 20, 30, 40}, 4), (Row{10, 20, 30, 40}));
  // Equal width is not an exact copy on this path: in a falling row the inner values come out one
  // lower, while both ends stay exact.
  EXPECT_EQ(Fast({40, 30, 20, 10}, 4), (Row{40, 29, 19, 10}));
  // One source column: copied, nothing read beyond it (the sanitizer watches).
  EXPECT_EQ(Fast({42}, 6), (Row{42, 42, 42, 42, 42, 42}));
  // Two target pixels take the two ends, 1 and 5, with no blending of the samples between them.
  EXPECT_EQ(Fast({1, 2, 3, 4, 5}, 2), (Row{1, 5}));
  EXPECT_EQ(Fast({9}, 1), (Row{9}));
}

// The gray walk rounds differently from the generic one: 2 samples to 4 give 127 where that gives
// 126. At three times the width the inner samples lie near the quarter points, so 0 and 255 give
// 64 and 190, and the falling pair 200 and 100 gives 175 and 125.
TEST(ScaleBi, GrayRowTable) {
  EXPECT_EQ(Gray({0, 255}, 3), (Row{0, 255, 255}));
  EXPECT_EQ(Gray({0, 255}, 4), (Row{0, 127, 255, 255}));
  EXPECT_EQ(Gray({0, 255}, 5), (Row{0, 127, 255, 255, 255}));
  EXPECT_EQ(Gray({0, 255}, 6), (Row{0, 64, 190, 255, 255, 255}));
  EXPECT_EQ(Gray({0, 255}, 8), (Row{0, 62, 125, 188, 255, 255, 255, 255}));
  EXPECT_EQ(Gray({0, 90, 180}, 7), (Row{0, 45, 90, 113, 157, 180, 180}));
  EXPECT_EQ(Gray({200, 100}, 6), (Row{200, 175, 125, 100, 100, 100}));
  EXPECT_EQ(Gray({0, 100, 200}, 5), (Row{0, 100, 150, 200, 200}));
  EXPECT_EQ(Gray({0, 100, 200, 255}, 2), (Row{0, 227}));
  EXPECT_EQ(Gray({33}, 4), (Row{33, 33, 33, 33}));
  uint8_t a[20], b[20], d[20];
  for (int i = 0; i < 20; ++i) a[i] = 0, b[i] = 255;
  // Weight 127 stands for the plain average, (0 + 255) >> 1 = 127. The weighted formula would give
  // 255 * 127 >> 8 = 126 here, so this weight needs its own case. Weight 128 goes through the
  // formula and also reaches 127.
  LImgProScaleBiYUV420P().DrawLerpLineGrayscale(d, a, b, 127, 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(d[i], 127);
  LImgProScaleBiYUV420P().DrawLerpLineGrayscale(d, a, b, 128, 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(d[i], 127);
}

// Blending two equal white rows gives 254, not 255, so equal inputs do not pass through this blend
// unchanged. The count of 9 is no multiple of 2, 4 or 8, so pixels left over after whole blocks
// would have to agree with the rest.
TEST(ScaleBi, FastRowBlendGivesEvenValues) {
  LPFB8G8R8A8 a[9], b[9], d[9];
  for (int i = 0; i < 9; ++i) a[i].SetBGR(255, 255, 255), b[i].SetBGR(255, 255, 255);
  LImgProScaleBiFast().DrawLerpLine(d, a, b, 100, 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(d[i].blue, 254);
}

// Result 2 means refused, and a refusal must leave the target as it was. The first source is only
// one pixel wide; the second pair has sizes that would do, but a planar format.
TEST(ScaleBi, GenericRefusesSizeOneAndOtherFormats) {
  LImgProScaleBi sc;
  LProcessInterfaceVoid pi;
  TestPicture s(PF_B8G8R8, 1, 4), d(PF_B8G8R8, 3, 3);
  const auto before = d.All();
  EXPECT_EQ(LApplyImageProcess(d.buf, s.buf, sc, pi), 2);
  EXPECT_EQ(d.All(), before);
  TestPicture y(PF_YUV420P, 4, 4), y2(PF_YUV420P, 2, 2);
  EXPECT_EQ(LApplyImageProcess(y2.buf, y.buf, sc, pi), 2);
}

// A resize of a block inside the source scales it where it lies: the result is that of
// scaling a copy of the block. Areas outside the source are refused and write nothing.
TEST(ScaleBi, AreaInsideSourceMatchesScalingACopy) {
  // The source is 61 x 47. The fourth block ends exactly at its edges, 21 + 40 = 61 and 17 + 30 =
  // 47. The others leave real pixels beyond at least one side, which a blend at the block's edge
  // must not pick up; the copy has no such neighbours, so any leak shows as a difference.
  struct Case {
    int x, y, w, h, dw, dh;
  } cases[] = {
      {3, 2, 40, 30, 17, 11},   // down
      {5, 4, 20, 15, 70, 50},   // up
      {0, 0, 61, 46, 30, 47},   // all but the last row and column; mixed
      {21, 17, 40, 30, 40, 30}, // same size, touching the right and bottom edges
      {59, 45, 2, 2, 9, 9},     // the last two pixels each way
  };
  for (pixelformat_t pf : {PF_B8G8R8A8, PF_B8G8R8, PF_B5G6R5, PF_B5G5R5A1, PF_B5G5R5X1})
    for (bool upsideDown : {false, true})
      for (const Case& c : cases) {
        TestPicture s(pf, 61, 47, upsideDown, 8), part(pf, c.w, c.h), want(pf, c.dw, c.dh);
        s.Fill(static_cast<uint32_t>(pf * 7 + c.x));
        // The block is cut out by display rows, so the copy is top-down whichever way the source
        // is stored.
        for (int y = 0; y < c.h; ++y) std::memcpy(part.Row(y), s.Row(c.y + y) + c.x * s.Bpp(), c.w * s.Bpp());
        LImgProScaleBi sc;
        LProcessInterfaceVoid pi;
        ASSERT_EQ(LApplyImageProcess(want.buf, part.buf, sc, pi), 0);
        LImageBuffer got;
        ASSERT_EQ(LImage::Resize(s.buf, got, c.x, c.y, c.w, c.h, c.dw, c.dh, false, LImage::ResizeBilinear), 0);
        ASSERT_EQ(got.imf.iWidth, c.dw);
        ASSERT_EQ(got.imf.iHeight, c.dh);
        for (int y = 0; y < c.dh; ++y) {
          // Resize sets up the target itself, so its stride and row order are read from the
          // result. In a bottom-up picture of 11 rows, display row 0 is stored row 10. Only the
          // pixel bytes are compared, not the padding.
          const unsigned char* row =
              got.GetData() + static_cast<size_t>(got.imf.bUpsideDown ? c.dh - 1 - y : y) * got.imf.nWidthBytes;
          ASSERT_EQ(std::memcmp(row, want.Row(y), c.dw * s.Bpp()), 0)
              << pf << " " << upsideDown << " " << c.x << "," << c.y << " " << c.w << "x" << c.h << " row " << y;
        }
      }

  // The source is 10 x 6. {8, 0, 3, 4} ends at column 11 and {0, 5, 4, 2} at row 7, each one too
  // far; the rest have a negative origin or size.
  struct Area {
    int x, y, w, h;
  } refused[] = {{-1, 0, 4, 4}, {0, -1, 4, 4}, {8, 0, 3, 4}, {0, 5, 4, 2}, {0, 0, -3, 4}, {0, 0, 4, -1}};
  for (const Area& a : refused) {
    TestPicture s(PF_B8G8R8A8, 10, 6), d(PF_B8G8R8A8, 5, 5);
    s.Fill(3);
    const auto before = d.All();
    LImgProScaleBi sc;
    sc.iSrcLeft = a.x, sc.iSrcTop = a.y, sc.iSrcWidth = a.w, sc.iSrcHeight = a.h;
    LProcessInterfaceVoid pi;
    EXPECT_EQ(LApplyImageProcess(d.buf, s.buf, sc, pi), 2) << a.x << "," << a.y << " " << a.w << "x" << a.h;
    EXPECT_EQ(d.All(), before);
  }
}

// Unlike the fast scaler, this one must keep every bit at equal size. All() is compared across
// different row orders and padding, so only the pixels themselves count.
TEST(ScaleBi, EqualSizesCopyEveryFormat) {
  for (pixelformat_t pf : {PF_B8G8R8A8, PF_B8G8R8, PF_B5G6R5, PF_B5G5R5A1}) {
    TestPicture s(pf, 5, 4, true, 4), d(pf, 5, 4, false, 0);
    s.Fill(9 + pf);
    LImgProScaleBi sc;
    LApplyImageProcess(d.buf, s.buf, sc);
    EXPECT_EQ(d.All(), s.All()) << pf;
  }
}

// One alpha bit can't be blended, so it is taken whole from one of the two pixels: from the first
// at weight 128, from the second at 129. In the format without alpha the spare top bit comes out
// set, even from two zero pixels.
TEST(ScaleBi, SixteenBitBlends) {
  LImgProScaleBi sc;
  LPFB5G5R5A1 t{0x0000}, o{0xFFFF}, out{0};
  sc.lerp(t, o, 128, out);
  EXPECT_FALSE(out.w & 0x8000);
  sc.lerp(t, o, 129, out);
  EXPECT_TRUE(out.w & 0x8000);
  LPFB5G5R5X1 x{0}, y{0}, r{0};
  sc.lerp(x, y, 3, r);
  EXPECT_EQ(r.w, 0x8000);
}

// Vertical reduction keeps top and bottom rows; extreme ratios write every pixel.
TEST(ScaleBi, PicturesUpDownAndExtreme) {
  // Each size goes through both scalers. The ratios reach 350 to 1 down and 300 to 1 up, where a
  // rounding error in the step would run past a row or stop short of its end.
  struct Size {
    int sw, sh, dw, dh;
  } sizes[] = {{7, 9, 3, 4}, {3, 3, 11, 13}, {640, 2, 2, 2}, {2, 2, 600, 3}, {3, 700, 5, 2}, {2, 2, 2, 300}};
  for (const Size& z : sizes) {
    for (int fast = 0; fast < 2; ++fast) {
      TestPicture s(PF_B8G8R8A8, z.sw, z.sh, true, 8), d(PF_B8G8R8A8, z.dw, z.dh, false, 4);
      // Green stays at or below 127 and the other colours are 0, so no blend of these pixels can
      // equal the 0xEEEEEEEE filling. A target pixel that still has that value was never written.
      for (int y = 0; y < z.sh; ++y)
        for (int x = 0; x < z.sw; ++x) s.Set(x, y, 0xFF000000u | static_cast<uint32_t>((x * 7 + y * 3) & 127) << 8);
      if (fast) {
        LImgProScaleBiFast().ScaleBiB8G8R8A8(d.buf, s.buf);
      } else {
        LImgProScaleBi sc;
        LApplyImageProcess(d.buf, s.buf, sc);
      }
      for (uint32_t v : d.All()) ASSERT_NE(v, 0xEEEEEEEEu) << z.sw << "x" << z.sh << "->" << z.dw << "x" << z.dh;
      if (!fast && z.dh < z.sh) {
        // With fewer rows than the source, the first target row must be the first source row
        // scaled across only, with nothing mixed in from the row below. DrawLine takes last
        // indexes, as the gray walk does.
        TestPicture top(PF_B8G8R8A8, z.dw, 1);
        LImgProScaleBi().DrawLine<LPFB8G8R8A8>(reinterpret_cast<LPFB8G8R8A8*>(top.Row(0)),
                                               reinterpret_cast<const LPFB8G8R8A8*>(s.Row(0)), z.dw - 1, z.sw - 1);
        for (int x = 0; x < z.dw; ++x) EXPECT_EQ(d.Get(x, 0), top.Get(x, 0));
      }
    }
  }
}

// The two end pixels differ by 5 in each source row. That gap must survive any vertical blend, so
// the later rows are checked without fixing their exact values.
TEST(ScaleBi, FastTwoWideTakesEndPixels) {
  TestPicture s(PF_B8G8R8A8, 5, 3), d(PF_B8G8R8A8, 2, 7);
  for (int y = 0; y < 3; ++y) s.SetBlueRow(y, {y * 10, 1, 2, 3, y * 10 + 5});
  LImgProScaleBiFast().ScaleBiB8G8R8A8(d.buf, s.buf);
  EXPECT_EQ(d.BlueRow(0), (Row{0, 5}));
  for (int y = 0; y < 7; ++y) EXPECT_EQ(d.BlueRow(y)[1] - d.BlueRow(y)[0], 5);
}

TEST(ScaleBi, PlanarPictures) {
  // Odd sizes round the chroma planes up: 641 x 481 gives 321 x 241. The planes hold 40, 70 and
  // 100 throughout, so a sample taken from another plane or from padding changes the result.
  TestPicture s(PF_YUV420P, 641, 481), d(PF_YUV420P, 320, 240, false, 3);
  for (int k = 0; k < 3; ++k)
    for (int r = 0; r < (k ? 241 : 481); ++r) std::memset(s.Plane(k, r), 40 + 30 * k, k ? 321 : 641);
  LImgProScaleBiYUV420P sc;
  sc.ScaleBiYUVP(d.buf, s.buf);
  for (int k = 0; k < 3; ++k)
    for (int r = 0; r < (k ? 120 : 240); ++r)
      for (int x = 0; x < (k ? 160 : 320); ++x) ASSERT_EQ(d.Plane(k, r)[x], 40 + 30 * k) << k << " " << r << " " << x;
  // Padding after the chroma rows stays untouched.
  EXPECT_EQ(d.Plane(1, 0)[160], 0xEE);
  // Mismatched codes or orientation leave the destination alone.
  TestPicture j(PF_YUVJ420P, 320, 240), u(PF_YUV420P, 320, 240, true);
  // The only sign of a refusal looked at here is the 0xEE filling, which must still be in place.
  sc.ScaleBiYUVP(j.buf, s.buf);
  sc.ScaleBiYUVP(u.buf, s.buf);
  EXPECT_EQ(j.Plane(0, 0)[0], 0xEE);
  EXPECT_EQ(u.Plane(0, 0)[0], 0xEE);
  // Sizes down to 1 and up again.
  TestPicture one(PF_YUV420P, 1, 1), big(PF_YUV420P, 9, 7);
  // A picture of one pixel is allowed here, both as target and as source, though the generic
  // scaler refuses a source one pixel wide.
  sc.ScaleBiYUVP(one.buf, s.buf);
  EXPECT_EQ(one.Plane(0, 0)[0], 40);
  sc.ScaleBiYUVP(big.buf, one.buf);
  for (int r = 0; r < 7; ++r)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(big.Plane(0, r)[x], 40);
}

TEST(ScaleNe, ColumnsAndStop) {
  // Each source pixel holds its own column number, so the output lists the columns that were
  // picked.
  auto pick = [](int sw, int dw) {
    TestPicture s(PF_B8G8R8, sw, 1), d(PF_B8G8R8, dw, 1);
    for (int x = 0; x < sw; ++x) s.Set(x, 0, static_cast<uint32_t>(x));
    LImgProScaleNe ne;
    LProcessInterfaceVoid pi;
    EXPECT_EQ(LApplyImageProcess(d.buf, s.buf, ne, pi), 0);
    std::vector<uint32_t> out = d.All();
    return std::vector<int>(out.begin(), out.end());
  };
  // The picks match pixel centres, (x + 0.5) * sw / dw rounded down. For 4 to 2 that is 0.5 * 2 =
  // 1 and 1.5 * 2 = 3; for 3 to 2 it is 0.75 and 2.25, so 0 and 2.
  EXPECT_EQ(pick(4, 2), (Row{1, 3}));
  EXPECT_EQ(pick(4, 8), (Row{0, 0, 1, 1, 2, 2, 3, 3}));
  EXPECT_EQ(pick(3, 2), (Row{0, 2}));
  EXPECT_EQ(pick(2, 3), (Row{0, 1, 1}));

  struct Stopper : LProcessInterfaceVoid {
    bool IsToStop() override { return true; }
  } stop;
  TestPicture s(PF_B8G8R8A8, 3, 3, true), d(PF_B8G8R8A8, 3, 3);
  s.Fill(1);
  LImgProScaleNe ne;
  // The stop request is honoured before the first pixel is written and gives result 1. The same
  // scaler object then does a full run, so a stopped run must leave nothing behind in it.
  EXPECT_EQ(LApplyImageProcess(d.buf, s.buf, ne, stop), 1);
  EXPECT_EQ(d.Get(0, 0), 0xEEEEEEEEu);
  LProcessInterfaceVoid pi;
  EXPECT_EQ(LApplyImageProcess(d.buf, s.buf, ne, pi), 0);
  EXPECT_EQ(d.All(), s.All());
  ne.dLeft = 5;  // outside the source
  EXPECT_EQ(LApplyImageProcess(d.buf, s.buf, ne, pi), 2);
}
}  // namespace

// Whole pictures of several formats, ratios and row orders, checked against
// the values the row-by-row walk gave (FNV-1a over each display row's pixels).
TEST(ScaleBi, GenericPicturesKeepTheirValues) {
  // The first two cases differ only in the row order of the source and share one hash, because
  // filling and hashing both go by display rows. A rounding change of one step in a single channel
  // is enough to alter a hash.
  struct Case {
    pixelformat_t pf;
    int sw, sh, dw, dh;
    bool upsideDown;
    uint64_t hash;
  } cases[] = {
      {PF_B8G8R8A8, 401, 301, 115, 86, false, 4777550562856724547ull},
      {PF_B8G8R8A8, 401, 301, 115, 86, true, 4777550562856724547ull},
      {PF_B8G8R8A8, 37, 29, 100, 77, false, 15578865503310590950ull},
      {PF_B8G8R8A8, 100, 7, 33, 50, false, 11083486753344063878ull},
      {PF_B8G8R8A8, 7, 100, 50, 33, true, 8120687452062793622ull},
      {PF_B8G8R8A8, 300, 2, 2, 300, false, 10500172610112169446ull},
      {PF_B8G8R8A8, 1000, 5, 3, 4, false, 14915168029592266172ull},
      {PF_B8G8R8A8, 3, 5, 1000, 700, false, 18103041418429312963ull},
      {PF_B8G8R8A8, 64, 48, 64, 48, false, 4561641304567859464ull},
      {PF_B8G8R8, 401, 301, 115, 86, false, 15729186729177936843ull},
      {PF_B8G8R8, 37, 29, 100, 77, true, 7056248905922127738ull},
      {PF_B5G6R5, 401, 301, 115, 86, false, 12097499232259390152ull},
      {PF_B5G6R5, 37, 29, 100, 77, false, 12822069770057029286ull},
  };
  for (const Case& c : cases) {
    TestPicture s(c.pf, c.sw, c.sh, c.upsideDown, 8), d(c.pf, c.dw, c.dh, false, 4);
    s.Fill(static_cast<uint32_t>(c.sw * 31 + c.dh));
    LImgProScaleBi sc;
    LProcessInterfaceVoid pi;
    ASSERT_EQ(LApplyImageProcess(d.buf, s.buf, sc, pi), 0);
    uint64_t h = 1469598103934665603ull;
    // Only the pixel bytes of each row enter the hash; the target's 4 bytes of padding are left
    // out.
    for (int y = 0; y < c.dh; ++y)
      for (int i = 0; i < c.dw * d.Bpp(); ++i) h = (h ^ d.Row(y)[i]) * 1099511628211ull;
    EXPECT_EQ(h, c.hash) << c.pf << " " << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh;
  }
}

}  // namespace image_scale_test
