/*
 * Checks the size arithmetic of image formats: row strides, total buffer sizes, validity, and
 * fitting an aspect ratio into a box. Format() builds a description without allocating pixels,
 * which lets the tests use dimensions near the 32-bit limits. A stride of 0 is the sign of failure
 * that links the stride tests to IsValid().
 */
#include "image/pixelformat.h"

#include <gtest/gtest.h>

namespace image_pixelformat_test {

namespace {
LImageFormat Format(pixelformat_t pf, int w, int h) {
  LImageFormat f;
  f.pf = pf;
  f.iWidth = w;
  f.iHeight = h;
  // Strides are derived from the pixel format and width, so both must be set before this call.
  f.SetDefaultAlignment();
  return f;
}
}  // namespace

TEST(PixelFormat, DefaultStrides) {
  // Packed rows round up to 4 bytes: five B8G8R8 pixels take 15 bytes, stride 16. Planar rows are
  // not padded; width 5 gives 5 luma and (5 + 1) / 2 = 3 chroma bytes. Formats without a known
  // pixel size get 0.
  struct Case {
    pixelformat_t pf;
    int w;
    uint32_t stride, chroma;
  } cases[] = {
      {PF_B8G8R8, 1, 4, 0},     {PF_B8G8R8, 2, 8, 0},   {PF_B8G8R8, 4, 12, 0},  {PF_B8G8R8, 5, 16, 0},
      {PF_B5G6R5, 3, 8, 0},     {PF_YUYV422, 3, 8, 0},  {PF_YUV420P, 5, 5, 3},  {PF_YUVJ420P, 4, 4, 2},
      {PF_B8G8R8A8, 7, 28, 0},  {PF_R8G8B8A8, 3, 12, 0}, {PF_I8, 5, 8, 0},      {PF_I4, 9, 8, 0},
      {PF_I4, 8, 4, 0},         {PF_NONE, 5, 0, 0},     {pixelformat_t(11), 5, 0, 0},
  };
  for (const Case& c : cases) {
    LImageFormat f = Format(c.pf, c.w, 1);
    EXPECT_EQ(f.nWidthBytes, c.stride) << c.pf << " " << c.w;
    EXPECT_EQ(f.nWidthBytesPlanarU, c.chroma) << c.pf << " " << c.w;
    EXPECT_EQ(f.nWidthBytesPlanarV, c.chroma) << c.pf << " " << c.w;
    EXPECT_EQ(LGetScanLineSize(c.w, c.pf), static_cast<int>(c.stride)) << c.pf << " " << c.w;
  }
}

TEST(PixelFormat, LargeWidthsNeverGetAStrideShorterThanTheRow) {
  // 32 bits times this width wraps in 32 bits to a 4-byte row.
  LImageFormat f = Format(PF_B8G8R8A8, 0x08000001, 1);
  EXPECT_EQ(f.nWidthBytes, 0x20000004u);
  // A row that does not fit 32 bits leaves no stride and an invalid format.
  f = Format(PF_B8G8R8A8, 0x7FFFFFFF, 1);
  EXPECT_EQ(f.nWidthBytes, 0u);
  EXPECT_FALSE(f.IsValid());
  f = Format(PF_B8G8R8, 0x7FFFFFFF, 1);
  EXPECT_EQ(f.nWidthBytes, 0u);
  f = Format(PF_YUV420P, 0x7FFFFFFF, 1);
  // Half the width rounded up; adding 1 to this width first would overflow a signed 32-bit int.
  EXPECT_EQ(f.nWidthBytesPlanarU, 0x40000000u);
}

TEST(PixelFormat, BufferSizes) {
  // Luma 5 * 3 = 15, plus two chroma planes of 3 * 2 = 6 bytes each.
  EXPECT_EQ(Format(PF_YUV420P, 5, 3).CalculateBufferSize(), 27u);
  EXPECT_EQ(Format(PF_B8G8R8A8, 640, 480).CalculateBufferSize(), 1228800u);
  LImageFormat big = Format(PF_B8G8R8A8, 65536, 65536);
  EXPECT_EQ(big.CalculateBufferSize64(), 17179869184ull);
  // A size beyond 32 bits, here 2^34, is reported as 0.
  EXPECT_EQ(big.CalculateBufferSize(), 0u);
  LImageFormat tall = Format(PF_YUV420P, 1, 0x7FFFFFFF);
  EXPECT_EQ(tall.CalculateBufferSize64(), 0x7FFFFFFFull + 2 * 0x40000000ull);
}

TEST(PixelFormat, Validity) {
  EXPECT_TRUE(Format(PF_B8G8R8, 2, 2).IsValid());
  EXPECT_FALSE(Format(PF_NONE, 2, 2).IsValid());
  EXPECT_FALSE(Format(PF_B8G8R8, 0, 2).IsValid());
  EXPECT_FALSE(Format(PF_B8G8R8, 2, -1).IsValid());
  LImageFormat f = Format(PF_B8G8R8, 2, 2);
  f.nWidthBytes = 0;
  EXPECT_FALSE(f.IsValid());
  f = Format(PF_YUV420P, 2, 2);
  f.nWidthBytesPlanarV = 0;
  EXPECT_FALSE(f.IsValid());
  f = Format(PF_B8G8R8, 2, 2);
  // Validity looks at the strides already stored, so an unknown format number passes here, though
  // Format() would have given it stride 0.
  f.pf = pixelformat_t(11);
  EXPECT_TRUE(f.IsValid());
  EXPECT_FALSE(LImageFormat().IsValid());
}

TEST(PixelFormat, InscribeRect) {
  // The tighter side decides and the other is rounded down: 4:3 in 640x400 gives 400 * 4 / 3 =
  // 533. A side that would fall to 0 is kept at 1, as with 1000:1 in 10x10, while a zero input
  // gives 0x0.
  struct Case {
    int aw, ah, bw, bh, w, h;
  } cases[] = {
      {4, 3, 640, 400, 533, 400}, {16, 9, 640, 480, 640, 360}, {4, 3, 800, 600, 800, 600},
      {1000, 1, 10, 10, 10, 1},   {1, 1000, 10, 10, 1, 10},    {0, 3, 640, 480, 0, 0},
      {4, 0, 640, 480, 0, 0},     {4, 3, 0, 480, 0, 0},        {4, 3, 640, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting at -1 shows that the zero results are really written.
    int w = -1, h = -1;
    LInscribeRect(c.aw, c.ah, c.bw, c.bh, w, h);
    EXPECT_EQ(w, c.w) << c.aw << ":" << c.ah << " in " << c.bw << "x" << c.bh;
    EXPECT_EQ(h, c.h) << c.aw << ":" << c.ah << " in " << c.bw << "x" << c.bh;
  }
}

}  // namespace image_pixelformat_test
