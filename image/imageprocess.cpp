/*
 * Recolours rows of pixels for the brightness, contrast and gamma effect, sepia, black and white,
 * negative and a solid overlay. The first of these publishes its settings under a sequence
 * counter; a picture takes one snapshot, UpdateTables turns it into lookup tables, and the pixel
 * functions then only index them, so the tables must be built first. The overlay also works from a
 * table, while the others compute each pixel directly. The row forms must give the same bytes as
 * the single-pixel forms, because both can handle parts of one row.
 */
#include "image/imageprocess.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

bool LImageRowsHold(LImageBuffer const& image, uint32_t bytesPerPixel) {
  if (!image.IsValid() || !image.GetData()) return false;
  // Widened to 64 bits so that the product cannot wrap: 0x40000000 pixels of 4 bytes would be 0 in
  // 32 bits and pass. Padding at the row end is allowed.
  return static_cast<uint64_t>(image.imf.iWidth) * bytesPerPixel <= image.imf.nWidthBytes;
}

bool LImageSameShape(LImageBuffer const& a, LImageBuffer const& b, uint32_t bytesPerPixel) {
  // The strides and the upside-down flags may differ, since the copying loop walks both pictures
  // in display order with separate row iterators.
  return a.imf.pf == b.imf.pf && a.imf.iWidth == b.imf.iWidth && a.imf.iHeight == b.imf.iHeight &&
         LImageRowsHold(a, bytesPerPixel) && LImageRowsHold(b, bytesPerPixel);
}

// ---------------------------------------------------------------------------

unsigned char LBCGCalcEffect(unsigned char value, int brightness, const double& contrastFactor, const double& exponent) {
  int t = value + brightness;
  t = t < 0 ? 0 : (t > 255 ? 255 : t);
  // Contrast stretches around the middle of the range. Value 120 with brightness 20 is 140; a
  // factor of 0.25 brings it to 130.625, and exponent 1 rounds that to 131.
  double x = ((t / 255.0 - 0.5) * contrastFactor + 0.5) * 255.0;
  // Must come before pow, which gives NaN for a negative base with a fractional exponent.
  x = x < 0.0 ? 0.0 : (x > 255.0 ? 255.0 : x);
  const int y = static_cast<int>(std::pow(x / 255.0, exponent) * 255.0 + 0.5);
  return static_cast<unsigned char>(y >= 256 ? 255 : y);
}

LPFB5G6R5 LBCGCalcEffectRGB(const LPFB5G6R5& value, int brightness, const double& contrastFactor,
                            const double& exponent) {
  LPFB8G8R8A8 c;
  // The effect works on 8-bit channels, so the 5 and 6 bit fields are widened first and packed
  // again at the end.
  c.Set(value);
  c.blue = LBCGCalcEffect(c.blue, brightness, contrastFactor, exponent);
  c.green = LBCGCalcEffect(c.green, brightness, contrastFactor, exponent);
  c.red = LBCGCalcEffect(c.red, brightness, contrastFactor, exponent);
  LPFB5G6R5 out;
  out.Set(c);
  return out;
}

void LImageProcessBCGBase::SetValues(Values const& v) {
  const uint32_t seq = nSequence.load(std::memory_order_relaxed);
  // An odd counter marks a write in progress. The increment is a separate load and store, so two
  // writers at once could break the odd and even pattern.
  nSequence.store(seq + 1, std::memory_order_relaxed);
  // Keeps the odd counter ahead of the three value stores for a reader that sees one of them.
  std::atomic_thread_fence(std::memory_order_release);
  iBrightness.store(v.brightness, std::memory_order_relaxed);
  iContrast.store(v.contrast, std::memory_order_relaxed);
  dGamma.store(v.gamma, std::memory_order_relaxed);
  // Even again, and release: a reader that acquires this count also sees the three values.
  nSequence.store(seq + 2, std::memory_order_release);
}

LImageProcessBCGBase::Values LImageProcessBCGBase::GetValues() const {
  Values v;
  for (;;) {
    const uint32_t before = nSequence.load(std::memory_order_acquire);
    v.brightness = iBrightness.load(std::memory_order_relaxed);
    v.contrast = iContrast.load(std::memory_order_relaxed);
    v.gamma = dGamma.load(std::memory_order_relaxed);
    // Keeps the value loads before the second look at the counter.
    std::atomic_thread_fence(std::memory_order_acquire);
    // If the count was 4 before and 5 or 6 after, a write overlapped and the values may be mixed,
    // so the loop reads again. An odd count is refused for the same reason.
    if ((before & 1) == 0 && nSequence.load(std::memory_order_relaxed) == before) return v;
  }
}

