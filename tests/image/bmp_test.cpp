// BMP and DIB: hand-made files of every layout, the writer, and damaged files.
#include <gtest/gtest.h>

#include "image/bmp.h"
#include "tests/image/imagefile_helpers.h"

namespace image_bmp_test {

using namespace imgtest;

namespace {
// File header, information header of the given size (40 or more), colour table.
Bytes BmpHead(int headerSize, int32_t w, int32_t h, int bpp, int compression, std::vector<uint32_t> table = {},
              std::vector<uint32_t> masks = {}, bool pointAtData = true) {
  Bytes b;
  uint32_t offset = pointAtData ? 14 + headerSize + 4 * static_cast<uint32_t>(table.size()) : 0;
  b.raw({'B', 'M'}).u32(0).u32(0).u32(offset);
  b.u32(headerSize).u32(static_cast<uint32_t>(w)).u32(static_cast<uint32_t>(h)).u16(1).u16(bpp).u32(compression);
  b.u32(0).u32(2835).u32(2835).u32(static_cast<uint32_t>(table.size())).u32(0);
  for (int i = 40; i < headerSize; i += 4) b.u32(masks.size() > static_cast<size_t>((i - 40) / 4) ? masks[(i - 40) / 4] : 0);
  for (uint32_t t : table) b.u32(t);
  return b;
}
}  // namespace

TEST(BmpCodec, PaletteDepths) {
  // 1 bit, width 9: two data bytes and two padding bytes per row; bottom row first.
  Bytes b = BmpHead(40, 9, 2, 1, 0, {0x000000, 0xFFFFFF});
  b.raw({0xFF, 0x80, 0, 0}).raw({0x55, 0x00, 0, 0});
  LImageBuffer img;
  int bpp = 0;
  ASSERT_EQ(LoadBytes(b.v, 0, img, &bpp), 0);
  EXPECT_EQ(bpp, 1);
  EXPECT_EQ(img.imf.pf, PF_B8G8R8);
  EXPECT_EQ(img.imf.HorizontalResolution, 2835u);
  EXPECT_EQ(PixelAt(img, 0, 1), LPixelColour(255, 255, 255, 255));
  EXPECT_EQ(PixelAt(img, 8, 1), LPixelColour(255, 255, 255, 255));
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(0, 0, 0, 255));
  EXPECT_EQ(PixelAt(img, 1, 0), LPixelColour(255, 255, 255, 255));
  // An index past the colours used fails.
  Bytes bad = BmpHead(40, 2, 1, 4, 0, {0x112233});
  bad.raw({0x01, 0, 0, 0});
  EXPECT_EQ(LoadBytes(bad.v, 0, img), 2);
}

TEST(BmpCodec, RunLengthRecords) {
  // RLE8: a run of 2, an absolute run of 3 with its pad byte, end of line, end of bitmap.
  Bytes b = BmpHead(40, 5, 2, 8, 1, {0x0000FF, 0x00FF00, 0xFF0000});
  b.raw({2, 1, 0, 3, 0, 1, 2, 0, 0, 0}).raw({5, 2, 0, 1});
  LImageBuffer img;
  ASSERT_EQ(LoadBytes(b.v, 0, img), 0);
  EXPECT_EQ(PixelAt(img, 0, 1), LPixelColour(0, 255, 0, 255));
  EXPECT_EQ(PixelAt(img, 2, 1), LPixelColour(255, 0, 0, 255));
  EXPECT_EQ(PixelAt(img, 4, 1), LPixelColour(0, 0, 255, 255));
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(0, 0, 255, 255));
  EXPECT_EQ(PixelAt(img, 4, 0), LPixelColour(0, 0, 255, 255));
  // RLE4: absolute run of 3 (two data bytes, no pad), then a run of 2 alternating nibbles.
  Bytes r4 = BmpHead(40, 5, 1, 4, 2, {0x0000FF, 0x00FF00});
  r4.raw({0, 3, 0x10, 0x10, 2, 0x01, 0, 1});
  ASSERT_EQ(LoadBytes(r4.v, 0, img), 0);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(0, 255, 0, 255));
  EXPECT_EQ(PixelAt(img, 1, 0), LPixelColour(255, 0, 0, 255));
  EXPECT_EQ(PixelAt(img, 2, 0), LPixelColour(0, 255, 0, 255));
  EXPECT_EQ(PixelAt(img, 4, 0), LPixelColour(0, 255, 0, 255));
  // Failures: a run past the row, a delta, an early end of bitmap, missing end, top-down RLE.
  const std::vector<std::vector<unsigned>> bad = {{6, 0, 0, 1}, {0, 2, 1, 1}, {5, 0, 0, 1}, {5, 0, 0, 0}};
  for (auto& data : bad) {
    Bytes f = BmpHead(40, 5, 2, 8, 1, {0, 0xFFFFFF});
    for (unsigned x : data) f.u8(x);
    EXPECT_EQ(LoadBytes(f.v, 0, img), 2);
  }
  Bytes down = BmpHead(40, 5, -1, 8, 1, {0});
  down.raw({5, 0, 0, 1});
  EXPECT_EQ(LoadBytes(down.v, 0, img), 2);
}

