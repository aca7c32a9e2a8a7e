// YUV <-> RGB conversion in the fixed-point arithmetic of the BT.601 matrix.
// The vector loops give exactly the results of the per-pixel formulas, which
// also handle the odd columns and rows at the edges.
#include <cstring>
#include <type_traits>

#include "image/convert.h"
#include "image/imageiterator.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// Indexed with 1024 + value, so it clamps values from -1024 to 1279. The 10-bit formulas stay well
// inside that: video-range blue for Y = 255 and U = 255 is 534, and entry 1558 holds 255.
uint8_t ff_cropTbl[2304];
bool gbCropTableInit = false;

void InitCropTable() {
  // A function-local static is filled once, and other threads wait until it is.
  static const bool filled = [] {
    // The first 1024 entries answer for negative values, the last 1024 for values above 255.
    std::memset(ff_cropTbl, 0, 1024);
    for (int i = 0; i < 256; ++i) ff_cropTbl[1024 + i] = static_cast<uint8_t>(i);
    std::memset(ff_cropTbl + 1280, 255, 1024);
    gbCropTableInit = true;
    return true;
  }();
  (void)filled;
}

namespace {
// Format code of each RGB structure the YUV converters can write. LPFR8G8B8A8 has no line, which
// agrees with the null slots for it in LPFConvertFunc; supporting it would start here.
template <class T> struct PFCodeOf;
template <> struct PFCodeOf<LPFB8G8R8A8> { static constexpr int value = PF_B8G8R8A8; };
template <> struct PFCodeOf<LPFB8G8R8> { static constexpr int value = PF_B8G8R8; };
template <> struct PFCodeOf<LPFB5G6R5> { static constexpr int value = PF_B5G6R5; };
template <> struct PFCodeOf<LPFB5G5R5A1> { static constexpr int value = PF_B5G5R5A1; };
template <> struct PFCodeOf<LPFB5G5R5X1> { static constexpr int value = PF_B5G5R5X1; };

// The planar format whose value range a coefficient set works in. For the two RGB-to-YUV sets this
// is the format of the destination, not of the source.
template <class Base> struct SourceOf;
template <> struct SourceOf<LConvertYUVBaseCCIR> { static constexpr int value = PF_YUV420P; };
template <> struct SourceOf<LConvertYUVBase> { static constexpr int value = PF_YUVJ420P; };
template <> struct SourceOf<LConvertRGBToYUV420PBase> { static constexpr int value = PF_YUV420P; };
template <> struct SourceOf<LConvertRGBToYUVJ420PBase> { static constexpr int value = PF_YUVJ420P; };

// One RGB pixel of the 10-bit sets into any RGB structure.
template <class D>
inline void Put(D& d, LPFB8G8R8 const& p) {
  d.Set(p);
}
template <>
inline void Put<LPFB8G8R8A8>(LPFB8G8R8A8& d, LPFB8G8R8 const& p) {
  // The 10-bit formulas produce no alpha, so this version writes an opaque 255 itself.
  d.blue = p.blue;
  d.green = p.green;
  d.red = p.red;
  d.alpha = 255;
}

// The walks of a planar picture: luma rows in display order, chroma rows in memory order.
struct PlanarRows {
  LImageScanlineConstIterator y;
  LImageScanlineIteratorU u;
  LImageScanlineIteratorV v;
  explicit PlanarRows(LImageBuffer const& image) : y(image, 0), u(image, 0), v(image, 0) {}
};
// The same walks for a picture being written. The chroma iterators are the same types as in
// PlanarRows; only the luma iterator differs.
struct PlanarRowsW {
  LImageScanlineIterator y;
  LImageScanlineIteratorU u;
  LImageScanlineIteratorV v;
  explicit PlanarRowsW(LImageBuffer& image) : y(image, 0), u(image, 0), v(image, 0) {}
};
}  // namespace

// ---------------------------------------------------------------------------
// Planar 4:2:0 to RGB, 10-bit coefficients, through the clamp table.

template <class D, class Base>
void LConvertYUV420PTo(LImageBuffer& dst, LImageBuffer const& src) {
  // Works on two luma rows at a time, because a 2 x 2 block of pixels shares one U and one V
  // sample. The check comes first, since the casts and row lengths below rely on the formats,
  // sizes and strides it compares.
  if (!LConvertCheck(dst, PFCodeOf<D>::value, src, SourceOf<Base>::value)) return;
  // Has to run before the first pixel: an unfilled table would turn every colour into black.
  InitCropTable();
  const uint8_t* crop = ff_cropTbl;
  const int width = src.imf.iWidth;
  const int height = src.imf.iHeight;
  PlanarRows s(src);
  LImageScanlineIterator d(dst, 0);
  int y;
  LPFB8G8R8 p;
  for (int row = 0; row < height; row += 2) {
    // False only for the last row of an odd height. Height 5 gives rounds at rows 0, 2 and 4, the
    // last with a single luma row, and so uses 3 chroma rows.
    const bool pair = row + 1 < height;
    const uint8_t* y0 = s.y.Get();
    s.y.Next();
    // Without a second row the iterator must not be advanced or read again; y1 and d1 stay null
    // and are used only under pair.
    const uint8_t* y1 = pair ? s.y.Get() : nullptr;
    if (pair) s.y.Next();
    D* d0 = reinterpret_cast<D*>(d.Get());
    d.Next();
    D* d1 = pair ? reinterpret_cast<D*>(d.Get()) : nullptr;
    if (pair) d.Next();
    const uint8_t* u = s.u.Get();
    const uint8_t* v = s.v.Get();
    s.u.Next();
    s.v.Next();
    for (int x = 0; x < width; x += 2) {
      const int U = u[x >> 1] - 128;
      const int V = v[x >> 1] - 128;
      // The chroma terms are worked out once and used for up to four pixels. In video range, Y =
      // 81, U = 90, V = 240 gives U' = -38 and V' = 112, a red term of 183520 and a luma term of
      // 77480; their sum shifted by 10 is 254. Green comes to 0, and blue to -1, which the table
      // turns into 0.
      const int rt = Base::RTerm(U, V), gt = Base::GTerm(U, V), bt = Base::BTerm(U, V);
      // False in the last column of an odd width, where x + 1 would lie outside the row.
      const bool two = x + 1 < width;
      Base::YUVToRGB2(rt, gt, bt, y0[x], crop, p, y);
      Put(d0[x], p);
      if (two) {
        Base::YUVToRGB2(rt, gt, bt, y0[x + 1], crop, p, y);
        Put(d0[x + 1], p);
      }
      if (pair) {
        Base::YUVToRGB2(rt, gt, bt, y1[x], crop, p, y);
        Put(d1[x], p);
        if (two) {
          Base::YUVToRGB2(rt, gt, bt, y1[x + 1], crop, p, y);
          Put(d1[x + 1], p);
        }
      }
    }
  }
}

