#pragma once
// The packed format of a picture as the benchmarks make them.
#include "image/pixelformat.h"

inline LImageFormat BenchFormat(pixelformat_t pf, int w, int h) {
  LImageFormat f;
  f.pf = pf;
  f.iWidth = w;
  f.iHeight = h;
  f.SetDefaultAlignment();
  return f;
}
