/*
 * Resizes images with an integer error-term walk that decides, for rows and columns alike, which
 * source positions are taken whole and which destination positions are blended. WalkRows drives
 * the vertical direction for the generic, fast 32-bit and planar 4:2:0 scalers: rows are first
 * scaled horizontally into the destination and then blended there, so no separate picture buffer
 * is used. The horizontal pattern is the same for every row and is therefore usually worked out
 * once as a table of taps or entries, with a per-row walk as the fallback. Vector paths handle the
 * bulk of a row, and scalar loops with the same arithmetic finish it.
 */
#include "image/scalebi.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {
// Entry n is the integer part of 255 / n.
struct DivTable {
  unsigned char v[256];
  // Clearing v first leaves entry 0 at zero, as the loop starts at 1 to avoid dividing by zero.
  constexpr DivTable() : v() {
    for (int n = 1; n < 256; ++n) v[n] = static_cast<unsigned char>(255 / n);
  }
};
constexpr DivTable arScaleBiHelperDivTable;

// Rows in display order, whatever the storage order.
template <class Byte>
struct Rows {
  // Points at the top row as displayed; step is negative when the buffer is stored bottom up.
  Byte* base;
  ptrdiff_t step;
  Byte* operator()(int i) const { return base + i * step; }
};

// Byte is named by the caller and Buffer is deduced, so one body serves both const sources and
// writable destinations.
template <class Byte, class Buffer>
Rows<Byte> DisplayRows(Buffer& b) {
  Byte* data = b.GetData();
  const ptrdiff_t stride = static_cast<ptrdiff_t>(b.imf.nWidthBytes);
  if (b.imf.bUpsideDown) return {data + (b.imf.iHeight - 1) * stride, -stride};
  return {data, stride};
}

// The vertical walks shared by every scaler. scale(j, i) scales source row i into
// destination row j; blend(out, a, b, w) blends destination rows a and b into row out.
template <class Scale, class Blend>
void WalkRows(int AH, int BH, const unsigned char* table, Scale&& scale, Blend&& blend) {
  // AH and BH are last row indices, not counts. For AH 4 and BH 2, rows 0, 1 and 3 take source
  // rows 0, 1 and 2, row 2 is blended from rows 1 and 3, and row 4 repeats source row 2.
  if (AH >= BH) {
    scale(0, 0);
    int e = 2 * BH - AH, r = 0, s = 0, q = 0;
    for (int t = 1; t <= AH; ++t) {
      if (e < 0) {
        e += 2 * BH;
        ++r;
      } else {
        e += 2 * (BH - AH);
        ++s;
        scale(t, s);
        // The skipped rows lie between q and t. Both ends are already scaled, so scale(t, s) must
        // come before this loop.
        for (int k = 1; k <= r; ++k) blend(q + k, q, t, LScaleBiRunWeight(table, k, r));
        q = t;
        r = 0;
      }
    }
    // Rows after the last step have no later row to blend with, so they repeat the current source
    // row.
    for (int k = 1; k <= r; ++k) scale(q + k, s);
    return;
  }
  // The first and last destination rows serve as scratch rows until the end.
  int e = 2 * AH - BH, r = 0, d = 0;
  for (int k = 0; k < BH; ++k) {
    if (e < 0) {
      e += 2 * AH;
      ++r;
    } else {
      e += 2 * (AH - BH);
      ++d;
      if (r != 0) {
        // Source rows k and k + 1 are scaled into the scratch rows and mixed into row d. Since d
        // can equal AH, blend must accept an output that is also its second input.
        scale(0, k);
        scale(AH, k + 1);
        blend(d, 0, AH, LScaleBiStepWeight(table, r));
        r = 0;
      } else {
        scale(d, k + 1);
      }
    }
  }
  // Done last because the loop has overwritten these rows. With a single destination row the
  // second call wins, and the row shows the last source row.
  scale(0, 0);
  scale(AH, BH);
}

template <class T>
constexpr bool kIs16 = sizeof(T) == 2;
}  // namespace

// The table has static storage: the pointer stays valid for the whole run and nobody frees it.
const unsigned char* LScaleBiHelperGetDivTable() { return arScaleBiHelperDivTable.v; }

// ---------------------------------------------------------------------------
// Generic scaler.

namespace {
// The difference wraps when b is below a, but the sum comes out right: 200 and 100 at weight 128
// give 51200 - 12800 = 38400, which is 150 after the shift by 8.
inline unsigned Mix(unsigned a, unsigned b, unsigned w) { return a * 256 + (b - a) * w; }  // mod 2^32, result 0..65535
}  // namespace

void LImgProScaleBi::lerp(const LPFB8G8R8A8& a, const LPFB8G8R8A8& b, unsigned char w, LPFB8G8R8A8& out) const {
  // The copies allow out to be the same pixel as a or b; otherwise writing blue would spoil
  // nothing yet but later channels could read a changed pixel.
  const LPFB8G8R8A8 x = a, y = b;
  out.blue = static_cast<uint8_t>(Mix(x.blue, y.blue, w) >> 8);
  out.green = static_cast<uint8_t>(Mix(x.green, y.green, w) >> 8);
  out.red = static_cast<uint8_t>(Mix(x.red, y.red, w) >> 8);
  out.alpha = static_cast<uint8_t>(Mix(x.alpha, y.alpha, w) >> 8);
}

void LImgProScaleBi::lerp(const LPFB8G8R8& a, const LPFB8G8R8& b, unsigned char w, LPFB8G8R8& out) const {
  const LPFB8G8R8 x = a, y = b;
  out.blue = static_cast<uint8_t>(Mix(x.blue, y.blue, w) >> 8);
  out.green = static_cast<uint8_t>(Mix(x.green, y.green, w) >> 8);
  out.red = static_cast<uint8_t>(Mix(x.red, y.red, w) >> 8);
}

void LImgProScaleBi::lerp(const LPFB5G6R5& a, const LPFB5G6R5& b, unsigned char w, LPFB5G6R5& out) const {
  // Mix yields 16 bits, so a shift by 11 keeps a 5-bit channel and a shift by 10 the 6-bit green.
  // All channels are read before out is written, which makes copies of a and b unnecessary.
  const unsigned r = Mix(lpf::W5(a.R()), lpf::W5(b.R()), w) >> 11;
  const unsigned g = Mix(lpf::W6(a.G()), lpf::W6(b.G()), w) >> 10;
  const unsigned bl = Mix(lpf::W5(a.B()), lpf::W5(b.B()), w) >> 11;
  out.w = static_cast<uint16_t>((r << 11) | (g << 5) | bl);
}

void LImgProScaleBi::lerp(const LPFB5G5R5A1& a, const LPFB5G5R5A1& b, unsigned char w, LPFB5G5R5A1& out) const {
  const unsigned r = Mix(lpf::W5(a.R()), lpf::W5(b.R()), w) >> 11;
  const unsigned g = Mix(lpf::W5(a.G()), lpf::W5(b.G()), w) >> 11;
  const unsigned bl = Mix(lpf::W5(a.B()), lpf::W5(b.B()), w) >> 11;
  // One alpha bit is blended as 0 or 255 and set again from the midpoint up. Going from set to
  // clear it survives weights up to 127; going from clear to set it appears from 129.
  const unsigned al = Mix((a.w & 0x8000) ? 255 : 0, (b.w & 0x8000) ? 255 : 0, w) >= 32768 ? 0x8000 : 0;
  out.w = static_cast<uint16_t>(al | (r << 10) | (g << 5) | bl);
}