// LPFConvertFunc takes the addresses of these in another source file, where the template body is
// not visible, so each one has to be instantiated here or the link fails. B8G8R8A8 is absent
// because Planar5ToBGRA serves it.
template void LConvertYUV420PTo<LPFB8G8R8, LConvertYUVBaseCCIR>(LImageBuffer&, LImageBuffer const&);
template void LConvertYUV420PTo<LPFB5G6R5, LConvertYUVBaseCCIR>(LImageBuffer&, LImageBuffer const&);
template void LConvertYUV420PTo<LPFB5G5R5A1, LConvertYUVBaseCCIR>(LImageBuffer&, LImageBuffer const&);
template void LConvertYUV420PTo<LPFB5G5R5X1, LConvertYUVBaseCCIR>(LImageBuffer&, LImageBuffer const&);
template void LConvertYUV420PTo<LPFB8G8R8, LConvertYUVBase>(LImageBuffer&, LImageBuffer const&);
template void LConvertYUV420PTo<LPFB5G6R5, LConvertYUVBase>(LImageBuffer&, LImageBuffer const&);
template void LConvertYUV420PTo<LPFB5G5R5A1, LConvertYUVBase>(LImageBuffer&, LImageBuffer const&);
template void LConvertYUV420PTo<LPFB5G5R5X1, LConvertYUVBase>(LImageBuffer&, LImageBuffer const&);

// ---------------------------------------------------------------------------
// Planar 4:2:0 to B8G8R8A8, 5-bit coefficients: every intermediate fits 16 bits.

namespace {
// Coefficients in units of 1/32. The signs are not stored: the code that uses them subtracts the
// gu and gv products and adds the others.
struct Coef5 {
  int16_t yOff, yMul, rv, gu, gv, bu;
};
// These are the 10-bit coefficients divided by 32 and rounded, for example 1192 / 32 = 37.25 to 37
// and 2066 / 32 = 64.6 to 65. The coarser steps show in the result: video white, Y = 235, becomes
// 253 here and 255 through the 10-bit formulas.
constexpr Coef5 kCoefCCIR = {16, 37, 51, 13, 26, 65};
constexpr Coef5 kCoefFull = {0, 32, 45, 11, 23, 57};

// Clamps as _mm_packus_epi16 does, which keeps the scalar pixels equal to the vector ones.
inline uint8_t Sat(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The reference for the vector rows: any change to rounding, shift or clamp must be made in
// Rows16, Row16, Rows32 and Row32 too. Y = 81, U' = -38, V' = 112 in video range gives y = 2405,
// red (2405 + 5712 + 16) >> 5 = 254, green 0, and blue -2 clamped to 0.
inline void Pixel5(uint8_t* out, int Y, int U, int V, const Coef5& c) {
  const int y = c.yMul * (Y - c.yOff);
  out[0] = Sat((y + c.bu * U + 16) >> 5);
  out[1] = Sat((y - c.gu * U - c.gv * V + 16) >> 5);
  out[2] = Sat((y + c.rv * V + 16) >> 5);
  out[3] = 255;
}

#if defined(__SSE2__)
// Sixteen pixels of one row from their luma and the chroma terms of their eight samples.
inline void Row16(uint8_t* out, const uint8_t* yrow, __m128i rLo, __m128i rHi, __m128i gLo, __m128i gHi, __m128i bLo,
                  __m128i bHi, __m128i yOff, __m128i yMul) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yrow));
  // Only the low 16 bits of the product are kept, which is exact here: the largest is 37 * 239 =
  // 8843, and adding the largest blue term, 65 * 127 + 16 = 8271, still gives only 17114.
  const __m128i yl = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(y8, zero), yOff), yMul);
  const __m128i yh = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(y8, zero), yOff), yMul);
  // The rounding 16 is already in the chroma terms, so only the shift remains. Packing with
  // unsigned saturation does the clamping to 0..255.
  const __m128i r = _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(yl, rLo), 5), _mm_srai_epi16(_mm_add_epi16(yh, rHi), 5));
  const __m128i g = _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(yl, gLo), 5), _mm_srai_epi16(_mm_add_epi16(yh, gHi), 5));
  const __m128i b = _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(yl, bLo), 5), _mm_srai_epi16(_mm_add_epi16(yh, bHi), 5));
  const __m128i a = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i bgL = _mm_unpacklo_epi8(b, g), bgH = _mm_unpackhi_epi8(b, g);
  const __m128i raL = _mm_unpacklo_epi8(r, a), raH = _mm_unpackhi_epi8(r, a);
  __m128i* o = reinterpret_cast<__m128i*>(out);
  // Interleaving the bytes to B G and R A pairs and then the pairs to B G R A gives the memory
  // order of a B8G8R8A8 pixel, four pixels per store.
  _mm_storeu_si128(o + 0, _mm_unpacklo_epi16(bgL, raL));
  _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgL, raL));
  _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgH, raH));
  _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgH, raH));
}

