#include "sound/convertrate.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

#include "sound/cpuclones.h"

namespace {
int32_t Saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v)); }

// Rounded half away from zero, as the taps are stored.
int32_t RoundTap(long double v) { return static_cast<int32_t>(v < 0 ? v - 0.5L : v + 0.5L); }

// The inner products run on whole vectors, once with AVX-512 (x86-64-v4) and
// once with AVX2 where the processor has them. Buffered samples are at most
// 32768 in magnitude and taps below 65536, so each product fits 32 bits. A 32-tap sum
// does not (the taps of a half add up to 100000 and more): the centre taps 31
// and 32, the largest of their halves, are taken apart; the rest of a half
// then adds up to less than 65536 and is summed in 32 bits in any order
// without wrapping, and the centre product is added in 64 bits.
#define LCR_KERNEL LSOUND_CPU_CLONES("arch=x86-64-v4", "avx2", "default")
#define LCR_INLINE inline __attribute__((always_inline))

template <int N>
LCR_INLINE int64_t Dot(const int32_t* __restrict c, const int32_t* __restrict x) {
  int64_t s = 0;
  for (int k = 0; k < N; ++k) s += static_cast<int64_t>(c[k] * x[k]);
  return s;
}

// Vectors are passed by reference only: a vector argument by value would
// bring in a calling convention that differs between compiler versions.
typedef int32_t LCRLanes __attribute__((vector_size(64)));     // 16 lanes
typedef int32_t LCRHalfLanes __attribute__((vector_size(32)));  // 8
typedef int32_t LCRQuad __attribute__((vector_size(16)));       // 4

// Lane j of a half: taps j and j + 16.
LCR_INLINE void DotLanes32(LCRLanes& acc, const int32_t* __restrict c, const int32_t* __restrict x) {
  LCRLanes c0, c1, x0, x1;
  memcpy(&c0, c, sizeof c0);
  memcpy(&c1, c + 16, sizeof c1);
  memcpy(&x0, x, sizeof x0);
  memcpy(&x1, x + 16, sizeof x1);
  acc = c0 * x0 + c1 * x1;
}

LCR_INLINE void Fold(LCRHalfLanes& h, const LCRLanes& a) {
  h = __builtin_shufflevector(a, a, 0, 1, 2, 3, 4, 5, 6, 7) + __builtin_shufflevector(a, a, 8, 9, 10, 11, 12, 13, 14, 15);
}

// The totals of four accumulators at once.
LCR_INLINE void Totals(LCRQuad& t, const LCRLanes& a, const LCRLanes& b, const LCRLanes& c, const LCRLanes& d) {
  LCRHalfLanes ha, hb, hc, hd;
  Fold(ha, a);
  Fold(hb, b);
  Fold(hc, c);
  Fold(hd, d);
  // Pairs of lanes side by side, then pairs of pairs: a b c d in each half.
  LCRHalfLanes ab = __builtin_shufflevector(ha, hb, 0, 8, 2, 10, 4, 12, 6, 14) +
                    __builtin_shufflevector(ha, hb, 1, 9, 3, 11, 5, 13, 7, 15);
  LCRHalfLanes cd = __builtin_shufflevector(hc, hd, 0, 8, 2, 10, 4, 12, 6, 14) +
                    __builtin_shufflevector(hc, hd, 1, 9, 3, 11, 5, 13, 7, 15);
  LCRHalfLanes q = __builtin_shufflevector(ab, cd, 0, 1, 8, 9, 4, 5, 12, 13) +
                   __builtin_shufflevector(ab, cd, 2, 3, 10, 11, 6, 7, 14, 15);
  t = __builtin_shufflevector(q, q, 0, 1, 2, 3) + __builtin_shufflevector(q, q, 4, 5, 6, 7);
}

typedef int64_t LCRQuad64 __attribute__((vector_size(32)));
typedef int64_t LCRPair64 __attribute__((vector_size(16)));
typedef int32_t LCRPair32 __attribute__((vector_size(8)));

struct SourceState {
  int32_t ws, phase;
  int32_t fill, L, stepWhole, stepPart;
  int32_t outShift, rounding;
  const int32_t* coef;
  const int32_t* split;  // rows with taps 31 and 32 set to 0
  const uint8_t* rowFits;
  const int32_t* rows;
  int channels;
};

LCR_INLINE int32_t SourceOut(int64_t s1, int64_t s2, int32_t outShift, int32_t rounding) {
  int64_t v = (s1 >> 1) + (s2 >> 1);
  v = outShift >= 0 ? (v + rounding) >> outShift : v * (int64_t{1} << -outShift);
  return Saturate(v);
}

// Two output values at once from the 32-bit sums of both halves of two
// channels and the products of taps 31 and 32, as SourceOut makes them.
LCR_INLINE void PairOut(int* out, const LCRQuad& sums, const LCRQuad& centre, int32_t outShift, int32_t rounding) {
  LCRQuad64 w = (__builtin_convertvector(sums, LCRQuad64) + __builtin_convertvector(centre, LCRQuad64)) >> 1;
  LCRPair64 v = __builtin_shufflevector(w, w, 0, 2) + __builtin_shufflevector(w, w, 1, 3);
  v = (v + rounding) >> outShift;
  v = v > INT32_MAX ? LCRPair64{INT32_MAX, INT32_MAX} : v;
  v = v < INT32_MIN ? LCRPair64{INT32_MIN, INT32_MIN} : v;
  LCRPair32 r = __builtin_convertvector(v, LCRPair32);
  memcpy(out, &r, sizeof r);
}

