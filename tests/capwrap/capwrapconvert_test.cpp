// The frame converter linked in directly: it lends the device's rows to the
// image library's converters, so strides, odd widths and row order are its own
// to get right.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capwrap/capwrapconvert.h"
#include "image/convert.h"

namespace capwrap_capwrapconvert_test {

namespace {

uint32_t RowBytes(uint32_t format, uint32_t width) { return CPWRPixelBytesPerRow(format, width); }

// height rows of pseudo-random pixels at stride; the padding holds a marker.
std::vector<uint8_t> MakeRows(uint32_t rowBytes, uint32_t stride, uint32_t height, uint32_t seed) {
  std::vector<uint8_t> v(size_t(stride) * height, 0xEE);
  uint32_t x = seed * 2654435761u + 1;
  for (uint32_t r = 0; r < height; ++r)
    for (uint32_t i = 0; i < rowBytes; ++i) {
      x = x * 1103515245u + 12345u;
      v[size_t(r) * stride + i] = static_cast<uint8_t>(x >> 16);
    }
  return v;
}

// The rows without their padding.
std::vector<uint8_t> Tight(const uint8_t* p, uint32_t rowBytes, uint32_t stride, uint32_t height) {
  std::vector<uint8_t> v(size_t(rowBytes) * height);
  for (uint32_t r = 0; r < height; ++r) memcpy(&v[size_t(r) * rowBytes], p + size_t(r) * stride, rowBytes);
  return v;
}

void Swap(std::vector<uint8_t>& v) {
  for (size_t i = 0; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
}

// The image library's answer for tightly packed rows.
std::vector<uint8_t> Reference(const std::vector<uint8_t>& tight, pixelformat_t from, pixelformat_t to,
                               uint32_t width, uint32_t height, uint32_t toRowBytes) {
  LImageFormat f;
  f.pf = from;
  f.iWidth = int32_t(width);
  f.iHeight = int32_t(height);
  f.SetDefaultAlignment();
  LImageBuffer src(f);
  const uint32_t fromRowBytes = uint32_t(tight.size() / height);
  for (uint32_t r = 0; r < height; ++r)
    memcpy(src.GetData() + size_t(r) * f.nWidthBytes, &tight[size_t(r) * fromRowBytes], fromRowBytes);
  f.pf = to;
  f.SetDefaultAlignment();
  LImageBuffer dst(f);
  LConvertPixelFormat(dst, src);
  return Tight(dst.GetData(), toRowBytes, f.nWidthBytes, height);
}

// Converts the frame to format at its own size and answers the rows without padding.
std::vector<uint8_t> Deliver(CPWRFrameConverter& conv, const std::vector<uint8_t>& rows, uint32_t from, uint32_t to,
                             uint32_t width, uint32_t height, uint32_t stride) {
  CPWRBackendFrame in;
  in.pData = rows.data();
  in.uSize = uint32_t(rows.size());
  in.uFormat = from;
  in.uWidth = width;
  in.uHeight = height;
  in.uBytesPerRow = stride;
  CPWRConvertedFrame out;
  if (!conv.Convert(in, to, 0, 0, out)) return {};
  EXPECT_EQ(out.uFormat, to);
  EXPECT_EQ(out.uWidth, width);
  EXPECT_EQ(out.uHeight, height);
  EXPECT_EQ(out.uBytesPerRow, RowBytes(to, width));
  return Tight(out.pData, RowBytes(to, width), out.uBytesPerRow, height);
}

}  // namespace

TEST(CapwrapConvert, MatchesTheImageLibraryOverStridesAndOddWidths) {
  const uint32_t kYUYV = CPWRPixelFormatYuvs, kUYVY = CPWRPixelFormat2vuy, kBGRA = CPWRPixelFormatBGRA;
  struct Size {
    uint32_t width, height, padding;
  } sizes[] = {
      {1, 1, 0}, {7, 3, 6}, {16, 2, 0}, {37, 5, 12},
      // Taller than one strip of swapped UYVY rows, with a short last strip.
      {1001, 70, 6},
  };
  struct Pair {
    uint32_t from, to;
  } pairs[] = {{kYUYV, kBGRA}, {kUYVY, kBGRA}, {kBGRA, kYUYV}, {kBGRA, kUYVY}, {kYUYV, kUYVY}, {kUYVY, kYUYV}};
  CPWRFrameConverter conv;  // one converter throughout: its buffers get reused at other sizes
  uint32_t seed = 1;
  for (const Size& s : sizes) {
    for (const Pair& p : pairs) {
      const uint32_t inRow = RowBytes(p.from, s.width), outRow = RowBytes(p.to, s.width);
      const uint32_t stride = inRow + s.padding;
      const std::vector<uint8_t> rows = MakeRows(inRow, stride, s.height, seed++);
      const std::vector<uint8_t> before = rows;
      std::vector<uint8_t> tight = Tight(rows.data(), inRow, stride, s.height);

      std::vector<uint8_t> want;
      if (p.to == kBGRA) {
        if (p.from == kUYVY) Swap(tight);
        want = Reference(tight, PF_YUYV422, PF_B8G8R8A8, s.width, s.height, outRow);
      } else if (p.from == kBGRA) {
        want = Reference(tight, PF_B8G8R8A8, PF_YUYV422, s.width, s.height, outRow);
        if (p.to == kUYVY) Swap(want);
      } else {
        want = tight;
        Swap(want);
      }
      const std::vector<uint8_t> got = Deliver(conv, rows, p.from, p.to, s.width, s.height, stride);
      EXPECT_EQ(got, want) << s.width << "x" << s.height << " padding " << s.padding << " from " << p.from << " to "
                           << p.to;
      EXPECT_EQ(rows, before) << "the device's frame is only read";
    }
  }
}

TEST(CapwrapConvert, ColoursKeepTheirBytePlaces) {
  // Video-range red, as the image library computes it: BGRA keeps blue first.
  const std::vector<uint8_t> yuyv = {81, 90, 81, 240}, uyvy = {90, 81, 240, 81};
  const std::vector<uint8_t> bgraFromYUV = {0, 0, 254, 255, 0, 0, 254, 255};
  const std::vector<uint8_t> red = {0, 0, 255, 255, 0, 0, 255, 255};
  CPWRFrameConverter conv;
  EXPECT_EQ(Deliver(conv, yuyv, CPWRPixelFormatYuvs, CPWRPixelFormatBGRA, 2, 1, 4), bgraFromYUV);
  EXPECT_EQ(Deliver(conv, uyvy, CPWRPixelFormat2vuy, CPWRPixelFormatBGRA, 2, 1, 4), bgraFromYUV);
  EXPECT_EQ(Deliver(conv, red, CPWRPixelFormatBGRA, CPWRPixelFormatYuvs, 2, 1, 8), yuyv);
  EXPECT_EQ(Deliver(conv, red, CPWRPixelFormatBGRA, CPWRPixelFormat2vuy, 2, 1, 8), uyvy);
}

}  // namespace capwrap_capwrapconvert_test
