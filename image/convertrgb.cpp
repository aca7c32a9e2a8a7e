/*
 * Picks and runs the converter for a pair of pixel formats, and holds the row converters between
 * the RGB layouts. LConvertPixelFormat looks the pair up in LPFConvertFunc and, where the slot is
 * empty, goes through a temporary B8G8R8A8 picture if both halves exist. The RGB entries lead to
 * ConvertRows, which returns without writing unless LConvertCheck accepts both pictures, and then
 * hands each pair of rows to a row function. The YUV entries point at converters defined in
 * convertyuv.cpp, which use the same check.
 */
#include <cstring>

#include "image/convert.h"
#include "image/imageiterator.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {
// Ties a pixel structure to its format code, so that ConvertRows can check a picture against the
// types it casts to. The general template has no body, so a structure without a line here does not
// compile.
template <class T> struct PFCode;
template <> struct PFCode<LPFB8G8R8A8> { static constexpr int value = PF_B8G8R8A8; };
template <> struct PFCode<LPFB8G8R8> { static constexpr int value = PF_B8G8R8; };
template <> struct PFCode<LPFB5G6R5> { static constexpr int value = PF_B5G6R5; };
template <> struct PFCode<LPFB5G5R5A1> { static constexpr int value = PF_B5G5R5A1; };
template <> struct PFCode<LPFB5G5R5X1> { static constexpr int value = PF_B5G5R5X1; };
template <> struct PFCode<LPFR8G8B8A8> { static constexpr int value = PF_R8G8B8A8; };

bool IsPlanar(int pf) { return pf == PF_YUV420P || pf == PF_YUVJ420P; }

// Fewest bytes a row of w pixels takes. Packed 4:2:2 is stored in four-byte groups of two pixels,
// so 5 pixels need 12 bytes; for a planar format this is the luma plane only; the rest round bits
// up to bytes.
uint64_t MinRowBytes(int pf, uint64_t w) {
  if (pf == PF_YUYV422) return ((w + 1) >> 1) * 4;
  if (IsPlanar(pf)) return w;
  return (w * LPixelFormatBits(pf) + 7) >> 3;
}

bool StridesHold(LImageFormat const& f) {
  // Widening to 64 bits first keeps width times bits from overflowing 32 bits.
  uint64_t w = static_cast<uint64_t>(f.iWidth);
  if (f.nWidthBytes < MinRowBytes(f.pf, w)) return false;
  // A chroma row has one sample per two columns, rounded up: width 5 needs 3 bytes.
  if (IsPlanar(f.pf)) return f.nWidthBytesPlanarU >= ((w + 1) >> 1) && f.nWidthBytesPlanarV >= ((w + 1) >> 1);
  return true;
}
}  // namespace

bool LConvertCheck(LImageBuffer const& dst, int dstPf, LImageBuffer const& src, int srcPf) {
  const LImageFormat& d = dst.imf;
  const LImageFormat& s = src.imf;
  if (d.pf != dstPf || s.pf != srcPf || d.iWidth != s.iWidth || d.iHeight != s.iHeight) return false;
  if (!dst.IsValid() || !src.IsValid() || !dst.GetData() || !src.GetData()) return false;
  if (IsPlanar(dstPf) && (!dst.GetFirstScanLineU() || !dst.GetFirstScanLineV())) return false;
  if (IsPlanar(srcPf) && (!src.GetFirstScanLineU() || !src.GetFirstScanLineV())) return false;
  return StridesHold(d) && StridesHold(s);
}

template <class D, class S>
void ConvertPixels(D* dst, S const* src, unsigned long count) {
  // Since i never passes count, count - i cannot wrap. For count 19 the loop makes two rounds and
  // leaves 3 pixels for the tail.
  unsigned long i = 0;
  for (; count - i > 7; i += 8) {
    dst[i + 0].Set(src[i + 0]);
    dst[i + 1].Set(src[i + 1]);
    dst[i + 2].Set(src[i + 2]);
    dst[i + 3].Set(src[i + 3]);
    dst[i + 4].Set(src[i + 4]);
    dst[i + 5].Set(src[i + 5]);
    dst[i + 6].Set(src[i + 6]);
    dst[i + 7].Set(src[i + 7]);
  }
  for (; i < count; ++i) dst[i].Set(src[i]);
}

#if defined(__SSE2__)
namespace {
// Packs 64 source bytes into 48 per round and returns how many pixels it did, a multiple of 16;
// the caller converts the rest. It may run only where gbHasSSSE3 is set.
__attribute__((target("ssse3"))) unsigned long BGRAToBGR_SSSE3(unsigned char* d, const unsigned char* s,
                                                                unsigned long count) {
  // Keeps three of every four bytes. The -1 entries put zeros in the top four bytes, which the ORs
  // below need.
  const __m128i pick = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  unsigned long done = 0;
  for (; count - done >= 16; done += 16, s += 64, d += 48) {
    __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), pick);
    __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)), pick);
    __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32)), pick);
    __m128i e = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48)), pick);
    // Four 12-byte pieces fill three 16-byte stores: 12 bytes of a with 4 of b, 8 of b with 8 of
    // c, 4 of c with 12 of e.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(e, 4)));
  }
  return done;
}