typedef int64_t LCROct64 __attribute__((vector_size(64)));

// Two accumulators folded to 8 lanes each, side by side.
LCR_INLINE void Fold2(LCRLanes& f, const LCRLanes& a, const LCRLanes& b) {
  f = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23) +
      __builtin_shufflevector(a, b, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
}

// Totals for two frames of two channels: t lanes 0-3 those of the first
// frame (a b c d), lanes 4-7 of the second (e f g h).
LCR_INLINE void Totals8(LCRHalfLanes& t, const LCRLanes& a, const LCRLanes& b, const LCRLanes& c, const LCRLanes& d,
                        const LCRLanes& e, const LCRLanes& f, const LCRLanes& g, const LCRLanes& h) {
  LCRLanes ae, bf, cg, dh;
  Fold2(ae, a, e);
  Fold2(bf, b, f);
  Fold2(cg, c, g);
  Fold2(dh, d, h);
  LCRLanes ab = __builtin_shufflevector(ae, bf, 0, 16, 2, 18, 4, 20, 6, 22, 8, 24, 10, 26, 12, 28, 14, 30) +
                __builtin_shufflevector(ae, bf, 1, 17, 3, 19, 5, 21, 7, 23, 9, 25, 11, 27, 13, 29, 15, 31);
  LCRLanes cd = __builtin_shufflevector(cg, dh, 0, 16, 2, 18, 4, 20, 6, 22, 8, 24, 10, 26, 12, 28, 14, 30) +
                __builtin_shufflevector(cg, dh, 1, 17, 3, 19, 5, 21, 7, 23, 9, 25, 11, 27, 13, 29, 15, 31);
  LCRLanes q = __builtin_shufflevector(ab, cd, 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29) +
               __builtin_shufflevector(ab, cd, 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31);
  t = __builtin_shufflevector(q, q, 0, 1, 2, 3, 8, 9, 10, 11) + __builtin_shufflevector(q, q, 4, 5, 6, 7, 12, 13, 14, 15);
}

// The constants of the output stage, made once per call.
struct LCROutConstants {
  LCRQuad64 rounding, high, low;
};

// PairOut for two frames at once.
LCR_INLINE void QuadOut(int* out, const LCRHalfLanes& sums, const LCRHalfLanes& centre, int32_t outShift,
                        const LCROutConstants& k) {
  LCROct64 w = (__builtin_convertvector(sums, LCROct64) + __builtin_convertvector(centre, LCROct64)) >> 1;
  LCRQuad64 v = __builtin_shufflevector(w, w, 0, 2, 4, 6) + __builtin_shufflevector(w, w, 1, 3, 5, 7);
  v = (v + k.rounding) >> outShift;
  v = v > k.high ? k.high : v;
  v = v < k.low ? k.low : v;
  LCRQuad r = __builtin_convertvector(v, LCRQuad);
  memcpy(out, &r, sizeof r);
}

