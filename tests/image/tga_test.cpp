// TGA: hand-made files of every kind and origin, the writer's forms, damaged files.
#include <gtest/gtest.h>

#include "image/tga.h"
#include "tests/image/imagefile_helpers.h"

namespace image_tga_test {

using namespace imgtest;

namespace {
Bytes TgaHead(int mapType, int type, int mapFirst, int mapLength, int mapBits, int w, int h, int depth, int desc) {
  Bytes b;
  b.u8(0).u8(mapType).u8(type).u16(mapFirst).u16(mapLength).u8(mapBits).u16(0).u16(0).u16(w).u16(h).u8(depth).u8(desc);
  return b;
}

int Codec() { return 23; }
}  // namespace

TEST(TgaCodec, TrueColourAlphaBits) {
  LImageBuffer img;
  int bpp = 0;
  Bytes none = TgaHead(0, 2, 0, 0, 0, 1, 1, 32, 0x20);
  none.raw({1, 2, 3, 4});
  ASSERT_EQ(LoadBytes(none.v, Codec(), img, &bpp), 0);
  EXPECT_EQ(bpp, 32);
  EXPECT_EQ(img.imf.pf, PF_B8G8R8);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(1, 2, 3, 255));
  Bytes eight = TgaHead(0, 2, 0, 0, 0, 1, 1, 32, 0x28);
  eight.raw({1, 2, 3, 4});
  ASSERT_EQ(LoadBytes(eight.v, Codec(), img), 0);
  EXPECT_EQ(img.imf.pf, PF_B8G8R8A8);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(1, 2, 3, 4));
  Bytes four = TgaHead(0, 2, 0, 0, 0, 1, 1, 32, 0x24);
  four.raw({1, 2, 3, 4});
  EXPECT_EQ(LoadBytes(four.v, Codec(), img), 2);
  // 16 bits: 5-5-5 widened by replication; grey with alpha.
  Bytes sixteen = TgaHead(0, 2, 0, 0, 0, 1, 1, 16, 0);
  sixteen.u16(0x7C01);
  ASSERT_EQ(LoadBytes(sixteen.v, Codec(), img), 0);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(8, 0, 255, 255));
  Bytes grey = TgaHead(0, 3, 0, 0, 0, 1, 1, 16, 8);
  grey.raw({90, 7});
  ASSERT_EQ(LoadBytes(grey.v, Codec(), img), 0);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(90, 90, 90, 7));
  for (int type : {0, 4, 5, 6, 7, 16})
    EXPECT_EQ(LoadBytes(TgaHead(0, type, 0, 0, 0, 1, 1, 24, 0).fill(3, 0).v, Codec(), img), 2) << type;
  EXPECT_EQ(LoadBytes(TgaHead(0, 2, 0, 0, 0, 0, 1, 24, 0).fill(3, 0).v, Codec(), img), 2);
}