// Set during static initialisation and false before it, so a conversion that runs earlier takes
// the scalar loop.
const bool gbHasSSSE3 = __builtin_cpu_supports("ssse3");
}  // namespace
#endif

// The screen-grab path: dropping alpha with one byte shuffle per four pixels.
template <>
void ConvertPixels<LPFB8G8R8, LPFB8G8R8A8>(LPFB8G8R8* dst, LPFB8G8R8A8 const* src, unsigned long count) {
  unsigned long done = 0;
#if defined(__SSE2__)
  if (gbHasSSSE3)
    done = BGRAToBGR_SSSE3(reinterpret_cast<unsigned char*>(dst), reinterpret_cast<const unsigned char*>(src), count);
#endif
  // Converts the pixels left over by the vector code, or the whole row when done is still 0.
  for (unsigned long i = done; i < count; ++i) dst[i].Set(src[i]);
}

void ConvertPixelsRGB_To_RGBA(LPFB8G8R8A8* dst, LPFB8G8R8 const* src, unsigned long count) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  unsigned char* d = reinterpret_cast<unsigned char*>(dst);
  unsigned long i = 0;
  // Four-byte loads overlap the next pixel, so they stop while a ninth pixel remains.
  for (; count - i > 8; i += 8, s += 24, d += 32) {
    uint32_t w[8];
    for (int k = 0; k < 8; ++k) {
      // memcpy allows a load at s + 3 * k, which need not be aligned to 4.
      std::memcpy(&w[k], s + 3 * k, 4);
      // The top byte read is the next pixel's blue; the OR turns it into alpha 255. This counts on
      // little-endian byte order.
      w[k] |= 0xFF000000u;
    }
    std::memcpy(d, w, 32);
  }
  // Takes up to 8 pixels: a count of 16 gives one block and 8 single pixels.
  for (; i < count; ++i, s += 3, d += 4) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = 255;
  }
}

namespace {
template <class D, class S, void (*Row)(D*, S const*, unsigned long)>
void ConvertRows(LImageBuffer& dst, LImageBuffer const& src) {
  if (!LConvertCheck(dst, PFCode<D>::value, src, PFCode<S>::value)) return;
  LImageScanlineIterator d(dst, 0);
  LImageScanlineConstIterator s(src, 0);
  const unsigned long width = static_cast<unsigned long>(src.imf.iWidth);
  for (; s.IsInside() && d.IsInside(); s.Next(), d.Next())
    Row(reinterpret_cast<D*>(d.Get()), reinterpret_cast<S const*>(s.Get()), width);
}
}  // namespace

template <class D, class S>
void LConvertPixelFormatRGB(LImageBuffer& dst, LImageBuffer const& src) {
  ConvertRows<D, S, &ConvertPixels<D, S>>(dst, src);
}

void LConvertPixelFormatRGBtoRGBA(LImageBuffer& dst, LImageBuffer const& src) {
  ConvertRows<LPFB8G8R8A8, LPFB8G8R8, &ConvertPixelsRGB_To_RGBA>(dst, src);
}

// Destination first, source second, the reverse of the table's index order.
#define R_(D, S) &LConvertPixelFormatRGB<D, S>