// Produces output frames until maxFrames are out or the window needs frames
// not yet read; answers the count.
template <int CH>
LCR_INLINE int ProduceBody(int* __restrict out, int maxFrames, SourceState& s) {
  constexpr int kRow = LSRCConvertRate::kHead + LSRCConvertRate::kArea;
  const int channels = CH ? CH : s.channels;
  // Locals, so the stores of the output need not reload them.
  int32_t ws = s.ws, phase = s.phase;
  const int32_t fill = s.fill, L = s.L, stepWhole = s.stepWhole, stepPart = s.stepPart;
  const int32_t outShift = s.outShift, rounding = s.rounding;
  const int32_t* const coef = s.coef;
  const int32_t* const splitRows = s.split;
  const uint8_t* const rowFits = s.rowFits;
  const int32_t* const rows = s.rows;
  const LCROutConstants k{LCRQuad64{} + rounding, LCRQuad64{} + INT32_MAX, LCRQuad64{} + INT32_MIN};
  int n = 0;
  while (n < maxFrames && ws < fill) {
    const int32_t* c = coef + static_cast<size_t>(phase) * 64;
    if constexpr (CH == 2) {
      // Two frames at a time, when both are in reach and sum in 32 bits.
      int32_t ws2 = ws + stepWhole, phase2 = phase + stepPart;
      if (phase2 >= L) {
        phase2 -= L;
        ++ws2;
      }
      if (n + 1 < maxFrames && ws2 < fill && rowFits[phase] && rowFits[phase2] && outShift >= 0) {
        const int32_t* c2 = coef + static_cast<size_t>(phase2) * 64;
        const int32_t* v = splitRows + static_cast<size_t>(phase) * 64;
        const int32_t* v2 = splitRows + static_cast<size_t>(phase2) * 64;
        const int32_t* x = rows + ws;
        const int32_t* y = rows + ws2;
        LCRLanes a, b, d, e, f, g, h, i;
        DotLanes32(a, v, x);
        DotLanes32(b, v + 32, x + 32);
        DotLanes32(d, v, x + kRow);
        DotLanes32(e, v + 32, x + kRow + 32);
        DotLanes32(f, v2, y);
        DotLanes32(g, v2 + 32, y + 32);
        DotLanes32(h, v2, y + kRow);
        DotLanes32(i, v2 + 32, y + kRow + 32);
        LCRHalfLanes t;
        Totals8(t, a, b, d, e, f, g, h, i);
        LCRPair32 xa, xb, ya, yb, ca, cb;
        memcpy(&xa, x + 31, sizeof xa);
        memcpy(&xb, x + kRow + 31, sizeof xb);
        memcpy(&ya, y + 31, sizeof ya);
        memcpy(&yb, y + kRow + 31, sizeof yb);
        memcpy(&ca, c + 31, sizeof ca);
        memcpy(&cb, c2 + 31, sizeof cb);
        const LCRQuad xs = __builtin_shufflevector(xa, xb, 0, 1, 2, 3), ys = __builtin_shufflevector(ya, yb, 0, 1, 2, 3);
        const LCRQuad cs = __builtin_shufflevector(ca, cb, 0, 1, 0, 1), ds = __builtin_shufflevector(ca, cb, 2, 3, 2, 3);
        const LCRHalfLanes centre = __builtin_shufflevector(xs, ys, 0, 1, 2, 3, 4, 5, 6, 7) *
                                    __builtin_shufflevector(cs, ds, 0, 1, 2, 3, 4, 5, 6, 7);
        QuadOut(out, t, centre, outShift, k);
        out += 4;
        n += 2;
        ws = ws2 + stepWhole;
        phase = phase2 + stepPart;
        if (phase >= L) {
          phase -= L;
          ++ws;
        }
        continue;
      }
    }
    if (rowFits[phase] && outShift >= 0) {
      const int32_t* v = splitRows + static_cast<size_t>(phase) * 64;
      LCRPair32 cc;
      memcpy(&cc, c + 31, sizeof cc);
      const LCRQuad centreTaps = __builtin_shufflevector(cc, cc, 0, 1, 0, 1);
      // Channels in pairs: both halves of both channels reduced together.
      for (int ch = 0; ch < channels; ch += 2) {
        const int32_t* x = rows + static_cast<size_t>(ch) * kRow + ws;
        const bool pair = ch + 1 < channels;
        LCRLanes a, b, d = {}, e = {};
        DotLanes32(a, v, x);
        DotLanes32(b, v + 32, x + 32);
        LCRPair32 x1, x2 = {};
        memcpy(&x1, x + 31, sizeof x1);
        if (pair) {
          DotLanes32(d, v, x + kRow);
          DotLanes32(e, v + 32, x + kRow + 32);
          memcpy(&x2, x + kRow + 31, sizeof x2);
        }
        LCRQuad t;
        Totals(t, a, b, d, e);
        const LCRQuad centre = __builtin_shufflevector(x1, x2, 0, 1, 2, 3) * centreTaps;
        if (pair) {
          PairOut(out + ch, t, centre, outShift, rounding);
        } else {
          out[ch] = SourceOut(int64_t{t[0]} + centre[0], int64_t{t[1]} + centre[1], outShift, rounding);
        }
      }
    } else {
      for (int ch = 0; ch < channels; ++ch) {
        const int32_t* x = rows + static_cast<size_t>(ch) * kRow + ws;
        out[ch] = SourceOut(Dot<32>(c, x), Dot<32>(c + 32, x + 32), outShift, rounding);
      }
    }
    out += channels;
    ++n;
    ws += stepWhole;
    phase += stepPart;
    if (phase >= L) {
      phase -= L;
      ++ws;
    }
  }
  s.ws = ws;
  s.phase = phase;
  return n;
}

// With AVX-512 the buffered samples also sit in 16-bit rows while every one
// of a block fits (only a rounded block shift can make 32768), and the taps
// but the centre ones fit 16 bits: one multiply-add instruction then takes a
// whole half, its pairs of products summed into 32-bit lanes (each pair is
// below 2^31, and the sums keep the bound above).
#define LCR_V4 __attribute__((target("arch=x86-64-v4")))

LCR_V4 inline __attribute__((always_inline)) void DotPairs16(LCRLanes& acc, const int16_t* c, const int16_t* x) {
  acc = reinterpret_cast<LCRLanes>(_mm512_madd_epi16(_mm512_loadu_si512(c), _mm512_loadu_si512(x)));
}

// QuadOut in the instructions of AVX-512 itself: the widening, the pair sums
// and the saturating narrowing each in one or two steps.
LCR_V4 inline __attribute__((always_inline)) void QuadOut16(int* out, const LCRHalfLanes& sums,
                                                             const LCRHalfLanes& centre, __m128i shift,
                                                             __m512i rounding) {
  // The zero-masking forms with every lane set: the plain ones trip the
  // compiler's uninitialised-value check inside its own header.
  const __mmask8 all = 0xff;
  __m512i w = _mm512_add_epi64(_mm512_maskz_cvtepi32_epi64(all, reinterpret_cast<__m256i>(sums)),
                               _mm512_maskz_cvtepi32_epi64(all, reinterpret_cast<__m256i>(centre)));
  w = _mm512_maskz_srai_epi64(all, w, 1);
  w = _mm512_add_epi64(w, _mm512_maskz_unpackhi_epi64(all, w, w));  // in qwords 0, 2, 4, 6
  w = _mm512_maskz_sra_epi64(all, _mm512_add_epi64(w, rounding), shift);
  __m256i r = _mm512_mask_cvtsepi64_epi32(_mm256_setzero_si256(), all, w);
  r = _mm256_permutevar8x32_epi32(r, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(r));
}