// Columns [0, n) of one or two rows, n a multiple of 16.
inline void Rows16(uint8_t* o0, uint8_t* o1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                   int n, const Coef5& c) {
  // A null o1 means there is only one row, and y1 is then not read. With n = 0 nothing is loaded
  // or stored.
  const __m128i zero = _mm_setzero_si128();
  const __m128i c128 = _mm_set1_epi16(128), c16 = _mm_set1_epi16(16);
  const __m128i rv = _mm_set1_epi16(c.rv), gu = _mm_set1_epi16(c.gu), gv = _mm_set1_epi16(c.gv);
  const __m128i bu = _mm_set1_epi16(c.bu), yOff = _mm_set1_epi16(c.yOff), yMul = _mm_set1_epi16(c.yMul);
  for (int x = 0; x < n; x += 16) {
    // Loads just 8 chroma bytes, the samples for 16 columns, so the read ends where the columns of
    // this step end.
    const __m128i U = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + (x >> 1))), zero), c128);
    const __m128i V = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + (x >> 1))), zero), c128);
    const __m128i rt = _mm_add_epi16(_mm_mullo_epi16(V, rv), c16);
    const __m128i gt = _mm_sub_epi16(c16, _mm_add_epi16(_mm_mullo_epi16(U, gu), _mm_mullo_epi16(V, gv)));
    const __m128i bt = _mm_add_epi16(_mm_mullo_epi16(U, bu), c16);
    // Interleaving a vector with itself doubles every term, t0 t0 t1 t1 and so on, so that each of
    // the 16 columns has its own copy. Both rows then use the same terms.
    const __m128i rLo = _mm_unpacklo_epi16(rt, rt), rHi = _mm_unpackhi_epi16(rt, rt);
    const __m128i gLo = _mm_unpacklo_epi16(gt, gt), gHi = _mm_unpackhi_epi16(gt, gt);
    const __m128i bLo = _mm_unpacklo_epi16(bt, bt), bHi = _mm_unpackhi_epi16(bt, bt);
    Row16(o0 + 4 * x, y0 + x, rLo, rHi, gLo, gHi, bLo, bHi, yOff, yMul);
    if (o1) Row16(o1 + 4 * x, y1 + x, rLo, rHi, gLo, gHi, bLo, bHi, yOff, yMul);
  }
}
#endif

#if defined(__SSE2__)
// The same as Rows16 with 32 columns a step, where the processor has AVX2.
__attribute__((target("avx2"))) inline void Row32(uint8_t* out, const uint8_t* yrow, __m256i rLo, __m256i rHi,
                                                  __m256i gLo, __m256i gHi, __m256i bLo, __m256i bHi, __m256i yOff,
                                                  __m256i yMul) {
  // Widening from 128 to 256 bits keeps pixel order across the lanes: yl holds pixels 0-15 and yh
  // pixels 16-31.
  const __m256i yl = _mm256_mullo_epi16(
      _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(yrow))), yOff), yMul);
  const __m256i yh = _mm256_mullo_epi16(
      _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(yrow + 16))), yOff), yMul);
  // Packing works per 128-bit lane: bytes of pixels 0-7, 16-23 | 8-15, 24-31.
  const __m256i r = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_add_epi16(yl, rLo), 5),
                                        _mm256_srai_epi16(_mm256_add_epi16(yh, rHi), 5));
  const __m256i g = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_add_epi16(yl, gLo), 5),
                                        _mm256_srai_epi16(_mm256_add_epi16(yh, gHi), 5));
  const __m256i b = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_add_epi16(yl, bLo), 5),
                                        _mm256_srai_epi16(_mm256_add_epi16(yh, bHi), 5));
  const __m256i a = _mm256_set1_epi8(static_cast<char>(0xFF));
  const __m256i bgL = _mm256_unpacklo_epi8(b, g), bgH = _mm256_unpackhi_epi8(b, g);  // 0-7|8-15, 16-23|24-31
  const __m256i raL = _mm256_unpacklo_epi8(r, a), raH = _mm256_unpackhi_epi8(r, a);
  const __m256i p0 = _mm256_unpacklo_epi16(bgL, raL), p1 = _mm256_unpackhi_epi16(bgL, raL);  // 0-3|8-11, 4-7|12-15
  const __m256i p2 = _mm256_unpacklo_epi16(bgH, raH), p3 = _mm256_unpackhi_epi16(bgH, raH);
  __m256i* o = reinterpret_cast<__m256i*>(out);
  // 0x20 joins the two low lanes and 0x31 the two high ones, which undoes the lane split: the four
  // stores receive pixels 0-7, 8-15, 16-23 and 24-31.
  _mm256_storeu_si256(o + 0, _mm256_permute2x128_si256(p0, p1, 0x20));
  _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p0, p1, 0x31));
  _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p2, p3, 0x20));
  _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
}

