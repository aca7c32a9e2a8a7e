// Colour effects on small pictures with known values, in every RGB format.
#include <gtest/gtest.h>

#include <thread>

#include "image/imageprocess.h"
#include "tests/image/process_helpers.h"

namespace image_effects_test {

namespace {
// Packs the channels so that the value, stored little-endian, has blue in the first byte and alpha
// in the last.
uint32_t BGRA(int b, int g, int r, int a = 255) {
  return static_cast<uint32_t>(b) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(r) << 16) |
         (static_cast<uint32_t>(a) << 24);
}

struct EffectCase {
  const char* name;
  uint32_t in;
  uint32_t out;
};

// Runs the effect in place on a single pixel. The effect is passed by reference, so tables it has
// built stay with it from one call to the next.
template <class T>
uint32_t Apply(T& proc, uint32_t in) {
  TestPicture p(PF_B8G8R8A8, 1, 1);
  p.Set(0, 0, in);
  LApplyImageProcess(p.buf, proc);
  return p.Get(0, 0);
}

TEST(ColourEffects, BrightnessContrastGammaTable) {
  // Gamma acts as an exponent of 1 / g on the 0 to 255 scale: with 2.0, 64 becomes 255 * sqrt(64 /
  // 255), about 128, and with 0.5 it becomes 64 * 64 / 255, about 16. Contrast -100 flattens
  // everything to 128.
  struct Case {
    int b, c;
    double g;
    int in, out;
  } cases[] = {
      {50, 0, 1.0, 0, 50},    {50, 0, 1.0, 100, 150}, {50, 0, 1.0, 205, 255}, {50, 0, 1.0, 250, 255},
      {0, -100, 1.0, 0, 128}, {0, -100, 1.0, 255, 128}, {0, 100, 1.0, 64, 0},  {0, 100, 1.0, 128, 130},
      {0, 100, 1.0, 160, 255}, {0, 0, 2.0, 64, 128},  {0, 0, 2.0, 128, 181},  {0, 0, 2.0, 192, 221},
      {0, 0, 0.5, 64, 16},    {0, 0, 0.5, 128, 64},
  };
  for (const Case& c : cases) {
    LImgProBCG bcg;
    bcg.UpdateSettings(c.b, c.c, c.g);
    // The alpha of 7 must come through untouched while all three colours change alike.
    EXPECT_EQ(Apply(bcg, BGRA(c.in, c.in, c.in, 7)), BGRA(c.out, c.out, c.out, 7))
        << c.b << " " << c.c << " " << c.g << " " << c.in;
  }
}

TEST(ColourEffects, NeutralBCGBuildsNoTableAndIdentityTables) {
  LImgProBCG bcg;
  TestPicture p(PF_B8G8R8A8, 5, 3, true, 8);
  p.Fill(3);
  const auto before = p.All();
  LApplyImageProcess(p.buf, bcg);
  EXPECT_EQ(p.All(), before);
  // With neutral settings the picture is passed over before any table is allocated, so the pointer
  // stays null until UpdateTables is called directly.
  EXPECT_EQ(bcg.arByteTable.p, nullptr);
  bcg.UpdateTables(false);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(bcg.arByteTable[i], i);
  // The step of 97 samples 676 of the 65536 entries, spread over varying low bits.
  for (int w = 0; w < 65536; w += 97) EXPECT_EQ(bcg.arWordTable[w], w);
}

TEST(ColourEffects, BCGAlternatingFormatsRebuildTables) {
  LImgProBCG bcg;
  bcg.UpdateSettings(50, 0, 1.0);
  TestPicture wide(PF_B8G8R8A8, 2, 2), word(PF_B5G6R5, 2, 2);
  wide.Set(0, 0, BGRA(100, 100, 100));
  LApplyImageProcess(wide.buf, bcg);
  // The flag tells which kind of table is current: byte entries for 8-bit channels, word entries
  // for 16-bit pixels. Using one effect on both kinds forces a rebuild at each switch.
  EXPECT_TRUE(bcg.bByteTable);
  word.Set(0, 0, 0);  // black
  LApplyImageProcess(word.buf, bcg);
  EXPECT_FALSE(bcg.bByteTable);
  // The 16-bit result is checked against the pixel formula itself, where contrast 0 is passed as
  // the factor 1.0.
  LPFB5G6R5 expect = LBCGCalcEffectRGB(LPFB5G6R5{0}, 50, 1.0, 1.0);
  EXPECT_EQ(word.Get(0, 0), expect.w);
  wide.Set(1, 1, BGRA(0, 0, 0));
  LApplyImageProcess(wide.buf, bcg);
  EXPECT_TRUE(bcg.bByteTable);
  EXPECT_EQ(wide.Get(1, 1), BGRA(50, 50, 50));
}

TEST(ColourEffects, SettingsClampAndChangedFlag) {
  LImgProBCG bcg;
  // Cleared by hand so that the next call can show that setting the same values does not raise it.
  bcg.bChanged = false;
  bcg.UpdateSettings(0, 0, 1.0);
  EXPECT_FALSE(bcg.bChanged);
  // Each value is out of range and must be pulled to its limit: brightness to 255, contrast to
  // -100 and gamma to 5.0. The lower gamma limit of 0.1 follows below.
  bcg.UpdateSettings(900, -300, 9.0);
  EXPECT_TRUE(bcg.bChanged);
  auto v = bcg.GetValues();
  EXPECT_EQ(v.brightness, 255);
  EXPECT_EQ(v.contrast, -100);
  EXPECT_EQ(v.gamma, 5.0);
  bcg.UpdateSettings(0, 0, 0.01);
  EXPECT_EQ(bcg.GetValues().gamma, 0.1);
}

// Settings written on one thread while another processes: every picture sees one
// consistent set of values (with brightness b, contrast 0 and gamma 1 black becomes b).
TEST(ColourEffects, SettingsChangedWhileProcessing) {
  LImgProBCG bcg;
  bcg.UpdateSettings(10, 0, 1.0);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) bcg.UpdateSettings(10 + (i % 100), 0, 1.0);
  });
  TestPicture p(PF_B8G8R8A8, 4, 2);
  for (int i = 0; i < 2000; ++i) {
    // The effect works in place, so the row has to be made black again before each pass or
    // brightness would pile up.
    for (int x = 0; x < 4; ++x) p.Set(x, 0, BGRA(0, 0, 0));
    LApplyImageProcess(p.buf, bcg);
    const uint32_t first = p.Get(0, 0);
    EXPECT_GE(first & 255, 10u);
    // The first and last pixel of the row must agree, which fails if new settings take effect in
    // the middle of a picture.
    EXPECT_EQ(p.Get(3, 0), first);
  }
  // The writer loops until it sees this, so it must be set before join, which would otherwise wait
  // forever.
  stop = true;
  writer.join();
  // The last values always reach the next picture.
  bcg.UpdateSettings(77, 0, 1.0);
  p.Set(0, 0, BGRA(0, 0, 0));
  LApplyImageProcess(p.buf, bcg);
  EXPECT_EQ(p.Get(0, 0), BGRA(77, 77, 77));
}