// Pairs of stereo frames from the 16-bit rows, for a filter all of whose
// rows fit them, until maxFrames are out or the window needs frames not yet
// read; answers the count.
LCR_V4 int ProduceStereo16(int* __restrict out, int maxFrames, SourceState& s, const int16_t* rows16,
                           const int16_t* split16, const int32_t* centreTaps) {
  constexpr int kRow = LSRCConvertRate::kHead + LSRCConvertRate::kArea;
  int32_t ws = s.ws, phase = s.phase;
  const int32_t fill = s.fill, L = s.L, stepWhole = s.stepWhole, stepPart = s.stepPart;
  const int32_t outShift = s.outShift;
  const int32_t* const rows = s.rows;
  const __m512i k16 = _mm512_set1_epi64(s.rounding);
  const __m128i shift = _mm_cvtsi32_si128(outShift);
  int n = 0;
  if (outShift < 0) return 0;
  while (n + 1 < maxFrames && ws < fill) {
    // Without branches: the wraps of the phase follow no pattern a branch
    // predictor learns.
    int32_t ws2 = ws + stepWhole, phase2 = phase + stepPart;
    int32_t over = (L - 1 - phase2) >> 31;  // -1 when the phase passed L
    phase2 -= L & over;
    ws2 -= over;
    if (ws2 >= fill) break;
    const int16_t* v = split16 + static_cast<size_t>(phase) * 64;
    const int16_t* v2 = split16 + static_cast<size_t>(phase2) * 64;
    const int16_t* x = rows16 + ws;
    const int16_t* y = rows16 + ws2;
    LCRLanes a, b, d, e, f, g, h, i;
    DotPairs16(a, v, x);
    DotPairs16(b, v + 32, x + 32);
    DotPairs16(d, v, x + kRow);
    DotPairs16(e, v + 32, x + kRow + 32);
    DotPairs16(f, v2, y);
    DotPairs16(g, v2 + 32, y + 32);
    DotPairs16(h, v2, y + kRow);
    DotPairs16(i, v2 + 32, y + kRow + 32);
    LCRHalfLanes t;
    Totals8(t, a, b, d, e, f, g, h, i);
    const int32_t* xw = rows + ws;
    const int32_t* yw = rows + ws2;
    LCRPair32 xa, xb, ya, yb;
    LCRQuad cs, ds;
    memcpy(&xa, xw + 31, sizeof xa);
    memcpy(&xb, xw + kRow + 31, sizeof xb);
    memcpy(&ya, yw + 31, sizeof ya);
    memcpy(&yb, yw + kRow + 31, sizeof yb);
    memcpy(&cs, centreTaps + static_cast<size_t>(phase) * 4, sizeof cs);
    memcpy(&ds, centreTaps + static_cast<size_t>(phase2) * 4, sizeof ds);
    const LCRQuad xs = __builtin_shufflevector(xa, xb, 0, 1, 2, 3), ys = __builtin_shufflevector(ya, yb, 0, 1, 2, 3);
    const LCRHalfLanes centre = __builtin_shufflevector(xs, ys, 0, 1, 2, 3, 4, 5, 6, 7) *
                                __builtin_shufflevector(cs, ds, 0, 1, 2, 3, 4, 5, 6, 7);
    QuadOut16(out, t, centre, shift, k16);
    out += 4;
    n += 2;
    ws = ws2 + stepWhole;
    phase = phase2 + stepPart;
    over = (L - 1 - phase) >> 31;
    phase -= L & over;
    ws -= over;
  }
  s.ws = ws;
  s.phase = phase;
  return n;
}

// ShiftRound (s may be 0) and a copy narrowed to 16 bits in one pass; false
// when a value does not fit 16 bits.
LCR_V4 bool ShiftNarrow16(int16_t* __restrict to, int32_t* __restrict row, int count, int s) {
  int32_t high = INT16_MIN, low = INT16_MAX;
  const int64_t half = (int64_t{1} << s) >> 1;
  for (int i = 0; i < count; ++i) {
    const int32_t v = static_cast<int32_t>((row[i] + half) >> s);
    row[i] = v;
    high = v > high ? v : high;
    low = v < low ? v : low;
    to[i] = static_cast<int16_t>(v);
  }
  return high <= INT16_MAX && low >= INT16_MIN;
}

bool HasV4() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                          __builtin_cpu_supports("avx512cd");
  return has;
}

LCR_KERNEL int ProduceMono(int* out, int maxFrames, SourceState& s) { return ProduceBody<1>(out, maxFrames, s); }
LCR_KERNEL int ProduceStereo(int* out, int maxFrames, SourceState& s) { return ProduceBody<2>(out, maxFrames, s); }
LCR_KERNEL int ProduceAny(int* out, int maxFrames, SourceState& s) { return ProduceBody<0>(out, maxFrames, s); }

