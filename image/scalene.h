#pragma once
// Nearest-neighbour scaling of an area of an RGB picture.
#include "image/imageprocess.h"

class LImgProScaleNe {
 public:
  // The source area in source pixels; 4294967295 stands for the whole picture.
  double dLeft = 0.0;
  double dTop = 0.0;
  double dWidth = 4294967295.0;
  double dHeight = 4294967295.0;

  template <class T>
  LProcessResult ProcessImage(LProcessInterface& pi, LImageBuffer& dst, LImageBuffer const& src) const;
};
