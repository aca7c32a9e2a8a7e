// PSD: hand-made documents of every mode, the writer's raw and PackBits forms and
// its layer section, damaged files.
#include <gtest/gtest.h>

#include "image/psd.h"
#include "tests/image/imagefile_helpers.h"

namespace image_psd_test {

using namespace imgtest;

namespace {
constexpr int kPSD = 8;

Bytes PsdHead(int channels, int h, int w, int bits, int mode) {
  Bytes b;
  b.raw({'8', 'B', 'P', 'S'});
  b.b16(1).fill(6, 0).b16(channels).b32(h).b32(w).b16(bits).b16(mode);
  return b;
}

// Header, empty sections (or a palette), raw compression.
Bytes PsdRaw(int channels, int h, int w, int bits, int mode) {
  Bytes b = PsdHead(channels, h, w, bits, mode);
  if (mode == 2) {
    b.b32(768);
    for (int i = 0; i < 768; ++i) b.u8(i < 256 ? i : (i < 512 ? 7 : 255 - (i - 512)));
  } else {
    b.b32(0);
  }
  b.b32(0).b32(0).b16(0);
  return b;
}

uint32_t Be32(const std::vector<unsigned char>& f, size_t at) {
  return (uint32_t{f[at]} << 24) | (f[at + 1] << 16) | (f[at + 2] << 8) | f[at + 3];
}
}  // namespace

TEST(PsdCodec, HandMadeDocuments) {
  LImageBuffer img;
  int bpp = 0;
  // 16-bit RGB: the most significant byte of every sample.
  Bytes rgb16 = PsdRaw(3, 1, 1, 16, 3);
  rgb16.raw({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
  ASSERT_EQ(LoadBytes(rgb16.v, kPSD, img, &bpp), 0);
  EXPECT_EQ(bpp, 48);
  EXPECT_EQ(img.imf.pf, PF_B8G8R8);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(0x9A, 0x56, 0x12, 255));
  // CMYK: no ink is white, black stored as 0 is black; a fifth channel is alpha.
  Bytes cmyk = PsdRaw(5, 1, 2, 8, 4);
  cmyk.raw({255, 255, 255, 255, 255, 255, 255, 0, 40, 90});
  ASSERT_EQ(LoadBytes(cmyk.v, kPSD, img, &bpp), 0);
  EXPECT_EQ(img.imf.pf, PF_B8G8R8A8);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(255, 255, 255, 40));
  EXPECT_EQ(PixelAt(img, 1, 0), LPixelColour(0, 0, 0, 90));
  // Indexed: samples through the palette; two channels refused.
  Bytes indexed = PsdRaw(1, 1, 2, 8, 2);
  indexed.raw({3, 250});
  ASSERT_EQ(LoadBytes(indexed.v, kPSD, img, &bpp), 0);
  EXPECT_EQ(bpp, 8);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(252, 7, 3, 255));
  EXPECT_EQ(PixelAt(img, 1, 0), LPixelColour(5, 7, 250, 255));
  Bytes indexed2 = PsdRaw(2, 1, 2, 8, 2);
  indexed2.fill(4, 1);
  EXPECT_EQ(LoadBytes(indexed2.v, kPSD, img), 2);
  // Grey and alpha in PackBits: a run, a literal, the -128 no-op header.
  Bytes grey = PsdHead(2, 1, 3, 8, 1);
  grey.b32(0).b32(4).fill(4, 0xEE).b32(0).b16(1).b16(2).b16(3);
  grey.raw({0xFE, 77, 0x80, 0x02, 1, 2, 3});
  ASSERT_EQ(LoadBytes(grey.v, kPSD, img), 0);
  EXPECT_EQ(PixelAt(img, 2, 0), LPixelColour(77, 77, 77, 3));
  // Combinations outside the table, other compression codes, a cut data block.
  const struct {
    int channels, bits, mode;
  } bad[] = {{2, 8, 3}, {3, 8, 4}, {1, 1, 1}, {1, 8, 7}, {3, 32, 3}, {25, 8, 3}};
  for (auto& b : bad) {
    Bytes f = PsdRaw(b.channels, 1, 1, b.bits, b.mode);
    f.fill(8, 0);
    EXPECT_EQ(LoadBytes(f.v, kPSD, img), 2) << b.channels << " " << b.bits << " " << b.mode;
  }
  Bytes code2 = PsdRaw(3, 1, 1, 8, 3);
  code2.v[code2.v.size() - 1] = 2;
  code2.fill(3, 0);
  EXPECT_EQ(LoadBytes(code2.v, kPSD, img), 2);
  Bytes cut = PsdRaw(3, 2, 2, 8, 3);
  cut.fill(11, 1);
  EXPECT_EQ(LoadBytes(cut.v, kPSD, img), 2);
  Bytes tall = PsdRaw(3, 30001, 1, 8, 3);
  EXPECT_EQ(LoadBytes(tall.v, kPSD, img), 2);
}

