#pragma once
// Bilinear scaling of RGB pictures and of planar 4:2:0 pictures into a destination
// whose size the caller has chosen. Integer Bresenham walks; the generic scaler works out
// its row walk once per picture into a table, the others allocate no memory.
#include <cstdint>

#include "image/imageprocess.h"

// Entry n is 255 / n (entry 0 is 0); shared by all scalers, never written.
const unsigned char* LScaleBiHelperGetDivTable();

// Weight of sample k (1..r) of a run of r samples between two exact samples. Runs of 255
// and more (scales beyond 256:1) divide exactly instead of using the 8-bit table, so every
// sample of such a run is written with a weight that grows along it.
inline unsigned LScaleBiRunWeight(const unsigned char* table, int k, int r) {
  if (r < 255) return static_cast<unsigned>(k * table[r + 1]) & 255u;
  return static_cast<unsigned>((static_cast<int64_t>(k) * 255) / (r + 1));
}
// Weight of the blend at the end of a reduction run of r skipped samples.
inline unsigned LScaleBiStepWeight(const unsigned char* table, int r) { return r < 255 ? table[r + 1] : 0u; }

class LImgProScaleBi {
 public:
  const unsigned char* pDivTable = LScaleBiHelperGetDivTable();
  // The area of the source that is scaled, in display rows and columns; a width of 0
  // stands for the whole picture. An area not wholly inside the source is refused.
  int iSrcLeft = 0;
  int iSrcTop = 0;
  int iSrcWidth = 0;
  int iSrcHeight = 0;

  template <class T>
  LProcessResult ProcessImage(LProcessInterface& pi, LImageBuffer& dst, LImageBuffer const& src);
  template <class T>
  void DrawLine(T* dst, T const* src, int dstLast, int srcLast) const;
  template <class T>
  void DrawLineDownscale(T* dst, T const* src, int dstLast, int srcLast) const;

  void lerp(const LPFB8G8R8A8& a, const LPFB8G8R8A8& b, unsigned char w, LPFB8G8R8A8& out) const;
  void lerp(const LPFB8G8R8& a, const LPFB8G8R8& b, unsigned char w, LPFB8G8R8& out) const;
  void lerp(const LPFB5G6R5& a, const LPFB5G6R5& b, unsigned char w, LPFB5G6R5& out) const;
  void lerp(const LPFB5G5R5A1& a, const LPFB5G5R5A1& b, unsigned char w, LPFB5G5R5A1& out) const;
  void lerp(const LPFB5G5R5X1& a, const LPFB5G5R5X1& b, unsigned char w, LPFB5G5R5X1& out) const;
};

// 32-bit pictures only, 7-bit weights, four channels at once.
class LImgProScaleBiFast {
 public:
  const unsigned char* pDivTable = LScaleBiHelperGetDivTable();

  void ScaleBiB8G8R8A8(LImageBuffer& dst, LImageBuffer const& src);
  void DrawLine(LPFB8G8R8A8* dst, LPFB8G8R8A8 const* src, int dstWidth, int srcWidth);
  void DrawLerpLine(LPFB8G8R8A8* dst, LPFB8G8R8A8* a, LPFB8G8R8A8* b, unsigned char w, int count);
};

class LImgProScaleBiYUV420P {
 public:
  const unsigned char* pDivTable = LScaleBiHelperGetDivTable();

  void ScaleBiYUVP(LImageBuffer& dst, LImageBuffer const& src);
  void ScaleBiGrayscale(uint8_t* dst, int dstWidth, int dstStride, int dstHeight, const uint8_t* src, int srcWidth,
                        int srcStride, int srcHeight) const;
  void ScaleBiGrayscaleDual(uint8_t* dstU, uint8_t* dstV, int dstWidth, int dstStride, int dstHeight,
                            const uint8_t* srcU, const uint8_t* srcV, int srcWidth, int srcStride,
                            int srcHeight) const;
  void DrawLineGrayscale(uint8_t* dst, const uint8_t* src, int dstLast, int srcLast) const;
  void DrawLineGrayscaleDownscale(uint8_t* dst, const uint8_t* src, int dstLast, int srcLast) const;
  void DrawLineGrayscaleDual(uint8_t* dstU, uint8_t* dstV, const uint8_t* srcU, const uint8_t* srcV, int dstLast,
                             int srcLast) const;
  void DrawLineGrayscaleDownscaleDual(uint8_t* dstU, uint8_t* dstV, const uint8_t* srcU, const uint8_t* srcV,
                                      int dstLast, int srcLast) const;
  void DrawLerpLineGrayscale(uint8_t* dst, const uint8_t* a, const uint8_t* b, unsigned char w, int count) const;
};

