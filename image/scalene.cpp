/*
 * Fills each destination pixel with the one source pixel under its centre, without blending. The
 * column and row choices are worked out once into two index tables, so the pixel loop does no area
 * arithmetic. Rows are addressed in display order, which lets source and destination be stored in
 * opposite directions. The result is 0 when done, 1 when stopped and 2 when refused.
 */
#include "image/scalene.h"

#include <cstring>

namespace {
template <class Byte, class Buffer>
Byte* DisplayRow(Buffer& b, int i) {
  // Of 10 rows stored upside down, display row 0 is stored row 9.
  const int row = b.imf.bUpsideDown ? b.imf.iHeight - 1 - i : i;
  return b.GetData() + static_cast<ptrdiff_t>(row) * b.imf.nWidthBytes;
}

// Source index under the centre of each destination cell, kept inside the source.
bool BuildTable(int* table, int count, double size, double origin, int limit) {
  for (int i = 0; i < count; ++i) {
    // Enlarging 2 samples to 4 gives 0.25, 0.75, 1.25 and 1.75, hence indices 0, 0, 1 and 1.
    const double v = (i + 0.5) * size / count + origin;
    int k = static_cast<int>(v);
    if (k >= limit) k = limit - 1;
    if (k < 0) k = 0;
    table[i] = k;
  }
  return true;
}
}  // namespace

template <class T>
LProcessResult LImgProScaleNe::ProcessImage(LProcessInterface& pi, LImageBuffer& dst, LImageBuffer const& src) const {
  const int dw = dst.imf.iWidth, dh = dst.imf.iHeight;
  if (dw < 1 || dh < 1) return 0;
  if (!LImageRowsHold(dst, sizeof(T)) || !LImageRowsHold(src, sizeof(T))) return 2;
  const int sw = src.imf.iWidth, sh = src.imf.iHeight;
  // An area that starts outside the source has no pixels to pick.
  if (!(dLeft >= 0.0 && dLeft < sw && dTop >= 0.0 && dTop < sh)) return 2;
  double w = dWidth, h = dHeight;
  if (dLeft + w > sw) w = sw - dLeft;
  if (dTop + h > sh) h = sh - dTop;
  // The negated test also refuses a NaN extent, which passes the clipping above unchanged.
  if (!(w > 0.0 && h > 0.0)) return 2;

  int* columns = LMemoryLargeArrayNew<int>(static_cast<uint32_t>(dw));
  int* rows = LMemoryLargeArrayNew<int>(static_cast<uint32_t>(dh));
  if (!columns || !rows) {
    delete[] columns;
    delete[] rows;
    return 2;
  }
  BuildTable(columns, dw, w, dLeft, sw);
  BuildTable(rows, dh, h, dTop, sh);
  LProcessResult result = 0;
  for (int y = 0; y < dh; ++y) {
    // Leaves by break so that both tables are still freed; rows already written stay in dst.
    if (pi.IsToStop()) {
      result = 1;
      break;
    }
    const T* s = reinterpret_cast<const T*>(DisplayRow<const unsigned char>(src, rows[y]));
    T* d = reinterpret_cast<T*>(DisplayRow<unsigned char>(dst, y));
    for (int x = 0; x < dw; ++x) d[x] = s[columns[x]];
  }
  delete[] columns;
  delete[] rows;
  return result;
}

// The template body is visible only in this source, so each pixel type used elsewhere needs an
// instantiation here to link.
template LProcessResult LImgProScaleNe::ProcessImage<LPFB8G8R8A8>(LProcessInterface&, LImageBuffer&, LImageBuffer const&) const;
template LProcessResult LImgProScaleNe::ProcessImage<LPFB8G8R8>(LProcessInterface&, LImageBuffer&, LImageBuffer const&) const;
template LProcessResult LImgProScaleNe::ProcessImage<LPFB5G6R5>(LProcessInterface&, LImageBuffer&, LImageBuffer const&) const;
template LProcessResult LImgProScaleNe::ProcessImage<LPFB5G5R5A1>(LProcessInterface&, LImageBuffer&, LImageBuffer const&) const;
template LProcessResult LImgProScaleNe::ProcessImage<LPFB5G5R5X1>(LProcessInterface&, LImageBuffer&, LImageBuffer const&) const;