void LImgProScaleBi::lerp(const LPFB5G5R5X1& a, const LPFB5G5R5X1& b, unsigned char w, LPFB5G5R5X1& out) const {
  const unsigned r = Mix(lpf::W5(a.R()), lpf::W5(b.R()), w) >> 11;
  const unsigned g = Mix(lpf::W5(a.G()), lpf::W5(b.G()), w) >> 11;
  const unsigned bl = Mix(lpf::W5(a.B()), lpf::W5(b.B()), w) >> 11;
  // The unused top bit is always written as 1, whatever the inputs hold.
  out.w = static_cast<uint16_t>(0x8000 | (r << 10) | (g << 5) | bl);
}

// Takes last indices, not widths. It follows the enlarging branch of WalkRows, but blends from
// source pixels instead of finished destination ones. ProcessImage falls back on it when no tap
// table is available.
template <class T>
void LImgProScaleBi::DrawLine(T* dst, T const* src, int dstLast, int srcLast) const {
  const int A = dstLast, B = srcLast;
  if (A < B) {
    DrawLineDownscale<T>(dst, src, A, B);
    return;
  }
  dst[0] = src[0];
  int e = 2 * B - A, r = 0, s = 0, q = 0;
  for (int t = 1; t <= A; ++t) {
    if (e < 0) {
      e += 2 * B;
      ++r;
    } else {
      e += 2 * (B - A);
      ++s;
      dst[t] = src[s];
      for (int k = 1; k <= r; ++k)
        lerp(src[s - 1], src[s], static_cast<unsigned char>(LScaleBiRunWeight(pDivTable, k, r)), dst[q + k]);
      q = t;
      r = 0;
    }
  }
  // Pixels past the last step repeat the current source pixel.
  for (int k = 1; k <= r; ++k) dst[q + k] = src[s];
}

// Where source pixels were skipped, the destination pixel is a blend of the two pixels at the
// step; otherwise it is a plain copy.
template <class T>
void LImgProScaleBi::DrawLineDownscale(T* dst, T const* src, int dstLast, int srcLast) const {
  const int A = dstLast, B = srcLast;
  dst[0] = src[0];
  int e = 2 * A - B, r = 0, d = 0;
  for (int k = 0; k < B; ++k) {
    if (e < 0) {
      e += 2 * A;
      ++r;
    } else {
      e += 2 * (A - B);
      ++d;
      if (r != 0) {
        lerp(src[k], src[k + 1], static_cast<unsigned char>(LScaleBiStepWeight(pDivTable, r)), dst[d]);
        r = 0;
      } else {
        dst[d] = src[k + 1];
      }
    }
  }
  // Source pixels left over after the last step replace the pixel written there. For last indices
  // 2 and 4, dst[2] first mixes src[2] and src[3] and ends up mixing src[3] and src[4].
  if (r > 0) lerp(src[B - 1], src[B], static_cast<unsigned char>(LScaleBiStepWeight(pDivTable, r)), dst[d]);
}

namespace {
// Destination pixel from source pixels at and at + 1: weight w of the second;
// w 0 takes the first alone and reads nothing after it.
struct Tap {
  int32_t at;
  uint32_t w;
};

// The taps of a row of dstLast + 1 pixels from one of srcLast + 1, as the
// row walks of DrawLine and DrawLineDownscale write them. False when a pixel
// would stay unwritten.
bool RowTaps(Tap* taps, int A, int B, const unsigned char* table) {
  // The -1 marks a pixel as unwritten, and the check at the end looks for it.
  for (int i = 0; i <= A; ++i) taps[i] = Tap{-1, 0};
  taps[0] = Tap{0, 0};
  if (A >= B) {
    int e = 2 * B - A, r = 0, s = 0, q = 0;
    for (int t = 1; t <= A; ++t) {
      if (e < 0) {
        e += 2 * B;
        ++r;
      } else {
        e += 2 * (B - A);
        ++s;
        taps[t] = Tap{s, 0};
        for (int k = 1; k <= r; ++k) taps[q + k] = Tap{s - 1, LScaleBiRunWeight(table, k, r)};
        q = t;
        r = 0;
      }
    }
    for (int k = 1; k <= r; ++k) taps[q + k] = Tap{s, 0};
  } else {
    int e = 2 * A - B, r = 0, d = 0;
    for (int k = 0; k < B; ++k) {
      if (e < 0) {
        e += 2 * A;
        ++r;
      } else {
        e += 2 * (A - B);
        ++d;
        // A step right after another needs no blend and takes the following source pixel whole.
        taps[d] = r != 0 ? Tap{k, LScaleBiStepWeight(table, r)} : Tap{k + 1, 0};
        r = 0;
      }
    }
    if (r > 0) taps[d] = Tap{B - 1, LScaleBiStepWeight(table, r)};
  }
  // Also refuses a blend that starts at the last source pixel, since its second pixel would lie
  // beyond the row.
  for (int i = 0; i <= A; ++i)
    if (taps[i].at < 0 || taps[i].at > B || (taps[i].w != 0 && taps[i].at >= B)) return false;
  return true;
}

// The blend of Mix on bytes: (a * 256 + (b - a) * w) >> 8, exact in 16 bits.
inline uint8_t MixByte(unsigned a, unsigned b, unsigned w) { return static_cast<uint8_t>(Mix(a, b, w) >> 8); }

// Rows of bytes blended, out[i] from a[i] and b[i]; out may be a or b.
void BlendBytes(uint8_t* out, const uint8_t* a, const uint8_t* b, unsigned w, int n) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i W = _mm_set1_epi16(static_cast<short>(w)), zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i xl = _mm_unpacklo_epi8(x, zero), xh = _mm_unpackhi_epi8(x, zero);
    const __m128i yl = _mm_unpacklo_epi8(y, zero), yh = _mm_unpackhi_epi8(y, zero);
    // The 16-bit lanes wrap in between, but the true result lies within 0 to 65535 and so comes
    // out exact. Both inputs are loaded before the store, which keeps the call valid when out is a
    // or b.
    const __m128i rl = _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(xl, 8), _mm_mullo_epi16(_mm_sub_epi16(yl, xl), W)), 8);
    const __m128i rh = _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(xh, 8), _mm_mullo_epi16(_mm_sub_epi16(yh, xh), W)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(rl, rh));
  }
#endif
  // Finishes the last bytes of the row, or does the whole row where SSE2 is absent.
  for (; i < n; ++i) out[i] = MixByte(a[i], b[i], w);
}

// A row of byte pixels (Bpp bytes, every byte a channel) through its taps.
template <int Bpp>
void TapBytes(uint8_t* d, const uint8_t* s, const Tap* taps, int count, int srcLast) {
  int i = 0;
#if defined(__SSE2__)
  if constexpr (Bpp == 4) {
    const __m128i zero = _mm_setzero_si128();
    for (; i + 2 <= count; i += 2) {
      const Tap t0 = taps[i], t1 = taps[i + 1];
      // Two neighbours are read: the last source pixel goes the scalar way.
      if (t0.at >= srcLast || t1.at >= srcLast) break;
      // Each load brings the 8 bytes of pixels at and at + 1. The unpacks below then gather the
      // first pixels of both taps in A and the second ones in B.
      const __m128i x0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 4 * t0.at)), zero);
      const __m128i x1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 4 * t1.at)), zero);
      const __m128i A = _mm_unpacklo_epi64(x0, x1), B = _mm_unpackhi_epi64(x0, x1);
      // Each tap's weight fills the four lanes of its own pixel. A weight of 0 leaves A unchanged,
      // so plain copies need no separate path here.
      const __m128i W = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<short>(t0.w)), _mm_set1_epi16(static_cast<short>(t1.w)));
      const __m128i R = _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(A, 8), _mm_mullo_epi16(_mm_sub_epi16(B, A), W)), 8);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 4 * i), _mm_packus_epi16(R, R));
    }
  }