// One channel of interleaved frames into a row.
LCR_KERNEL void Deinterleave(int32_t* __restrict row, const int* __restrict from, int count, int channels) {
  if (channels == 1) {
    memcpy(row, from, static_cast<size_t>(count) * sizeof(int32_t));
    return;
  }
  if (channels == 2) {
    for (int i = 0; i < count; ++i) row[i] = from[2 * i];
    return;
  }
  for (int i = 0; i < count; ++i) row[i] = from[static_cast<size_t>(i) * channels];
}

// Both channels of interleaved stereo into their rows; answers the peak
// magnitude of what it copied, at least peak.
LCR_KERNEL uint32_t DeinterleaveStereo(int32_t* __restrict left, int32_t* __restrict right,
                                       const int* __restrict from, int count, uint32_t peak) {
  for (int i = 0; i < count; ++i) {
    const int32_t l = from[2 * i], r = from[2 * i + 1];
    left[i] = l;
    right[i] = r;
    const uint32_t ml = l < 0 ? 0u - static_cast<uint32_t>(l) : static_cast<uint32_t>(l);
    const uint32_t mr = r < 0 ? 0u - static_cast<uint32_t>(r) : static_cast<uint32_t>(r);
    peak = ml > peak ? ml : peak;
    peak = mr > peak ? mr : peak;
  }
  return peak;
}

LCR_KERNEL uint32_t Peak(const int32_t* __restrict row, int count, uint32_t peak) {
  for (int i = 0; i < count; ++i) {
    uint32_t m = row[i] < 0 ? 0u - static_cast<uint32_t>(row[i]) : static_cast<uint32_t>(row[i]);
    peak = m > peak ? m : peak;
  }
  return peak;
}

// Right shift by s with rounding, s from 1 to 31.
LCR_KERNEL void ShiftRound(int32_t* __restrict row, int count, int s) {
  const int64_t half = (int64_t{1} << s) >> 1;
  for (int i = 0; i < count; ++i) row[i] = static_cast<int32_t>((row[i] + half) >> s);
}

// The sink side holds 16-bit-scale values that headroom can push past 16
// bits, so its products are 64-bit.
LCR_INLINE int32_t SinkOut(const int32_t* __restrict c, const int32_t* __restrict x) {
  int64_t s1 = 0, s2 = 0;
  for (int k = 0; k < 8; ++k) s1 += static_cast<int64_t>(c[k]) * x[k];
  for (int k = 8; k < 16; ++k) s2 += static_cast<int64_t>(c[k]) * x[k];
  return Saturate(((s1 >> 1) + (s2 >> 1) + 1024) >> 11);
}
}  // namespace

LConvertRateBase::LConvertRateBase(int inputRate, int outputRate, int taps, bool narrow, bool approximate)
    : nTaps(taps), nStride((taps + 15) & ~15) {
  if (inputRate < 1 || outputRate < 1) return;  // no table: the owner reports the bad format
  if (!approximate) {
    // The smallest L with (inputRate mod outputRate) * L a multiple of outputRate.
    uint64_t r = static_cast<uint64_t>(inputRate) % static_cast<uint64_t>(outputRate);
    L = static_cast<int32_t>(static_cast<uint64_t>(outputRate) / std::gcd(r, static_cast<uint64_t>(outputRate)));
    M = static_cast<int32_t>((static_cast<int64_t>(L) * inputRate) / outputRate);
  } else {
    long double ratio = static_cast<long double>(inputRate) / outputRate;
    long double best = ratio;
    for (int i = 1; i <= 255; ++i) {
      long double whole = static_cast<long double>(static_cast<uint16_t>(static_cast<int64_t>(ratio * i + 0.5L)));
      long double e = std::fabs(ratio - whole / i);
      if (e < best) {
        L = i;
        best = e;
        if (e < 0.00001L) break;
      }
    }
    long double m = L * ratio + 0.5L;
    M = m >= static_cast<long double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(m);
  }
  if (M == 0) M = 1;
  iStepWhole = M / L;
  iStepPart = M % L;

  long double fc, beta;
  if (inputRate < outputRate) {
    fc = 0.975L;
    beta = 2.12L;
  } else {
    fc = static_cast<long double>(outputRate) / inputRate - (narrow ? 0.09375L : 0.046875L);
    beta = 4.538L;
  }
  const long double pi = 3.14159265358979323846264338327950288L;
  long double a = 65536.0L * fc;
  long double g = a / Izero(beta);
  int half = taps / 2;
  long double edge = static_cast<long double>(half + 1) * (half + 1);

  pCoefficients = new (std::nothrow) int32_t[static_cast<size_t>(L) * nStride]();
  if (!pCoefficients) return;
  for (int p = 0; p < L; ++p) {
    int32_t* row = pCoefficients + static_cast<size_t>(p) * nStride;
    for (int k = 0; k < taps; ++k) {
      long double x = static_cast<long double>(k - half) - static_cast<long double>(p) / L;
      if (x == 0) {
        row[k] = static_cast<int32_t>(a + 0.5L);
        continue;
      }
      long double w = pi * fc * x;
      row[k] = RoundTap(g * std::sin(w) / w * Izero(beta * std::sqrt(1.0L - x * x / edge)));
    }
  }
}