void LImageProcessBCGBase::UpdateSettings(int brightness, int contrast, double gamma) {
  Values v = GetValues();
  const Values old = v;
  v.brightness = brightness < -255 ? -255 : (brightness > 255 ? 255 : brightness);
  v.contrast = contrast < -100 ? -100 : (contrast > 100 ? 100 : contrast);
  // NaN counts as the lower bound.
  v.gamma = !(gamma >= 0.1) ? 0.1 : (gamma > 5.0 ? 5.0 : gamma);
  // Compared after clamping: brightness 300 while 255 is already stored changes nothing and leaves
  // the flag alone.
  if (v == old) return;
  SetValues(v);
  // Set after the values, with release, so a thread that acquires the flag finds the new values in
  // place.
  bChanged.store(true, std::memory_order_release);
}

void LImgProBCG::UpdateTables(bool byteTables) { UpdateTables(byteTables, GetValues()); }

// The table remembers the values it was built from, so a change that lands while a
// picture is processed is never lost: the next picture sees different values.
void LImgProBCG::UpdateTables(bool byteTables, Values const& v) {
  // The table kind is part of the key, because a byte-only build leaves the word table empty or
  // outdated. bTableBuilt forces the first build, when there is nothing to compare with.
  if (bTableBuilt && byteTables == bByteTable && v == tableValues) {
    bChanged.store(false, std::memory_order_relaxed);
    return;
  }
  bChanged.store(false, std::memory_order_relaxed);
  bByteTable = byteTables;
  tableValues = v;
  bTableBuilt = true;
  // Contrast -100..100 becomes 0..2, squared to 0..4: 0 gives the neutral 1, 50 gives 2.25, and
  // -100 gives 0, which flattens every value to mid grey.
  const double c = (v.contrast + 100) / 100.0;
  const double f = c * c;
  const double e = 1.0 / v.gamma;
  if (!arByteTable.p) arByteTable.SetArraySize(256);
  // Filled for both kinds, since the word table below is derived from it.
  for (int i = 0; i < 256; ++i) arByteTable[i] = LBCGCalcEffect(static_cast<unsigned char>(i), v.brightness, f, e);
  if (byteTables) return;
  if (!arWordTable.p) arWordTable.SetArraySize(65536);
  // Same values as LBCGCalcEffectRGB on every word, from the byte table.
  for (uint32_t w = 0; w < 65536; ++w) {
    LPFB5G6R5 in{static_cast<uint16_t>(w)};
    LPFB8G8R8A8 c8;
    c8.Set(in);
    arWordTable[w] = lpf::N565(arByteTable[c8.red], arByteTable[c8.green], arByteTable[c8.blue]);
  }
}

void LImgProBCG::LPixApplyEffect(const LPFB8G8R8A8& in, LPFB8G8R8A8& out) const {
  // Copied first so that in and out may be the same pixel, as they are in the in-place loop.
  const LPFB8G8R8A8 c = in;
  out.blue = arByteTable[c.blue];
  out.green = arByteTable[c.green];
  out.red = arByteTable[c.red];
  out.alpha = c.alpha;
}

void LImgProBCG::LPixApplyEffect(const LPFB8G8R8& in, LPFB8G8R8& out) const {
  const LPFB8G8R8 c = in;
  out.blue = arByteTable[c.blue];
  out.green = arByteTable[c.green];
  out.red = arByteTable[c.red];
}

// Needs the tables built with byteTables false; ProcessImage asks for that only for this pixel
// type.
void LImgProBCG::LPixApplyEffect(const LPFB5G6R5& in, LPFB5G6R5& out) const { out.w = arWordTable[in.w]; }

void LImgProBCG::LPixApplyEffect(const LPFB5G5R5A1& in, LPFB5G5R5A1& out) const {
  // Goes through 8-bit channels so that the byte table serves this format too.
  LPFB8G8R8 c;
  c.Set(in);
  LPixApplyEffect(c, c);
  out.Set(c);
}

void LImgProBCG::LPixApplyEffect(const LPFB5G5R5X1& in, LPFB5G5R5X1& out) const {
  LPFB8G8R8 c;
  c.Set(in);
  LPixApplyEffect(c, c);
  out.Set(c);
}

void LImgProBCG::ApplyRow(const LPFB8G8R8A8* in, LPFB8G8R8A8* out, int n) const {
  const unsigned char* t = arByteTable.p;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(in);
  unsigned char* d = reinterpret_cast<unsigned char*>(out);
  for (int i = 0; i < n; ++i) {
    uint32_t p;
    // memcpy makes the 32-bit access free of alignment and aliasing rules. In 0x80102030 the alpha
    // 0x80 is kept, and 0x10, 0x20 and 0x30 index the table for red, green and blue.
    std::memcpy(&p, s + 4 * i, 4);
    p = (p & 0xFF000000u) | (static_cast<uint32_t>(t[(p >> 16) & 255]) << 16) |
        (static_cast<uint32_t>(t[(p >> 8) & 255]) << 8) | t[p & 255];
    std::memcpy(d + 4 * i, &p, 4);
  }
}