#endif
  for (; i < count; ++i) {
    const uint8_t* p = s + Bpp * taps[i].at;
    uint8_t* o = d + Bpp * i;
    // The plain copy matters at the row's end, where the bytes after p may not belong to the row.
    if (taps[i].w == 0) {
      std::memcpy(o, p, Bpp);
    } else {
      for (int c = 0; c < Bpp; ++c) o[c] = MixByte(p[c], p[c + Bpp], taps[i].w);
    }
  }
}

// True for formats in which every byte is a channel of its own. The 16-bit formats pack channels
// across byte borders and have to go through lerp.
template <class T>
constexpr bool kIsBytes = std::is_same_v<T, LPFB8G8R8A8> || std::is_same_v<T, LPFB8G8R8>;
}  // namespace

// Returns 2 when rows do not fit their buffers, the source region leaves the image or a side is
// shorter than 2 pixels. The destination is untouched in these cases.
template <class T>
LProcessResult LImgProScaleBi::ProcessImage(LProcessInterface&, LImageBuffer& dst, LImageBuffer const& src) {
  if (!LImageRowsHold(dst, sizeof(T)) || !LImageRowsHold(src, sizeof(T))) return 2;
  const int dw = dst.imf.iWidth, dh = dst.imf.iHeight;
  int sw = src.imf.iWidth, sh = src.imf.iHeight;
  Rows<const unsigned char> s = DisplayRows<const unsigned char>(src);
  // A width of 0 means the whole source; otherwise the four fields pick a region of it in display
  // coordinates.
  if (iSrcWidth != 0) {
    // Subtracting the width instead of adding it to iSrcLeft avoids overflow, because the sign
    // tests have already passed.
    if (iSrcLeft < 0 || iSrcTop < 0 || iSrcWidth < 0 || iSrcHeight < 0 || iSrcLeft > sw - iSrcWidth ||
        iSrcTop > sh - iSrcHeight)
      return 2;
    // The vertical offset uses the signed step, so iSrcTop counts from the displayed top for both
    // storage orders.
    s.base += iSrcTop * s.step + static_cast<ptrdiff_t>(iSrcLeft) * static_cast<ptrdiff_t>(sizeof(T));
    sw = iSrcWidth;
    sh = iSrcHeight;
  }
  if (dw < 2 || dh < 2 || sw < 2 || sh < 2) return 2;
  const Rows<unsigned char> d = DisplayRows<unsigned char>(dst);
  // The row walk is the same for every row: its taps are worked out once.
  std::unique_ptr<Tap[]> taps(new (std::nothrow) Tap[static_cast<size_t>(dw)]);
  if (taps && !RowTaps(taps.get(), dw - 1, sw - 1, pDivTable)) taps.reset();
  auto scale = [&](int j, int i) {
    T* out = reinterpret_cast<T*>(d(j));
    const T* in = reinterpret_cast<const T*>(s(i));
    if (!taps) return DrawLine<T>(out, in, dw - 1, sw - 1);
    if constexpr (kIsBytes<T>) {
      TapBytes<sizeof(T)>(reinterpret_cast<uint8_t*>(out), reinterpret_cast<const uint8_t*>(in), taps.get(), dw,
                          sw - 1);
    } else {
      for (int x = 0; x < dw; ++x) {
        const Tap t = taps[x];
        if (t.w == 0)
          out[x] = in[t.at];
        else
          lerp(in[t.at], in[t.at + 1], static_cast<unsigned char>(t.w), out[x]);
      }
    }
  };
  // Rows a and b are already at destination width, so the vertical blend only combines pixels of
  // equal index.
  WalkRows(dh - 1, sh - 1, pDivTable, scale, [&](int out, int a, int b, unsigned w) {
    if constexpr (kIsBytes<T>) {
      BlendBytes(d(out), d(a), d(b), w, dw * static_cast<int>(sizeof(T)));
    } else {
      T* o = reinterpret_cast<T*>(d(out));
      const T* x = reinterpret_cast<const T*>(d(a));
      const T* y = reinterpret_cast<const T*>(d(b));
      for (int i = 0; i < dw; ++i) lerp(x[i], y[i], static_cast<unsigned char>(w), o[i]);
    }
  });
  return 0;
}

// The template bodies are in this source file, so other sources can link only against the types
// instantiated here.
#define LSCALEBI_INSTANTIATE(T)                                                                            \
  template void LImgProScaleBi::DrawLine<T>(T*, T const*, int, int) const;                                 \
  template void LImgProScaleBi::DrawLineDownscale<T>(T*, T const*, int, int) const;                        \
  template LProcessResult LImgProScaleBi::ProcessImage<T>(LProcessInterface&, LImageBuffer&, LImageBuffer const&);
LSCALEBI_INSTANTIATE(LPFB8G8R8A8)
LSCALEBI_INSTANTIATE(LPFB8G8R8)
LSCALEBI_INSTANTIATE(LPFB5G6R5)
LSCALEBI_INSTANTIATE(LPFB5G5R5A1)
LSCALEBI_INSTANTIATE(LPFB5G5R5X1)
#undef LSCALEBI_INSTANTIATE

// ---------------------------------------------------------------------------
// Fast 32-bit scaler.

namespace {
#if defined(__SSE2__)
// Asked once at program start. The AVX2 functions below are compiled with a target attribute, and
// callers must test this flag before entering them.
const bool gbScaleHasAVX2 = __builtin_cpu_supports("avx2");
#endif

// The horizontal stepper's state: 15 fraction bits per source pixel, the position
// advancing by 32767 per pixel loaded.
struct FastWalk {
  int64_t step;
  int64_t p = -32767;
  int next = 1;  // index of the "next" pixel; "prev" is the one before it
  int last;      // V - 1

