// PCX: the writer's run-length form, hand-made files of the other kinds, damaged files.
#include <gtest/gtest.h>

#include "image/pcx.h"
#include "tests/image/imagefile_helpers.h"

namespace image_pcx_test {

using namespace imgtest;

namespace {
constexpr int kPCX = 5;

Bytes PcxHead(int version, int encoding, int bits, int w, int h, int planes, int bytesPerLine, int dpi = 0) {
  Bytes b;
  b.u8(10).u8(version).u8(encoding).u8(bits).u16(0).u16(0).u16(w - 1).u16(h - 1).u16(dpi).u16(dpi);
  b.fill(49, 0).u8(planes).u16(bytesPerLine).fill(60, 0);
  return b;
}
}  // namespace

TEST(PcxCodec, RoundTripEveryReadableFormat) {
  for (pixelformat_t pf : {PF_B8G8R8A8, PF_B8G8R8, PF_B5G6R5, PF_B5G5R5A1, PF_B5G5R5X1}) {
    for (int w : {1, 3, 64, 67}) {
      LImageBuffer img, back;
      MakePicture(img, pf, w, 5, pf == PF_B8G8R8, 4);
      FillPattern(img);
      std::vector<unsigned char> file;
      ASSERT_EQ(SaveBytes(img, kPCX, file), 0);
      ASSERT_EQ(file.size() >= 128, true);
      EXPECT_EQ(file[65], 3);
      EXPECT_EQ(file[66] | (file[67] << 8), w + (w & 1));
      int bpp = 0;
      ASSERT_EQ(LoadBytes(file, kPCX, back, &bpp), 0);
      EXPECT_EQ(bpp, 24);
      EXPECT_EQ(back.imf.pf, PF_B8G8R8);
      EXPECT_EQ(MaxDiff(Pixels(back), Pixels(img), false), 0) << pf << " " << w;
    }
  }
}

TEST(PcxCodec, RunLengthEncoderForms) {
  // 64 equal values: a full run of 63 and a single; values of 0xC0 and above are never bare.
  struct Case {
    uint8_t red;
    int width;
    std::vector<unsigned char> redLine;
  } cases[] = {{0x41, 64, {0xFF, 0x41, 0x41}}, {0xC5, 64, {0xFF, 0xC5, 0xC1, 0xC5}}, {0xC5, 2, {0xC2, 0xC5}},
               {0x07, 3, {0xC3, 0x07, 0x00}}};
  for (const Case& c : cases) {
    LImageBuffer img;
    MakePicture(img, PF_B8G8R8, c.width, 1);
    img.Clear(LPixelColour(1, 2, c.red, 255));
    std::vector<unsigned char> file;
    ASSERT_EQ(SaveBytes(img, kPCX, file), 0);
    ASSERT_GE(file.size(), 128 + c.redLine.size());
    EXPECT_EQ(std::vector<unsigned char>(file.begin() + 128, file.begin() + 128 + c.redLine.size()), c.redLine);
  }
  // A single 0xC5 among others.
  LImageBuffer img;
  MakePicture(img, PF_B8G8R8, 2, 1);
  LImageIterator it(img, OrderTL());
  it.Write(LPixelColour(0, 0, 0xC5, 255));
  it.Advance();
  it.Write(LPixelColour(0, 0, 0x10, 255));
  std::vector<unsigned char> file;
  ASSERT_EQ(SaveBytes(img, kPCX, file), 0);
  EXPECT_EQ(std::vector<unsigned char>(file.begin() + 128, file.begin() + 131),
            (std::vector<unsigned char>{0xC1, 0xC5, 0x10}));
}

TEST(PcxCodec, HandMadeFiles) {
  LImageBuffer img;
  int bpp = 0;
  // Monochrome, uncompressed: bytes of 0xC0 and above are plain data; 1 bits are white.
  Bytes mono = PcxHead(3, 0, 1, 10, 1, 1, 2);
  mono.raw({0xC1, 0x40});
  ASSERT_EQ(LoadBytes(mono.v, kPCX, img, &bpp), 0);
  EXPECT_EQ(bpp, 1);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(255, 255, 255, 255));
  EXPECT_EQ(PixelAt(img, 1, 0), LPixelColour(255, 255, 255, 255));
  EXPECT_EQ(PixelAt(img, 2, 0), LPixelColour(0, 0, 0, 255));
  EXPECT_EQ(PixelAt(img, 7, 0), LPixelColour(255, 255, 255, 255));
  EXPECT_EQ(PixelAt(img, 8, 0), LPixelColour(0, 0, 0, 255));
  EXPECT_EQ(PixelAt(img, 9, 0), LPixelColour(255, 255, 255, 255));
  // 256 colours: a run of index 2 over both rows, the marker, then the palette.
  Bytes pal = PcxHead(5, 1, 8, 2, 2, 1, 2, 72);
  pal.raw({0xC4, 2, 12});
  for (int i = 0; i < 256; ++i) pal.raw({static_cast<unsigned>(i), 10, static_cast<unsigned>(255 - i)});
  ASSERT_EQ(LoadBytes(pal.v, kPCX, img, &bpp), 0);
  EXPECT_EQ(bpp, 8);
  EXPECT_EQ(PixelAt(img, 1, 1), LPixelColour(253, 10, 2, 255));
  EXPECT_EQ(img.imf.HorizontalResolution, 2834u);
  std::vector<unsigned char> file;
  ASSERT_EQ(SaveBytes(img, kPCX, file), 0);
  EXPECT_EQ(file[12], 71);
  // Other bytes between the data and the marker, a wrong marker: refused.
  Bytes gap = PcxHead(5, 1, 8, 2, 2, 1, 2);
  gap.raw({0xC4, 2, 0, 12}).fill(768, 0);
  EXPECT_EQ(LoadBytes(gap.v, kPCX, img), 2);
  // A run reaching past the last row.
  Bytes over = PcxHead(5, 1, 8, 2, 1, 3, 2);
  over.raw({0xC7, 9});
  EXPECT_EQ(LoadBytes(over.v, kPCX, img), 2);
  over.v.back() = 9;
  over.v[over.v.size() - 2] = 0xC6;
  EXPECT_EQ(LoadBytes(over.v, kPCX, img), 0);
  // Version 0 loads, version 1 and above 5 do not; other depths and plane counts neither.
  Bytes rgb = PcxHead(0, 1, 8, 1, 1, 3, 1);
  rgb.raw({1, 2, 3});
  ASSERT_EQ(LoadBytes(rgb.v, kPCX, img), 0);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(3, 2, 1, 255));
  const struct {
    int version, bits, planes, bpl;
  } bad[] = {{1, 8, 3, 1}, {6, 8, 3, 1}, {5, 4, 1, 1}, {5, 1, 3, 1}, {5, 8, 2, 1}, {5, 8, 3, 0}};
  for (auto& b : bad) {
    Bytes f = PcxHead(b.version, 1, b.bits, 1, 1, b.planes, b.bpl);
    f.fill(8, 1);
    EXPECT_EQ(LoadBytes(f.v, kPCX, img), 2) << b.version << " " << b.bits;
  }
  Bytes inverted = PcxHead(5, 1, 8, 1, 1, 3, 1);
  inverted.v[4] = 5;  // xmin above xmax
  inverted.fill(3, 1);
  EXPECT_EQ(LoadBytes(inverted.v, kPCX, img), 2);
}

TEST(PcxCodec, DamagedFilesFailCleanly) {
  LImageBuffer img;
  MakePicture(img, PF_B8G8R8, 13, 6);
  FillPattern(img);
  std::vector<unsigned char> a;
  ASSERT_EQ(SaveBytes(img, kPCX, a), 0);
  TortureLoad(a, kPCX);
  Bytes pal = PcxHead(5, 1, 8, 3, 2, 1, 4);
  pal.raw({0xC8, 7, 12}).fill(768, 3);
  TortureLoad(pal.v, kPCX, 7);
  // A header that claims a large picture over a few bytes of data.
  Bytes big = PcxHead(5, 1, 8, 30000, 30000, 3, 30000);
  big.raw({0xFF, 1});
  EXPECT_EQ(LoadBytes(big.v, kPCX, img), 2);
}

}  // namespace image_pcx_test