// May be called only where gbHasAVX2 is set, with n a multiple of 32; as in Rows16, a null o1
// means a single row.
__attribute__((target("avx2"))) void Rows32(uint8_t* o0, uint8_t* o1, const uint8_t* y0, const uint8_t* y1,
                                            const uint8_t* u, const uint8_t* v, int n, const Coef5& c) {
  const __m256i c128 = _mm256_set1_epi16(128), c16 = _mm256_set1_epi16(16);
  const __m256i rv = _mm256_set1_epi16(c.rv), gu = _mm256_set1_epi16(c.gu), gv = _mm256_set1_epi16(c.gv);
  const __m256i bu = _mm256_set1_epi16(c.bu), yOff = _mm256_set1_epi16(c.yOff), yMul = _mm256_set1_epi16(c.yMul);
  for (int x = 0; x < n; x += 32) {
    // Chroma in the 64-bit order 0, 2, 1, 3, so that duplicating within lanes gives pixel order.
    const __m256i U = _mm256_permute4x64_epi64(
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + (x >> 1)))), c128),
        0xD8);
    const __m256i V = _mm256_permute4x64_epi64(
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + (x >> 1)))), c128),
        0xD8);
    const __m256i rt = _mm256_add_epi16(_mm256_mullo_epi16(V, rv), c16);
    const __m256i gt = _mm256_sub_epi16(c16, _mm256_add_epi16(_mm256_mullo_epi16(U, gu), _mm256_mullo_epi16(V, gv)));
    const __m256i bt = _mm256_add_epi16(_mm256_mullo_epi16(U, bu), c16);
    // After the reordering, the low halves of the lanes hold samples 0-3 and 4-7, the high halves
    // 8-11 and 12-15. Doubling them gives terms for pixels 0-15 in the Lo vectors and 16-31 in the
    // Hi vectors, matching yl and yh in Row32.
    const __m256i rLo = _mm256_unpacklo_epi16(rt, rt), rHi = _mm256_unpackhi_epi16(rt, rt);
    const __m256i gLo = _mm256_unpacklo_epi16(gt, gt), gHi = _mm256_unpackhi_epi16(gt, gt);
    const __m256i bLo = _mm256_unpacklo_epi16(bt, bt), bHi = _mm256_unpackhi_epi16(bt, bt);
    Row32(o0 + 4 * x, y0 + x, rLo, rHi, gLo, gHi, bLo, bHi, yOff, yMul);
    if (o1) Row32(o1 + 4 * x, y1 + x, rLo, rHi, gLo, gHi, bLo, bHi, yOff, yMul);
  }
}

// Guards the calls to Rows32 and BGRAToPlanar32. It is false until this file's static
// initialisation has run; the narrower loops then do the work with the same results.
const bool gbHasAVX2 = __builtin_cpu_supports("avx2");
#endif

// Shared body of the two B8G8R8A8 converters; srcPf and c must belong to the same value range.
// Rows are paired as in LConvertYUV420PTo, but clamping needs no table, so InitCropTable is not
// called.
void Planar5ToBGRA(LImageBuffer& dst, LImageBuffer const& src, int srcPf, const Coef5& c) {
  if (!LConvertCheck(dst, PF_B8G8R8A8, src, srcPf)) return;
  const int width = dst.imf.iWidth;
  const int height = dst.imf.iHeight;
  PlanarRows s(src);
  LImageScanlineIterator d(dst, 0);
  for (int row = 0; row < height; row += 2) {
    const bool pair = row + 1 < height;
    const uint8_t* y0 = s.y.Get();
    s.y.Next();
    const uint8_t* y1 = pair ? s.y.Get() : nullptr;
    if (pair) s.y.Next();
    uint8_t* d0 = d.Get();
    d.Next();
    uint8_t* d1 = pair ? d.Get() : nullptr;
    if (pair) d.Next();
    const uint8_t* u = s.u.Get();
    const uint8_t* v = s.v.Get();
    s.u.Next();
    s.v.Next();
    int x = 0;
#if defined(__SSE2__)
    if (gbHasAVX2) {
      // The row is cut into falling widths: of 50 columns, 32 go to Rows32, the next 16 to Rows16
      // and the last 2 to Pixel5. Without AVX2, x stays 0 and Rows16 takes the first 48.
      x = width & ~31;
      Rows32(d0, d1, y0, y1, u, v, x, c);
    }
    const int x16 = width & ~15;
    // x is a multiple of 32 here, so x >> 1 is the exact chroma position. The null tests avoid
    // adding an offset to a missing second row and keep o1 null for Rows16.
    Rows16(d0 + 4 * x, d1 ? d1 + 4 * x : nullptr, y0 + x, pair ? y1 + x : nullptr, u + (x >> 1), v + (x >> 1), x16 - x, c);
    x = x16;
#endif
    // One column at a time, so an odd width needs no special case: x >> 1 finds the shared sample
    // for either column of a pair.
    for (; x < width; ++x) {
      const int U = u[x >> 1] - 128;
      const int V = v[x >> 1] - 128;
      Pixel5(d0 + 4 * x, y0[x], U, V, c);
      if (pair) Pixel5(d1 + 4 * x, y1[x], U, V, c);
    }
  }
}
}  // namespace

// Video-range source: luma 16 maps to black.
void LConvertYUV420PToB8G8R8A8CCIR(LImageBuffer& dst, LImageBuffer const& src) {
  Planar5ToBGRA(dst, src, PF_YUV420P, kCoefCCIR);
}

// Full-range source: luma 0 maps to black and 255 to white, since the offset is 0 and the
// multiplier 32 is exactly one.
void LConvertYUVJ420PToB8G8R8A8(LImageBuffer& dst, LImageBuffer const& src) {
  Planar5ToBGRA(dst, src, PF_YUVJ420P, kCoefFull);
}

// ---------------------------------------------------------------------------
// Packed 4:2:2 to RGB, 10-bit video-range coefficients.

