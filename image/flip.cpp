/*
 * Mirrors pictures left to right, top to bottom or both, either in place or from one picture into
 * another. LImgProFlip reads the mode from the shared atomic iMode and hands packed pixels to one
 * of the three single-purpose classes, while planar YUV takes its own path, plane by plane.
 * Two-picture calls whose buffers turn out to be the same fall back to the in-place version. The
 * result is 0 when done, 1 when the caller asked to stop, which can leave the picture partly
 * processed, and 2 when the picture or mode is refused.
 */
#include "image/flip.h"

#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {
// Row i counts from the top as displayed. A bottom-up picture of height 4 keeps display row 0 in
// memory row 3. Byte is const or not to suit the buffer, so one template serves source and
// destination.
template <class Byte, class Buffer>
Byte* DisplayRow(Buffer& b, int i) {
  const int row = b.imf.bUpsideDown ? b.imf.iHeight - 1 - i : i;
  return b.GetData() + static_cast<ptrdiff_t>(row) * b.imf.nWidthBytes;
}

// j is one past the last pixel still to be swapped. The vector loop needs eight remaining pixels
// so that its two blocks of four do not overlap, and it loads both before storing either. For w =
// 10 it runs once, leaving i = 4 and j = 6, and the scalar loop swaps pixels 4 and 5. An odd
// middle pixel stays put.
template <class P>
void ReverseInPlace(P* row, int w) {
  int i = 0, j = w;
#if defined(__SSE2__)
  if constexpr (sizeof(P) == 4) {
    for (; j - i >= 8; i += 4, j -= 4) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j - 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_shuffle_epi32(b, 0x1B));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + j - 4), _mm_shuffle_epi32(a, 0x1B));
    }
  }
#endif
  for (--j; i < j; ++i, --j) std::swap(row[i], row[j]);
}

// d and s must not overlap, since pixels are written before the whole row is read. For w = 6 the
// vector step puts s[5] to s[2] into d[0] to d[3], and the tail copies s[1] and s[0].
template <class P>
void ReverseCopy(P* d, const P* s, int w) {
  int x = 0;
#if defined(__SSE2__)
  if constexpr (sizeof(P) == 4) {
    for (; x + 4 <= w; x += 4)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
                       _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + w - 4 - x)), 0x1B));
  }
#endif
  for (; x < w; ++x) d[x] = s[w - 1 - x];
}

void SwapBytes(unsigned char* a, unsigned char* b, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), y);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), x);
  }
#endif
  for (; i < n; ++i) std::swap(a[i], b[i]);
}

// 32-bit pictures flip without stop tests, as one fast pass over the frame.
template <class P>
bool Stop(LProcessInterface& pi) {
  return !std::is_same_v<P, LPFB8G8R8A8> && pi.IsToStop();
}

// Two pictures without data both return null, and the null test keeps them from counting as one
// buffer.
bool SameBuffer(const LImageBuffer& a, const LImageBuffer& b) {
  return &a == &b || (a.GetData() != nullptr && a.GetData() == b.GetData());
}

bool IsPlanar(int pf) { return pf == PF_YUV420P || pf == PF_YUVJ420P; }

// Planar pictures with all three planes and strides that hold their rows.
bool PlanesHold(const LImageBuffer& b) {
  if (!IsPlanar(b.imf.pf) || !b.IsValid() || !b.GetData() || !b.GetFirstScanLineU() || !b.GetFirstScanLineV())
    return false;
  // Chroma widths round up, so width 5 needs a luma stride of at least 5 and chroma strides of at
  // least 3. The 64-bit type keeps w + 1 from overflowing.
  const uint64_t w = static_cast<uint64_t>(b.imf.iWidth), cw = (w + 1) >> 1;
  return b.imf.nWidthBytes >= w && b.imf.nWidthBytesPlanarU >= cw && b.imf.nWidthBytesPlanarV >= cw;
}

// A view that owns nothing. step is signed, so Row can walk a bottom-up plane from its displayed
// top.
struct Plane {
  unsigned char* first;
  ptrdiff_t step;
  int width, height;
  unsigned char* Row(int i) const { return first + i * step; }
};

// Y in display order, U and V in memory order.
void GetPlanes(const LImageBuffer& b, Plane out[3]) {
  const LImageFormat& f = b.imf;
  const ptrdiff_t s = static_cast<ptrdiff_t>(f.nWidthBytes);
  // With height 4 and stride 8, a bottom-up plane starts at byte 24 and steps by -8, so Row(3) is
  // the start of the buffer. Nothing is checked here: callers run PlanesHold first.
  out[0] = f.bUpsideDown ? Plane{b.GetData() + (f.iHeight - 1) * s, -s, f.iWidth, f.iHeight}
                         : Plane{b.GetData(), s, f.iWidth, f.iHeight};
  const int cw = static_cast<int>((static_cast<int64_t>(f.iWidth) + 1) >> 1);
  const int ch = static_cast<int>((static_cast<int64_t>(f.iHeight) + 1) >> 1);
  out[1] = Plane{b.GetFirstScanLineU(), static_cast<ptrdiff_t>(f.nWidthBytesPlanarU), cw, ch};
  out[2] = Plane{b.GetFirstScanLineV(), static_cast<ptrdiff_t>(f.nWidthBytesPlanarV), cw, ch};
}
}  // namespace

