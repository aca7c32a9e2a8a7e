/*
 * Starts with room for 200 chapter times, all zero.
 */
#include "encode/chapterpoints.h"

ChapterPoints::ChapterPoints() : times(200) {
  for (uint32_t i = 0; i < times.Size; ++i) times.p[i] = 0;
}