TEST(BmpCodec, SixteenAndThirtyTwoBits) {
  Bytes b = BmpHead(40, 2, 1, 16, 0);
  b.u16(0x7C00).u16(0x0021).u32(0);
  LImageBuffer img;
  ASSERT_EQ(LoadBytes(b.v, 0, img), 0);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(0, 0, 255, 255));
  EXPECT_EQ(PixelAt(img, 1, 0), LPixelColour((1 * 255 + 15) / 31, (1 * 255 + 15) / 31, 0, 255));
  // 5-6-5 bit fields in a 108-byte header.
  Bytes f = BmpHead(108, 1, 1, 16, 3, {}, {0xF800, 0x07E0, 0x001F, 0});
  f.u16(0x0020).u16(0);
  ASSERT_EQ(LoadBytes(f.v, 0, img), 0);
  EXPECT_EQ(PixelAt(img, 0, 0).green, (1 * 255 + 31) / 63);
  Bytes overlap = BmpHead(108, 1, 1, 16, 3, {}, {0xF800, 0x0FE0, 0x001F, 0});
  overlap.u32(0);
  EXPECT_EQ(LoadBytes(overlap.v, 0, img), 2);
  // 32 bits: all-zero alpha means opaque, any other alpha is kept; top-down rows.
  Bytes z = BmpHead(40, 1, -2, 32, 0);
  z.raw({1, 2, 3, 0, 4, 5, 6, 0});
  ASSERT_EQ(LoadBytes(z.v, 0, img), 0);
  EXPECT_EQ(img.imf.pf, PF_B8G8R8A8);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(1, 2, 3, 255));
  EXPECT_EQ(PixelAt(img, 0, 1), LPixelColour(4, 5, 6, 255));
  Bytes a = BmpHead(40, 1, 2, 32, 0);
  a.raw({1, 2, 3, 0, 4, 5, 6, 9});
  ASSERT_EQ(LoadBytes(a.v, 0, img), 0);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(4, 5, 6, 9));
  EXPECT_EQ(PixelAt(img, 0, 1), LPixelColour(1, 2, 3, 0));
}

TEST(BmpCodec, HeadersThatAreRefused) {
  LImageBuffer img;
  for (int size : {0, 11, 13, 20, 39}) {
    Bytes b;
    b.raw({'B', 'M'}).u32(0).u32(0).u32(0).u32(size).u32(1).u32(1).u16(1).u16(24).fill(64, 0);
    EXPECT_EQ(LoadBytes(b.v, 0, img), 2) << size;
  }
  // 12-byte header: 16-bit sizes, a three-entry colour table of four bytes each.
  Bytes core;
  core.raw({'B', 'M'}).u32(0).u32(0).u32(0).u32(12).u16(1).u16(1).u16(1).u16(24).raw({7, 8, 9, 0});
  ASSERT_EQ(LoadBytes(core.v, 0, img), 0);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(7, 8, 9, 255));
  // Offset that does not meet the pixel data; a wrong type; too many colours.
  Bytes gap = BmpHead(40, 1, 1, 24, 0);
  gap.v[10] = 60;
  gap.fill(8, 0);
  EXPECT_EQ(LoadBytes(gap.v, 0, img), 2);
  Bytes type = BmpHead(40, 1, 1, 24, 0);
  type.v[0] = 'X';
  type.fill(4, 0);
  EXPECT_EQ(LoadBytes(type.v, 0, img), 2);
  Bytes many = BmpHead(40, 1, 1, 8, 0, std::vector<uint32_t>(257, 0));
  many.fill(4, 0);
  EXPECT_EQ(LoadBytes(many.v, 0, img), 2);
  // Sizes beyond the decoding limits are refused before anything is allocated.
  Bytes huge = BmpHead(40, 100000, 100000, 24, 0);
  EXPECT_EQ(LoadBytes(huge.v, 0, img), 2);
  Bytes wide = BmpHead(40, 30000, 30000, 32, 0);
  EXPECT_EQ(LoadBytes(wide.v, 0, img), 2);
}

