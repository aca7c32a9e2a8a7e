#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/scalebi.h"

namespace image_scalegray_test {

namespace {
std::vector<uint8_t> Noise(size_t n, uint32_t seed, int pattern) {
  std::vector<uint8_t> v(n);
  for (size_t k = 0; k < n; ++k) {
    seed = seed * 1103515245u + 12345u;
    // Random samples, then hard edges (steps of both signs, the quarter points' case).
    v[k] = pattern == 0 ? static_cast<uint8_t>(seed >> 16) : ((k / pattern) & 1 ? 255 : 0);
  }
  return v;
}

// The plane scaler's row pass against the row walk done sample by sample, on widths that
// leave partial blocks, with padded strides. Equal heights make every row a straight scale.
TEST(ScaleBiGray, RowPassMatchesTheSampleWalk) {
  const struct {
    int sw, dw;
  } sizes[] = {{1920, 1280}, {960, 640}, {640, 1920}, {320, 960}, {641, 321}, {17, 9},  {16, 8},  {15, 40},
               {33, 100},    {100, 33}, {21, 13},   {1921, 1279}, {64, 640}, {640, 64}, {300, 299}, {299, 300},
               {16, 4095},   {4095, 16}, {1000, 1700}, {1700, 1000}, {24, 48}, {48, 24}, {8, 2050}, {2050, 8}};
  LImgProScaleBiYUV420P sc;
  for (const auto& sz : sizes) {
    for (int pattern : {0, 1, 3}) {
      const int h = 3, sstride = sz.sw + (sz.sw % 5), dstride = sz.dw + 3;
      // The last row ends where the allocation ends, so a read past a row is caught.
      const std::vector<uint8_t> src = Noise(static_cast<size_t>(sstride) * (h - 1) + sz.sw, sz.sw * 7u + sz.dw, pattern);
      std::vector<uint8_t> dst(static_cast<size_t>(dstride) * h, 0xEE), ref(sz.dw);
      sc.ScaleBiGrayscale(dst.data(), sz.dw, dstride, h, src.data(), sz.sw, sstride, h);
      for (int y = 0; y < h; ++y) {
        sc.DrawLineGrayscale(ref.data(), src.data() + y * sstride, sz.dw - 1, sz.sw - 1);
        const uint8_t* row = dst.data() + y * dstride;
        for (int x = 0; x < sz.dw; ++x)
          ASSERT_EQ(row[x], ref[x]) << sz.sw << " -> " << sz.dw << " pattern " << pattern << " at " << x << "," << y;
        for (int x = sz.dw; x < dstride; ++x) ASSERT_EQ(row[x], 0xEE) << "padding written";
      }
      // The two-plane form makes the same rows.
      std::vector<uint8_t> u(dst.size(), 0xEE), v(dst.size(), 0xEE);
      const std::vector<uint8_t> src2 = Noise(src.size(), 99, pattern);
      sc.ScaleBiGrayscaleDual(u.data(), v.data(), sz.dw, dstride, h, src.data(), src2.data(), sz.sw, sstride, h);
      EXPECT_EQ(u, dst);
      for (int y = 0; y < h; ++y) {
        sc.DrawLineGrayscale(ref.data(), src2.data() + y * sstride, sz.dw - 1, sz.sw - 1);
        for (int x = 0; x < sz.dw; ++x) ASSERT_EQ(v[y * dstride + x], ref[x]) << sz.sw << " -> " << sz.dw;
      }
    }
  }
}

// The row blend against its formula for every weight and counts around the vector widths.
TEST(ScaleBiGray, RowBlendMatchesTheFormula) {
  LImgProScaleBiYUV420P sc;
  for (int count : {1, 15, 16, 17, 31, 33, 64, 77}) {
    const std::vector<uint8_t> a = Noise(count, count, 0), b = Noise(count, count + 1000, 0);
    std::vector<uint8_t> d(count + 1, 0xEE);
    for (int w = 0; w < 256; ++w) {
      sc.DrawLerpLineGrayscale(d.data(), a.data(), b.data(), static_cast<unsigned char>(w), count);
      for (int i = 0; i < count; ++i) {
        const int want = w == 127 ? (a[i] + b[i]) >> 1 : (a[i] * 256 + (b[i] - a[i]) * w) >> 8;
        ASSERT_EQ(d[i], want) << "count " << count << " weight " << w << " at " << i;
      }
      ASSERT_EQ(d[count], 0xEE);
    }
  }
}
}  // namespace

}  // namespace image_scalegray_test