  // Needs W above 1 for the division, and V above 1 so that next has a pixel before it; FastLine
  // and its callers see to both.
  FastWalk(int W, int V) : step(static_cast<int64_t>((static_cast<uint64_t>(V - 1) << 15) / (W - 1))), last(V - 1) {}
  // Entry for the next destination column: source index of "next" (never past the row) and weight.
  uint32_t Advance() {
    p += step;
    // A loop, not a single test, because shrinking can pass several source pixels in one step.
    while (p >= 0) {
      ++next;
      p -= 32767;
    }
    const int j = next < last ? next : last;
    // After the loop p lies within -32767 to -1, so the weight is 0 to 127 and fits the low 7 bits
    // beneath the index.
    return (static_cast<uint32_t>(j) << 7) | static_cast<uint32_t>((-p) >> 8);
  }
};

inline void FastPixel(uint8_t* d, const uint8_t* s, uint32_t m) {
  // The low 7 bits are the share of the previous pixel. With next 100, previous 200 and f 63, 6300
  // >> 7 adds 49 and gives 149.
  const uint8_t* n = s + 4 * (m >> 7);
  const uint8_t* pv = n - 4;
  const int f = static_cast<int>(m & 127);
  for (int c = 0; c < 4; ++c) {
    int v = n[c] + (((pv[c] - n[c]) * f) >> 7);
    d[c] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

// Destination pixels d[0..count) from the column entries.
void FastColumns(uint8_t* d, const uint8_t* s, const uint32_t* map, int count) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 2 <= count; i += 2) {
    const uint32_t m0 = map[i], m1 = map[i + 1];
    // One 8-byte load starting at the previous pixel covers both neighbours. It stays inside the
    // row because the index runs from 1 to the last pixel.
    const __m128i x0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 4 * (m0 >> 7) - 4)), zero);
    const __m128i x1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 4 * (m1 >> 7) - 4)), zero);
    const __m128i P = _mm_unpacklo_epi64(x0, x1);
    const __m128i N = _mm_unpackhi_epi64(x0, x1);
    const __m128i F = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<short>(m0 & 127)),
                                         _mm_set1_epi16(static_cast<short>(m1 & 127)));
    // The product is at most 255 * 127 = 32385 in size, which fits a signed lane; the arithmetic
    // shift then rounds down as FastPixel does.
    const __m128i R = _mm_add_epi16(N, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(P, N), F), 7));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 4 * i), _mm_packus_epi16(R, R));
  }
#endif
  for (; i < count; ++i) FastPixel(d + 4 * i, s, map[i]);
}

#if defined(__SSE2__)
// Returns the number of bytes done, a multiple of 32, and leaves the rest to the caller. Unpack
// and pack both work within 128-bit lanes, so the byte order is restored without a permute.
__attribute__((target("avx2"))) int LerpBytesAVX2(uint8_t* d, const uint8_t* a, const uint8_t* b, int w, int n) {
  const __m256i mask = _mm256_set1_epi8(0x7F), W = _mm256_set1_epi16(static_cast<short>(w)),
                zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    // Bytes are halved so that the difference times w, at most 127 * 255, fits a signed 16-bit
    // lane. The mask removes the bit that the 16-bit shift brings in from the neighbouring byte.
    // Doubling the result at the end leaves its lowest bit 0.
    const __m256i x = _mm256_and_si256(_mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)), 1), mask);
    const __m256i y = _mm256_and_si256(_mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)), 1), mask);
    const __m256i xl = _mm256_unpacklo_epi8(x, zero), xh = _mm256_unpackhi_epi8(x, zero);
    const __m256i yl = _mm256_unpacklo_epi8(y, zero), yh = _mm256_unpackhi_epi8(y, zero);
    const __m256i rl = _mm256_slli_epi16(_mm256_add_epi16(xl, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(yl, xl), W), 8)), 1);
    const __m256i rh = _mm256_slli_epi16(_mm256_add_epi16(xh, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(yh, xh), W), 8)), 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_packus_epi16(rl, rh));
  }
  return i;
}

// The same arithmetic in blocks of 16, also used for what the AVX2 loop leaves over.
int LerpBytesSSE2(uint8_t* d, const uint8_t* a, const uint8_t* b, int w, int n) {
  const __m128i mask = _mm_set1_epi8(0x7F), W = _mm_set1_epi16(static_cast<short>(w)), zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_and_si128(_mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)), 1), mask);
    const __m128i y = _mm_and_si128(_mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), 1), mask);
    const __m128i xl = _mm_unpacklo_epi8(x, zero), xh = _mm_unpackhi_epi8(x, zero);
    const __m128i yl = _mm_unpacklo_epi8(y, zero), yh = _mm_unpackhi_epi8(y, zero);
    const __m128i rl = _mm_slli_epi16(_mm_add_epi16(xl, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(yl, xl), W), 8)), 1);
    const __m128i rh = _mm_slli_epi16(_mm_add_epi16(xh, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(yh, xh), W), 8)), 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(rl, rh));
  }
  return i;
}
#endif

// Column entries are computed once per picture for widths up to this; wider rows step as they go.
constexpr int kFastMapMax = 4096;

// The end pixels are copied exactly and only the W - 2 columns between them are interpolated. A
// map must have been built for the same W and V.
void FastLine(uint8_t* d, const uint8_t* s, int W, int V, const uint32_t* map) {
  std::memcpy(d, s, 4);
  if (V == 1) {
    // One source column: the stepper would need a second pixel.
    for (int i = 1; i < W; ++i) std::memcpy(d + 4 * i, s, 4);
    return;
  }
  if (map) {
    FastColumns(d + 4, s, map, W - 2);
  } else {
    FastWalk walk(W, V);
    // Without a map the entries are made in chunks, so a row of unlimited width needs only a small
    // buffer. The walker keeps its position from one chunk to the next.
    uint32_t chunk[256];
    for (int i = 1; i < W - 1;) {
      const int n = W - 1 - i < 256 ? W - 1 - i : 256;
      for (int c = 0; c < n; ++c) chunk[c] = walk.Advance();
      FastColumns(d + 4 * i, s, chunk, n);
      i += n;
    }
  }
  std::memcpy(d + 4 * (W - 1), s + 4 * (V - 1), 4);
}
}  // namespace

// Takes widths, unlike the generic DrawLine with its last indices. Below three pixels there is no
// inner column, and the ends are copied directly.
void LImgProScaleBiFast::DrawLine(LPFB8G8R8A8* dst, LPFB8G8R8A8 const* src, int dstWidth, int srcWidth) {
  if (dstWidth < 1 || srcWidth < 1) return;
  uint8_t* d = reinterpret_cast<uint8_t*>(dst);
  const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
  if (dstWidth < 3) {
    std::memcpy(d, s, 4);
    if (dstWidth == 2) std::memcpy(d + 4, s + 4 * (srcWidth - 1), 4);
    return;
  }
  FastLine(d, s, dstWidth, srcWidth, nullptr);
}

void LImgProScaleBiFast::DrawLerpLine(LPFB8G8R8A8* dst, LPFB8G8R8A8* a, LPFB8G8R8A8* b, unsigned char w, int count) {
  uint8_t* d = reinterpret_cast<uint8_t*>(dst);
  const uint8_t* x = reinterpret_cast<const uint8_t*>(a);
  const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
  const int n = 4 * count;
  int i = 0;
#if defined(__SSE2__)
  // Each stage goes on where the one before stopped, and the scalar loop ends the row. All use the
  // same 7-bit arithmetic, so the result does not depend on the processor.
  if (gbScaleHasAVX2) i = LerpBytesAVX2(d, x, y, w, n);
  i += LerpBytesSSE2(d + i, x + i, y + i, w, n - i);
#endif
  for (; i < n; ++i) {
    // For 200 and 100 at w 128 the halves are 100 and 50; 100 - 25 = 75, doubled to 150.
    const int p = x[i] >> 1, q = y[i] >> 1;
    d[i] = static_cast<uint8_t>((p + (((q - p) * w) >> 8)) << 1);
  }
}