TEST(ColourEffects, PerPixelEffectsTable) {
  LImageProcessSepia sepia;
  LImageProcessBlackAndWhite bw;
  LImgProNegative neg;
  const EffectCase sepiaCases[] = {{"white", BGRA(255, 255, 255), BGRA(181, 244, 255)},
                                   {"grey", BGRA(128, 128, 128, 9), BGRA(90, 122, 139, 9)}};
  for (const auto& c : sepiaCases) EXPECT_EQ(Apply(sepia, c.in), c.out) << c.name;
  // Pure colours expose the weights: red 75, green 154 and blue 24 out of 255, while greys keep
  // their value.
  const EffectCase bwCases[] = {{"grey", BGRA(128, 128, 128, 3), BGRA(128, 128, 128, 3)},
                                {"white", BGRA(255, 255, 255), BGRA(255, 255, 255)},
                                {"red", BGRA(0, 0, 255), BGRA(75, 75, 75)},
                                {"green", BGRA(0, 255, 0), BGRA(154, 154, 154)},
                                {"blue", BGRA(255, 0, 0), BGRA(24, 24, 24)}};
  for (const auto& c : bwCases) EXPECT_EQ(Apply(bw, c.in), c.out) << c.name;
  EXPECT_EQ(Apply(neg, BGRA(0, 100, 255, 5)), BGRA(255, 155, 0, 5));
  // A factor of zero must leave the pixel exactly as it was.
  sepia.dFactor = 0.0;
  EXPECT_EQ(Apply(sepia, BGRA(10, 20, 30)), BGRA(10, 20, 30));
}

