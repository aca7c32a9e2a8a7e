/*
 * Each destination pixel is looked up backwards through the turn in the source, so no turned
 * picture is stored in between. The constructor brings angle and rectangle into normal form;
 * ProcessImage then picks the pixel size for packed formats, while the YUV class runs the same
 * template once per plane with halved chroma geometry. Both paths first test whether the rectangle
 * misses the turned picture and in that case leave the work to Black; otherwise TurnClip fills the
 * margins and copies the rest. In TurnClip the destination's own size decides how much is written,
 * and the rectangle supplies only the offset.
 */
#include "image/rotoclip.h"

#include <algorithm>
#include <cstring>

#include "image/convert.h"

namespace {
// Bytes alone need no alignment, so even 3-byte pixels can be indexed and assigned as one value.
template <int N>
struct Px {
  uint8_t b[N];
};

bool IsQuarterTurn(int angle) { return angle == 0 || angle == 90 || angle == 180 || angle == 270; }

void TurnedSize(int angle, int w, int h, int& rw, int& rh) {
  const bool side = angle == 90 || angle == 270;
  rw = side ? h : w;
  rh = side ? w : h;
}

bool WhollyOutside(const LRectangle& r, int rw, int rh) {
  return (r.left < 0 && r.right < 0) || (r.top < 0 && r.bottom < 0) || (rw <= r.left && rw <= r.right) ||
         (rh < r.top && rh <= r.bottom);
}

// The 64-bit argument lets TurnClip negate or subtract rectangle edges near the int limits without
// overflow.
int Clamp(int64_t v, int lo, int hi) { return static_cast<int>(v < lo ? lo : (v > hi ? hi : v)); }

// Destination pixel (u, v) shows the turned picture at (left + u, top + v) where that lies
// inside it, else the fill byte. Rows are given as first row and step in the wanted order.
template <int N>
void TurnClip(uint8_t* dFirst, ptrdiff_t dStep, int DW, int DH, const uint8_t* sFirst, ptrdiff_t sStep, int W, int H,
              int angle, const LRectangle& rc, uint8_t fill) {
  using P = Px<N>;
  int RW, RH;
  TurnedSize(angle, W, H, RW, RH);
  auto d = [&](int v) { return reinterpret_cast<P*>(dFirst + v * dStep); };
  auto s = [&](int y) { return reinterpret_cast<const P*>(sFirst + y * sStep); };
  // Rows v0 to v1 - 1 and columns u0 to u1 - 1 show the picture. With RW 100 and DW 50, a left of
  // -10 gives columns 10 to 49, and a left of 80 gives columns 0 to 19. Clamping the end to the
  // start keeps a span from becoming negative.
  const int v0 = Clamp(-static_cast<int64_t>(rc.top), 0, DH);
  const int v1 = Clamp(static_cast<int64_t>(RH) - rc.top, v0, DH);
  const int u0 = Clamp(-static_cast<int64_t>(rc.left), 0, DW);
  const int u1 = Clamp(static_cast<int64_t>(RW) - rc.left, u0, DW);
  const size_t rowBytes = static_cast<size_t>(DW) * N;
  for (int v = 0; v < DH; ++v) {
    if (v < v0 || v >= v1) {
      std::memset(d(v), fill, rowBytes);
      continue;
    }
    std::memset(d(v), fill, static_cast<size_t>(u0) * N);
    std::memset(d(v) + u1, fill, static_cast<size_t>(DW - u1) * N);
  }
  // This has to follow the fill loop, because a destination that shows nothing of the picture must
  // still be filled.
  if (u0 >= u1 || v0 >= v1) return;
  const int left = rc.left, top = rc.top;
  if (angle == 0) {
    // A negative left is made up for by u0, which is at least -left here, so the source column
    // never starts below 0.
    for (int v = v0; v < v1; ++v) std::memcpy(d(v) + u0, s(top + v) + left + u0, static_cast<size_t>(u1 - u0) * N);
    return;
  }
  if (angle == 180) {
    for (int v = v0; v < v1; ++v) {
      // A half turn reverses both axes: row 0 of the turned picture is source row H - 1 read from
      // its right end.
      const P* row = s(H - 1 - (top + v));
      P* out = d(v);
      for (int u = u0; u < u1; ++u) out[u] = row[W - 1 - (left + u)];
    }
    return;
  }
  // Quarter turns in tiles, so the source rows of a tile stay in the cache.
  constexpr int kTile = 8;
  for (int vb = v0; vb < v1; vb += kTile) {
    const int ve = std::min(vb + kTile, v1);
    for (int ub = u0; ub < u1; ub += kTile) {
      const int ue = std::min(ub + kTile, u1);
      for (int v = vb; v < ve; ++v) {
        P* out = d(v);
        const int y = top + v;
        if (angle == 90) {
          // Clockwise: turned column x is source row H - 1 - x, so the bottom left source pixel
          // lands at the top left.
          for (int u = ub; u < ue; ++u) out[u] = s(H - 1 - (left + u))[y];
        } else {
          // Counter-clockwise: the top right source pixel lands at the top left.
          for (int u = ub; u < ue; ++u) out[u] = s(left + u)[W - 1 - y];
        }
      }
    }
  }
}

void Black(LImageBuffer& dst) {
  LGuiColorAlpha black{{0, 0, 0}, 255};
  LCreateBlankImage(dst, black);
}
}  // namespace