// ---------------------------------------------------------------------------

template <class P>
LProcessResult LImgProFlipHorizontal::ProcessImage(LProcessInterface& pi, LImageBuffer& image) {
  if (!LImageRowsHold(image, sizeof(P))) return 2;
  const int w = image.imf.iWidth;
  for (int i = 0; i < image.imf.iHeight; ++i) {
    // Stopping here leaves the rows before i mirrored and the rest as they were.
    if (Stop<P>(pi)) return 1;
    ReverseInPlace(reinterpret_cast<P*>(DisplayRow<unsigned char>(image, i)), w);
  }
  return 0;
}

template <class P>
LProcessResult LImgProFlipVertical::ProcessImage(LProcessInterface& pi, LImageBuffer& image) {
  if (!LImageRowsHold(image, sizeof(P))) return 2;
  const int h = image.imf.iHeight;
  const size_t bytes = static_cast<size_t>(image.imf.iWidth) * sizeof(P);
  // Half the height is enough because each step settles two rows. With h = 5, rows 0 and 4 and
  // rows 1 and 3 trade places and row 2 stays. Only pixel bytes move, not the padding.
  for (int i = 0; i < h / 2; ++i) {
    if (Stop<P>(pi)) return 1;
    SwapBytes(DisplayRow<unsigned char>(image, i), DisplayRow<unsigned char>(image, h - 1 - i), bytes);
  }
  return 0;
}

template <class P>
LProcessResult LImgProFlipHorizontalAndVertical::ProcessImage(LProcessInterface& pi, LImageBuffer& image) {
  if (!LImageRowsHold(image, sizeof(P))) return 2;
  const int w = image.imf.iWidth, h = image.imf.iHeight;
  const size_t bytes = static_cast<size_t>(w) * sizeof(P);
  for (int i = 0; i < h / 2; ++i) {
    if (Stop<P>(pi)) return 1;
    unsigned char* a = DisplayRow<unsigned char>(image, i);
    unsigned char* b = DisplayRow<unsigned char>(image, h - 1 - i);
    ReverseInPlace(reinterpret_cast<P*>(a), w);
    ReverseInPlace(reinterpret_cast<P*>(b), w);
    SwapBytes(a, b, bytes);
  }
  // The middle row of an odd height has no partner to trade with, but its pixels must still be
  // reversed.
  if (h & 1) ReverseInPlace(reinterpret_cast<P*>(DisplayRow<unsigned char>(image, h / 2)), w);
  return 0;
}

namespace {
// mode 1 horizontal, 2 vertical, 3 both; dst and src are different pictures of one shape.
template <class P>
LProcessResult FlipInto(LProcessInterface& pi, LImageBuffer& dst, const LImageBuffer& src, int mode) {
  if (!LImageSameShape(dst, src, sizeof(P))) return 2;
  const int w = src.imf.iWidth, h = src.imf.iHeight;
  for (int i = 0; i < h; ++i) {
    if (Stop<P>(pi)) return 1;
    const P* s = reinterpret_cast<const P*>(DisplayRow<const unsigned char>(src, i));
    // Mode 1 keeps the row number; modes 2 and 3 mirror it. Pixel order within the row changes
    // only in modes 1 and 3.
    P* d = reinterpret_cast<P*>(DisplayRow<unsigned char>(dst, mode == 1 ? i : h - 1 - i));
    if (mode == 2)
      std::memcpy(d, s, static_cast<size_t>(w) * sizeof(P));
    else
      ReverseCopy(d, s, w);
  }
  return 0;
}
}  // namespace

template <class P>
LProcessResult LImgProFlipHorizontal::ProcessImage(LProcessInterface& pi, LImageBuffer& dst, const LImageBuffer& src) {
  // FlipInto on a single buffer would overwrite pixels it has yet to read, so a shared buffer goes
  // to the swapping version.
  if (SameBuffer(dst, src)) return ProcessImage<P>(pi, dst);
  return FlipInto<P>(pi, dst, src, 1);
}

template <class P>
LProcessResult LImgProFlipVertical::ProcessImage(LProcessInterface& pi, LImageBuffer& dst, const LImageBuffer& src) {
  if (SameBuffer(dst, src)) return ProcessImage<P>(pi, dst);
  return FlipInto<P>(pi, dst, src, 2);
}

template <class P>
LProcessResult LImgProFlipHorizontalAndVertical::ProcessImage(LProcessInterface& pi, LImageBuffer& dst,
                                                              const LImageBuffer& src) {
  if (SameBuffer(dst, src)) return ProcessImage<P>(pi, dst);
  return FlipInto<P>(pi, dst, src, 3);
}

