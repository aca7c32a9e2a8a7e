// The filter of each second-field row, in place and in one pass from the top: the
// original of the row above's partner (two rows up) is kept in a line buffer before
// its row is overwritten. Vector loops give exactly the table-clamped results.
#include "image/deinterlace.h"

#include <algorithm>
#include <cstring>

#include "image/convert.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// Columns per strip: the filter is vertical, so strips are independent and the line
// buffer can live on the stack.
constexpr int kStrip = 4096;

// buf: original of row y-2 on entry, original of row y on return. c is row y.
void LineScalar(uint8_t* buf, const uint8_t* m1, uint8_t* c, const uint8_t* p1, const uint8_t* p2, int from, int n,
                const uint8_t* crop) {
  for (int x = from; x < n; ++x) {
    const int sum = -buf[x] + (m1[x] << 2) + (c[x] << 1) + (p1[x] << 2) - p2[x];
    buf[x] = c[x];
    c[x] = crop[(sum + 4) >> 3];
  }
}

#if defined(__SSE2__)
inline __m128i Filter8(__m128i m2, __m128i m1, __m128i c, __m128i p1, __m128i p2, __m128i four) {
  // -510 .. 2554 fits 16 bits; the saturating pack clamps as the table does.
  __m128i s = _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(m1, p1), 2), _mm_add_epi16(c, c));
  s = _mm_sub_epi16(_mm_add_epi16(s, four), _mm_add_epi16(m2, p2));
  return _mm_srai_epi16(s, 3);
}

int LineSSE2(uint8_t* buf, const uint8_t* m1, uint8_t* c, const uint8_t* p1, const uint8_t* p2, int n) {
  const __m128i zero = _mm_setzero_si128(), four = _mm_set1_epi16(4);
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m1 + x));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + x));
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + x));
    const __m128i lo = Filter8(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(d, zero),
                               _mm_unpacklo_epi8(e, zero), _mm_unpacklo_epi8(f, zero), four);
    const __m128i hi = Filter8(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(d, zero),
                               _mm_unpackhi_epi8(e, zero), _mm_unpackhi_epi8(f, zero), four);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(buf + x), d);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c + x), _mm_packus_epi16(lo, hi));
  }
  return x;
}

__attribute__((target("avx2"))) inline __m256i Filter16(__m256i m2, __m256i m1, __m256i c, __m256i p1, __m256i p2,
                                                        __m256i four) {
  __m256i s = _mm256_add_epi16(_mm256_slli_epi16(_mm256_add_epi16(m1, p1), 2), _mm256_add_epi16(c, c));
  s = _mm256_sub_epi16(_mm256_add_epi16(s, four), _mm256_add_epi16(m2, p2));
  return _mm256_srai_epi16(s, 3);
}

// Unpacking and packing both work per 128-bit lane, so the bytes come back in order.
__attribute__((target("avx2"))) int LineAVX2(uint8_t* buf, const uint8_t* m1, uint8_t* c, const uint8_t* p1,
                                             const uint8_t* p2, int n) {
  const __m256i zero = _mm256_setzero_si256(), four = _mm256_set1_epi16(4);
  int x = 0;
  for (; x + 32 <= n; x += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buf + x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m1 + x));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + x));
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1 + x));
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p2 + x));
    const __m256i lo =
        Filter16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), _mm256_unpacklo_epi8(d, zero),
                 _mm256_unpacklo_epi8(e, zero), _mm256_unpacklo_epi8(f, zero), four);
    const __m256i hi =
        Filter16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), _mm256_unpackhi_epi8(d, zero),
                 _mm256_unpackhi_epi8(e, zero), _mm256_unpackhi_epi8(f, zero), four);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(buf + x), d);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(c + x), _mm256_packus_epi16(lo, hi));
  }
  return x;
}

const bool gbDeinterlaceHasAVX2 = __builtin_cpu_supports("avx2");
#endif

// In the last row p1 and p2 are c itself: every lane is loaded before it is stored.
void Line(uint8_t* buf, const uint8_t* m1, uint8_t* c, const uint8_t* p1, const uint8_t* p2, int n,
          const uint8_t* crop) {
  int x = 0;
#if defined(__SSE2__)
  if (gbDeinterlaceHasAVX2) x = LineAVX2(buf, m1, c, p1, p2, n);
  x += LineSSE2(buf + x, m1 + x, c + x, p1 + x, p2 + x, n - x);
#endif
  LineScalar(buf, m1, c, p1, p2, x, n, crop);
}

}  // namespace

void LDeinterlaceBottomFieldInPlace(uint8_t* plane, ptrdiff_t stride, int width, int height) {
  if (!plane || width < 1 || height < 2) return;
  InitCropTable();
  const uint8_t* crop = ff_cropTbl + 1024;
  uint8_t buf[kStrip];
  for (int x0 = 0; x0 < width; x0 += kStrip) {
    const int n = std::min(kStrip, width - x0);
    auto row = [&](int y) { return plane + static_cast<ptrdiff_t>(y) * stride + x0; };
    // Above the top the first row stands in for the missing rows.
    memcpy(buf, row(0), static_cast<size_t>(n));
    for (int y = 1; y < height; y += 2)
      Line(buf, row(y - 1), row(y), row(std::min(y + 1, height - 1)), row(std::min(y + 2, height - 1)), n, crop);
  }
}
