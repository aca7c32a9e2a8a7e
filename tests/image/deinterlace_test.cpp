#include "image/deinterlace.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace image_deinterlace_test {

namespace {
// The filter written plainly from a copy of the plane.
void Reference(uint8_t* plane, ptrdiff_t stride, int width, int height) {
  std::vector<std::vector<uint8_t>> rows(height);
  for (int y = 0; y < height; ++y) rows[y].assign(plane + y * stride, plane + y * stride + width);
  auto r = [&](int y) { return rows[std::clamp(y, 0, height - 1)].data(); };
  for (int y = 1; y < height; y += 2)
    for (int x = 0; x < width; ++x) {
      int sum = -r(y - 2)[x] + 4 * r(y - 1)[x] + 2 * r(y)[x] + 4 * r(y + 1)[x] - r(y + 2)[x];
      plane[y * stride + x] = static_cast<uint8_t>(std::clamp((sum + 4) >> 3, 0, 255));
    }
}
}  // namespace

// Widths around the vector steps and the strip length, padded and negative strides,
// odd heights: the fast filter gives exactly the plain one's bytes and leaves padding.
TEST(Deinterlace, MatchesThePlainFilterBitForBit) {
  std::mt19937 rng(7);
  for (int width : {1, 3, 15, 16, 17, 31, 32, 33, 47, 100, 4095, 4096, 4097, 8200}) {
    for (int height : {2, 3, 4, 9, 12}) {
      for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height << (bottomUp ? " bottom-up" : ""));
        const ptrdiff_t stride = width + 13;
        std::vector<uint8_t> a(static_cast<size_t>(stride) * height), b;
        // Extremes as well as noise, so the clamping is exercised.
        for (auto& v : a) v = (rng() % 3 == 0) ? ((rng() & 1) ? 255 : 0) : static_cast<uint8_t>(rng());
        b = a;
        uint8_t* topA = bottomUp ? a.data() + (height - 1) * stride : a.data();
        uint8_t* topB = bottomUp ? b.data() + (height - 1) * stride : b.data();
        const ptrdiff_t s = bottomUp ? -stride : stride;
        LDeinterlaceBottomFieldInPlace(topA, s, width, height);
        Reference(topB, s, width, height);
        ASSERT_EQ(a, b);
      }
    }
  }
}

TEST(Deinterlace, IgnoresPlanesWithoutASecondRow) {
  uint8_t p[4] = {1, 2, 3, 4};
  LDeinterlaceBottomFieldInPlace(p, 4, 4, 1);
  LDeinterlaceBottomFieldInPlace(nullptr, 4, 4, 4);
  EXPECT_EQ(p[0], 1);
}

}  // namespace image_deinterlace_test