namespace {
#if defined(__SSE2__)
// Eight pixels (16 source bytes) to 16-bit R, G and B lanes. The sums stay
// within -1024..1279, so saturating to bytes equals the clamp table.
inline void YUYV8(const uint8_t* s, __m128i& r, __m128i& g, __m128i& b) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i lumaMask = _mm_set1_epi16(0x00FF);
  // In each 16-bit lane the low byte is a luma sample and the high byte alternates between U and
  // V, so a mask and a shift separate them without any shuffle.
  const __m128i yd = _mm_sub_epi16(_mm_and_si128(v, lumaMask), _mm_set1_epi16(16));
  const __m128i c = _mm_sub_epi16(_mm_srli_epi16(v, 8), _mm_set1_epi16(128));  // U' V' pairs
  const __m128i one = _mm_set1_epi16(1);
  // Pairing every luma value with a constant 1 lets one multiply-add apply the factor and add the
  // rounding 512, which is why the chroma sums below carry no rounding.
  const __m128i ky = _mm_set1_epi32((512 << 16) | 1192);  // (yd, 1) . (1192, 512)
  const __m128i yl = _mm_madd_epi16(_mm_unpacklo_epi16(yd, one), ky);
  const __m128i yh = _mm_madd_epi16(_mm_unpackhi_epi16(yd, one), ky);
  // Each 32-bit factor is a pair, with the low half for U' and the high half for V'. Red uses V'
  // alone, so 1634 sits in the high half and the low half is 0.
  const __m128i rc = _mm_madd_epi16(c, _mm_set1_epi32(1634 << 16));
  // The cast to uint16_t stops the sign bits of -401 from spreading into the high half, where they
  // would overwrite -832.
  const __m128i gc = _mm_madd_epi16(c, _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(-832) << 16) | static_cast<uint16_t>(-401))));
  const __m128i bc = _mm_madd_epi16(c, _mm_set1_epi32(2066));
  // Each chroma result is doubled because two neighbouring pixels share it: yl gets pairs 0 and 1,
  // yh pairs 2 and 3.
  r = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(yl, _mm_unpacklo_epi32(rc, rc)), 10),
                      _mm_srai_epi32(_mm_add_epi32(yh, _mm_unpackhi_epi32(rc, rc)), 10));
  g = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(yl, _mm_unpacklo_epi32(gc, gc)), 10),
                      _mm_srai_epi32(_mm_add_epi32(yh, _mm_unpackhi_epi32(gc, gc)), 10));
  b = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(yl, _mm_unpacklo_epi32(bc, bc)), 10),
                      _mm_srai_epi32(_mm_add_epi32(yh, _mm_unpackhi_epi32(bc, bc)), 10));
}

// Pixels [0, n) of a row, n a multiple of 16.
void YUYVToBGRA16(uint8_t* out, const uint8_t* s, int n) {
  const __m128i a = _mm_set1_epi8(static_cast<char>(0xFF));
  // Each step reads 32 bytes, two per pixel, and writes 64, four per pixel; n = 0 does nothing.
  for (int x = 0; x < n; x += 16, s += 32, out += 64) {
    __m128i r0, g0, b0, r1, g1, b1;
    YUYV8(s, r0, g0, b0);
    YUYV8(s + 16, r1, g1, b1);
    const __m128i r = _mm_packus_epi16(r0, r1), g = _mm_packus_epi16(g0, g1), b = _mm_packus_epi16(b0, b1);
    const __m128i bgL = _mm_unpacklo_epi8(b, g), bgH = _mm_unpackhi_epi8(b, g);
    const __m128i raL = _mm_unpacklo_epi8(r, a), raH = _mm_unpackhi_epi8(r, a);
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o + 0, _mm_unpacklo_epi16(bgL, raL));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgL, raL));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgH, raH));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgH, raH));
  }
}
#endif
}  // namespace

template <class D>
void LConvertYUYV422To(LImageBuffer& dst, LImageBuffer const& src) {
  // Every row carries its own chroma, so rows are converted singly and an odd height needs no
  // extra care.
  if (!LConvertCheck(dst, PFCodeOf<D>::value, src, PF_YUYV422)) return;
  InitCropTable();
  const uint8_t* crop = ff_cropTbl;
  const int width = src.imf.iWidth;
  LImageScanlineConstIterator s(src, 0);
  LImageScanlineIterator d(dst, 0);
  LPFB8G8R8 p;
  int y;
  for (; s.IsInside() && d.IsInside(); s.Next(), d.Next()) {
    const uint8_t* in = s.Get();
    D* out = reinterpret_cast<D*>(d.Get());
    int x = 0;
#if defined(__SSE2__)
    // The vector code writes four bytes per pixel and so fits only this structure. For the other
    // types x stays 0 and the loop below converts the whole row.
    if constexpr (std::is_same_v<D, LPFB8G8R8A8>) {
      x = width & ~15;
      YUYVToBGRA16(d.Get(), in, x);
    }
#endif
    // Starts at 0 or a multiple of 16, hence always at the first pixel of a four-byte group.
    for (; x < width; x += 2) {
      // Two bytes per pixel on average, so group x / 2 begins at byte 2 * x, laid out as Y0 U Y1
      // V.
      const uint8_t* w = in + 2 * x;
      const int U = w[1] - 128;
      const int V = w[3] - 128;
      const int rt = LConvertYUVBaseCCIR::RTerm(U, V), gt = LConvertYUVBaseCCIR::GTerm(U, V);
      const int bt = LConvertYUVBaseCCIR::BTerm(U, V);
      LConvertYUVBaseCCIR::YUVToRGB2(rt, gt, bt, w[0], crop, p, y);
      Put(out[x], p);
      // With an odd width the second luma of the last group is left unused. Reading w[3] is still
      // within the row: for width 5 it is byte 11, and LConvertCheck demands 12 bytes.
      if (x + 1 < width) {
        LConvertYUVBaseCCIR::YUVToRGB2(rt, gt, bt, w[2], crop, p, y);
        Put(out[x + 1], p);
      }
    }
  }
}

