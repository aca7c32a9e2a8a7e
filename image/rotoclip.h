#pragma once
// Quarter turns with a clip rectangle in one pass; the part of the rectangle beyond the
// turned picture is filled.
#include <cstdint>

#include "image/imageprocess.h"

// As a clip area right and bottom are exclusive.
struct LRectangle {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;

  // This rectangle moved, and shrunk where larger, to lie inside r.
  LRectangle ForceInside(LRectangle const& r) const;
  // Each edge clamped into r: left and right into [r.left, r.right], top and
  // bottom into [r.top, r.bottom].
  LRectangle Crop(LRectangle const& r) const;
  // The two overlap with a positive area; a shared edge is no overlap.
  bool Intersect(LRectangle const& r) const;
  bool operator==(LRectangle const&) const = default;
};

class LImgProRotoClip {
 public:
  int32_t iAngle;      // 0..359
  LRectangle rcClip;  // in pixels of the turned picture

  LImgProRotoClip(int angle, LRectangle const& rect);
  static int NormalizeAngle(int angle);
  static void NormalizeRect(LRectangle& rect);
  void GetOutputDimensions(int& width, int& height) const;
  // Codes 0 to 4; 2 for other codes and for angles that are not quarter turns.
  LProcessResult ProcessImage(LImageBuffer& dst, LImageBuffer const& src);
};

class LImgProRotoClipYUV420P : public LImgProRotoClip {
 public:
  int32_t iBlankY = 16, iBlankU = 128, iBlankV = 128;

  LImgProRotoClipYUV420P(int angle, LRectangle const& rect);
  void InitBlankColor();
  void ProcessImage(LImageBuffer& dst, LImageBuffer const& src);
  void ProcessPlane(uint8_t* dst, int dstWidth, int dstStride, int dstHeight, const uint8_t* src, int srcWidth,
                    int srcStride, int srcHeight, LRectangle const& rect, int fill) const;
};

LProcessResult RotateClipBuffer(LImageBuffer& dst, LImageBuffer const& src, int& angle, unsigned long pixelSize,
                                LRectangle& rect);

template <>
inline LProcessResult LApplyImageProcess<LImgProRotoClip>(LImageBuffer& dst, LImageBuffer const& src,
                                                          LImgProRotoClip& proc, LProcessInterface&) {
  return proc.ProcessImage(dst, src);
}
