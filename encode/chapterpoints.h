#pragma once
// The chapter times that an export job keeps, shared through LCountedPtr.
#include <cstdint>

#include "base/gen/array.h"
#include "base/gen/ptr.h"

struct ChapterPoints : LCountedObject {
  uint32_t nReserved = 0;
  double fps = 25.0;
  int32_t iCapacity = 200;
  LSizedArray<int64_t> times;
  int32_t nCount = 0;

  ChapterPoints();
  ChapterPoints(const ChapterPoints&) = delete;
  ChapterPoints& operator=(const ChapterPoints&) = delete;
};