// Needed by LPFConvertFunc for the same reason as the planar set above. B8G8R8A8 is included here,
// since its vector path is inside the template.
template void LConvertYUYV422To<LPFB8G8R8A8>(LImageBuffer&, LImageBuffer const&);
template void LConvertYUYV422To<LPFB8G8R8>(LImageBuffer&, LImageBuffer const&);
template void LConvertYUYV422To<LPFB5G6R5>(LImageBuffer&, LImageBuffer const&);
template void LConvertYUYV422To<LPFB5G5R5A1>(LImageBuffer&, LImageBuffer const&);
template void LConvertYUYV422To<LPFB5G5R5X1>(LImageBuffer&, LImageBuffer const&);

// ---------------------------------------------------------------------------
// B8G8R8A8 to planar 4:2:0: luma per pixel, chroma from the sums of each block.

namespace {
// The coefficients of the Base functions in the byte order of a pixel, for multiply-add. They have
// to stay equal to the constants in those functions, or the columns done by vectors and those done
// singly would differ in colour.
template <class Base> struct RGBCoef;
template <> struct RGBCoef<LConvertRGBToYUV420PBase> {
  // The fourth entry is multiplied by 1: 16896 is 16 * 1024 + 512, the video-range offset and the
  // rounding in one, and it still fits a signed 16-bit lane.
  static constexpr int16_t y[4] = {100, 516, 263, 16896};  // B, G, R, rounding (alpha lane set to 1)
  static constexpr int16_t u[4] = {450, -298, -152, 0};
  static constexpr int16_t v[4] = {-73, -377, 450, 0};
};
template <> struct RGBCoef<LConvertRGBToYUVJ420PBase> {
  static constexpr int16_t y[4] = {117, 601, 306, 512};
  static constexpr int16_t u[4] = {512, -339, -173, 0};
  static constexpr int16_t v[4] = {-83, -429, 512, 0};
};

#if defined(__SSE2__)
inline __m128i Coef4(const int16_t* k) { return _mm_setr_epi16(k[0], k[1], k[2], k[3], k[0], k[1], k[2], k[3]); }

// Adds the two halves of each pixel's pair products: [a0 b0 a1 b1] [a2 b2 a3 b3] -> [a0+b0 .. a3+b3].
inline __m128i PairSums(__m128i m0, __m128i m1) {
  // The casts to float change no bits; they are there because this shuffle, which picks from two
  // registers, exists for float vectors.
  const __m128 f0 = _mm_castsi128_ps(m0), f1 = _mm_castsi128_ps(m1);
  return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(f0, f1, _MM_SHUFFLE(2, 0, 2, 0))),
                       _mm_castps_si128(_mm_shuffle_ps(f0, f1, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Sixteen pixels of two rows: 16 luma bytes per row, 8 U and 8 V bytes.
template <class Base>
void BGRAToPlanar16(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v, int n) {
  // Needs both rows, as each chroma sample is taken from a full 2 x 2 block; n is a multiple of 16
  // and may be 0.
  const __m128i zero = _mm_setzero_si128();
  // The picture's alpha is replaced by 1, so that the alpha lane adds the luma constant exactly
  // once and the source's transparency has no effect.
  const __m128i colourMask = _mm_set1_epi32(0x00FFFFFF), alphaOne = _mm_set1_epi32(0x01000000);
  const __m128i ky = Coef4(RGBCoef<Base>::y), ku = Coef4(RGBCoef<Base>::u), kv = Coef4(RGBCoef<Base>::v);
  // One less than half of 4096, as in the scalar formula. Full-range pure blue gives 512 * 1020 +
  // 2047 = 524287, which shifts to 127 and ends as 255; with 2048 it would reach 128, and the
  // scalar cast would wrap 256 to 0.
  const __m128i round = _mm_set1_epi32(2047), c128 = _mm_set1_epi16(128);
  for (int x = 0; x < n; x += 16, s0 += 64, s1 += 64) {
    __m128i ys[2][4], us[4], vs[4];
    __m128i lo[2][4], hi[2][4];
    for (int q = 0; q < 4; ++q) {
      const __m128i p0 = _mm_or_si128(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s0) + q), colourMask), alphaOne);
      const __m128i p1 = _mm_or_si128(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s1) + q), colourMask), alphaOne);
      lo[0][q] = _mm_unpacklo_epi8(p0, zero);
      hi[0][q] = _mm_unpackhi_epi8(p0, zero);
      lo[1][q] = _mm_unpacklo_epi8(p1, zero);
      hi[1][q] = _mm_unpackhi_epi8(p1, zero);
      // The two products of a pixel are B with G and R with the constant, and PairSums joins them.
      // Video-range white is 879 * 255 + 16896 = 241041, shifted to 235.
      for (int r = 0; r < 2; ++r)
        ys[r][q] = _mm_srai_epi32(PairSums(_mm_madd_epi16(lo[r][q], ky), _mm_madd_epi16(hi[r][q], ky)), 10);
      // Block sums [B G R A] of pixels 0+1 and 2+3 over both rows.
      const __m128i sl = _mm_add_epi16(lo[0][q], lo[1][q]), sh = _mm_add_epi16(hi[0][q], hi[1][q]);
      // The low halves hold pixels 0 and 2 and the high halves 1 and 3, so adding them gives the
      // two blocks. A sum is at most 4 * 255 = 1020; the alpha lane sums to 4 but has coefficient
      // 0 for chroma.
      const __m128i blocks = _mm_add_epi16(_mm_unpacklo_epi64(sl, sh), _mm_unpackhi_epi64(sl, sh));
      us[q] = _mm_madd_epi16(blocks, ku);
      vs[q] = _mm_madd_epi16(blocks, kv);
    }
    for (int r = 0; r < 2; ++r) {
      // Two narrowing steps, from 32 to 16 to 8 bits, put the 16 luma values in pixel order.
      const __m128i yy = _mm_packus_epi16(_mm_packs_epi32(ys[r][0], ys[r][1]), _mm_packs_epi32(ys[r][2], ys[r][3]));
      // The pointer counts in 16-byte units, so x >> 4 is byte offset x.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(r ? y1 : y0) + (x >> 4), yy);
    }
    // Shifting by 12 divides by 1024 for the coefficients and by 4 for the pixels of a block.
    const __m128i u0 = _mm_srai_epi32(_mm_add_epi32(PairSums(us[0], us[1]), round), 12);
    const __m128i u1 = _mm_srai_epi32(_mm_add_epi32(PairSums(us[2], us[3]), round), 12);
    const __m128i v0 = _mm_srai_epi32(_mm_add_epi32(PairSums(vs[0], vs[1]), round), 12);
    const __m128i v1 = _mm_srai_epi32(_mm_add_epi32(PairSums(vs[2], vs[3]), round), 12);
    const __m128i uu = _mm_add_epi16(_mm_packs_epi32(u0, u1), c128);
    const __m128i vv = _mm_add_epi16(_mm_packs_epi32(v0, v1), c128);
    // Stores only the low 8 bytes; the upper half of the packed register is a repeat and must not
    // overwrite the following samples.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + (x >> 1)), _mm_packus_epi16(uu, uu));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + (x >> 1)), _mm_packus_epi16(vv, vv));
  }
}