TEST(PsdCodec, WriterChoosesRawOrPackBits) {
  std::vector<unsigned char> file;
  LImageBuffer img, back;
  // Narrow: raw.
  MakePicture(img, PF_B8G8R8, 4, 4);
  FillPattern(img);
  ASSERT_EQ(SaveBytes(img, kPSD, file), 0);
  ASSERT_EQ(file.size(), 26u + 12 + 2 + 48);
  EXPECT_EQ(file[12 + 1], 3);
  EXPECT_EQ(file[38] << 8 | file[39], 0);
  // Alternating values: compression does not pay, raw.
  MakePicture(img, PF_B8G8R8, 40, 3);
  {
    LImageIterator it(img, OrderTL());
    for (int i = 0; it.IsInside(); it.Advance(), ++i) it.Write(i % 2 ? LPixelColour(1, 1, 1, 255) : LPixelColour(9, 9, 9, 255));
  }
  ASSERT_EQ(SaveBytes(img, kPSD, file), 0);
  EXPECT_EQ(file[39], 0);
  EXPECT_EQ(file.size(), 40u + 3 * 40 * 3);
  // One colour: one run packet per 128 bytes of a row.
  MakePicture(img, PF_B8G8R8, 300, 2);
  img.Clear(LPixelColour(10, 20, 30, 255));
  ASSERT_EQ(SaveBytes(img, kPSD, file), 0);
  ASSERT_EQ(file[39], 1);
  const size_t data = 40 + 6 * 2;
  EXPECT_EQ(file[41], 6);  // row count: three packets of two bytes
  EXPECT_EQ(file.size(), data + 6 * 6);
  EXPECT_EQ(file[data], 0x81);
  EXPECT_EQ(file[data + 1], 30);
  EXPECT_EQ(file[data + 4], static_cast<unsigned char>(1 - 44));
  ASSERT_EQ(LoadBytes(file, kPSD, back), 0);
  EXPECT_EQ(Pixels(back), Pixels(img));
}

TEST(PsdCodec, AlphaWritesALayer) {
  LImageBuffer img, back;
  MakePicture(img, PF_B8G8R8A8, 20, 6);
  img.Clear(LPixelColour(1, 2, 3, 128));
  std::vector<unsigned char> file;
  ASSERT_EQ(SaveBytes(img, kPSD, file), 0);
  EXPECT_EQ(file[13], 4);
  const size_t layer = 26 + 8;
  const uint32_t length = Be32(file, layer);
  EXPECT_EQ(Be32(file, layer + 4), length - 4);
  uint32_t sum = 0;
  for (int c = 0; c < 4; ++c) sum += Be32(file, layer + 4 + 4 + 2 + 16 + 2 + 6 * c + 2);
  EXPECT_EQ(length, sum + 76);
  EXPECT_EQ(std::string(file.begin() + layer + 4 + 4 + 2 + 16 + 2 + 24, file.begin() + layer + 52 + 8), "8BIMnorm");
  ASSERT_EQ(LoadBytes(file, kPSD, back), 0);
  EXPECT_EQ(back.imf.pf, PF_B8G8R8A8);
  EXPECT_EQ(Pixels(back), Pixels(img));
}

TEST(PsdCodec, RoundTripEveryWrittenFormat) {
  for (pixelformat_t pf : {PF_B8G8R8A8, PF_B8G8R8, PF_B5G6R5, PF_B5G5R5A1}) {
    for (bool upsideDown : {false, true}) {
      LImageBuffer img, back;
      MakePicture(img, pf, 5, 7, upsideDown, 4);
      FillPattern(img, true);
      std::vector<unsigned char> file;
      ASSERT_EQ(SaveBytes(img, kPSD, file), 0);
      ASSERT_EQ(LoadBytes(file, kPSD, back), 0);
      const bool alpha = pf == PF_B8G8R8A8 || pf == PF_B5G5R5A1;
      EXPECT_EQ(back.imf.pf, alpha ? PF_B8G8R8A8 : PF_B8G8R8);
      // 5-bit channels are widened by bit replication, the iterators may round.
      EXPECT_LE(MaxDiff(Pixels(back), Pixels(img), alpha), pf >= PF_B5G6R5 ? 1 : 0) << pf << " " << upsideDown;
    }
  }
  LImageBuffer grey;
  MakePicture(grey, PF_B5G5R5X1, 3, 3);
  std::vector<unsigned char> file;
  EXPECT_EQ(SaveBytes(grey, kPSD, file), 2);
}

TEST(PsdCodec, DamagedFilesFailCleanly) {
  LImageBuffer img;
  MakePicture(img, PF_B8G8R8A8, 30, 4);
  img.Clear(LPixelColour(5, 6, 7, 8));
  std::vector<unsigned char> a, b;
  ASSERT_EQ(SaveBytes(img, kPSD, a), 0);
  MakePicture(img, PF_B8G8R8, 9, 5);
  FillPattern(img);
  ASSERT_EQ(SaveBytes(img, kPSD, b), 0);
  TortureLoad(a, kPSD, 3);
  TortureLoad(b, kPSD, 2);
}

}  // namespace image_psd_test
