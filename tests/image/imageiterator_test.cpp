/*
 * Checks pixel iteration over image buffers: conversion between stored bits and colours, visiting
 * order, rectangle limits, chroma rows and filling with one colour. Most tests put raw bytes into
 * a small buffer and compare what an iterator reads, or write through one and inspect the bytes.
 * LPixelColour takes blue, green, red, alpha in that order, and the expected values depend on it.
 */
#include "image/imageiterator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/gen/process.h"

namespace image_imageiterator_test {

namespace {
LImageFormat Format(pixelformat_t pf, int w, int h, bool upsideDown = false) {
  LImageFormat f;
  f.pf = pf;
  f.iWidth = w;
  f.iHeight = h;
  f.bUpsideDown = upsideDown;
  f.SetDefaultAlignment();
  return f;
}

const int kTLTR = LImageOrderCode('t', 'l', 't', 'r');

uint16_t Word(const LImageBuffer& b, int offset) {
  uint16_t w;
  std::memcpy(&w, b.GetData() + offset, 2);
  return w;
}

LPixelColour ReadWord(pixelformat_t pf, uint16_t w) {
  LImageBuffer b(Format(pf, 1, 1));
  std::memcpy(b.GetData(), &w, 2);
  return LImageConstIterator(b, kTLTR).Read();
}

uint16_t WriteWord(pixelformat_t pf, LPixelColour c, uint16_t before = 0) {
  LImageBuffer b(Format(pf, 1, 1));
  std::memcpy(b.GetData(), &before, 2);
  LImageIterator it(b, kTLTR);
  it.Write(c);
  return Word(b, 0);
}

// Answers false n times and true from then on, because the counter keeps falling below zero.
struct StopAfter : LProcessInterfaceVoid {
  int left;
  explicit StopAfter(int n) : left(n) {}
  bool IsToStop() override { return left-- <= 0; }
};
}  // namespace

TEST(ImageIterator, SixteenBitReadersAndWriters) {
  EXPECT_EQ(ReadWord(PF_B5G6R5, 0xFFFF), LPixelColour(255, 255, 255, 255));
  // Red and blue: 3 * 255 / 31 = 24.7, so 25; green: 11 * 255 / 63 = 44.5, so 45. Bit replication
  // would give 24 and 44, so these fields tell the two methods apart.
  EXPECT_EQ(ReadWord(PF_B5G6R5, (3 << 11) | (11 << 5) | 3), LPixelColour(25, 45, 25, 255));
  EXPECT_EQ(ReadWord(PF_B5G6R5, 24 << 11).red, 197);
  EXPECT_EQ(ReadWord(PF_B5G5R5A1, 0x7FFF), LPixelColour(255, 255, 255, 0));
  EXPECT_EQ(ReadWord(PF_B5G5R5X1, 0x7FFF), LPixelColour(255, 255, 255, 255));
  // The single alpha bit is set from 128 upwards; 127 leaves it clear.
  EXPECT_EQ(WriteWord(PF_B5G5R5A1, LPixelColour(0, 0, 0, 128)), 0x8000);
  EXPECT_EQ(WriteWord(PF_B5G5R5A1, LPixelColour(0, 0, 0, 127)), 0x0000);
  EXPECT_EQ(WriteWord(PF_B5G5R5A1, LPixelColour(0, 0, 0, 255)), 0x8000);
  // Narrowing drops the low bits instead of rounding: blue 7 >> 3 and green 3 >> 2 are both 0,
  // while rounding would turn blue into 1.
  EXPECT_EQ(WriteWord(PF_B5G6R5, LPixelColour(7, 3, 255, 255)), 0xF800);
  // Widening rounds exactly for every field value.
  for (unsigned v = 0; v < 64; ++v) {
    // Blue has five bits; from 32 on, v would spill into the green field.
    if (v < 32) {
      EXPECT_EQ(ReadWord(PF_B5G6R5, static_cast<uint16_t>(v)).blue, (v * 255 + 15) / 31);
    }
    EXPECT_EQ(ReadWord(PF_B5G6R5, static_cast<uint16_t>(v << 5)).green, (v * 255 + 31) / 63);
  }
}

TEST(ImageIterator, EightBitFormatsAndFormatsWithoutReader) {
  LImageBuffer b(Format(PF_R8G8B8A8, 1, 1));
  const unsigned char rgba[4] = {10, 20, 30, 40};
  std::memcpy(b.GetData(), rgba, 4);
  EXPECT_EQ(LImageConstIterator(b, kTLTR).Read(), LPixelColour(30, 20, 10, 40));
  LImageBuffer i8(Format(PF_I8, 1, 1));
  i8.GetData()[0] = 77;
  EXPECT_EQ(LImageConstIterator(i8, kTLTR).Read(), LPixelColour(77, 0, 0, 0));
  // This format has no reader or writer: reads give a fixed magenta and writes leave the bytes
  // alone.
  LImageBuffer yuv(Format(PF_YUYV422, 2, 1));
  std::memset(yuv.GetData(), 1, 4);
  LImageIterator it(yuv, kTLTR);
  EXPECT_EQ(it.Read(), LPixelColour(255, 0, 255, 255));
  it.Write(LPixelColour(9, 9, 9, 9));
  EXPECT_EQ(yuv.GetData()[0], 1);
}

TEST(ImageIterator, OrdersOnTopDownAndBottomUpPictures) {
  // Pixel (x, y) of the display holds the value 10 * y + x.
  for (bool upsideDown : {false, true}) {
    LImageBuffer b(Format(PF_I8, 2, 3, upsideDown));
    // Two one-byte pixels are padded to a 4-byte row, hence the factor 4. In the bottom-up case
    // display row 0 lies in memory row 2.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 2; ++x) b.GetData()[(upsideDown ? 2 - y : y) * 4 + x] = static_cast<unsigned char>(10 * y + x);
    // An order code is spelt either as two directions or as two corners. 'l','r','t','b' runs left
    // to right, then top to bottom; 't','r','b','r' starts at the top right, runs down to the
    // bottom right, then takes the next column to the left.
    struct Case {
      int order;
      std::vector<int> visits;
    } cases[] = {
        {LImageOrderCode('l', 'r', 't', 'b'), {0, 1, 10, 11, 20, 21}},
        {LImageOrderCode('b', 'l', 'b', 'r'), {20, 21, 10, 11, 0, 1}},
        {LImageOrderCode('r', 'l', 't', 'b'), {1, 0, 11, 10, 21, 20}},
        {LImageOrderCode('r', 'l', 'b', 't'), {21, 20, 11, 10, 1, 0}},
        {LImageOrderCode('t', 'b', 'l', 'r'), {0, 10, 20, 1, 11, 21}},
        {LImageOrderCode('t', 'r', 'b', 'r'), {1, 11, 21, 0, 10, 20}},
        {LImageOrderCode('b', 't', 'l', 'r'), {20, 10, 0, 21, 11, 1}},
        {LImageOrderCode('b', 'r', 't', 'r'), {21, 11, 1, 20, 10, 0}},
    };
    for (const Case& c : cases) {
      LImageConstIterator it(b, c.order);
      std::vector<int> seen;
      for (; it.IsInside(); it.Advance()) seen.push_back(it.Read().blue);
      EXPECT_EQ(seen, c.visits) << std::hex << c.order << " upside-down " << upsideDown;
    }
    // A rectangle: rows 1 and 2, column 1.
    LImageConstIterator r(b, 1, 1, 1, 2, kTLTR);
    // There is room for five, but the rectangle holds two pixels, so Get() returns the smaller
    // number.
    LPixelColour out[5];
    EXPECT_EQ(r.Get(out, 5), 2);
    EXPECT_EQ(out[0].blue, 11);
    EXPECT_EQ(out[1].blue, 21);
  }
}

TEST(ImageIterator, RectanglesOutsideThePictureGiveEmptyIterators) {
  LImageBuffer b(Format(PF_B8G8R8A8, 4, 4));
  // A rectangle that is only partly outside is not clipped: {1, 0, 4, 1} has three columns inside
  // and still gives nothing. In the last one x + w exceeds a 32-bit int, so a bounds check must
  // not rely on that sum.
  struct Rect {
    int x, y, w, h;
  } rects[] = {{1, 0, 4, 1}, {0, 0, 0, 1}, {0, 0, 1, 0}, {-1, 0, 1, 1}, {0, 3, 1, 2}, {0x7FFFFFFF, 0, 2, 1}};
  for (const Rect& r : rects) {
    LImageIterator it(b, r.x, r.y, r.w, r.h, kTLTR);
    EXPECT_FALSE(it.IsInside());
    LPixelColour out;
    EXPECT_EQ(it.Get(&out, 1), 0);
    EXPECT_EQ(it.Read(), LPixelColour(255, 0, 255, 255));
  }
  LImageBuffer none;
  EXPECT_FALSE(LImageConstIterator(none, kTLTR).IsInside());
}

TEST(ImageIterator, ScanLinesOfChromaPlanes) {
  LImageBuffer b(Format(PF_YUV420P, 4, 5));
  int rows = 0;
  for (LImageScanlineIteratorU u(b, 0); u.IsInside(); u.Next()) ++rows;
  // Chroma has half the rows, rounded up: (5 + 1) / 2 = 3.
  EXPECT_EQ(rows, 3);
  LImageBuffer none;
  EXPECT_FALSE(LImageScanlineIteratorV(none, 0).IsInside());
  EXPECT_FALSE(LImageScanlineConstIterator(none, 0).IsInside());
}

TEST(ImageIterator, ClearCopiesTheTopRowIntoEveryRow) {
  LImageFormat f = Format(PF_B8G8R8, 3, 4, true);
  // Nine pixel bytes in a 16-byte row leave seven bytes of padding, which the row comparison below
  // includes.
  f.nWidthBytes = 16;
  LImageBuffer b(f);
  std::memset(b.GetData(), 0x55, f.CalculateBufferSize());
  EXPECT_EQ(b.Clear(LPixelColour(1, 2, 3, 4)), 0);
  // The picture is bottom-up, so its top display row is the last one in memory.
  const unsigned char* top = b.GetLastScanLine();
  const unsigned char expected[9] = {1, 2, 3, 1, 2, 3, 1, 2, 3};
  EXPECT_EQ(std::memcmp(top, expected, 9), 0);
  for (int row = 0; row < 4; ++row) EXPECT_EQ(std::memcmp(b.GetData() + row * 16, top, 16), 0);

  std::memset(b.GetData(), 0x55, f.CalculateBufferSize());
  StopAfter stop(1);
  // The first stop query passes and the second ends the fill, so Clear() returns 1 with the
  // picture partly filled. Display row d is memory row 3 - d.
  EXPECT_EQ(b.Clear(stop, LPixelColour(1, 2, 3, 4)), 1);
  EXPECT_EQ(b.GetData()[2 * 16], 1);   // second display row filled
  EXPECT_EQ(b.GetData()[1 * 16], 0x55);  // third not

  LImageBuffer none;
  EXPECT_EQ(none.Clear(LPixelColour(1, 2, 3, 4)), 0);
}

}  // namespace image_imageiterator_test