// The same sum within each 128-bit lane, chosen by the register type.
__attribute__((target("avx2"))) inline __m256i PairSums(__m256i m0, __m256i m1) {
  const __m256 f0 = _mm256_castsi256_ps(m0), f1 = _mm256_castsi256_ps(m1);
  return _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(f0, f1, _MM_SHUFFLE(2, 0, 2, 0))),
                          _mm256_castps_si256(_mm256_shuffle_ps(f0, f1, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Sixteen bytes of s at 16 * q in the low lane, those 64 bytes on in the high lane.
__attribute__((target("avx2"))) inline __m256i LoadLanes(const uint8_t* s, int q) {
  // For q = 1 this is pixels 4-7 in the low lane and 20-23 in the high one. Loading this way
  // leaves each lane with 16 consecutive pixels, so the luma needs no reordering after packing.
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s) + q)),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 64) + q), 1);
}

// The same as BGRAToPlanar16 with 32 pixels a step, where the processor has
// AVX2: each 128-bit lane takes sixteen of them through the same steps.
template <class Base>
__attribute__((target("avx2"))) void BGRAToPlanar32(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1,
                                                    uint8_t* u, uint8_t* v, int n) {
  // May run only where gbHasAVX2 is set, and as in BGRAToPlanar16 both rows must exist; n is a
  // multiple of 32.
  const __m256i zero = _mm256_setzero_si256();
  const __m256i colourMask = _mm256_set1_epi32(0x00FFFFFF), alphaOne = _mm256_set1_epi32(0x01000000);
  const __m256i ky = _mm256_broadcastsi128_si256(Coef4(RGBCoef<Base>::y));
  const __m256i ku = _mm256_broadcastsi128_si256(Coef4(RGBCoef<Base>::u));
  const __m256i kv = _mm256_broadcastsi128_si256(Coef4(RGBCoef<Base>::v));
  const __m256i round = _mm256_set1_epi32(2047), c128 = _mm256_set1_epi16(128);
  for (int x = 0; x < n; x += 32, s0 += 128, s1 += 128) {
    __m256i ys[2][4], us[4], vs[4];
    for (int q = 0; q < 4; ++q) {
      const __m256i p0 = _mm256_or_si256(_mm256_and_si256(LoadLanes(s0, q), colourMask), alphaOne);
      const __m256i p1 = _mm256_or_si256(_mm256_and_si256(LoadLanes(s1, q), colourMask), alphaOne);
      const __m256i lo0 = _mm256_unpacklo_epi8(p0, zero), hi0 = _mm256_unpackhi_epi8(p0, zero);
      const __m256i lo1 = _mm256_unpacklo_epi8(p1, zero), hi1 = _mm256_unpackhi_epi8(p1, zero);
      ys[0][q] = _mm256_srai_epi32(PairSums(_mm256_madd_epi16(lo0, ky), _mm256_madd_epi16(hi0, ky)), 10);
      ys[1][q] = _mm256_srai_epi32(PairSums(_mm256_madd_epi16(lo1, ky), _mm256_madd_epi16(hi1, ky)), 10);
      const __m256i sl = _mm256_add_epi16(lo0, lo1), sh = _mm256_add_epi16(hi0, hi1);
      const __m256i blocks = _mm256_add_epi16(_mm256_unpacklo_epi64(sl, sh), _mm256_unpackhi_epi64(sl, sh));
      us[q] = _mm256_madd_epi16(blocks, ku);
      vs[q] = _mm256_madd_epi16(blocks, kv);
    }
    // Lane order is pixel order for luma; chroma has 8 bytes at the bottom of each lane.
    for (int r = 0; r < 2; ++r) {
      const __m256i yy =
          _mm256_packus_epi16(_mm256_packs_epi32(ys[r][0], ys[r][1]), _mm256_packs_epi32(ys[r][2], ys[r][3]));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>((r ? y1 : y0) + x), yy);
    }
    const __m256i u0 = _mm256_srai_epi32(_mm256_add_epi32(PairSums(us[0], us[1]), round), 12);
    const __m256i u1 = _mm256_srai_epi32(_mm256_add_epi32(PairSums(us[2], us[3]), round), 12);
    const __m256i v0 = _mm256_srai_epi32(_mm256_add_epi32(PairSums(vs[0], vs[1]), round), 12);
    const __m256i v1 = _mm256_srai_epi32(_mm256_add_epi32(PairSums(vs[2], vs[3]), round), 12);
    const __m256i uu = _mm256_add_epi16(_mm256_packs_epi32(u0, u1), c128);
    const __m256i vv = _mm256_add_epi16(_mm256_packs_epi32(v0, v1), c128);
    // 0x08 moves the third 64-bit quarter next to the first, bringing the 8 samples of each lane
    // together as 16 consecutive bytes for the store.
    const __m256i uq = _mm256_permute4x64_epi64(_mm256_packus_epi16(uu, uu), 0x08);
    const __m256i vq = _mm256_permute4x64_epi64(_mm256_packus_epi16(vv, vv), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u + (x >> 1)), _mm256_castsi256_si128(uq));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + (x >> 1)), _mm256_castsi256_si128(vq));
  }
}
#endif
}  // namespace