// Returns without touching dst if either format differs from PF_B8G8R8A8, a buffer cannot hold its
// rows or either image has fewer than two rows.
void LImgProScaleBiFast::ScaleBiB8G8R8A8(LImageBuffer& dst, LImageBuffer const& src) {
  if (src.imf.pf != PF_B8G8R8A8 || dst.imf.pf != PF_B8G8R8A8) return;
  if (!LImageRowsHold(dst, 4) || !LImageRowsHold(src, 4)) return;
  const int W = dst.imf.iWidth, V = src.imf.iWidth, AH = dst.imf.iHeight - 1, BH = src.imf.iHeight - 1;
  if (AH < 1 || BH < 1) return;
  const Rows<unsigned char> d = DisplayRows<unsigned char>(dst);
  const Rows<const unsigned char> s = DisplayRows<const unsigned char>(src);

  if (W < 3) {
    // First pixel and, two wide, last pixel of one source row; no blending.
    auto take = [&](int j, int i) {
      std::memcpy(d(j), s(i), 4);
      if (W == 2) std::memcpy(d(j) + 4, s(i) + 4 * (V - 1), 4);
    };
    take(0, 0);
    // The row walk of WalkRows without its blends.
    if (AH >= BH) {
      int e = 2 * BH - AH, row = 0;
      for (int t = 1; t <= AH; ++t) {
        if (e < 0) {
          e += 2 * BH;
        } else {
          e += 2 * (BH - AH);
          ++row;
        }
        take(t, row);
      }
    } else {
      int e = 2 * AH - BH, row = 0;
      for (int k = 0; k < BH; ++k) {
        if (e < 0) {
          e += 2 * AH;
        } else {
          e += 2 * (AH - BH);
          ++row;
        }
        // Several source rows may go to one destination row, and the last one stays. With AH 1 and
        // BH 4, row 0 ends up with source row 1 and row 1 with source row 4.
        take(row, k + 1);
      }
    }
    return;
  }

  uint32_t map[kFastMapMax];
  const uint32_t* columns = nullptr;
  // One source column needs no map since FastLine repeats that pixel. Beyond kFastMapMax columns
  // stays null, and each row steps for itself.
  if (V > 1 && W <= kFastMapMax) {
    FastWalk walk(W, V);
    // Entry i belongs to destination column i + 1, as column 0 is copied.
    for (int i = 0; i < W - 2; ++i) map[i] = walk.Advance();
    columns = map;
  }
  WalkRows(
      AH, BH, pDivTable, [&](int j, int i) { FastLine(d(j), s(i), W, V, columns); },
      [&](int out, int a, int b, unsigned w) {
        DrawLerpLine(reinterpret_cast<LPFB8G8R8A8*>(d(out)), reinterpret_cast<LPFB8G8R8A8*>(d(a)),
                     reinterpret_cast<LPFB8G8R8A8*>(d(b)), static_cast<unsigned char>(w), W);
      });
}

// ---------------------------------------------------------------------------
// Planar 4:2:0 scaler. A row walk yields, for every destination sample, an entry: the
// source index i and a code w; 0..256 blend s[i] toward s[i + 1] by w / 256 (0 takes s[i]
// and reads nothing beyond it), 257 and 258 the lower and upper quarter points.