// ---------------------------------------------------------------------------

namespace {
inline uint8_t SepiaChannel(double v, double target, double s) {
  if (target > 255.0) target = 255.0;
  // A straight blend: v 200, target 100 and s 0.5 give 150. The cast below truncates, and the
  // vector form has to do the same.
  const double r = v + (target - v) * s;
  // Factors outside 0..1 would leave the byte range.
  return static_cast<uint8_t>(r <= 0.0 ? 0.0 : (r >= 255.0 ? 255.0 : r));
}
}  // namespace

void LImageProcessSepia::Frame::LPixApplyEffect(const LPFB8G8R8& in, LPFB8G8R8& out) const {
  const double R = in.red, G = in.green, B = in.blue;
  // The three results are complete before out is written, because in may be the same pixel. At
  // factor 1 white becomes blue 181, green 244 and red 255, the red sum of 277.95 being capped.
  const uint8_t b = SepiaChannel(B, 0.237 * R + 0.394 * G + 0.079 * B, s);
  const uint8_t g = SepiaChannel(G, 0.24 * R + 0.56 * G + 0.16 * B, s);
  const uint8_t r = SepiaChannel(R, 0.311 * R + 0.623 * G + 0.156 * B, s);
  out.blue = b;
  out.green = g;
  out.red = r;
}

void LImageProcessSepia::Frame::LPixApplyEffect(const LPFB8G8R8A8& in, LPFB8G8R8A8& out) const {
  LPFB8G8R8 c{in.blue, in.green, in.red};
  const uint8_t a = in.alpha;
  LPixApplyEffect(c, c);
  out.blue = c.blue;
  out.green = c.green;
  out.red = c.red;
  out.alpha = a;
}

#if defined(__SSE2__)
namespace {
__attribute__((target("avx2"))) inline __m128i SepiaChannelAVX2(__m256d v, __m256d R, __m256d G, __m256d B,
                                                              __m256d cr, __m256d cg, __m256d cb, __m256d lim,
                                                              __m256d zero, __m256d f) {
  __m256d t = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(cr, R), _mm256_mul_pd(cg, G)), _mm256_mul_pd(cb, B));
  // Only an upper cap, as in SepiaChannel; the weights and channels are not negative.
  t = _mm256_min_pd(t, lim);
  __m256d r = _mm256_add_pd(v, _mm256_mul_pd(_mm256_sub_pd(t, v), f));
  r = _mm256_min_pd(_mm256_max_pd(r, zero), lim);
  // Truncates toward zero like the scalar cast; a rounding conversion would change bytes.
  return _mm256_cvttpd_epi32(r);
}

// Four pixels a step in double precision, the same operations in the same order as the
// scalar form (no fused multiply-add), so the bytes are identical.
__attribute__((target("avx2"))) int SepiaRowAVX2(const uint8_t* s, uint8_t* d, int n, double f) {
  const __m256d cBR = _mm256_set1_pd(0.237), cBG = _mm256_set1_pd(0.394), cBB = _mm256_set1_pd(0.079);
  const __m256d cGR = _mm256_set1_pd(0.24), cGG = _mm256_set1_pd(0.56), cGB = _mm256_set1_pd(0.16);
  const __m256d cRR = _mm256_set1_pd(0.311), cRG = _mm256_set1_pd(0.623), cRB = _mm256_set1_pd(0.156);
  const __m256d lim = _mm256_set1_pd(255.0), zero = _mm256_setzero_pd(), vf = _mm256_set1_pd(f);
  const __m128i m = _mm_set1_epi32(255);
  int i = 0;
  // Full groups only: n = 10 stops at i = 8. Each group is loaded whole before it is stored, so s
  // and d may be the same row.
  for (; i + 4 <= n; i += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    const __m256d B = _mm256_cvtepi32_pd(_mm_and_si128(p, m));
    const __m256d G = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(p, 8), m));
    const __m256d R = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(p, 16), m));
    const __m128i b = SepiaChannelAVX2(B, R, G, B, cBR, cBG, cBB, lim, zero, vf);
    const __m128i g = SepiaChannelAVX2(G, R, G, B, cGR, cGG, cGB, lim, zero, vf);
    const __m128i r = SepiaChannelAVX2(R, R, G, B, cRR, cRG, cRB, lim, zero, vf);
    const __m128i a = _mm_andnot_si128(_mm_set1_epi32(0x00FFFFFF), p);
    // The channels are already within 0..255, so the shifted values cannot spill into a neighbour.
    const __m128i o = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(_mm_slli_epi32(g, 8), _mm_slli_epi32(r, 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), o);
  }
  // The number of pixels done; the caller continues from there.
  return i;
}
// Tested at run time because SepiaRowAVX2 is compiled for AVX2 on its own, and its instructions
// would fault on a processor without it.
const bool gbProcHasAVX2 = __builtin_cpu_supports("avx2");
}  // namespace
#endif