template <class Base>
void LConvertB8G8R8A8ToYUV420P(LImageBuffer& dst, LImageBuffer const& src) {
  // Rows go in pairs, and every pair writes one U and one V row. SourceOf supplies the planar
  // format expected of dst here.
  if (!LConvertCheck(dst, SourceOf<Base>::value, src, PF_B8G8R8A8)) return;
  const int width = src.imf.iWidth;
  const int height = src.imf.iHeight;
  LImageScanlineConstIterator s(src, 0);
  PlanarRowsW d(dst);
  for (int row = 0; row < height; row += 2) {
    const bool pair = row + 1 < height;
    const uint8_t* s0 = s.Get();
    s.Next();
    const uint8_t* s1 = pair ? s.Get() : nullptr;
    if (pair) s.Next();
    uint8_t* y0 = d.y.Get();
    d.y.Next();
    uint8_t* y1 = pair ? d.y.Get() : nullptr;
    if (pair) d.y.Next();
    uint8_t* u = d.u.Get();
    uint8_t* v = d.v.Get();
    d.u.Next();
    d.v.Next();
    int x = 0;
#if defined(__SSE2__)
    // The vector loops read two rows and divide by four pixels, so the single last row of an odd
    // height goes through the loop below instead.
    if (pair) {
      x = width & ~15;
      // For width 50, wide is 32 and x is 48: one AVX2 step, one 16-pixel step and 2 columns left.
      // Chroma pointers move by wide / 2, which is exact because wide is a multiple of 32.
      const int wide = gbHasAVX2 ? width & ~31 : 0;
      if (wide) BGRAToPlanar32<Base>(s0, s1, y0, y1, u, v, wide);
      BGRAToPlanar16<Base>(s0 + 4 * wide, s1 + 4 * wide, y0 + wide, y1 + wide, u + wide / 2, v + wide / 2, x - wide);
    }
#endif
    for (; x < width; x += 2) {
      // Gathers the one, two or four pixels that exist in this block and writes their luma on the
      // way. n counts them, and cannot be 3, because a missing column or row drops out whole.
      int rs = 0, gs = 0, bs = 0, n = 0;
      for (int r = 0; r < (pair ? 2 : 1); ++r) {
        const uint8_t* p = (r ? s1 : s0) + 4 * x;
        uint8_t* yy = r ? y1 : y0;
        for (int c = 0; c < 2 && x + c < width; ++c, p += 4, ++n) {
          yy[x + c] = Base::Y(p[2], p[1], p[0]);
          rs += p[2];
          gs += p[1];
          bs += p[0];
        }
      }
      // The shift grows with the pixel count, 1024 * n = 1 << k, so that a sum becomes an average.
      // The corner pixel of a picture with odd width and odd height has n = 1 and k = 10.
      const int k = n == 4 ? 12 : (n == 2 ? 11 : 10);
      u[x >> 1] = Base::U(rs, gs, bs, k);
      v[x >> 1] = Base::V(rs, gs, bs, k);
    }
  }
}

// LPFConvertFunc refers to both, one for each planar format.
template void LConvertB8G8R8A8ToYUV420P<LConvertRGBToYUV420PBase>(LImageBuffer&, LImageBuffer const&);
template void LConvertB8G8R8A8ToYUV420P<LConvertRGBToYUVJ420PBase>(LImageBuffer&, LImageBuffer const&);

void LConvertB8G8R8A8ToYUYV422(LImageBuffer& dst, LImageBuffer const& src) {
  // Chroma is averaged over two pixels of one row, so rows are independent. The video-range set is
  // used, the counterpart of the formulas in LConvertYUYV422To.
  if (!LConvertCheck(dst, PF_YUYV422, src, PF_B8G8R8A8)) return;
  using B = LConvertRGBToYUV420PBase;
  const int width = src.imf.iWidth;
  LImageScanlineConstIterator s(src, 0);
  LImageScanlineIterator d(dst, 0);
  for (; s.IsInside() && d.IsInside(); s.Next(), d.Next()) {
    const uint8_t* p = s.Get();
    uint8_t* w = d.Get();
    int x = 0;
    for (; x + 1 < width; x += 2, p += 8, w += 4) {
      w[0] = B::Y(p[2], p[1], p[0]);
      w[2] = B::Y(p[6], p[5], p[4]);
      // Sums of two pixels go with a shift of 11, which halves them as part of the division.
      w[1] = B::U(p[2] + p[6], p[1] + p[5], p[0] + p[4], 11);
      w[3] = B::V(p[2] + p[6], p[1] + p[5], p[0] + p[4], 11);
    }
    // An odd width leaves one pixel, and p and w already point at it and its group. Its luma fills
    // both places, so all four bytes of the last group are written, and its chroma comes from that
    // pixel alone with shift 10.
    if (x < width) {
      w[0] = w[2] = B::Y(p[2], p[1], p[0]);
      w[1] = B::U(p[2], p[1], p[0], 10);
      w[3] = B::V(p[2], p[1], p[0], 10);
    }
  }
}
