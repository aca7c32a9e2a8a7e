/*
 * Checks that a new chapter list holds no chapters but already has 200 slots, and that a second
 * counted pointer shares the object and keeps it alive after a.reset().
 */
#include "encode/chapterpoints.h"

#include <gtest/gtest.h>

namespace encode_chapterpoints_test {

TEST(ChapterPoints, EmptyListWithRoomFor200) {
  LCountedPtr<ChapterPoints> a(new ChapterPoints);
  EXPECT_EQ(a->nReserved, 0u);
  EXPECT_DOUBLE_EQ(a->fps, 25.0);
  EXPECT_EQ(a->iCapacity, 200);
  EXPECT_EQ(a->times.Size, 200u);
  EXPECT_EQ(a->nCount, 0);
  EXPECT_EQ(a->times.p[199], 0);

  LCountedPtr<ChapterPoints> b(a);
  b->times.p[0] = 90000;
  b->nCount = 1;
  EXPECT_EQ(a->nRefCount, 2u);
  a.reset();
  EXPECT_EQ(b->nRefCount, 1u);
  EXPECT_EQ(b->times.p[0], 90000);
}

}  // namespace encode_chapterpoints_test