LConvertRateBase::~LConvertRateBase() { delete[] pCoefficients; }

long double LConvertRateBase::Izero(long double x) {
  long double t = x * x;
  return 1.0L + t / 4.0L + t * t / 64.0L + t * t * t / 2304.0L + t * t * t * t / 147456.0L +
         t * t * t * t * t / 14745600.0L + t * t * t * t * t * t / 2123366400.0L;
}

int32_t LConvertRateBase::InputToOutput(int64_t frame) const {
  return Saturate((frame / M) * L + ((frame % M) * L) / M);
}

// ---------------------------------------------------------------------------

LSRCConvertRate::LSRCConvertRate(LSoundSource& source, int outputRate, bool narrow, bool approximate)
    : LSoundProcessBase(source),
      LConvertRateBase(source->iRate, outputRate < 1 ? 44100 : outputRate, kTaps, narrow, approximate) {
  iRate = outputRate < 1 ? 44100 : outputRate;
  if (outputRate < 1) nStatus = LSOUND_STATUS_BAD_FORMAT;
  if (input->iPeakBound <= 1048576) iPeakBound = input->iPeakBound * 2;
  size_t values = static_cast<size_t>(nChannels) * (kHead + kArea);
  pBuffer.reset(new (std::nothrow) int32_t[values]());
  pScratch.reset(new (std::nothrow) int[static_cast<size_t>(nChannels) * kMaxRead]);
  pSplitCoefficients.reset(new (std::nothrow) int32_t[static_cast<size_t>(L) * 64]());
  pRowFits.reset(new (std::nothrow) uint8_t[L]);
  if (!pBuffer || !pScratch || !pCoefficients || !pSplitCoefficients || !pRowFits) {
    nStatus = LSOUND_STATUS_BAD_FORMAT;
    return;
  }
  if (HasV4()) {  // without them the plain rows serve
    pBuffer16.reset(new (std::nothrow) int16_t[values]());
    // Rows on whole cache lines: a row is two loads, never four.
    pSplit16Store.reset(new (std::nothrow) int16_t[static_cast<size_t>(L) * 64 + 32]());
    pCentreTaps.reset(new (std::nothrow) int32_t[static_cast<size_t>(L) * 4]);
    if (!pBuffer16 || !pSplit16Store || !pCentreTaps) {
      pBuffer16.reset();
      pSplit16Store.reset();
      pCentreTaps.reset();
    } else {
      pSplit16 = reinterpret_cast<int16_t*>((reinterpret_cast<uintptr_t>(pSplit16Store.get()) + 63) & ~uintptr_t{63});
    }
  }
  bool allNarrow = true;
  // Buffered samples are at most 32768 in magnitude, so a half whose taps,
  // its centre tap left out, add up to 65535 or less sums inside 32 bits.
  for (int p = 0; p < L; ++p) {
    const int32_t* row = pCoefficients + static_cast<size_t>(p) * nStride;
    int32_t* split = pSplitCoefficients.get() + static_cast<size_t>(p) * 64;
    bool fits = true, narrow = true;
    for (int h = 0; h < 2; ++h) {
      const int centre = 31 + h;
      int64_t sum = 0;
      for (int k = h * 32; k < h * 32 + 32; ++k) {
        split[k] = k == centre ? 0 : row[k];
        sum += split[k] < 0 ? -static_cast<int64_t>(split[k]) : split[k];
        narrow = narrow && split[k] >= INT16_MIN && split[k] <= INT16_MAX;
      }
      fits = fits && sum <= 65535;
    }
    pRowFits[p] = fits;
    allNarrow = allNarrow && fits && narrow;
    if (pSplit16) {
      for (int k = 0; k < 64; ++k) pSplit16[static_cast<size_t>(p) * 64 + k] = static_cast<int16_t>(split[k]);
      int32_t* centre = pCentreTaps.get() + static_cast<size_t>(p) * 4;
      centre[0] = centre[2] = row[31];
      centre[1] = centre[3] = row[32];
    }
  }
  // The 16-bit path serves a filter all of whose rows fit it (all made here do).
  if (!allNarrow) pBuffer16.reset();
}

LSRCConvertRate::~LSRCConvertRate() = default;