// The vectorised rows against the pixel forms, on a row long enough for them.
TEST(ColourEffects, RowFormsMatchPixelForms) {
  // A width of 37 is no multiple of 4, 8 or 16, so a row has both whole vector steps and leftover
  // pixels.
  TestPicture p(PF_B8G8R8A8, 37, 3, true, 12);
  p.Fill(11);
  const auto in = p.All();
  LImageProcessSepia sepia;
  sepia.dFactor = 0.7;
  LImageProcessBlackAndWhite bw;
  LImgProNegative neg;
  // Applies the effect to a whole picture and then repeats it pixel by pixel from the same input.
  // Both must agree in every bit, alpha included.
  auto check = [&](auto& proc, auto pixel) {
    TestPicture q(PF_B8G8R8A8, 37, 3, true, 12);
    for (int i = 0; i < 37 * 3; ++i) q.Set(i % 37, i / 37, in[i]);
    LApplyImageProcess(q.buf, proc);
    for (int i = 0; i < 37 * 3; ++i) {
      LPFB8G8R8A8 a, b;
      std::memcpy(static_cast<void*>(&a), &in[i], 4);
      pixel(a, b);
      uint32_t v;
      std::memcpy(&v, &b, 4);
      ASSERT_EQ(q.Get(i % 37, i / 37), v) << i;
    }
  };
  check(sepia, [&](const LPFB8G8R8A8& a, LPFB8G8R8A8& b) { sepia.LPixApplyEffect(a, b); });
  check(bw, [&](const LPFB8G8R8A8& a, LPFB8G8R8A8& b) { bw.LPixApplyEffect(a, b); });
  check(neg, [&](const LPFB8G8R8A8& a, LPFB8G8R8A8& b) { neg.LPixApplyEffect(a, b); });
}

TEST(ColourEffects, NegativeTwiceRestoresEveryFormat) {
  for (pixelformat_t pf : {PF_B8G8R8A8, PF_B8G8R8, PF_B5G6R5, PF_B5G5R5A1, PF_B5G5R5X1}) {
    TestPicture p(pf, 7, 5, pf == PF_B8G8R8, 4);
    p.Fill(pf + 1);
    const auto before = p.All();
    LImgProNegative neg;
    LApplyImageProcess(p.buf, neg);
    // Without this check an effect that did nothing would pass the test as well.
    EXPECT_NE(p.All(), before);
    LApplyImageProcess(p.buf, neg);
    EXPECT_EQ(p.All(), before) << pf;
  }
}

TEST(ColourEffects, SixteenBitFormatsWidenAndNarrow) {
  TestPicture a1(PF_B5G5R5A1, 1, 1), x1(PF_B5G5R5X1, 1, 1);
  a1.Set(0, 0, 0x7FFF);  // white, transparent
  LImageProcessBlackAndWhite bw;
  LApplyImageProcess(a1.buf, bw);
  EXPECT_EQ(a1.Get(0, 0), 0xFFFFu);  // narrowing sets the alpha bit
  x1.Set(0, 0, 0x7C00);               // red, bit 15 clear
  LImgProNegative neg;
  LApplyImageProcess(x1.buf, neg);
  // Inverting the 15 colour bits of 0x7C00 gives 0x03FF; the spare bit 15 must stay clear.
  EXPECT_EQ(x1.Get(0, 0), 0x03FFu);
}