namespace {
// The code takes the low 9 bits, enough for 258. Index 3 with weight 128 packs to 1536 + 128 =
// 1664.
inline uint32_t GrayEntry(int i, unsigned w) { return (static_cast<uint32_t>(i) << 9) | w; }

inline uint8_t GrayApply(const uint8_t* s, uint32_t entry) {
  const uint32_t w = entry & 511;
  const uint8_t* p = s + (entry >> 9);
  const int a = p[0];
  if (w <= 256) {
    // Indexing with w != 0 reads s[i] twice for code 0, so an entry on the last source sample
    // stays inside the row.
    const int b = p[w != 0];
    return static_cast<uint8_t>((a * (256 - static_cast<int>(w)) + b * static_cast<int>(w)) >> 8);
  }
  // For 10 and 20, h is 5 and q is 2, giving 13 and 17. The swapped pair has h -5 and q -2 and
  // gives 17 and 13, so the rounding is symmetric.
  const int h = (p[1] - a) >> 1;  // floor of half the step
  const int q = h / 2;            // toward zero
  return static_cast<uint8_t>(w == 257 ? a + h - q : a + h + q);
}

// Calls emit(t, entry) for destination samples 0..A; a later entry for the same t wins.
template <class Emit>
void GrayWalk(int A, int B, const unsigned char* table, Emit&& emit) {
  emit(0, GrayEntry(0, 0));
  if (A < B) {
    int e = 2 * A - B, r = 0, d = 0;
    for (int k = 0; k < B; ++k) {
      if (e < 0) {
        e += 2 * A;
        ++r;
      } else {
        e += 2 * (A - B);
        ++d;
        if (r != 0) {
          emit(d, GrayEntry(k, LScaleBiStepWeight(table, r)));
          r = 0;
        } else {
          emit(d, GrayEntry(k + 1, 0));
        }
      }
    }
    // Leftover source samples replace the entry already emitted for the last destination sample.
    if (r > 0) emit(d, GrayEntry(B - 1, LScaleBiStepWeight(table, r)));
    return;
  }
  int e = 2 * B - A, i = 0;
  // Up to double size two samples are never skipped in a row, so a skipped one is always the
  // halfway point and can be emitted at once, before the next source sample is reached.
  if (A <= 2 * B) {
    for (int t = 1; t < A; ++t) {
      if (e < 0) {
        e += 2 * B;
        // On the last source sample there is no neighbour, so it is taken whole.
        emit(t, GrayEntry(i, i < B ? 128 : 0));
      } else {
        e += 2 * (B - A);
        if (i < B) ++i;
        emit(t, GrayEntry(i, 0));
      }
    }
    emit(A, GrayEntry(B, 0));
    return;
  }
  int r = 0;
  for (int t = 1; t <= A; ++t) {
    if (e < 0) {
      e += 2 * B;
      ++r;
      continue;
    }
    e += 2 * (B - A);
    ++i;
    emit(t, GrayEntry(i, 0));
    // The samples skipped before t are filled in afterwards, once the length of the run is known:
    // one gets the midpoint, two get the quarter points and longer runs get table weights. Entries
    // therefore do not arrive in ascending order.
    if (r == 1) {
      emit(t - 1, GrayEntry(i - 1, 128));
    } else if (r == 2) {
      emit(t - 2, GrayEntry(i - 1, 257));
      emit(t - 1, GrayEntry(i - 1, 258));
    } else {
      for (int k = 1; k <= r; ++k) emit(t - r - 1 + k, GrayEntry(i - 1, LScaleBiRunWeight(table, k, r)));
    }
    r = 0;
  }
  // Samples after the last step repeat the last source sample. For A 4 and B 1 the row becomes
  // s[0], the midpoint, then s[1] three times.
  for (int k = A - r + 1; k <= A; ++k) emit(k, GrayEntry(i, 0));
  emit(A, GrayEntry(i, 0));
}

constexpr int kGrayMapMax = 4096;

// Only the first n entries are set. Writing through an array lets a later entry for the same
// sample replace the earlier one.
struct GrayMap {
  int n = 0;  // 0: too wide, walk each row
  uint32_t e[kGrayMapMax];
  GrayMap(int A, int B, const unsigned char* table) {
    if (A + 1 > kGrayMapMax) return;
    n = A + 1;
    GrayWalk(A, B, table, [&](int t, uint32_t entry) { e[t] = entry; });
  }
};

// The row pass in blocks of 8 destination samples: each block reads one 16-byte window
// of the source row, a byte shuffle picks every sample's pair (s[i], s[i + 1]) and the
// blend or the quarter point is formed in 16-bit lanes with the same arithmetic as
// GrayApply. Blocks whose samples do not fit one window go sample by sample.
struct GrayVecMap {
  int nBlocks = 0;        // 0: no vector pass
  bool bQuarter = false;  // some sample is a quarter point
  int32_t ws[kGrayMapMax / 8];  // window start; -1 for a block done sample by sample
  // The 32-byte alignment is required by the aligned AVX2 load in GrayRowAVX2, which takes the 16
  // bytes of two blocks at once and always starts at an even block.
  alignas(32) uint8_t shuf[kGrayMapMax * 2];
  alignas(16) uint8_t w[kGrayMapMax];
  alignas(16) uint8_t q[kGrayMapMax];  // 0 blend, 1 lower, 2 upper quarter point
};

#if defined(__SSE2__)
const bool gbScaleHasSSSE3 = __builtin_cpu_supports("ssse3");
#else
const bool gbScaleHasSSSE3 = false;
#endif

void GrayVecBuild(GrayVecMap& v, const GrayMap& m, int srcCount) {
  v.nBlocks = 0;
  // The 16-byte window must fit inside the source row, and there must be at least one full block.
  // Otherwise nBlocks stays 0 and GrayRow works sample by sample.
  if (!gbScaleHasSSSE3 || m.n < 8 || srcCount < 16) return;
  v.nBlocks = m.n / 8;
  for (int b = 0; b < v.nBlocks; ++b) {
    // The window starts at the block's first sample but is pulled back at the row's end: with 20
    // source samples and index 10 it starts at 4, and that sample is found at offset 6.
    const int ws = std::min(static_cast<int>(m.e[8 * b] >> 9), srcCount - 16);
    bool ok = true;
    for (int j = 0; j < 8; ++j) {
      const uint32_t entry = m.e[8 * b + j];
      const int i = static_cast<int>(entry >> 9);
      const unsigned code = entry & 511;
      // For code 0 the pair names s[i] twice, so the last source sample needs no neighbour.
      const int lo = i - ws, hi = (code == 0 ? i : i + 1) - ws;
      // Code 256 is refused because the weight is stored in a byte. Strong shrinking spreads a
      // block over more than 16 source samples and also ends here.
      if (lo < 0 || hi > 15 || code == 256) ok = false;
      // The mask keeps the top bit clear, since a byte shuffle would turn an index with that bit
      // set into zero.
      v.shuf[16 * b + 2 * j] = static_cast<uint8_t>(lo & 15);
      v.shuf[16 * b + 2 * j + 1] = static_cast<uint8_t>(hi & 15);
      v.w[8 * b + j] = static_cast<uint8_t>(code <= 255 ? code : 0);
      v.q[8 * b + j] = static_cast<uint8_t>(code == 257 ? 1 : code == 258 ? 2 : 0);
      if (code >= 257) v.bQuarter = true;
    }
    v.ws[b] = ok ? ws : -1;
  }
}

#if defined(__SSE2__)
// a, b: 8 samples each in 16-bit lanes; w, q: the block's codes.
__attribute__((target("ssse3"))) inline __m128i GrayMixSSSE3(__m128i a, __m128i b, const uint8_t* w,
                                                             const uint8_t* q, bool quarter) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i wb = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w)), zero);
  const __m128i wa = _mm_sub_epi16(_mm_set1_epi16(256), wb);
  // a * (256 - w) + b * w is at most 65280: exact in unsigned 16-bit lanes.
  __m128i r = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb)), 8);
  if (quarter) {
    const __m128i h = _mm_srai_epi16(_mm_sub_epi16(b, a), 1);             // floor of half the step
    // Adding the sign bit before the shift rounds toward zero: -5 becomes -4 and then -2, matching
    // the division in GrayApply.
    const __m128i hq = _mm_srai_epi16(_mm_add_epi16(h, _mm_srli_epi16(h, 15)), 1);  // h / 2 toward zero
    const __m128i lower = _mm_add_epi16(a, _mm_sub_epi16(h, hq));
    const __m128i upper = _mm_add_epi16(a, _mm_add_epi16(h, hq));
    const __m128i qc = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), zero);
    const __m128i ml = _mm_cmpeq_epi16(qc, _mm_set1_epi16(1)), mu = _mm_cmpeq_epi16(qc, _mm_set1_epi16(2));
    // The masks replace the blend only in lanes that hold a quarter point; the others keep r.
    r = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(ml, mu), r),
                     _mm_or_si128(_mm_and_si128(ml, lower), _mm_and_si128(mu, upper)));
  }
  return r;
}

__attribute__((target("ssse3"))) inline __m128i GrayBlockSSSE3(const GrayVecMap& v, int b, const uint8_t* s,
                                                               bool quarter) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + v.ws[b]));
  const __m128i y = _mm_shuffle_epi8(x, _mm_load_si128(reinterpret_cast<const __m128i*>(v.shuf + 16 * b)));
  // After the shuffle each 16-bit lane holds s[i] in its low byte and s[i + 1] in its high byte.
  const __m128i a = _mm_and_si128(y, _mm_set1_epi16(0xFF)), bb = _mm_srli_epi16(y, 8);
  return GrayMixSSSE3(a, bb, v.w + 8 * b, v.q + 8 * b, quarter);
}

// Returns the samples done.
template <bool Quarter>
__attribute__((target("ssse3"))) int GrayRowSSSE3(const GrayMap& m, const GrayVecMap& v, uint8_t* d,
                                                  const uint8_t* s) {
  // Quarter is a template argument, so rows without quarter points skip that arithmetic
  // altogether.
  for (int b = 0; b < v.nBlocks; ++b) {
    if (v.ws[b] < 0) {
      for (int t = 8 * b; t < 8 * b + 8; ++t) d[t] = GrayApply(s, m.e[t]);
      continue;
    }
    const __m128i r = GrayBlockSSSE3(v, b, s, Quarter);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 8 * b), _mm_packus_epi16(r, r));
  }
  return 8 * v.nBlocks;
}