void LSRCConvertRate::ReadBuffer() {
  if (iFill > kArea - 257) {
    for (int ch = 0; ch < nChannels; ++ch) memmove(Row(ch), Row(ch) + iFill, kHead * sizeof(int32_t));
    iWindowStart -= iFill;
    iFill = 0;
  }
  // The head is the 63 frames before the new ones; frames further back are
  // never read again, so every window sees one scale.
  if (nShift)
    for (int ch = 0; ch < nChannels; ++ch) {
      int32_t* h = Row(ch) + iFill;
      for (int i = 0; i < kHead; ++i) h[i] = static_cast<int32_t>(static_cast<uint32_t>(h[i]) << nShift);
    }

  int count = kArea - iFill;
  if (input->IsStreaming()) {
    int64_t available = static_cast<int64_t>(input->GetEndSample()) - input->GetPositionSample();
    if (available < 1) available = 64;
    if (available < count) count = static_cast<int>(available);
  }
  if (count > kMaxRead) count = kMaxRead;
  int zeros = iPendingZeros < count ? iPendingZeros : count;
  iPendingZeros -= zeros;
  ClearAudioBuffer(pScratch.get(), zeros, nChannels);
  if (count > zeros) input->Read(pScratch.get() + static_cast<size_t>(zeros) * nChannels, count - zeros);

  uint32_t peak = 0;
  if (nChannels == 2) {
    peak = Peak(Row(1) + iFill, kHead, Peak(Row(0) + iFill, kHead, 0));
    peak = DeinterleaveStereo(Row(0) + iFill + kHead, Row(1) + iFill + kHead, pScratch.get(), count, peak);
  } else {
    for (int ch = 0; ch < nChannels; ++ch) {
      int32_t* row = Row(ch) + iFill;
      Deinterleave(row + kHead, pScratch.get() + ch, count, nChannels);
      peak = Peak(row, kHead + count, peak);
    }
  }
  uint8_t s = 0;
  while ((peak >> s) > 32767) ++s;
  nShift = s;
  iOutputShift = 15 - s;
  iRounding = iOutputShift > 0 ? (1 << iOutputShift) >> 1 : 0;
  bRows16 = pBuffer16 != nullptr;
  if (bRows16) {
    for (int ch = 0; ch < nChannels; ++ch)
      bRows16 = ShiftNarrow16(pBuffer16.get() + static_cast<size_t>(ch) * (kHead + kArea) + iFill, Row(ch) + iFill,
                              kHead + count, s) &&
                bRows16;
  } else if (s) {
    for (int ch = 0; ch < nChannels; ++ch) ShiftRound(Row(ch) + iFill, kHead + count, s);
  }
  iFill += count;
}

void LSRCConvertRate::Read(int* buffer, int frames) {
  if (frames < 1) return;
  if (!pBuffer || !pScratch || !pCoefficients || !pSplitCoefficients || !pRowFits) {
    ClearAudioBuffer(buffer, frames, nChannels);
    return;
  }
  SourceState s{iWindowStart, iPhase, iFill, L, iStepWhole, iStepPart, iOutputShift, iRounding,
                pCoefficients, pSplitCoefficients.get(), pRowFits.get(), pBuffer.get(), nChannels};
  while (frames > 0) {
    while (s.phase >= L) {  // only right after a seek
      s.phase -= L;
      ++s.ws;
    }
    iWindowStart = s.ws;
    while (iWindowStart >= iFill) ReadBuffer();
    s.ws = iWindowStart;
    s.fill = iFill;
    s.outShift = iOutputShift;
    s.rounding = iRounding;
    int n;
    if (nChannels == 2 && bRows16) {
      n = ProduceStereo16(buffer, frames, s, pBuffer16.get(), pSplit16, pCentreTaps.get());
      if (n == 0) n = ProduceStereo(buffer, 1, s);  // a frame the pairs do not take
    } else {
      n = nChannels == 1   ? ProduceMono(buffer, frames, s)
          : nChannels == 2 ? ProduceStereo(buffer, frames, s)
                           : ProduceAny(buffer, frames, s);
    }
    buffer += static_cast<size_t>(n) * nChannels;
    frames -= n;
  }
  iWindowStart = s.ws;
  iPhase = s.phase;
}

int32_t LSRCConvertRate::GetPositionSample() const {
  int64_t c = static_cast<int64_t>(iWindowStart) - iFill + input->GetPositionSample() - iPendingZeros - 32;
  return Saturate((c / M) * L + ((c % M) * L + iPhase) / M);
}

int32_t LSRCConvertRate::GetEndSample() const {
  int64_t e = input->GetEndSample();
  bool streaming = input->IsStreaming();
  if (streaming) e -= 33;
  return Saturate(static_cast<int64_t>(InputToOutput(e)) - (streaming ? 1 : 0));
}

void LSRCConvertRate::Seek(int32_t frame) {
  int64_t q = frame / L, r = frame % L;
  int64_t a = (r * M) / L;
  iPhase = static_cast<int32_t>((r * M) % L);
  int64_t start = q * M + a - 31;
  if (start < 0) {
    start = q * M + a - 32;
    iPhase += L;
  }
  iWindowStart = 32;
  iFill = 0;
  nShift = 0;
  bRows16 = false;
  iOutputShift = 15;
  iRounding = 1 << 14;
  if (!pBuffer || !pScratch) return;
  // Frames before the input's start are silence made here: the input is not
  // asked to seek before 0. Those that do not fit the first 31 come first in
  // the next block.
  int64_t zeros = start < 0 ? -start : 0;
  int lead = static_cast<int>(zeros < 31 ? zeros : 31);
  iPendingZeros = static_cast<int32_t>(zeros - lead > INT32_MAX ? INT32_MAX : zeros - lead);
  input->Seek(start < 0 ? 0 : static_cast<int32_t>(start > INT32_MAX ? INT32_MAX : start));
  if (lead < 31) input->Read(pScratch.get(), 31 - lead);
  for (int ch = 0; ch < nChannels; ++ch) {
    int32_t* row = Row(ch);
    memset(row, 0, (32 + lead) * sizeof(int32_t));
    for (int i = 0; i < 31 - lead; ++i) row[32 + lead + i] = pScratch[static_cast<size_t>(i) * nChannels + ch];
  }
}