TEST(ColourEffects, DisableTransparencyAndSolidOverlay) {
  TestPicture s(PF_B8G8R8A8, 3, 2, true), d(PF_B8G8R8A8, 3, 2, false, 4);
  s.Set(0, 0, BGRA(1, 2, 3, 0));
  s.Set(2, 1, BGRA(9, 8, 7, 0));
  LImgProDisableTransparency dt;
  LProcessInterfaceVoid pi;
  EXPECT_EQ(LApplyImageProcess(d.buf, s.buf, dt, pi), 0);
  EXPECT_EQ(d.Get(0, 0), BGRA(1, 2, 3));
  EXPECT_EQ(d.Get(2, 1), BGRA(9, 8, 7));
  TestPicture s3(PF_B5G5R5A1, 2, 2), d3(PF_B5G5R5A1, 2, 2);
  s3.Fill(5);
  EXPECT_EQ(LApplyImageProcess(d3.buf, s3.buf, dt, pi), 0);
  EXPECT_EQ(d3.All(), s3.All());
  TestPicture yuv(PF_YUV420P, 2, 2);
  // A planar source is refused with 2, where the accepted pictures above return 0.
  EXPECT_EQ(LApplyImageProcess(d.buf, yuv.buf, dt, pi), 2);

  LImgProSolidOverlay so;
  TestPicture p(PF_B8G8R8A8, 2, 1);
  p.Set(0, 0, BGRA(0, 100, 0, 0));
  LApplyImageProcess(p.buf, so);
  // By default picture and white are mixed half and half: 0 becomes 127 and 100 becomes (100 +
  // 255) / 2 = 177. Alpha is blended too.
  EXPECT_EQ(p.Get(0, 0), BGRA(127, 177, 127));
  so.SetAlpha(0.3);
  p.Set(0, 0, BGRA(0, 0, 0, 0));
  LApplyImageProcess(p.buf, so);
  // The alpha set here weighs the picture, and white gets the rest: 255 * 0.7 = 178.5, cut to 178.
  EXPECT_EQ(p.Get(0, 0), BGRA(178, 178, 178));
}

TEST(ColourEffects, PlanarFramesPassUnchanged) {
  TestPicture p(PF_YUV420P, 4, 4);
  // Fills luma and chroma with one value, so a change in any plane is caught by the loop at the
  // end.
  std::memset(p.buf.GetData(), 77, p.buf.imf.CalculateBufferSize());
  LImgProBCG bcg;
  bcg.UpdateSettings(40, 10, 1.5);
  LImageProcessSepia sepia;
  LImageProcessBlackAndWhite bw;
  LImgProNegative neg;
  LApplyImageProcess(p.buf, bcg);
  LApplyImageProcess(p.buf, sepia);
  LApplyImageProcess(p.buf, bw);
  LApplyImageProcess(p.buf, neg);
  for (uint32_t i = 0; i < p.buf.imf.CalculateBufferSize(); ++i) ASSERT_EQ(p.buf.GetData()[i], 77);
}

struct CountingProcess : LProcessInterfaceVoid {
  std::vector<double> reports;
  int stopAfter = -1;
  int asked = 0;
  // Asks are counted only when a limit is set. With stopAfter 2 the first two calls answer no and
  // the third answers yes.
  bool IsToStop() override { return stopAfter >= 0 && asked++ >= stopAfter; }
  void SetProgress(double f) override { reports.push_back(f); }
};

TEST(ColourEffects, ProgressAndStop) {
  LImgProNegative neg;
  TestPicture nine(PF_B8G8R8, 2, 9);
  CountingProcess pi;
  EXPECT_EQ(ProcessImagePixelEffect<LPFB8G8R8>(neg, nine.buf, pi), 0);
  EXPECT_EQ(pi.reports.size(), 10u);  // 0 and after every row
  TestPicture hundred(PF_B8G8R8, 1, 100);
  CountingProcess p2;
  ProcessImagePixelEffect<LPFB8G8R8>(neg, hundred.buf, p2);
  ASSERT_GE(p2.reports.size(), 3u);
  // A tall picture reports in steps instead of after every row: here every 11 rows of 100.
  EXPECT_DOUBLE_EQ(p2.reports[1], 0.11);
  EXPECT_DOUBLE_EQ(p2.reports[2], 0.22);
  CountingProcess p3;
  p3.stopAfter = 2;
  TestPicture s(PF_B8G8R8, 1, 4);
  for (int y = 0; y < 4; ++y) s.Set(0, y, 0);
  // The stop takes effect between rows and returns 1. Rows 0 and 1 are already inverted and stay
  // so, while row 2 is still black.
  EXPECT_EQ(ProcessImagePixelEffect<LPFB8G8R8>(neg, s.buf, p3), 1);
  EXPECT_EQ(s.Get(0, 1), 0xFFFFFFu);
  EXPECT_EQ(s.Get(0, 2), 0u);
}
}  // namespace

}  // namespace image_effects_test