// Two blocks at once, one in each 128-bit lane; single blocks go the SSSE3 way.
template <bool Quarter>
__attribute__((target("avx2"))) int GrayRowAVX2(const GrayMap& m, const GrayVecMap& v, uint8_t* d,
                                                const uint8_t* s) {
  const __m256i lowByte = _mm256_set1_epi16(0xFF);
  int b = 0;
  for (; b + 1 < v.nBlocks; b += 2) {
    // If either block has no window, the pair is done one block at a time.
    if (v.ws[b] < 0 || v.ws[b + 1] < 0) {
      for (int k = b; k < b + 2; ++k) {
        if (v.ws[k] < 0) {
          for (int t = 8 * k; t < 8 * k + 8; ++t) d[t] = GrayApply(s, m.e[t]);
        } else {
          const __m128i r = GrayBlockSSSE3(v, k, s, Quarter);
          _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 8 * k), _mm_packus_epi16(r, r));
        }
      }
      continue;
    }
    const __m256i x = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + v.ws[b]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + v.ws[b + 1])), 1);
    // The shuffle works within each 128-bit lane, so every block's indices refer to its own
    // window.
    const __m256i y = _mm256_shuffle_epi8(x, _mm256_load_si256(reinterpret_cast<const __m256i*>(v.shuf + 16 * b)));
    const __m256i a = _mm256_and_si256(y, lowByte), bb = _mm256_srli_epi16(y, 8);
    const __m256i wb = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v.w + 8 * b)));
    const __m256i wa = _mm256_sub_epi16(_mm256_set1_epi16(256), wb);
    __m256i r = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, wa), _mm256_mullo_epi16(bb, wb)), 8);
    if (Quarter) {
      const __m256i h = _mm256_srai_epi16(_mm256_sub_epi16(bb, a), 1);
      const __m256i hq = _mm256_srai_epi16(_mm256_add_epi16(h, _mm256_srli_epi16(h, 15)), 1);
      const __m256i lower = _mm256_add_epi16(a, _mm256_sub_epi16(h, hq));
      const __m256i upper = _mm256_add_epi16(a, _mm256_add_epi16(h, hq));
      const __m256i qc = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v.q + 8 * b)));
      const __m256i ml = _mm256_cmpeq_epi16(qc, _mm256_set1_epi16(1));
      const __m256i mu = _mm256_cmpeq_epi16(qc, _mm256_set1_epi16(2));
      r = _mm256_blendv_epi8(r, lower, ml);
      r = _mm256_blendv_epi8(r, upper, mu);
    }
    // Lane 0 holds block b, lane 1 block b + 1: pack, then bring both halves together.
    const __m256i p = _mm256_permute4x64_epi64(_mm256_packus_epi16(r, r), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * b), _mm256_castsi256_si128(p));
  }
  // An odd block count leaves one block for this loop.
  for (; b < v.nBlocks; ++b) {
    if (v.ws[b] < 0) {
      for (int t = 8 * b; t < 8 * b + 8; ++t) d[t] = GrayApply(s, m.e[t]);
    } else {
      const __m128i r = GrayBlockSSSE3(v, b, s, Quarter);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 8 * b), _mm_packus_epi16(r, r));
    }
  }
  return 8 * v.nBlocks;
}
#endif

// The vector functions need nBlocks to be nonzero. The loop at the end covers the samples beyond
// the last full block, or the entire row without a vector pass.
inline void GrayRow(const GrayMap& m, const GrayVecMap& v, uint8_t* d, const uint8_t* s) {
  int t = 0;
#if defined(__SSE2__)
  if (v.nBlocks) {
    if (gbScaleHasAVX2)
      t = v.bQuarter ? GrayRowAVX2<true>(m, v, d, s) : GrayRowAVX2<false>(m, v, d, s);
    else
      t = v.bQuarter ? GrayRowSSSE3<true>(m, v, d, s) : GrayRowSSSE3<false>(m, v, d, s);
  }
#endif
  for (; t < m.n; ++t) d[t] = GrayApply(s, m.e[t]);
}

#if defined(__SSE2__)
__attribute__((target("avx2"))) int LerpGrayAVX2(uint8_t* d, const uint8_t* a, const uint8_t* b, unsigned w, int n) {
  int i = 0;
  // Weight 127 stands for the plain mean rounded down. The shared bits plus half the differing
  // bits give it within a byte: for 10 and 13, 8 + 3 = 11. The SSE2 and scalar loops make the same
  // exception, and changing one alone would make pixels depend on their column.
  if (w == 127) {
    const __m256i m = _mm256_set1_epi8(0x7F);
    for (; i + 32 <= n; i += 32) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
      const __m256i r =
          _mm256_add_epi8(_mm256_and_si256(x, y), _mm256_and_si256(_mm256_srli_epi16(_mm256_xor_si256(x, y), 1), m));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), r);
    }
    return i;
  }
  const __m256i zero = _mm256_setzero_si256();
  const __m256i wa = _mm256_set1_epi16(static_cast<short>(256 - w)), wb = _mm256_set1_epi16(static_cast<short>(w));
  for (; i + 32 <= n; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    // The unpacks work within lanes and the pack undoes them in the same way.
    const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(x, zero), wa),
                                                          _mm256_mullo_epi16(_mm256_unpacklo_epi8(y, zero), wb)),
                                         8);
    const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(x, zero), wa),
                                                          _mm256_mullo_epi16(_mm256_unpackhi_epi8(y, zero), wb)),
                                         8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_packus_epi16(lo, hi));
  }
  return i;
}
#endif

// Returns how many samples were done, which is 0 without SSE2; DrawLerpLineGrayscale completes the
// row.
int LerpGray(uint8_t* d, const uint8_t* a, const uint8_t* b, unsigned w, int n) {
  int i = 0;
#if defined(__SSE2__)
  if (gbScaleHasAVX2) i = LerpGrayAVX2(d, a, b, w, n);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  if (w == 127) {
    const __m128i m = _mm_set1_epi8(0x7F);
    for (; i + 16 <= n; i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      // Floor of the mean without overflow.
      const __m128i r = _mm_add_epi8(_mm_and_si128(x, y), _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(x, y), 1), m));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), r);
    }
  } else {
    const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - w)), wb = _mm_set1_epi16(static_cast<short>(w));
    for (; i + 16 <= n; i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      // a * 256 + (b - a) * w as a * (256 - w) + b * w, which stays within 16 bits.
      const __m128i lo = _mm_srli_epi16(
          _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), wa), _mm_mullo_epi16(_mm_unpacklo_epi8(y, zero), wb)), 8);
      const __m128i hi = _mm_srli_epi16(
          _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), wa), _mm_mullo_epi16(_mm_unpackhi_epi8(y, zero), wb)), 8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
    }
  }
#endif
  return i;
}
}  // namespace

void LImgProScaleBiYUV420P::DrawLineGrayscale(uint8_t* dst, const uint8_t* src, int dstLast, int srcLast) const {
  if (dstLast < srcLast) {
    DrawLineGrayscaleDownscale(dst, src, dstLast, srcLast);
    return;
  }
  // Entries are applied as they arrive, so a sample may be written twice and the later value
  // stays.
  GrayWalk(dstLast, srcLast, pDivTable, [&](int t, uint32_t entry) { dst[t] = GrayApply(src, entry); });
}

void LImgProScaleBiYUV420P::DrawLineGrayscaleDownscale(uint8_t* dst, const uint8_t* src, int dstLast,
                                                       int srcLast) const {
  GrayWalk(dstLast, srcLast, pDivTable, [&](int t, uint32_t entry) { dst[t] = GrayApply(src, entry); });
}

// One walk serves both chroma rows, as the entries depend only on the widths.
void LImgProScaleBiYUV420P::DrawLineGrayscaleDual(uint8_t* dstU, uint8_t* dstV, const uint8_t* srcU,
                                                  const uint8_t* srcV, int dstLast, int srcLast) const {
  if (dstLast < srcLast) {
    DrawLineGrayscaleDownscaleDual(dstU, dstV, srcU, srcV, dstLast, srcLast);
    return;
  }
  GrayWalk(dstLast, srcLast, pDivTable, [&](int t, uint32_t entry) {
    dstU[t] = GrayApply(srcU, entry);
    dstV[t] = GrayApply(srcV, entry);
  });
}

void LImgProScaleBiYUV420P::DrawLineGrayscaleDownscaleDual(uint8_t* dstU, uint8_t* dstV, const uint8_t* srcU,
                                                           const uint8_t* srcV, int dstLast, int srcLast) const {
  GrayWalk(dstLast, srcLast, pDivTable, [&](int t, uint32_t entry) {
    dstU[t] = GrayApply(srcU, entry);
    dstV[t] = GrayApply(srcV, entry);
  });
}