// The order of rows and columns must match the PF_ values. B8G8R8 to YUV420P is slot 1 * 11 + 7 =
// 18, which is null and so goes in two steps. The YUV templates have their bodies in
// convertyuv.cpp, so a new entry of that kind needs an explicit instantiation there.
const LPFConvertFuncPtr LPFConvertFunc[11 * 11] = {
    // from PF_B8G8R8A8
    &LImageBufferCopy, R_(LPFB8G8R8, LPFB8G8R8A8), R_(LPFB5G6R5, LPFB8G8R8A8), R_(LPFB5G5R5A1, LPFB8G8R8A8),
    R_(LPFB5G5R5X1, LPFB8G8R8A8), R_(LPFR8G8B8A8, LPFB8G8R8A8), &LConvertB8G8R8A8ToYUYV422,
    &LConvertB8G8R8A8ToYUV420P<LConvertRGBToYUV420PBase>, &LConvertB8G8R8A8ToYUV420P<LConvertRGBToYUVJ420PBase>,
    nullptr, nullptr,
    // from PF_B8G8R8
    &LConvertPixelFormatRGBtoRGBA, &LImageBufferCopy, R_(LPFB5G6R5, LPFB8G8R8), R_(LPFB5G5R5A1, LPFB8G8R8),
    R_(LPFB5G5R5X1, LPFB8G8R8), R_(LPFR8G8B8A8, LPFB8G8R8), nullptr, nullptr, nullptr, nullptr, nullptr,
    // from PF_B5G6R5
    R_(LPFB8G8R8A8, LPFB5G6R5), R_(LPFB8G8R8, LPFB5G6R5), &LImageBufferCopy, R_(LPFB5G5R5A1, LPFB5G6R5),
    R_(LPFB5G5R5X1, LPFB5G6R5), R_(LPFR8G8B8A8, LPFB5G6R5), nullptr, nullptr, nullptr, nullptr, nullptr,
    // from PF_B5G5R5A1
    R_(LPFB8G8R8A8, LPFB5G5R5A1), R_(LPFB8G8R8, LPFB5G5R5A1), R_(LPFB5G6R5, LPFB5G5R5A1), &LImageBufferCopy,
    R_(LPFB5G5R5X1, LPFB5G5R5A1), R_(LPFR8G8B8A8, LPFB5G5R5A1), nullptr, nullptr, nullptr, nullptr, nullptr,
    // from PF_B5G5R5X1
    R_(LPFB8G8R8A8, LPFB5G5R5X1), R_(LPFB8G8R8, LPFB5G5R5X1), R_(LPFB5G6R5, LPFB5G5R5X1),
    R_(LPFB5G5R5A1, LPFB5G5R5X1), &LImageBufferCopy, R_(LPFR8G8B8A8, LPFB5G5R5X1), nullptr, nullptr, nullptr,
    nullptr, nullptr,
    // from PF_R8G8B8A8
    R_(LPFB8G8R8A8, LPFR8G8B8A8), R_(LPFB8G8R8, LPFR8G8B8A8), R_(LPFB5G6R5, LPFR8G8B8A8),
    R_(LPFB5G5R5A1, LPFR8G8B8A8), R_(LPFB5G5R5X1, LPFR8G8B8A8), &LImageBufferCopy, nullptr, nullptr, nullptr,
    nullptr, nullptr,
    // from PF_YUYV422
    &LConvertYUYV422To<LPFB8G8R8A8>, &LConvertYUYV422To<LPFB8G8R8>, &LConvertYUYV422To<LPFB5G6R5>,
    &LConvertYUYV422To<LPFB5G5R5A1>, &LConvertYUYV422To<LPFB5G5R5X1>, nullptr, &LImageBufferCopy,
    &LConvertYUYV422ToYUV420P, nullptr, nullptr, nullptr,
    // from PF_YUV420P
    &LConvertYUV420PToB8G8R8A8CCIR, &LConvertYUV420PTo<LPFB8G8R8, LConvertYUVBaseCCIR>,
    &LConvertYUV420PTo<LPFB5G6R5, LConvertYUVBaseCCIR>, &LConvertYUV420PTo<LPFB5G5R5A1, LConvertYUVBaseCCIR>,
    &LConvertYUV420PTo<LPFB5G5R5X1, LConvertYUVBaseCCIR>, nullptr, &LConvertYUV420PToYUYV422, &LImageBufferCopy,
    &LConvertYUV420PToYUVJ420P, nullptr, nullptr,
    // from PF_YUVJ420P
    &LConvertYUVJ420PToB8G8R8A8, &LConvertYUV420PTo<LPFB8G8R8, LConvertYUVBase>,
    &LConvertYUV420PTo<LPFB5G6R5, LConvertYUVBase>, &LConvertYUV420PTo<LPFB5G5R5A1, LConvertYUVBase>,
    &LConvertYUV420PTo<LPFB5G5R5X1, LConvertYUVBase>, nullptr, nullptr, &LConvertYUVJ420PToYUV420P,
    &LImageBufferCopy, nullptr, nullptr,
    // from PF_I4 and PF_I8: no converters
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

#undef R_

void LConvertPixelFormat(LImageBuffer& dst, LImageBuffer const& src) {
  // As unsigned, a negative code becomes a large number, so one comparison rejects both ends.
  const uint32_t s = static_cast<uint32_t>(src.imf.pf);
  const uint32_t d = static_cast<uint32_t>(dst.imf.pf);
  if (s > 10 || d > 10) return;
  if (LPFConvertFuncPtr direct = LPFConvertFunc[s * 11 + d]) {
    direct(dst, src);
    return;
  }
  // From B8G8R8 to YUV420P the two halves are slots 11 and 7.
  LPFConvertFuncPtr toBGRA = LPFConvertFunc[s * 11 + PF_B8G8R8A8];
  LPFConvertFuncPtr fromBGRA = LPFConvertFunc[PF_B8G8R8A8 * 11 + d];
  // Without both halves the temporary would be thrown away unused.
  if (!toBGRA || !fromBGRA) return;
  LImageFormat f;
  f.pf = PF_B8G8R8A8;
  // With the source's size in the temporary, the check in the second half still compares dst with
  // the real picture size.
  f.iWidth = src.imf.iWidth;
  f.iHeight = src.imf.iHeight;
  f.bUpsideDown = src.imf.bUpsideDown;
  f.iBufferEncoding = 0;
  f.SetDefaultAlignment();
  LImageBuffer temporary(f);
  toBGRA(temporary, src);
  fromBGRA(dst, temporary);
}
