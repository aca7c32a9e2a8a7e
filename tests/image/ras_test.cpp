// Sun raster: hand-made files of every depth and type, the writer's rows, damaged files.
#include <gtest/gtest.h>

#include "image/ras.h"
#include "tests/image/imagefile_helpers.h"

namespace image_ras_test {

using namespace imgtest;

namespace {
constexpr int kRAS = 9;

Bytes RasHead(uint32_t w, uint32_t h, uint32_t depth, uint32_t type, uint32_t mapType, uint32_t mapLength) {
  Bytes b;
  b.b32(0x59A66A95).b32(w).b32(h).b32(depth).b32(0).b32(type).b32(mapType).b32(mapLength);
  return b;
}
}  // namespace

TEST(RasCodec, HandMadeFiles) {
  LImageBuffer img;
  int bpp = 0;
  // 1 bit: width 17 rows of 4 bytes, 1 is black.
  Bytes mono = RasHead(17, 2, 1, 1, 0, 0);
  mono.raw({0x80, 0x00, 0x80, 0xFF, 0x00, 0x00, 0x00, 0x00});
  ASSERT_EQ(LoadBytes(mono.v, kRAS, img, &bpp), 0);
  EXPECT_EQ(bpp, 24);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(0, 0, 0, 255));
  EXPECT_EQ(PixelAt(img, 1, 0), LPixelColour(255, 255, 255, 255));
  EXPECT_EQ(PixelAt(img, 16, 0), LPixelColour(0, 0, 0, 255));
  EXPECT_EQ(PixelAt(img, 16, 1), LPixelColour(255, 255, 255, 255));
  mono.v.pop_back();
  EXPECT_EQ(LoadBytes(mono.v, kRAS, img), 2);
  // Byte-encoded: a run of 10 starting 4 bytes before a row end, and 0x80 0x00.
  Bytes rle = RasHead(6, 2, 8, 2, 0, 0);
  rle.raw({1, 2, 0x80, 9, 7, 0x80, 0x00});
  ASSERT_EQ(LoadBytes(rle.v, kRAS, img), 0);
  const int want[12] = {1, 2, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(PixelAt(img, i % 6, i / 6).red, want[i]) << i;
  Bytes esc = RasHead(2, 1, 8, 2, 0, 0);
  esc.raw({0x80, 0x00, 5});
  ASSERT_EQ(LoadBytes(esc.v, kRAS, img), 0);
  EXPECT_EQ(PixelAt(img, 0, 0).red, 0x80);
  EXPECT_EQ(PixelAt(img, 1, 0).red, 5);
  // 8 bits with a colour map: index 0 red; an index past the map is refused.
  Bytes mapped = RasHead(2, 1, 8, 1, 1, 768);
  mapped.u8(255).fill(255, 1).u8(0).fill(255, 2).u8(0).fill(255, 3).raw({0, 1});
  ASSERT_EQ(LoadBytes(mapped.v, kRAS, img), 0);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(0, 0, 255, 255));
  EXPECT_EQ(PixelAt(img, 1, 0), LPixelColour(3, 2, 1, 255));
  Bytes small = RasHead(2, 1, 8, 1, 1, 6);
  small.raw({10, 11, 20, 21, 30, 31, 1, 2});
  EXPECT_EQ(LoadBytes(small.v, kRAS, img), 2);
  small.v.back() = 0;
  ASSERT_EQ(LoadBytes(small.v, kRAS, img), 0);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(31, 21, 11, 255));
  Bytes monoMap = RasHead(2, 1, 1, 1, 1, 3);
  monoMap.raw({10, 20, 30, 0x40, 0});
  EXPECT_EQ(LoadBytes(monoMap.v, kRAS, img), 2);
  // 24 bits of type 3 read like type 1; 32 bits keep the fourth byte.
  Bytes rgb = RasHead(1, 1, 24, 3, 0, 0);
  rgb.raw({1, 2, 3, 0});
  ASSERT_EQ(LoadBytes(rgb.v, kRAS, img), 0);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(1, 2, 3, 255));
  Bytes rgba = RasHead(1, 1, 32, 1, 0, 0);
  rgba.raw({1, 2, 3, 4});
  ASSERT_EQ(LoadBytes(rgba.v, kRAS, img), 0);
  EXPECT_EQ(img.imf.pf, PF_B8G8R8A8);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(1, 2, 3, 4));
  // Refused headers: magic, type, depth, map types, a map longer than the file.
  const Bytes bad[] = {RasHead(1, 1, 24, 4, 0, 0), RasHead(1, 1, 4, 1, 0, 0), RasHead(1, 1, 8, 1, 2, 0),
                    RasHead(1, 1, 24, 1, 1, 0), RasHead(1, 1, 8, 1, 1, 0xFFFFFFF0u), RasHead(0, 1, 24, 1, 0, 0)};
  for (const Bytes& b : bad) {
    Bytes f = b;
    f.fill(8, 0);
    EXPECT_EQ(LoadBytes(f.v, kRAS, img), 2);
  }
  Bytes magic = RasHead(1, 1, 24, 1, 0, 0);
  magic.v[0] = 0x58;
  magic.fill(4, 0);
  EXPECT_EQ(LoadBytes(magic.v, kRAS, img), 2);
}

TEST(RasCodec, WriterRows) {
  LImageBuffer img, back;
  MakePicture(img, PF_B8G8R8A8, 5, 3, true);
  FillPattern(img, true);
  std::vector<unsigned char> file;
  ASSERT_EQ(SaveBytes(img, kRAS, file), 0);
  ASSERT_EQ(file.size(), 32u + 3 * 16);
  EXPECT_EQ(file[15], 24);
  EXPECT_EQ(file[23], 1);
  EXPECT_EQ(file[32 + 15], 0);
  const LPixelColour top = PixelAt(img, 0, 0), bottom = PixelAt(img, 0, 2);
  EXPECT_EQ(file[32], top.blue);
  EXPECT_EQ(file[34], top.red);
  EXPECT_EQ(file[32 + 32], bottom.blue);
  for (pixelformat_t pf : {PF_B8G8R8A8, PF_B8G8R8, PF_B5G6R5, PF_B5G5R5A1, PF_B5G5R5X1}) {
    MakePicture(img, pf, 7, 4, pf != PF_B8G8R8, 4);
    FillPattern(img);
    ASSERT_EQ(SaveBytes(img, kRAS, file), 0);
    ASSERT_EQ(LoadBytes(file, kRAS, back), 0);
    // The converters and the iterators may round 5-bit channels apart.
    EXPECT_LE(MaxDiff(Pixels(back), Pixels(img), false), pf >= PF_B5G6R5 ? 1 : 0) << pf;
  }
}

TEST(RasCodec, DamagedFilesFailCleanly) {
  LImageBuffer img;
  MakePicture(img, PF_B8G8R8, 7, 5);
  FillPattern(img);
  std::vector<unsigned char> a;
  ASSERT_EQ(SaveBytes(img, kRAS, a), 0);
  TortureLoad(a, kRAS);
  Bytes rle = RasHead(5, 4, 8, 2, 1, 12);
  rle.fill(12, 3).raw({0x80, 30, 1, 0x80, 0, 2, 3});
  TortureLoad(rle.v, kRAS);
}

}  // namespace image_ras_test