void LImageProcessSepia::Frame::ApplyRow(const LPFB8G8R8A8* in, LPFB8G8R8A8* out, int n) const {
  int i = 0;
#if defined(__SSE2__)
  if (gbProcHasAVX2)
    i = SepiaRowAVX2(reinterpret_cast<const uint8_t*>(in), reinterpret_cast<uint8_t*>(out), n, s);
#endif
  // Finishes the last 0 to 3 pixels, or the whole row when the vector form did not run.
  for (; i < n; ++i) LPixApplyEffect(in[i], out[i]);
}

// ---------------------------------------------------------------------------

void LImageProcessBlackAndWhite::ApplyRow(const LPFB8G8R8A8* in, LPFB8G8R8A8* out, int n) const {
  int i = 0;
#if defined(__SSE2__)
  const uint8_t* s = reinterpret_cast<const uint8_t*>(in);
  uint8_t* d = reinterpret_cast<uint8_t*>(out);
  // In memory order blue, green, red, alpha. The colour weights add up to 256, so the shift by 8
  // maps white to exactly 255; red 200, green 100, blue 50 sum to 31950 and give 124.
  const __m128i weights = _mm_setr_epi16(25, 155, 76, 0, 25, 155, 76, 0);
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= n; i += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(p, zero), weights);  // per pixel: 25B+155G, 76R
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(p, zero), weights);
    // The 64-bit shift brings the red part down onto the blue and green part of the same pixel;
    // lanes 1 and 3 are left over and dropped by the shuffle.
    const __m128i sl = _mm_add_epi32(lo, _mm_srli_epi64(lo, 32));  // sums in lanes 0 and 2
    const __m128i sh = _mm_add_epi32(hi, _mm_srli_epi64(hi, 32));
    // Moves lanes 0 and 2 of both halves together, which restores the order of the four pixels.
    __m128i g = _mm_unpacklo_epi64(_mm_shuffle_epi32(sl, _MM_SHUFFLE(3, 1, 2, 0)),
                                   _mm_shuffle_epi32(sh, _MM_SHUFFLE(3, 1, 2, 0)));
    g = _mm_srli_epi32(g, 8);
    // Copies the grey into the three colour bytes: 0x40 becomes 0x404040, with the top byte left
    // free for alpha.
    g = _mm_or_si128(_mm_or_si128(g, _mm_slli_epi32(g, 8)), _mm_slli_epi32(g, 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), _mm_or_si128(g, _mm_and_si128(p, alphaMask)));
  }
#endif
  for (; i < n; ++i) LPixApplyEffect(in[i], out[i]);
}

void LImgProNegative::ApplyRow(const LPFB8G8R8A8* in, LPFB8G8R8A8* out, int n) const {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(in);
  uint8_t* d = reinterpret_cast<uint8_t*>(out);
  for (int i = 0; i < n; ++i) {
    uint32_t p;
    std::memcpy(&p, s + 4 * i, 4);
    // For a byte, XOR with 0xFF equals 255 minus the value; the zero top byte of the mask keeps
    // alpha. 0x80102030 becomes 0x80EFDFCF.
    p ^= 0x00FFFFFFu;
    std::memcpy(d + 4 * i, &p, 4);
  }
}

void LImgProNegative::ApplyRow(const LPFB8G8R8* in, LPFB8G8R8* out, int n) const {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(in);
  uint8_t* d = reinterpret_cast<uint8_t*>(out);
  // The three channels are treated alike, so the row is simply 3 * n bytes and pixel borders do
  // not matter.
  for (int i = 0; i < 3 * n; ++i) d[i] = static_cast<uint8_t>(s[i] ^ 0xFF);
}

// ---------------------------------------------------------------------------

void LImgProSolidOverlay::SetAlpha(double a) {
  dAlpha = a;
  // The table is built from the colour held now, so after a change of colour or dAlpha the picture
  // follows only once SetAlpha has run again.
  for (int v = 0; v < 256; ++v) CalcAlpha(v, a, colour, arTable[v]);
}

void LImgProSolidOverlay::CalcAlpha(int value, double a, const LPFB8G8R8& c, LPFB8G8R8& out) const {
  auto mix = [&](uint8_t channel) {
    // Colour 200, picture value 100 and a = 0.25 give 175. The limits below hold the result in a
    // byte when a lies outside 0..1.
    const double r = channel * (1.0 - a) + value * a;
    return static_cast<uint8_t>(r <= 0.0 ? 0.0 : (r >= 255.0 ? 255.0 : r));
  };
  out.blue = mix(c.blue);
  out.green = mix(c.green);
  out.red = mix(c.red);
}