LImgProRotoClip::LImgProRotoClip(int angle, LRectangle const& rect) : iAngle(NormalizeAngle(angle)), rcClip(rect) {
  NormalizeRect(rcClip);
}

int LImgProRotoClip::NormalizeAngle(int angle) {
  // The remainder keeps the sign of the dividend: -90 stays -90 and becomes 270 below, while 450
  // gives 90 at once.
  int a = angle % 360;
  if (a < 0) a += 360;
  return a;
}

void LImgProRotoClip::NormalizeRect(LRectangle& rect) {
  if (rect.bottom < rect.top) std::swap(rect.top, rect.bottom);
  if (rect.right < rect.left) std::swap(rect.left, rect.right);
}

// The size is not swapped for quarter turns since rcClip is already in turned pixels. It is
// non-negative as long as the edges are ordered, so code that writes rcClip directly should call
// NormalizeRect.
void LImgProRotoClip::GetOutputDimensions(int& width, int& height) const {
  width = rcClip.right - rcClip.left;
  height = rcClip.bottom - rcClip.top;
}

LProcessResult RotateClipBuffer(LImageBuffer& dst, LImageBuffer const& src, int& angle, unsigned long pixelSize,
                                LRectangle& rect) {
  if (!IsQuarterTurn(angle) || pixelSize < 1 || pixelSize > 4) return 2;
  if (!LImageRowsHold(src, static_cast<uint32_t>(pixelSize))) return 2;
  int RW, RH;
  TurnedSize(angle, src.imf.iWidth, src.imf.iHeight, RW, RH);
  if (WhollyOutside(rect, RW, RH)) {
    Black(dst);
    return 0;
  }
  if (!LImageRowsHold(dst, static_cast<uint32_t>(pixelSize))) return 0;
  // Returns the top row as displayed and the signed step to the next one. An upside-down buffer of
  // 3 rows of 100 bytes starts at byte 200 and steps by -100.
  auto first = [](const LImageBuffer& b, ptrdiff_t& step) {
    const ptrdiff_t s = static_cast<ptrdiff_t>(b.imf.nWidthBytes);
    step = b.imf.bUpsideDown ? -s : s;
    return b.GetData() + (b.imf.bUpsideDown ? (b.imf.iHeight - 1) * s : 0);
  };
  ptrdiff_t ds, ss;
  uint8_t* d = first(dst, ds);
  const uint8_t* s = first(src, ss);
  const int DW = dst.imf.iWidth, DH = dst.imf.iHeight, W = src.imf.iWidth, H = src.imf.iHeight;
  // One instantiation per size lets the pixel copies have a length fixed at compile time.
  switch (pixelSize) {
    case 1: TurnClip<1>(d, ds, DW, DH, s, ss, W, H, angle, rect, 0); break;
    case 2: TurnClip<2>(d, ds, DW, DH, s, ss, W, H, angle, rect, 0); break;
    case 3: TurnClip<3>(d, ds, DW, DH, s, ss, W, H, angle, rect, 0); break;
    default: TurnClip<4>(d, ds, DW, DH, s, ss, W, H, angle, rect, 0); break;
  }
  return 0;
}

LProcessResult LImgProRotoClip::ProcessImage(LImageBuffer& dst, LImageBuffer const& src) {
  // Bytes per pixel, indexed by the format code; the range check below guards the lookup.
  static const unsigned long sizes[5] = {4, 3, 2, 2, 2};
  const int pf = src.imf.pf;
  if (pf < 0 || pf > 4) return 2;
  return RotateClipBuffer(dst, src, iAngle, sizes[pf], rcClip);
}

// ---------------------------------------------------------------------------

LImgProRotoClipYUV420P::LImgProRotoClipYUV420P(int angle, LRectangle const& rect) : LImgProRotoClip(angle, rect) {
  InitBlankColor();
}