template <class P>
LProcessResult LImgProFlip::ProcessImage(LProcessInterface& pi, LImageBuffer& image) {
  // The mode is read once per call, so a change from another thread cannot mix two modes in one
  // picture. Relaxed order is enough as only the value itself matters.
  switch (iMode.load(std::memory_order_relaxed)) {
    case 0: return 0;
    case 1: return LImgProFlipHorizontal().ProcessImage<P>(pi, image);
    case 2: return LImgProFlipVertical().ProcessImage<P>(pi, image);
    case 3: return LImgProFlipHorizontalAndVertical().ProcessImage<P>(pi, image);
    default: return 2;
  }
}

template <class P>
LProcessResult LImgProFlip::ProcessImage(LProcessInterface& pi, LImageBuffer& dst, const LImageBuffer& src) {
  switch (iMode.load(std::memory_order_relaxed)) {
    case 0: LImageBufferCopy(dst, src); return 0;
    case 1: return LImgProFlipHorizontal().ProcessImage<P>(pi, dst, src);
    case 2: return LImgProFlipVertical().ProcessImage<P>(pi, dst, src);
    case 3: return LImgProFlipHorizontalAndVertical().ProcessImage<P>(pi, dst, src);
    default: return 2;
  }
}

LProcessResult LImgProFlip::ProcessImage(LProcessInterface& pi, LImageBuffer& dst, const LImageBuffer& src) {
  if (IsPlanar(src.imf.pf)) return ProcessImageYUV420P(pi, dst, src);
  // The tag pointer only carries the pixel type into the lambda; it is never dereferenced.
  return LDispatchPixelType(src.imf.pf, [&](auto* tag) -> LProcessResult {
    return ProcessImage<std::remove_pointer_t<decltype(tag)>>(pi, dst, src);
  });
}

LProcessResult LImgProFlip::ProcessImageYUV420P(LProcessInterface& pi, LImageBuffer& image) {
  const int mode = iMode.load(std::memory_order_relaxed);
  if (mode == 0 || mode > 3 || mode < 0) return 0;
  if (!PlanesHold(image)) return 2;
  Plane planes[3];
  GetPlanes(image, planes);
  // The mode works as two bits: 2 flips rows, 1 reverses within rows, and 3 does both in turn.
  // Only the row swaps test for a stop, and one there can leave Y flipped while U and V are not.
  if (mode >= 2) {
    for (const Plane& p : planes) {
      for (int i = 0; i < p.height / 2; ++i) {
        if (pi.IsToStop()) return 1;
        SwapBytes(p.Row(i), p.Row(p.height - 1 - i), static_cast<size_t>(p.width));
      }
    }
  }
  if (mode & 1) {
    for (const Plane& p : planes)
      for (int i = 0; i < p.height; ++i) ReverseInPlace(p.Row(i), p.width);
  }
  return 0;
}

LProcessResult LImgProFlip::ProcessImageYUV420P(LProcessInterface& pi, LImageBuffer& dst, const LImageBuffer& src) {
  if (SameBuffer(dst, src)) return ProcessImageYUV420P(pi, dst);
  const int mode = iMode.load(std::memory_order_relaxed);
  if (mode == 0) {
    LImageBufferCopy(dst, src);
    return 0;
  }
  // A horizontal flip into a second planar picture is not offered.
  if (mode == 1) return 2;
  if (mode > 3 || mode < 0) return 0;
  // Both pictures must have the same planar format, so no conversion between the two ranges
  // happens here.
  if (!PlanesHold(dst) || !PlanesHold(src) || dst.imf.pf != src.imf.pf || dst.imf.iWidth != src.imf.iWidth ||
      dst.imf.iHeight != src.imf.iHeight)
    return 2;
  Plane d[3], s[3];
  GetPlanes(dst, d);
  GetPlanes(src, s);
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < s[k].height; ++i) {
      if (pi.IsToStop()) return 1;
      std::memcpy(d[k].Row(s[k].height - 1 - i), s[k].Row(i), static_cast<size_t>(s[k].width));
    }
  }
  return mode == 2 ? 0 : 2;
}

// The template bodies live in this source file, so callers elsewhere can link only to what is
// instantiated here. A new pixel type needs its own line below.
#define LFLIP_INSTANTIATE(P)                                                                                        \
  template LProcessResult LImgProFlip::ProcessImage<P>(LProcessInterface&, LImageBuffer&);                          \
  template LProcessResult LImgProFlip::ProcessImage<P>(LProcessInterface&, LImageBuffer&, const LImageBuffer&);     \
  template LProcessResult LImgProFlipHorizontal::ProcessImage<P>(LProcessInterface&, LImageBuffer&);                \
  template LProcessResult LImgProFlipVertical::ProcessImage<P>(LProcessInterface&, LImageBuffer&);                  \
  template LProcessResult LImgProFlipHorizontalAndVertical::ProcessImage<P>(LProcessInterface&, LImageBuffer&);
LFLIP_INSTANTIATE(LPFB8G8R8A8)
LFLIP_INSTANTIATE(LPFB8G8R8)
LFLIP_INSTANTIATE(LPFB5G6R5)
LFLIP_INSTANTIATE(LPFB5G5R5A1)
LFLIP_INSTANTIATE(LPFB5G5R5X1)
#undef LFLIP_INSTANTIATE
