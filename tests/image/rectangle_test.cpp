// Integer rectangles and boxes: cropping, forcing inside, overlaps, unions.
#include <gtest/gtest.h>

#include "base/gen/guitypes.h"
#include "image/rotoclip.h"

namespace image_rectangle_test {

namespace {

// EXPECT_TRUE on this shows only false on a mismatch, so the Crop and ForceInside tables stream
// the input corner to tell which case failed.
bool Same(LRectangle const& a, LRectangle const& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

typedef LBoundingBox2T<int> Box;

bool Same(Box const& a, Box const& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST(LRectangle, Crop) {
  struct C {
    LRectangle r, into, want;
  };
  // In the first case left -10 rises to 0 and bottom 300 drops to 200, while top and right already
  // lie within the limits and stay.
  const C cases[] = {
      {{-10, 5, 50, 300}, {0, 0, 100, 200}, {0, 5, 50, 200}},
      {{10, 10, 20, 20}, {0, 0, 100, 100}, {10, 10, 20, 20}},
      // Wholly outside: each edge goes to the nearer limit.
      {{150, -50, 300, -10}, {0, 0, 100, 100}, {100, 0, 100, 0}},
      {{-5, -5, 105, 105}, {0, 0, 100, 100}, {0, 0, 100, 100}},
  };
  for (const C& c : cases) EXPECT_TRUE(Same(c.r.Crop(c.into), c.want)) << c.r.left << "," << c.r.top;
}

TEST(LRectangle, ForceInside) {
  struct C {
    LRectangle r, into, want;
  };
  // The rectangle is moved before it is cut. 90..130 is 40 wide, so it slides left by 30 to
  // 60..100 and keeps its width. -20..300 is wider than the limits and becomes 0..100. The last
  // case has limits that don't start at 0, so the shift must go to their own left edge, 1280.
  const C cases[] = {
      {{90, 10, 130, 30}, {0, 0, 100, 100}, {60, 10, 100, 30}},
      {{-20, 0, 300, 10}, {0, 0, 100, 100}, {0, 0, 100, 10}},
      {{10, 10, 30, 30}, {0, 0, 100, 100}, {10, 10, 30, 30}},
      {{10, 95, 30, 120}, {0, 0, 100, 100}, {10, 75, 30, 100}},
      {{-50, -50, -10, -10}, {1280, 0, 2560, 720}, {1280, 0, 1320, 40}},
  };
  for (const C& c : cases) EXPECT_TRUE(Same(c.r.ForceInside(c.into), c.want)) << c.r.left << "," << c.r.top;
}

TEST(LRectangle, Intersect) {
  struct C {
    LRectangle a, b;
    bool want;
  };
  // Only a shared area counts. The zero-width case lies between -5 and 5, so comparing edges alone
  // would report an overlap; having no area must rule it out.
  const C cases[] = {
      {{0, 0, 10, 10}, {5, 5, 15, 15}, true},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, false},  // shared edge
      {{0, 0, 10, 10}, {0, 10, 10, 20}, false},
      {{0, 0, 10, 10}, {2, 2, 3, 3}, true},       // inside
      {{0, 0, 10, 10}, {20, 20, 30, 30}, false},
      {{0, 0, 0, 10}, {-5, 0, 5, 10}, false},     // no area
  };
  for (const C& c : cases) {
    EXPECT_EQ(c.a.Intersect(c.b), c.want);
    EXPECT_EQ(c.b.Intersect(c.a), c.want);
  }
}

TEST(LBoundingBox2T, ValidEmptyUnionAndIntersection) {
  struct C {
    Box a, b, sum, common;
  };
  const C cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 15}, {0, 0, 20, 15}, {5, 5, 10, 10}},
      // Touching: the common part has width 0.
      {{0, 0, 10, 10}, {10, 2, 20, 8}, {0, 0, 20, 10}, {10, 2, 10, 8}},
      // Apart: all four 0.
      {{0, 0, 10, 10}, {11, 0, 20, 10}, {0, 0, 20, 10}, {0, 0, 0, 0}},
      {{-10, -10, -5, -5}, {0, 0, 5, 5}, {-10, -10, 5, 5}, {0, 0, 0, 0}},
  };
  // Both operations must give the same result in either order.
  for (const C& c : cases) {
    EXPECT_TRUE(Same(c.a + c.b, c.sum));
    EXPECT_TRUE(Same(c.b + c.a, c.sum));
    EXPECT_TRUE(Same(c.a.GetIntersection(c.b), c.common));
    EXPECT_TRUE(Same(c.b.GetIntersection(c.a), c.common));
  }
  struct V {
    Box b;
    bool valid, empty;
  };
  // A box of zero width is valid yet empty, and one with swapped edges is invalid and also empty,
  // so neither answer can be derived from the other.
  const V boxes[] = {{{0, 0, 10, 10}, true, false}, {{0, 0, 0, 10}, true, true},   {{0, 0, 1, 1}, true, false},
                     {{5, 0, 4, 10}, false, true},  {{0, 5, 10, 4}, false, true}};
  for (const V& v : boxes) {
    EXPECT_EQ(v.b.IsValid(), v.valid);
    EXPECT_EQ(v.b.IsEmpty(), v.empty);
  }
}

}  // namespace image_rectangle_test