TEST(BmpCodec, TruncatedPixelsAreBlackNotStale) {
  LImageBuffer img;
  MakePicture(img, PF_B8G8R8, 4, 4);
  img.Clear(LPixelColour(200, 200, 200, 255));
  Bytes b = BmpHead(40, 4, 4, 24, 0);
  b.fill(12, 0x77);  // the bottom row only
  ASSERT_EQ(LoadBytes(b.v, 0, img), 0);
  EXPECT_EQ(PixelAt(img, 0, 3), LPixelColour(0x77, 0x77, 0x77, 255));
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(0, 0, 0, 255));
  Bytes p = BmpHead(40, 4, 4, 8, 0, {0xFFFFFF});
  p.fill(4, 0);
  img.Clear(LPixelColour(200, 200, 200, 255));
  ASSERT_EQ(LoadBytes(p.v, 0, img), 0);
  EXPECT_EQ(PixelAt(img, 0, 3), LPixelColour(255, 255, 255, 255));
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(0, 0, 0, 255));
}

TEST(BmpCodec, Writer) {
  LImageBuffer img;
  MakePicture(img, PF_B8G8R8A8, 3, 2);
  FillPattern(img);
  LImageIterator it(img, OrderTL());
  it.Write(LPixelColour(10, 20, 30, 0));  // fully transparent
  std::vector<unsigned char> file;
  ASSERT_EQ(SaveBytes(img, 0, file), 0);
  ASSERT_EQ(file.size(), 54u + 2 * 12);
  EXPECT_EQ(file[2] | (file[3] << 8), 54 + 24);
  EXPECT_EQ(file[10], 54);
  EXPECT_EQ(file[28], 24);
  EXPECT_EQ(file[34], 24);  // size of the pixel data
  LImageBuffer back;
  ASSERT_EQ(LoadBytes(file, 0, back), 0);
  EXPECT_EQ(PixelAt(back, 0, 0), LPixelColour(254, 254, 254, 255));
  EXPECT_EQ(PixelAt(back, 1, 1), PixelAt(img, 1, 1));

  LImageEncodeSettings s;
  s.bmp.iPixelFormat = 1;
  LImageBuffer rgb;
  MakePicture(rgb, PF_B8G8R8, 2, 2);
  FillPattern(rgb);
  ASSERT_EQ(SaveBytes(rgb, 0, file, s), 0);
  EXPECT_EQ(file[28], 32);
  ASSERT_EQ(LoadBytes(file, 0, back), 0);
  EXPECT_EQ(MaxDiff(Pixels(back), Pixels(rgb), true), 0);

  s.bmp.iPixelFormat = 2;
  RecordingProcess pi;
  EXPECT_EQ(SaveBytes(rgb, 0, file, s, &pi), 2);
  EXPECT_EQ(pi.error, "The image could not be saved");
  EXPECT_EQ(pi.statuses.front(), "Encoding BMP image");
}

TEST(BmpCodec, DamagedFilesFailCleanly) {
  std::vector<std::vector<unsigned char>> files;
  Bytes rle = BmpHead(40, 5, 2, 8, 1, {0x0000FF, 0x00FF00, 0xFF0000});
  rle.raw({2, 1, 0, 3, 0, 1, 2, 0, 0, 0}).raw({5, 2, 0, 1});
  files.push_back(rle.v);
  Bytes pal = BmpHead(40, 9, 3, 4, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  pal.fill(24, 0x12);
  files.push_back(pal.v);
  Bytes fields = BmpHead(108, 3, 2, 32, 3, {}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000});
  fields.fill(24, 0x80);
  files.push_back(fields.v);
  LImageBuffer img;
  MakePicture(img, PF_B8G8R8A8, 6, 5, true);
  FillPattern(img, true);
  std::vector<unsigned char> written;
  ASSERT_EQ(SaveBytes(img, 0, written), 0);
  files.push_back(written);
  for (auto& f : files) TortureLoad(f, 0);
}

}  // namespace image_bmp_test