void LImgProRotoClipYUV420P::InitBlankColor() {
  // Video-range black: luma 16 with neutral chroma 128.
  iBlankY = 16;
  iBlankU = 128;
  iBlankV = 128;
}

// A plane is treated as an image with 1-byte pixels. Strides are in bytes, and only the low byte
// of fill is used.
void LImgProRotoClipYUV420P::ProcessPlane(uint8_t* dst, int dstWidth, int dstStride, int dstHeight, const uint8_t* src,
                                          int srcWidth, int srcStride, int srcHeight, LRectangle const& rect,
                                          int fill) const {
  if (!IsQuarterTurn(iAngle) || dstWidth < 1 || dstHeight < 1 || srcWidth < 1 || srcHeight < 1) return;
  TurnClip<1>(dst, dstStride, dstWidth, dstHeight, src, srcStride, srcWidth, srcHeight, iAngle, rect,
              static_cast<uint8_t>(fill));
}

void LImgProRotoClipYUV420P::ProcessImage(LImageBuffer& dst, LImageBuffer const& src) {
  if (!IsQuarterTurn(iAngle)) return;
  const LImageFormat& sf = src.imf;
  const LImageFormat& df = dst.imf;
  if (!LConvertCheck(src, sf.pf, src, sf.pf) || (sf.pf != PF_YUV420P && sf.pf != PF_YUVJ420P)) return;
  int RW, RH;
  TurnedSize(iAngle, sf.iWidth, sf.iHeight, RW, RH);
  if (WhollyOutside(rcClip, RW, RH)) {
    Black(dst);
    return;
  }
  if (df.iWidth < 1 || df.iHeight < 1) return;
  if (!LConvertCheck(dst, df.pf, dst, df.pf) || (df.pf != PF_YUV420P && df.pf != PF_YUVJ420P)) return;
  ProcessPlane(dst.GetData(), df.iWidth, static_cast<int>(df.nWidthBytes), df.iHeight, src.GetData(), sf.iWidth,
               static_cast<int>(sf.nWidthBytes), sf.iHeight, rcClip, iBlankY);
  // Chroma planes round up, so a 5x3 image has 3x2 chroma samples.
  const int dcw = (df.iWidth + 1) >> 1, dch = (df.iHeight + 1) >> 1;
  const int scw = (sf.iWidth + 1) >> 1, sch = (sf.iHeight + 1) >> 1;
  // The shift rounds toward minus infinity, so a left edge of -3 becomes -2. The far edges follow
  // from the destination's chroma size, not from halving rcClip's.
  const LRectangle c{rcClip.left >> 1, rcClip.top >> 1, (rcClip.left >> 1) + dcw, (rcClip.top >> 1) + dch};
  ProcessPlane(dst.GetFirstScanLineU(), dcw, static_cast<int>(df.nWidthBytesPlanarU), dch, src.GetFirstScanLineU(),
               scw, static_cast<int>(sf.nWidthBytesPlanarU), sch, c, iBlankU);
  ProcessPlane(dst.GetFirstScanLineV(), dcw, static_cast<int>(df.nWidthBytesPlanarV), dch, src.GetFirstScanLineV(),
               scw, static_cast<int>(sf.nWidthBytesPlanarV), sch, c, iBlankV);
}

namespace {
// Overloads the 64-bit Clamp above; calls with int32_t arguments match this one exactly.
int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }
}  // namespace

// A rectangle wholly outside r collapses onto the nearest edge: 12 to 15 cropped into 0 to 10
// becomes 10 to 10, with no width.
LRectangle LRectangle::Crop(LRectangle const& r) const {
  return LRectangle{Clamp(left, r.left, r.right), Clamp(top, r.top, r.bottom), Clamp(right, r.left, r.right),
                    Clamp(bottom, r.top, r.bottom)};
}

bool LRectangle::Intersect(LRectangle const& r) const {
  return std::min(right, r.right) > std::max(left, r.left) && std::min(bottom, r.bottom) > std::max(top, r.top);
}

LRectangle LRectangle::ForceInside(LRectangle const& r) const {
  // Shrinking comes first, so that pulling back from the far edge cannot cross the near one. With
  // r from 0 to 10, a span of 8 to 14 keeps its width 6 and moves to 4 to 10.
  const int32_t w = std::min(right - left, r.right - r.left);
  const int32_t h = std::min(bottom - top, r.bottom - r.top);
  int32_t x = left, y = top;
  if (x < r.left)
    x = r.left;
  else if (x + w > r.right)
    x = r.right - w;
  if (y < r.top)
    y = r.top;
  else if (y + h > r.bottom)
    y = r.bottom - h;
  return LRectangle{x, y, x + w, y + h};
}
