#include "image/pixelformat.h"

bool LImageFormat::IsValid() const {
  if (pf == PF_NONE || iWidth < 1 || iHeight < 1 || nWidthBytes == 0) return false;
  if (pf == PF_YUV420P || pf == PF_YUVJ420P) return nWidthBytesPlanarU != 0 && nWidthBytesPlanarV != 0;
  return true;
}

namespace {
// Row bytes of a packed format rounded up to 4; 0 when it does not fit 32 bits,
// which leaves the format invalid instead of with a stride too short for its width.
uint32_t PackedStride(uint32_t bits, int32_t width) {
  if (width <= 0) return 0;
  uint64_t bytes = (static_cast<uint64_t>(bits) * static_cast<uint64_t>(width) + 7) >> 3;
  bytes = (bytes + 3) & ~static_cast<uint64_t>(3);
  return bytes > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(bytes);
}
}  // namespace

void LImageFormat::SetDefaultAlignment() {
  if (pf == PF_YUV420P || pf == PF_YUVJ420P) {
    nWidthBytes = iWidth > 0 ? static_cast<uint32_t>(iWidth) : 0;
    nWidthBytesPlanarU = nWidthBytesPlanarV =
        iWidth > 0 ? static_cast<uint32_t>((static_cast<int64_t>(iWidth) + 1) >> 1) : 0;
    return;
  }
  // Half-byte pixels are rounded up to whole bytes; the other codes have whole bytes.
  nWidthBytes = PackedStride(LPixelFormatBits(pf), iWidth);
  nWidthBytesPlanarU = nWidthBytesPlanarV = 0;
}

uint64_t LImageFormat::CalculateBufferSize64() const {
  int64_t c = (pf == PF_YUV420P || pf == PF_YUVJ420P) ? (static_cast<int64_t>(iHeight) + 1) >> 1 : 0;
  return static_cast<uint64_t>(static_cast<int64_t>(iHeight)) * nWidthBytes +
         static_cast<uint64_t>(c) * nWidthBytesPlanarU + static_cast<uint64_t>(c) * nWidthBytesPlanarV;
}

uint32_t LImageFormat::CalculateBufferSize() const {
  uint64_t size = CalculateBufferSize64();
  return size > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(size);
}

int LGetScanLineSize(int width, pixelformat_t pf) {
  int64_t w = width;
  int64_t size;
  switch (pf) {
    case PF_B8G8R8A8:
    case PF_R8G8B8A8: size = 4 * w; break;
    case PF_B8G8R8: size = (3 * w + 3) & ~int64_t(3); break;
    case PF_B5G6R5:
    case PF_B5G5R5A1:
    case PF_B5G5R5X1:
    case PF_YUYV422: size = (2 * w + 3) & ~int64_t(3); break;
    case PF_YUV420P:
    case PF_YUVJ420P: size = w; break;
    case PF_I4: size = ((w + 1) / 2 + 3) & ~int64_t(3); break;
    case PF_I8: size = (w + 3) & ~int64_t(3); break;
    default: size = 0; break;
  }
  // A row that does not fit an int is no row.
  return size < 0 || size > 0x7FFFFFFF ? 0 : static_cast<int>(size);
}

void LInscribeRect(int aspectWidth, int aspectHeight, int boxWidth, int boxHeight, int& width, int& height) {
  if (aspectWidth == 0 || aspectHeight == 0 || boxWidth == 0 || boxHeight == 0) {
    width = height = 0;
    return;
  }
  double r = static_cast<double>(aspectWidth) / aspectHeight;
  double b = static_cast<double>(boxWidth) / boxHeight;
  if (r >= b) {
    width = boxWidth;
    height = static_cast<int>(boxWidth / r + 0.5);
    if (height < 1) height = 1;
  } else {
    height = boxHeight;
    width = static_cast<int>(r * boxHeight + 0.5);
    if (width < 1) width = 1;
  }
}
