#pragma once
// Pixel formats, the pixel structures that name them, and the picture format.
#include <cstdint>

// The codes are stored and passed as integers and index the conversion table.
enum pixelformat_t : int32_t {
  PF_NONE = -1,
  PF_B8G8R8A8 = 0,
  PF_B8G8R8 = 1,
  PF_B5G6R5 = 2,
  PF_B5G5R5A1 = 3,
  PF_B5G5R5X1 = 4,
  PF_R8G8B8A8 = 5,
  PF_YUYV422 = 6,   // packed 4:2:2, video range
  PF_YUV420P = 7,   // planar 4:2:0, video range
  PF_YUVJ420P = 8,  // planar 4:2:0, full range
  PF_I4 = 9,
  PF_I8 = 10,
};

// Bits per pixel of the packed formats for the stride rules; 0 for the others.
inline uint32_t LPixelFormatBits(int pf) {
  static const uint8_t bits[11] = {32, 24, 16, 16, 16, 32, 16, 0, 0, 4, 8};
  return static_cast<uint32_t>(pf) <= 10u ? bits[pf] : 0;
}

struct LImageFormat {
  pixelformat_t pf = PF_NONE;
  int32_t iWidth = 0;
  int32_t iHeight = 0;
  uint32_t HorizontalResolution = 0;
  uint32_t VerticalResolution = 0;
  uint32_t nWidthBytes = 0;  // luma stride of the planar formats
  bool bUpsideDown = false;  // rows (of the luma plane) stored bottom-up
  uint32_t nWidthBytesPlanarU = 0;
  uint32_t nWidthBytesPlanarV = 0;
  // 0: pixels in one block; 1: the store's data is an array of three plane pointers.
  int32_t iBufferEncoding = 0;

  bool IsValid() const;
  void SetDefaultAlignment();
  uint64_t CalculateBufferSize64() const;
  // 0 when the size does not fit 32 bits.
  uint32_t CalculateBufferSize() const;
};

int LGetScanLineSize(int width, pixelformat_t pf);
void LInscribeRect(int aspectWidth, int aspectHeight, int boxWidth, int boxHeight, int& width, int& height);