void LImgProScaleBiYUV420P::DrawLerpLineGrayscale(uint8_t* dst, const uint8_t* a, const uint8_t* b, unsigned char w,
                                                  int count) const {
  int i = LerpGray(dst, a, b, w, count);
  // For 10 and 12 at w 127 the mean is 11, while the weighted form would give 10; hence the
  // separate case.
  for (; i < count; ++i)
    dst[i] = static_cast<uint8_t>(w == 127 ? (a[i] + b[i]) >> 1 : (a[i] * 256 + (b[i] - a[i]) * w) >> 8);
}

// Sizes are counts here and become last indices for the walks. Unlike the generic scaler, a side
// of one sample is accepted.
void LImgProScaleBiYUV420P::ScaleBiGrayscale(uint8_t* dst, int dstWidth, int dstStride, int dstHeight,
                                             const uint8_t* src, int srcWidth, int srcStride, int srcHeight) const {
  if (dstWidth < 1 || dstHeight < 1 || srcWidth < 1 || srcHeight < 1) return;
  // Both tables live on the stack, about 34 KB together, and are reused for every row of the
  // plane.
  const GrayMap map(dstWidth - 1, srcWidth - 1, pDivTable);
  GrayVecMap vec;
  GrayVecBuild(vec, map, srcWidth);
  auto d = [&](int j) { return dst + static_cast<ptrdiff_t>(j) * dstStride; };
  WalkRows(
      dstHeight - 1, srcHeight - 1, pDivTable,
      [&](int j, int i) {
        const uint8_t* s = src + static_cast<ptrdiff_t>(i) * srcStride;
        // A row too wide for the map is walked again each time.
        if (map.n)
          GrayRow(map, vec, d(j), s);
        else
          DrawLineGrayscale(d(j), s, dstWidth - 1, srcWidth - 1);
      },
      [&](int out, int a, int b, unsigned w) {
        DrawLerpLineGrayscale(d(out), d(a), d(b), static_cast<unsigned char>(w), dstWidth);
      });
}

void LImgProScaleBiYUV420P::ScaleBiGrayscaleDual(uint8_t* dstU, uint8_t* dstV, int dstWidth, int dstStride,
                                                 int dstHeight, const uint8_t* srcU, const uint8_t* srcV, int srcWidth,
                                                 int srcStride, int srcHeight) const {
  // U and V must share size and strides, since one map and one set of offsets is used for both.
  if (dstWidth < 1 || dstHeight < 1 || srcWidth < 1 || srcHeight < 1) return;
  const GrayMap map(dstWidth - 1, srcWidth - 1, pDivTable);
  GrayVecMap vec;
  GrayVecBuild(vec, map, srcWidth);
  auto off = [](int j, int stride) { return static_cast<ptrdiff_t>(j) * stride; };
  WalkRows(
      dstHeight - 1, srcHeight - 1, pDivTable,
      [&](int j, int i) {
        uint8_t* u = dstU + off(j, dstStride);
        uint8_t* v = dstV + off(j, dstStride);
        if (map.n) {
          GrayRow(map, vec, u, srcU + off(i, srcStride));
          GrayRow(map, vec, v, srcV + off(i, srcStride));
        } else {
          DrawLineGrayscaleDual(u, v, srcU + off(i, srcStride), srcV + off(i, srcStride), dstWidth - 1, srcWidth - 1);
        }
      },
      [&](int out, int a, int b, unsigned w) {
        DrawLerpLineGrayscale(dstU + off(out, dstStride), dstU + off(a, dstStride), dstU + off(b, dstStride),
                              static_cast<unsigned char>(w), dstWidth);
        DrawLerpLineGrayscale(dstV + off(out, dstStride), dstV + off(a, dstStride), dstV + off(b, dstStride),
                              static_cast<unsigned char>(w), dstWidth);
      });
}

void LImgProScaleBiYUV420P::ScaleBiYUVP(LImageBuffer& dst, LImageBuffer const& src) {
  const LImageFormat& df = dst.imf;
  const LImageFormat& sf = src.imf;
  if (df.pf != sf.pf || (sf.pf != PF_YUV420P && sf.pf != PF_YUVJ420P)) return;
  // Planes are walked in storage order without flipping, so both images have to be stored the same
  // way up.
  if (df.bUpsideDown != sf.bUpsideDown || !dst.IsValid() || !src.IsValid()) return;
  if (!dst.GetData() || !src.GetData()) return;
  if (static_cast<uint32_t>(df.iWidth) > df.nWidthBytes || static_cast<uint32_t>(sf.iWidth) > sf.nWidthBytes) return;
  // Strides beyond int are no plane this scaler can walk.
  if (df.nWidthBytes > 0x7FFFFFFF || sf.nWidthBytes > 0x7FFFFFFF) return;
  // Luma is finished before the chroma planes are looked at, so a return further down leaves luma
  // scaled and chroma unchanged.
  ScaleBiGrayscale(dst.GetData(), df.iWidth, static_cast<int>(df.nWidthBytes), df.iHeight, src.GetData(), sf.iWidth,
                   static_cast<int>(sf.nWidthBytes), sf.iHeight);

  uint8_t* du = dst.GetFirstScanLineU();
  uint8_t* dv = dst.GetFirstScanLineV();
  const uint8_t* su = src.GetFirstScanLineU();
  const uint8_t* sv = src.GetFirstScanLineV();
  if (!du || !dv || !su || !sv) return;
  // Chroma sizes round up; the 64-bit sum keeps the largest int width from overflowing.
  const int dcw = static_cast<int>((static_cast<int64_t>(df.iWidth) + 1) >> 1);
  const int dch = static_cast<int>((static_cast<int64_t>(df.iHeight) + 1) >> 1);
  const int scw = static_cast<int>((static_cast<int64_t>(sf.iWidth) + 1) >> 1);
  const int sch = static_cast<int>((static_cast<int64_t>(sf.iHeight) + 1) >> 1);
  const uint32_t strides[4] = {df.nWidthBytesPlanarU, df.nWidthBytesPlanarV, sf.nWidthBytesPlanarU,
                               sf.nWidthBytesPlanarV};
  // The first two strides belong to dst and are held against its chroma width, the other two
  // against that of src.
  for (int k = 0; k < 4; ++k)
    if (strides[k] > 0x7FFFFFFF || static_cast<int>(strides[k]) < (k < 2 ? dcw : scw)) return;
  const int dsu = static_cast<int>(df.nWidthBytesPlanarU), dsv = static_cast<int>(df.nWidthBytesPlanarV);
  const int ssu = static_cast<int>(sf.nWidthBytesPlanarU), ssv = static_cast<int>(sf.nWidthBytesPlanarV);
  // The joint path needs equal U and V strides on each side. It is taken only when the height does
  // not shrink; otherwise the planes are scaled one after the other.
  if (df.iHeight >= sf.iHeight && dsu == dsv && ssu == ssv) {
    ScaleBiGrayscaleDual(du, dv, dcw, dsu, dch, su, sv, scw, ssu, sch);
  } else {
    ScaleBiGrayscale(du, dcw, dsu, dch, su, scw, ssu, sch);
    ScaleBiGrayscale(dv, dcw, dsv, dch, sv, scw, ssv, sch);
  }
}