TEST(TgaCodec, EveryOriginGivesTheSamePicture) {
  // Rows stored as the descriptor's corner says; every file holds the picture
  // top row (1 2 3) and bottom row (4 5 6) in grey.
  const struct {
    int desc;
    std::vector<unsigned> data;
  } files[] = {{0x00, {4, 5, 6, 1, 2, 3}}, {0x20, {1, 2, 3, 4, 5, 6}}, {0x10, {6, 5, 4, 3, 2, 1}},
               {0x30, {3, 2, 1, 6, 5, 4}}};
  for (auto& f : files) {
    Bytes b = TgaHead(0, 3, 0, 0, 0, 3, 2, 8, f.desc);
    for (unsigned v : f.data) b.u8(v);
    LImageBuffer img;
    ASSERT_EQ(LoadBytes(b.v, Codec(), img), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(PixelAt(img, i % 3, i / 3).red, i + 1) << f.desc;
  }
}

TEST(TgaCodec, ColourMapAndRunLength) {
  // Map starts at entry 2 of 10: indices 0..7 name stored entries 2..9.
  Bytes b = TgaHead(1, 1, 2, 10, 24, 2, 1, 8, 0x20);
  for (int i = 0; i < 10; ++i) b.raw({static_cast<unsigned>(i), 0, 0});
  b.raw({0, 7});
  LImageBuffer img;
  ASSERT_EQ(LoadBytes(b.v, Codec(), img), 0);
  EXPECT_EQ(PixelAt(img, 0, 0).blue, 2);
  EXPECT_EQ(PixelAt(img, 1, 0).blue, 9);
  b.v.back() = 8;
  EXPECT_EQ(LoadBytes(b.v, Codec(), img), 2);
  // More than 256 entries cannot be named by one-byte indices: refused.
  Bytes big = TgaHead(1, 1, 0, 300, 24, 1, 1, 8, 0x20);
  big.fill(900, 1).u8(0);
  EXPECT_EQ(LoadBytes(big.v, Codec(), img), 2);
  Bytes skipped = TgaHead(1, 1, 44, 300, 24, 1, 1, 8, 0x20);
  skipped.fill(900, 1).u8(255);
  EXPECT_EQ(LoadBytes(skipped.v, Codec(), img), 0);
  // A run packet 0xFF gives 128 pixels; a raw packet 0x7F 128 pixels read one by one.
  Bytes rle = TgaHead(0, 11, 0, 0, 0, 128, 2, 8, 0x20);
  rle.raw({0xFF, 42}).u8(0x7F);
  for (int i = 0; i < 128; ++i) rle.u8(i);
  ASSERT_EQ(LoadBytes(rle.v, Codec(), img), 0);
  EXPECT_EQ(PixelAt(img, 127, 0).red, 42);
  EXPECT_EQ(PixelAt(img, 100, 1).red, 100);
  rle.v.pop_back();
  EXPECT_EQ(LoadBytes(rle.v, Codec(), img), 2);
  // Map type 0 with a length, an unknown map type, an unknown entry size.
  EXPECT_EQ(LoadBytes(TgaHead(0, 2, 0, 1, 24, 1, 1, 24, 0).fill(6, 0).v, Codec(), img), 2);
  EXPECT_EQ(LoadBytes(TgaHead(2, 2, 0, 0, 0, 1, 1, 24, 0).fill(3, 0).v, Codec(), img), 2);
  EXPECT_EQ(LoadBytes(TgaHead(1, 1, 0, 1, 8, 1, 1, 8, 0).fill(2, 0).v, Codec(), img), 2);
}

TEST(TgaCodec, WriterChoosesTheSmallestForm) {
  std::vector<unsigned char> file;
  LImageBuffer img, back;
  // Few colours, not grey: colour-mapped with a sorted 24-bit map.
  MakePicture(img, PF_B8G8R8, 100, 100);
  {
    LImageIterator it(img, OrderTL());
    for (int i = 0; it.IsInside(); it.Advance(), ++i) it.Write(LPixelColour(static_cast<uint8_t>(i % 7 * 30), 5, 9, 255));
  }
  ASSERT_EQ(SaveBytes(img, Codec(), file), 0);
  EXPECT_TRUE(file[2] == 1 || file[2] == 9);
  EXPECT_EQ(file[7], 24);
  EXPECT_EQ(file[5], 7);
  EXPECT_LT(file[18], file[21]);  // entries ascend
  ASSERT_EQ(LoadBytes(file, Codec(), back), 0);
  EXPECT_EQ(Pixels(back), Pixels(img));
  // Grey.
  img.Clear(LPixelColour(77, 77, 77, 255));
  ASSERT_EQ(SaveBytes(img, Codec(), file), 0);
  EXPECT_TRUE(file[2] == 3 || file[2] == 11);
  EXPECT_EQ(file[16], 8);
  // 257 opaque colours: true colour at 24 bits.
  MakePicture(img, PF_B8G8R8A8, 257, 1);
  {
    LImageIterator it(img, OrderTL());
    for (int i = 0; it.IsInside(); it.Advance(), ++i) it.Write(LPixelColour(static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 1, 255));
  }
  ASSERT_EQ(SaveBytes(img, Codec(), file), 0);
  EXPECT_EQ(file[16], 24);
  EXPECT_EQ(file[2] & 7, 2);
  EXPECT_EQ(file[17], 0x20);
  // Partial transparency and many colours: 32 bits, descriptor 0x28.
  MakePicture(img, PF_B8G8R8A8, 40, 40);
  FillPattern(img, true);
  ASSERT_EQ(SaveBytes(img, Codec(), file), 0);
  EXPECT_EQ(file[16], 32);
  EXPECT_EQ(file[17], 0x28);
  EXPECT_EQ(file[2], 2);  // nothing repeats: uncompressed
  ASSERT_EQ(LoadBytes(file, Codec(), back), 0);
  EXPECT_EQ(MaxDiff(Pixels(back), Pixels(img), true), 0);
  // Five equal pixels then three different ones: 0x84 with one pixel, 0x02 with three.
  MakePicture(img, PF_B8G8R8, 8, 100);
  for (int y = 0; y < 100; ++y) {
    LImageIterator it(img, 0, y, 8, 1, OrderTL());
    for (int x = 0; x < 8; ++x, it.Advance())
      it.Write(x < 5 ? LPixelColour(1, 1, 200, 255)
                     : LPixelColour(static_cast<uint8_t>(x + 3 * y), static_cast<uint8_t>(y), 3, 255));
  }
  ASSERT_EQ(SaveBytes(img, Codec(), file), 0);
  ASSERT_EQ(file[2], 10);
  EXPECT_EQ(file[18], 0x84);
  EXPECT_EQ(file[18 + 4], 0x02);
  ASSERT_EQ(LoadBytes(file, Codec(), back), 0);
  EXPECT_EQ(Pixels(back), Pixels(img));
  // Too wide for the header.
  LImage::New(img, 70000, 1, PF_B8G8R8);
  EXPECT_EQ(SaveBytes(img, Codec(), file), 2);
}

TEST(TgaCodec, DamagedFilesFailCleanly) {
  LImageBuffer img;
  MakePicture(img, PF_B8G8R8A8, 9, 7, true);
  FillPattern(img, true);
  std::vector<unsigned char> a, b;
  ASSERT_EQ(SaveBytes(img, Codec(), a), 0);
  img.Clear(LPixelColour(3, 4, 5, 255));
  ASSERT_EQ(SaveBytes(img, Codec(), b), 0);
  TortureLoad(a, Codec());
  TortureLoad(b, Codec());
  Bytes mapped = TgaHead(1, 9, 0, 4, 16, 6, 3, 8, 0x10);
  mapped.fill(8, 0x33).raw({0x85, 1, 0x02, 0, 1, 2, 0x8A, 3});
  TortureLoad(mapped.v, Codec());
}

}  // namespace image_tga_test