bool LSRCConvertRate::ControlMessage(int message, long* value) {
  if (!value) return false;
  if (message == 2) {
    *value = input->GetPositionSample();
    return true;
  }
  if (message == 3) {
    long v = *value;
    input->Seek(static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v)));
    return true;
  }
  return input->ControlMessage(message, value);
}

LSoundSource LSPConvertRate::OpenSource(LSoundSource& input) {
  if (input->nStatus != LSOUND_STATUS_OK || input->iRate == iRate) return input;
  if ((input->iRate >> 2) > iRate) input = LSoundSource(new LSRCConvertRate(input, 2 * iRate, false, bApproximate));
  return LSoundSource(new LSRCConvertRate(input, iRate, false, bApproximate));
}

// ---------------------------------------------------------------------------

LSinkConvertRateBase::LSinkConvertRateBase(LSoundSink& sink, int inputRate, bool approximate)
    : LSoundSinkBase(inputRate, sink->nChannels),
      LConvertRateBase(inputRate, sink->iRate, kTaps, false, approximate),
      target(sink) {
  LSoundTime t;
  t.SetSamples(target->iPosition, target->iRate);
  iPosition = inputRate > 0 ? t.GetSamples(inputRate) : 0;
  pInput.reset(new (std::nothrow) int32_t[static_cast<size_t>(nChannels) * kStore]());
  pOutput.reset(new (std::nothrow) int[static_cast<size_t>(nChannels) * kOutput]);
  if (!pInput || !pOutput || !pCoefficients || !target->IsUsable()) nErrorFlags |= LSOUND_SINK_UNUSABLE;
  _Init();
}

LSinkConvertRateBase::~LSinkConvertRateBase() {
  _Flush();
}

void LSinkConvertRateBase::_Init() {
  iPhase = 0;
  iSkip = 0;
  iInputFill = 7;
  if (pInput)
    for (int ch = 0; ch < nChannels; ++ch) memset(Row(ch), 0, 7 * sizeof(int32_t));
}

void LSinkConvertRateBase::_WriteBuffer() {
  int32_t available = iInputFill - kTaps;
  int32_t n = 0;
  while (n < available) {
    if (iOutputFill == kOutput) {
      target->Write(pOutput.get(), iOutputFill);
      iOutputFill = 0;
    }
    const int32_t* c = pCoefficients + static_cast<size_t>(iPhase) * nStride;
    int* out = pOutput.get() + static_cast<size_t>(iOutputFill) * nChannels;
    for (int ch = 0; ch < nChannels; ++ch) out[ch] = SinkOut(c, Row(ch) + n);
    ++iOutputFill;
    n += iStepWhole;
    iPhase += iStepPart;
    if (iPhase >= L) {
      iPhase -= L;
      ++n;
    }
  }
  if (iOutputFill) {
    target->Write(pOutput.get(), iOutputFill);
    iOutputFill = 0;
  }
  int32_t keep = iInputFill - n;
  if (keep < 0) {
    // A large down step went past the stored frames: drop that many of the next.
    iSkip = -keep;
    keep = 0;
  }
  if (n > 0)
    for (int ch = 0; ch < nChannels; ++ch) memmove(Row(ch), Row(ch) + n, keep * sizeof(int32_t));
  iInputFill = keep;
}

void LSinkConvertRateBase::Write(int const* buffer, int frames) {
  if (!IsUsable() || frames < 1) return;
  AddPosition(frames);
  if (iSkip) {
    int skip = iSkip < frames ? iSkip : frames;
    iSkip -= skip;
    buffer += static_cast<size_t>(skip) * nChannels;
    frames -= skip;
  }
  while (frames > 0) {
    int piece = kStore - iInputFill;
    if (piece > frames) piece = frames;
    for (int ch = 0; ch < nChannels; ++ch) {
      int32_t* row = Row(ch) + iInputFill;
      const int* from = buffer + ch;
      for (int i = 0; i < piece; ++i) row[i] = from[static_cast<size_t>(i) * nChannels] >> 4;
    }
    iInputFill += piece;
    buffer += static_cast<size_t>(piece) * nChannels;
    frames -= piece;
    _WriteBuffer();
  }
}

void LSinkConvertRateBase::_Flush() {
  if (!IsUsable()) return;
  int zeros = 8 - (iSkip < 8 ? iSkip : 8);
  iSkip -= 8 - zeros;
  for (int ch = 0; ch < nChannels; ++ch) memset(Row(ch) + iInputFill, 0, zeros * sizeof(int32_t));
  iInputFill += zeros;
  _WriteBuffer();
}

void LSinkConvertRateBase::Seek(int32_t frame) {
  _Flush();
  iPosition = frame;
  target->Seek(InputToOutput(frame));
  _Init();
}

LSoundSink LSinkConvertRate::OpenSink(LSoundSink& target, bool approximate) const {
  if (target->iRate == iRate) return target;
  return LSoundSink(new LSinkConvertRateBase(target, iRate, approximate));
}
