// Layer III decoding of one frame: side information, bit reservoir, scale
// factors, Huffman data, requantisation, stereo, alias reduction, IMDCT and
// the polyphase synthesis.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/gen/genutils.h"
#include "sound/mp3source.h"
#include "sound/mp3tables.h"

namespace {

// Builds a two-level decoding table. The root is indexed by the next kRootBits bits of the stream
// and holds either a finished leaf or a link to a subtable indexed by the bits after them. A leaf
// keeps the code length from bit 16, the first value in bits 8 to 15 and the second in bits 0 to
// 7. Entry i of the code list stands for the pair (i / size, i % size).
void BuildLookup(LMP3HuffLookup& t, const uint16_t* codes, const uint8_t* lengths, int count, int size) {
  constexpr int R = LMP3HuffLookup::kRootBits;
  // Codes the tables do not hold answer a zero pair of the shortest length.
  for (uint32_t& e : t.root) e = 1u << 16;
  // The longest code under a root prefix fixes the size of that prefix's subtable, so all lengths
  // are looked at before a subtable is laid out.
  int maxLen[1 << R] = {};
  for (int i = 0; i < count; ++i) {
    int len = lengths[i];
    if (len > R) {
      int prefix = codes[i] >> (len - R);
      maxLen[prefix] = std::max(maxLen[prefix], len);
    }
  }
  for (int prefix = 0; prefix < (1 << R); ++prefix) {
    if (!maxLen[prefix]) continue;
    int bits = maxLen[prefix] - R;
    uint32_t offset = static_cast<uint32_t>(t.sub.size());
    // Slots that no code claims answer a zero pair of the longest length, so a reader that meets
    // one still moves forward.
    t.sub.resize(offset + (1u << bits), static_cast<uint32_t>(maxLen[prefix]) << 16);
    // A link has bit 31 set, the index width of its subtable from bit 20 and the subtable's offset
    // in the low 20 bits.
    t.root[prefix] = 0x80000000u | (static_cast<uint32_t>(bits) << 20) | offset;
  }
  for (int i = 0; i < count; ++i) {
    uint32_t len = lengths[i];
    uint32_t code = codes[i];
    uint32_t leaf = (len << 16) | (static_cast<uint32_t>(i / size) << 8) | static_cast<uint32_t>(i % size);
    if (len <= R) {
      // A code shorter than the index owns all slots that begin with it: one that is 2 bits short
      // fills 4 neighbours.
      uint32_t first = code << (R - len);
      for (uint32_t j = 0; j < (1u << (R - len)); ++j) t.root[first + j] = leaf;
    } else {
      uint32_t e = t.root[code >> (len - R)];
      uint32_t bits = (e >> 20) & 31;
      uint32_t rest = code & ((1u << (len - R)) - 1);
      // The same filling inside a subtable. With a 4-bit index and a code that has 3 bits left
      // over, of value 5, the first slot is offset + 10 and two slots are filled.
      uint32_t first = (e & 0xFFFFF) + (rest << (bits - (len - R)));
      for (uint32_t j = 0; j < (1u << (bits - (len - R))); ++j) t.sub[first + j] = leaf;
    }
  }
}

std::unique_ptr<LMP3LookupTables> InitTables() {
  auto t = std::make_unique<LMP3LookupTables>();
  const double pi = 3.14159265358979323846;
  // The factor 2^19 puts the output's integer scale into the matrix, so the windowed sum only has
  // to be truncated.
  for (int i = 0; i < 64; ++i)
    for (int k = 0; k < 32; ++k) t->synthMatrix[i][k] = static_cast<float>(std::cos((16 + i) * (2 * k + 1) * pi / 64) * 524288.0);
  // A global gain of 210 is unity and four steps double the amplitude: 214 gives 2. The scale
  // factor table below goes down by half a power of two per step, ending at 2^-32 for index 64.
  for (int i = 0; i < 256; ++i) t->globalGain[i] = static_cast<float>(std::pow(2.0, (i - 210) / 4.0));
  for (int i = 0; i < 65; ++i) t->scaleFactor[i] = static_cast<float>(std::pow(2.0, -i / 2.0));
  for (int i = 0; i < LMP3_POW43_SIZE; ++i) t->pow43[i] = static_cast<float>(std::pow(static_cast<double>(i), 4.0 / 3.0));
  // Rows 0 to 15 and 48 to 63 of the matrix are enough, as Spread derives the others by symmetry.
  // They are stored by input column, so that the product becomes a sum of whole columns: entry 16
  // of a column comes from row 48.
  for (int k = 0; k < 32; ++k)
    for (int r = 0; r < 32; ++r) t->synthColumns[k][r] = t->synthMatrix[r < 16 ? r : 48 + r - 16][k];
  for (int n = 0; n < 512; ++n) {
    // Only half of the window is tabulated. The second half mirrors it with the sign flipped
    // except at multiples of 64: n = 300 takes minus entry 212, n = 320 takes plus entry 192.
    int32_t d = n <= 256 ? gMp3SynthWindowHalf[n] : (n % 64 == 0 ? 1 : -1) * gMp3SynthWindowHalf[512 - n];
    t->window[n] = static_cast<float>(d / 65536.0);
  }
  // The factors for sizes 32, 16, 8, 4 and 2 lie one after another at 0, 16, 24, 28 and 30.
  // FastDCT and MakeDctPlan step through them by this layout.
  for (int n = 32, at = 0; n > 1; at += n / 2, n /= 2)
    for (int i = 0; i < n / 2; ++i) t->dctCoefficients[at + i] = static_cast<float>(0.5 / std::cos(pi * (2 * i + 1) / (2 * n)));
  for (int i = 0; i < 8; ++i) {
    // cs and ca satisfy cs^2 + ca^2 = 1, so each alias butterfly is a rotation and keeps the
    // energy of its two lines.
    double c = gMp3AliasCoefficients[i], s = std::sqrt(1.0 + c * c);
    t->aliasCs[i] = static_cast<float>(1.0 / s);
    t->aliasCa[i] = static_cast<float>(c / s);
  }
  // Only 18 of the 36 outputs are tabulated; IMDCTSynthesize unfolds the rest by symmetry. The
  // input line is the first index, so a kernel can add one scaled row per input.
  for (int j = 0; j < 18; ++j)
    for (int k = 0; k < 18; ++k) t->imdctLong[k][j] = static_cast<float>(std::cos(pi / 72 * (2 * j + 1) * (2 * k + 1)));
  for (int i = 0; i < 12; ++i)
    for (int k = 0; k < 6; ++k) t->imdctShort[i][k] = static_cast<float>(std::cos(pi / 24 * (2 * i + 7) * (2 * k + 1)));
  // Indexed by block type. Type 1 begins like a long block and ends with a short slope, type 3 is
  // its mirror image, and type 2 uses only the first 12 entries. Neighbouring blocks cancel their
  // aliasing only when the slopes that overlap match.
  for (int i = 0; i < 36; ++i) {
    double longWin = std::sin(pi / 36 * (i + 0.5));
    t->windows[0][i] = static_cast<float>(longWin);
    t->windows[1][i] = static_cast<float>(i < 18 ? longWin : i < 24 ? 1.0 : i < 30 ? std::sin(pi / 12 * (i - 18 + 0.5)) : 0.0);
    t->windows[2][i] = static_cast<float>(i < 12 ? std::sin(pi / 12 * (i + 0.5)) : 0.0);
    t->windows[3][i] = static_cast<float>(i < 6 ? 0.0 : i < 12 ? std::sin(pi / 12 * (i - 6 + 0.5)) : i < 18 ? 1.0 : longWin);
  }
  for (int p = 0; p < 7; ++p) {
    // The tangent has its pole at position 6, where the whole signal goes to the left, so that
    // entry is set by hand. Position 3 gives r = 1 and one half to each side.
    if (p == 6) {
      t->intensity1[p][0] = 1.0f;
      t->intensity1[p][1] = 0.0f;
      continue;
    }
    double r = std::tan(p * pi / 12);
    t->intensity1[p][0] = static_cast<float>(r / (1 + r));
    t->intensity1[p][1] = static_cast<float>(1 / (1 + r));
  }
  for (int s = 0; s < 2; ++s) {
    double io = s ? std::pow(2.0, -0.5) : std::pow(2.0, -0.25);
    for (int p = 0; p < 32; ++p) {
      // Odd positions attenuate the left channel and even ones the right. With s = 1, position 3
      // gives kl = (2^-0.5)^2 = 0.5 and kr = 1.
      double kl = 1, kr = 1;
      if (p & 1) kl = std::pow(io, (p + 1) / 2);
      else if (p) kr = std::pow(io, p / 2);
      t->intensity2[s][p][0] = static_cast<float>(kl);
      t->intensity2[s][p][1] = static_cast<float>(kr);
    }
  }
  for (int i = 0; i < 32; ++i) {
    const LMP3HuffPairTable& p = gMp3PairTables[i];
    if (p.pCodes) BuildLookup(t->pairs[i], p.pCodes, p.pLengths, p.nSize * p.nSize, p.nSize);
  }
  uint16_t quadCodes[16];
  for (int i = 0; i < 16; ++i) quadCodes[i] = gMp3QuadCodeA[i];
  // With count and size both 16, i / size is 0 and the low byte of a leaf is the quad number
  // itself.
  BuildLookup(t->quadA, quadCodes, gMp3QuadLenA, 16, 16);
  // Expands a quad and the 4 bits after its code into signed values. For q = 1010 and sign bits
  // 01xx the first value takes the 0 and the third the 1, giving 1, 0, -1, 0; the bits marked x
  // belong to what follows.
  for (int q = 0; q < 16; ++q)
    for (int signs = 0; signs < 16; ++signs) {
      int next = 3;  // the sign of the k-th value that is not 0 is bit 3 - k
      for (int i = 0; i < 4; ++i) {
        int v = (q >> (3 - i)) & 1;
        if (v) v = ((signs >> next--) & 1) ? -1 : 1;
        t->quadValues[q << 4 | signs][i] = v;
      }
    }
  return t;
}

// Bits of the main data: zeros past its end, never outside the buffer.
inline uint32_t Peek32(const uint8_t* data, uint32_t limitBits, uint32_t pos) {
  // The load takes 8 bytes from the byte that holds pos and so can run 7 bytes past the last one.
  // Buffers need that much padding: Load clears 16 bytes behind the main data, and the side
  // information array has 8 spare bytes.
  if (pos >= limitBits) return 0;
  uint64_t w;
  memcpy(&w, data + (pos >> 3), 8);
  w = __builtin_bswap64(w);
  return static_cast<uint32_t>((w << (pos & 7)) >> 32);
}

// 64 bits from pos, of which at least 57 are the data's (zeros past its end).
inline uint64_t Peek64(const uint8_t* data, uint32_t limitBits, uint32_t pos) {
  if (pos >= limitBits) return 0;
  uint64_t w;
  memcpy(&w, data + (pos >> 3), 8);
  return __builtin_bswap64(w) << (pos & 7);
}

struct BitReader {
  const uint8_t* data;
  uint32_t limit;
  uint32_t pos;
  // Takes at most 32 bits. The position also moves on past the limit, where the bits read as
  // zeros.
  uint32_t Get(int n) {
    if (n <= 0) return 0;
    uint32_t v = Peek32(data, limit, pos) >> (32 - n);
    pos += static_cast<uint32_t>(n);
    return v;
  }
};

// Float to integer toward zero; out of range and NaN give INT32_MIN, as the
// packed conversion does.
inline int Truncate(float v) {
  // NaN fails both comparisons, so it too takes the INT32_MIN branch and never reaches the cast.
  return (v >= -2147483648.0f && v < 2147483648.0f) ? static_cast<int>(v) : INT32_MIN;
}

}  // namespace

const LMP3LookupTables& GetMp3LookUpTable() {
  // A local static is initialised once even when several threads make the first call together.
  static const std::unique_ptr<LMP3LookupTables> tables = InitTables();
  return *tables;
}

// ---- kernels on 16 lanes where the processor has AVX-512, else on 4: the
// same products added in the same order per output, so the same bits.

bool LMP3HasWideKernels() {
  static const bool has = __builtin_cpu_supports("avx512f");
  return has;
}

namespace {

// AVX-512F brings fused multiply-add. Contraction is turned off because a fused product skips a
// rounding, and the result would no longer match the 4-lane form bit for bit.
#define LMP3_WIDE __attribute__((target("avx512f"), optimize("fp-contract=off")))

// The 18 outputs are handled as 16 lanes plus 4, of which the last two are padding, so y needs
// room for 20 floats.
LMP3_WIDE void ImdctLong512(const LMP3LookupTables& t, const float* in, float* y) {
  __m512 a = _mm512_setzero_ps();
  __m128 b = _mm_setzero_ps();
  for (int k = 0; k < 18; ++k) {
    const __m512 v = _mm512_set1_ps(in[k]);
    a = _mm512_add_ps(a, _mm512_mul_ps(v, _mm512_loadu_ps(t.imdctLong[k])));
    b = _mm_add_ps(b, _mm_mul_ps(_mm_set1_ps(in[k]), _mm_load_ps(t.imdctLong[k] + 16)));
  }
  _mm512_storeu_ps(y, a);
  _mm_storeu_ps(y + 16, b);
}

LMP3_WIDE void WindowSum512(const LMP3LookupTables& t, const float* V, int* out, int step) {
  const float* D = t.window;
  // Both halves in one pass: two chains of additions side by side.
  __m512 a = _mm512_setzero_ps(), b = _mm512_setzero_ps();
  for (int m = 0; m < 8; ++m) {
    const float* v = V + 128 * m;
    const float* d = D + 64 * m;
    a = _mm512_add_ps(a, _mm512_mul_ps(_mm512_loadu_ps(v), _mm512_loadu_ps(d)));
    b = _mm512_add_ps(b, _mm512_mul_ps(_mm512_loadu_ps(v + 16), _mm512_loadu_ps(d + 16)));
    a = _mm512_add_ps(a, _mm512_mul_ps(_mm512_loadu_ps(v + 96), _mm512_loadu_ps(d + 32)));
    b = _mm512_add_ps(b, _mm512_mul_ps(_mm512_loadu_ps(v + 112), _mm512_loadu_ps(d + 48)));
  }
  // The zero-masking forms: the plain ones trip a warning inside the compiler's header.
  const __m512i ia = _mm512_maskz_cvttps_epi32(0xFFFF, a), ib = _mm512_maskz_cvttps_epi32(0xFFFF, b);
  if (step == 1) {
    _mm512_storeu_si512(out, ia);
    _mm512_storeu_si512(out + 16, ib);
  } else if (step == 2) {
    // Into every other value, the other channel's left as they are.
    const __m512i low = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
    // Lanes 8 to 15, each doubled like the low ones. Position 2 of this vector holds lane 9, and
    // stored at out + 16 it lands in out[18], which is 9 * 2.
    const __m512i high = _mm512_add_epi32(low, _mm512_set1_epi32(8));
    _mm512_mask_storeu_epi32(out, 0x5555, _mm512_maskz_permutexvar_epi32(0xFFFF, low, ia));
    _mm512_mask_storeu_epi32(out + 16, 0x5555, _mm512_maskz_permutexvar_epi32(0xFFFF, high, ia));
    _mm512_mask_storeu_epi32(out + 32, 0x5555, _mm512_maskz_permutexvar_epi32(0xFFFF, low, ib));
    _mm512_mask_storeu_epi32(out + 48, 0x5555, _mm512_maskz_permutexvar_epi32(0xFFFF, high, ib));
  } else {
    alignas(64) int32_t r[32];
    _mm512_store_si512(r, ia);
    _mm512_store_si512(r + 16, ib);
    for (int j = 0; j < 32; ++j) out[j * step] = r[j];
  }
}

// The fast 32-point transform breadth first: each halving step for all
// groups at once, then each joining step, as lane permutations of the 32
// values in two registers. Every value is the same operation on the same
// operands as in the recursive form.
struct DctPlan {
  alignas(64) int32_t first[5][32], second[5][32];  // the halving steps, groups of 32 down to 2
  alignas(64) float factor[5][32];
  uint32_t differences[5];  // lanes taking (first - second) * factor, the rest first + second
  alignas(64) int32_t join[5][32], next[5][32];  // the joining steps, groups of 2 up to 32
  uint32_t nextUsed[5];  // odd lanes adding a next value; the other odd lanes add 0
};

// Turns the recursion of FastDCT into lane numbers. At the first halving, lane 0 takes x[0] +
// x[31] and lane 16 takes (x[0] - x[31]) * c[0]; later levels do the same within smaller groups,
// the sums in the first half of each group and the differences in the second.
DctPlan MakeDctPlan(const float* c) {
  DctPlan d{};
  // The offset must advance before the level does: it moves by half of the group size just
  // finished, visiting 0, 16, 24, 28 and 30.
  for (int level = 0, at = 0; level < 5; at += (32 >> level) / 2, ++level) {
    const int n = 32 >> level, half = n / 2;
    for (int p = 0; p < 32; ++p) {
      const int g = p / n * n, i = p % n, k = i < half ? i : i - half;
      d.first[level][p] = g + k;
      d.second[level][p] = g + n - 1 - k;
      d.factor[level][p] = i < half ? 1.0f : c[at + k];
      if (i >= half) d.differences[level] |= 1u << p;
    }
  }
  // Interleaves the two halves of each group. In a group of 4, lanes 0 to 3 take values 0, 2, 1,
  // 3, and lane 1 also adds value 3, which is X[1] = B[0] + B[1]; lane 3 has no next value.
  for (int level = 0; level < 5; ++level) {
    const int n = 2 << level, half = n / 2;
    for (int p = 0; p < 32; ++p) {
      const int g = p / n * n, i = p % n, k = i / 2;
      d.join[level][p] = i % 2 == 0 ? g + k : g + half + k;
      d.next[level][p] = i % 2 == 1 && k + 1 < half ? g + half + k + 1 : 0;
      if (i % 2 == 1 && k + 1 < half) d.nextUsed[level] |= 1u << p;
    }
  }
  return d;
}

LMP3_WIDE void SynthesisTransform512(const LMP3LookupTables& t, const float* s, float* r) {
  // The plan keeps the coefficients of the first call, so later calls have to bring the same
  // tables.
  static const DctPlan plan = MakeDctPlan(t.dctCoefficients);
  __m512 x[2] = {_mm512_loadu_ps(s), _mm512_loadu_ps(s + 16)};
  for (int level = 0; level < 5; ++level) {
    __m512 y[2];
    for (int h = 0; h < 2; ++h) {
      // The permutation indexes run from 0 to 31 across both registers, so one instruction can
      // fetch any of the 32 values.
      const __m512 a = _mm512_permutex2var_ps(x[0], _mm512_load_si512(plan.first[level] + 16 * h), x[1]);
      const __m512 b = _mm512_permutex2var_ps(x[0], _mm512_load_si512(plan.second[level] + 16 * h), x[1]);
      const __m512 d = _mm512_mul_ps(_mm512_sub_ps(a, b), _mm512_load_ps(plan.factor[level] + 16 * h));
      y[h] = _mm512_mask_blend_ps(static_cast<__mmask16>(plan.differences[level] >> (16 * h)), _mm512_add_ps(a, b), d);
    }
    x[0] = y[0];
    x[1] = y[1];
  }
  for (int level = 0; level < 5; ++level) {
    __m512 y[2];
    for (int h = 0; h < 2; ++h) {
      const __m512 a = _mm512_permutex2var_ps(x[0], _mm512_load_si512(plan.join[level] + 16 * h), x[1]);
      const __m512 b = _mm512_maskz_permutex2var_ps(static_cast<__mmask16>(plan.nextUsed[level] >> (16 * h)), x[0],
                                                    _mm512_load_si512(plan.next[level] + 16 * h), x[1]);
      // Odd lanes without a next value add a zero instead of being left out, as the recursive form
      // does; this turns -0 into +0 in both. Even lanes pass through with no addition.
      y[h] = _mm512_mask_add_ps(a, 0xAAAA, a, b);
    }
    x[0] = y[0];
    x[1] = y[1];
  }
  // V[i] = X[i + 16] and V[48 + j] = -X[j], scaled to 2^19.
  _mm512_storeu_ps(r, _mm512_mul_ps(x[1], _mm512_set1_ps(524288.0f)));
  _mm512_storeu_ps(r + 16, _mm512_mul_ps(x[0], _mm512_set1_ps(-524288.0f)));
}

}  // namespace

// Writes 20 floats to y, of which 18 are outputs. A caller has to unfold them into the 36 values
// of the block before windowing.
void LMP3ImdctLong(const LMP3LookupTables& t, const float* in, float* y, bool wide) {
  if (wide) return ImdctLong512(t, in, y);
  __m128 acc[5] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  for (int k = 0; k < 18; ++k) {
    __m128 v = _mm_set1_ps(in[k]);
    for (int q = 0; q < 5; ++q) acc[q] = _mm_add_ps(acc[q], _mm_mul_ps(v, _mm_load_ps(t.imdctLong[k] + 4 * q)));
  }
  for (int q = 0; q < 5; ++q) _mm_storeu_ps(y + 4 * q, acc[q]);
}

// Makes 32 samples from 1024 values of V, writing them step apart so that two channels can share
// one interleaved buffer.
void LMP3WindowSum(const LMP3LookupTables& t, const float* V, int* out, int step, bool wide) {
  if (wide) return WindowSum512(t, V, out, step);
  const float* D = t.window;
  for (int j = 0; j < 32; j += 4) {
    __m128 s = _mm_setzero_ps();
    for (int m = 0; m < 8; ++m) {
      // Of each 128 values of V, the first 32 and the last 32 are used, against two successive
      // 32-value pieces of the window.
      s = _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(V + 128 * m + j), _mm_load_ps(D + 64 * m + j)));
      s = _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(V + 128 * m + 96 + j), _mm_load_ps(D + 64 * m + 32 + j)));
    }
    alignas(16) int32_t v[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(v), _mm_cvttps_epi32(s));
    for (int q = 0; q < 4; ++q) out[(j + q) * step] = v[q];
  }
}

// ---- main data

bool LMP3MainData::Load(LMP3ReadFile& file, short& mainDataBegin, short frameMainDataLength, LMP3MainData* previous) {
  // A length out of range still has the frame's bytes skipped, so that the file stands at the next
  // header, and leaves no main data behind.
  if (mainDataBegin > 512 || mainDataBegin < 0 || frameMainDataLength > 1439 || frameMainDataLength < 0) {
    if (frameMainDataLength > 0) file.Skip(static_cast<uint32_t>(frameMainDataLength));
    nLength = 0;
    memset(data, 0, 16);
    return false;
  }
  // A frame's main data may begin in bytes carried by earlier frames. With 300 bytes held and
  // mainDataBegin = 120, bytes 180 to 299 move to the front and the new ones follow at 120.
  int have = previous->nLength;
  int keep = std::min<int>(have, mainDataBegin);
  // memmove allows previous to be this very object, with source and destination overlapping; its
  // length was read before nLength changes.
  memmove(data, previous->data + have - keep, static_cast<size_t>(keep));
  uint32_t got = file.Read(data + keep, static_cast<uint32_t>(frameMainDataLength));
  nLength = static_cast<uint16_t>(keep + static_cast<int>(got));
  nBitPosition = 0;
  memset(data + nLength, 0, 16);
  // When the earlier bytes fall short the frame is refused, but what was read stays loaded, so a
  // following frame can still point back into it.
  return have >= mainDataBegin && got == static_cast<uint32_t>(frameMainDataLength);
}

// ---- side information

bool LMP3Source::DecodeSideInformation(LMP3SharedData* sd) {
  const LMP3Header& h = sd->header;
  bool mpeg1 = h.iVersion == 0;
  int nch = h.IsMono() ? 1 : 2;
  int ngr = mpeg1 ? 2 : 1;
  uint8_t bytes[32 + 8] = {};
  // The CRC was read with the header.
  int sideLength = h.GetSideInfoLength();
  if (file.Read(bytes, static_cast<uint32_t>(sideLength)) != static_cast<uint32_t>(sideLength)) return false;
  BitReader br{bytes, static_cast<uint32_t>(sideLength) * 8, 0};
  sd->nMainDataBegin = static_cast<uint16_t>(br.Get(mpeg1 ? 9 : 8));
  br.Get(mpeg1 ? (nch == 1 ? 5 : 3) : (nch == 1 ? 1 : 2));
  if (mpeg1)
    for (int ch = 0; ch < nch; ++ch)
      for (int b = 0; b < 4; ++b) sd->scfsi[ch][b] = static_cast<uint8_t>(br.Get(1));
  bool intensityRight = h.iChannelMode == 1 && (h.iModeExtension & 1);
  bool usable = true;
  for (int gr = 0; gr < ngr; ++gr) {
    for (int ch = 0; ch < nch; ++ch) {
      LMP3SideInfo& si = sd->side[gr][ch];
      // Fields that the chosen branches below do not read have to be 0, not left over from the
      // last frame.
      si = LMP3SideInfo{};
      si.part2_3_length = static_cast<uint16_t>(br.Get(12));
      si.big_values = static_cast<uint16_t>(br.Get(9));
      si.global_gain = static_cast<uint16_t>(br.Get(8));
      if (mpeg1) {
        si.scalefac_compress = static_cast<uint16_t>(br.Get(4));
      } else if (intensityRight && ch == 1) {
        si.scalefac_compress = static_cast<uint16_t>(br.Get(8));
        si.intensity_scale = static_cast<uint8_t>(br.Get(1));
      } else {
        si.scalefac_compress = static_cast<uint16_t>(br.Get(9));
      }
      si.window_switching = static_cast<uint8_t>(br.Get(1));
      if (si.window_switching) {
        si.block_type = static_cast<uint8_t>(br.Get(2));
        si.mixed_block = static_cast<uint8_t>(br.Get(1));
        for (int i = 0; i < 2; ++i) si.table_select[i] = static_cast<uint8_t>(br.Get(5));
        for (int i = 0; i < 3; ++i) si.subblock_gain[i] = static_cast<uint8_t>(br.Get(3));
        // Region counts are not sent with window switching. 7 and 13 put the second boundary at
        // band 7 + 13 + 2 = 22, the end of the spectrum, so the third region is empty.
        si.region0_count = 7;
        si.region1_count = 13;
        if (si.block_type == 2) si.table_select[2] = 0;
      } else {
        for (int i = 0; i < 3; ++i) si.table_select[i] = static_cast<uint8_t>(br.Get(5));
        si.region0_count = static_cast<uint8_t>(br.Get(4));
        si.region1_count = static_cast<uint8_t>(br.Get(3));
      }
      si.preflag = mpeg1 ? static_cast<uint8_t>(br.Get(1)) : 0;
      si.scalefac_scale = static_cast<uint8_t>(br.Get(1));
      si.count1_table = static_cast<uint8_t>(br.Get(1));
      // Checked before use: the granule is refused and the frame passed over.
      if (si.big_values > 288) usable = false;
      bool shortBlock = si.window_switching && si.block_type == 2;
      // The boundaries index the 23 long band edges, so the sum may reach 22 and no more. Short
      // blocks take their boundaries elsewhere.
      if (!shortBlock && si.region0_count + si.region1_count + 2 > 22) usable = false;
      for (int i = 0; i < (shortBlock ? 2 : 3); ++i)
        if (si.table_select[i] == 4 || si.table_select[i] == 14) usable = false;
    }
  }
  short begin = static_cast<short>(sd->nMainDataBegin);
  short length = static_cast<short>(std::clamp(h.GetMainDataLength(), -1, 4096));
  // The main data is still skipped to reach the next header, and the stored length is cleared so
  // that no later frame joins on to it across the gap.
  if (!usable) {
    if (length > 0) file.Skip(static_cast<uint32_t>(length));
    sd->main.nLength = 0;
    return false;
  }
  if (!sd->main.Load(file, begin, length, sd->pPrevious)) return false;
  // ReadFrameAndDecode places each part by adding up these lengths, so their sum has to fit in the
  // bits that were loaded.
  uint32_t total = 0;
  for (int gr = 0; gr < ngr; ++gr)
    for (int ch = 0; ch < nch; ++ch) total += sd->side[gr][ch].part2_3_length;
  return total <= static_cast<uint32_t>(sd->main.nLength) * 8;
}

// ---- scale factors

int LMP3Source::LongPartEnd() const { return 3 * gMp3ShortBands[BandIndex()][3]; }

// Reads the scale factors of one granule and channel from main.nBitPosition and leaves the
// position at the first Huffman bit, so DecodeHuffmanData has to come next. Version 0 has two
// field widths and can reuse factors of granule 0; the other versions derive four widths from the
// compress value.
void LMP3Source::DecodeScaleFactors(LMP3SharedData* sd, int gr, int ch) {
  const LMP3SideInfo& si = sd->side[gr][ch];
  BitReader br{sd->main.data, static_cast<uint32_t>(sd->main.nLength) * 8, sd->main.nBitPosition};
  uint8_t* sl = sd->scaleLong[gr][ch];
  uint8_t(*ss)[3] = sd->scaleShort[gr][ch];
  // The highest band carries no factor in the version 0 layouts and is requantised with the 0 set
  // here.
  memset(sl, 0, 22);
  memset(ss, 0, 13 * 3);
  bool shortBlock = si.window_switching && si.block_type == 2;
  if (sd->header.iVersion == 0) {
    int slen1 = gMp3Slen[0][si.scalefac_compress & 15], slen2 = gMp3Slen[1][si.scalefac_compress & 15];
    if (shortBlock) {
      int band = 0;
      if (si.mixed_block) {
        for (; band < 8; ++band) sl[band] = static_cast<uint8_t>(br.Get(slen1));
        // The 8 long bands stand in for the first three short ones, so the short factors go on
        // from band 3.
        band = 3;
      }
      for (; band < 12; ++band)
        for (int w = 0; w < 3; ++w) ss[band][w] = static_cast<uint8_t>(br.Get(band < 6 ? slen1 : slen2));
    } else {
      static const int groups[5] = {0, 6, 11, 16, 21};
      for (int g = 0; g < 4; ++g) {
        // Reused groups take no bits from the stream. Granule 0 has to be decoded first, since its
        // factors are copied.
        bool reuse = gr == 1 && sd->scfsi[ch][g];
        for (int b = groups[g]; b < groups[g + 1]; ++b)
          sl[b] = reuse ? sd->scaleLong[0][ch][b] : static_cast<uint8_t>(br.Get(g < 2 ? slen1 : slen2));
      }
    }
  } else {
    int slen[4] = {};
    int table;
    int sfc = si.scalefac_compress;
    bool intensityRight = ch == 1 && sd->header.iChannelMode == 1 && (sd->header.iModeExtension & 1);
    LMP3SideInfo& w = sd->side[gr][ch];
    if (!intensityRight) {
      if (sfc < 400) {
        // For 219 the high part is 13 and the low part 11, giving widths 13 / 5 = 2, 13 % 5 = 3,
        // 11 >> 2 = 2 and 11 & 3 = 3.
        slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3;
        table = 0;
      } else if (sfc < 500) {
        int x = sfc - 400;
        slen[0] = (x >> 2) / 5, slen[1] = (x >> 2) % 5, slen[2] = x & 3;
        table = 1;
      } else {
        int x = sfc - 500;
        slen[0] = x / 3, slen[1] = x % 3;
        table = 2;
        // These streams carry no preflag bit; this range of the compress value implies it.
        w.preflag = 1;
      }
    } else {
      if (sfc < 180) {
        slen[0] = sfc / 36, slen[1] = (sfc % 36) / 6, slen[2] = sfc % 6;
        table = 3;
      } else if (sfc < 244) {
        int x = sfc - 180;
        slen[0] = (x & 63) >> 4, slen[1] = (x & 15) >> 2, slen[2] = x & 3;
        table = 4;
      } else {
        int x = sfc - 244;
        slen[0] = x / 3, slen[1] = x % 3;
        table = 5;
      }
    }
    int kind = shortBlock ? (si.mixed_block ? 2 : 1) : 0;
    int k = 0;
    for (int p = 0; p < 4; ++p) {
      int n = gMp3PartitionCounts[table][kind][p];
      for (int i = 0; i < n; ++i, ++k) {
        uint8_t v = static_cast<uint8_t>(br.Get(slen[p]));
        // The largest value a field can hold marks a band without an intensity position. It is
        // kept beside the factor for JointStereoProcessing.
        uint8_t largest = static_cast<uint8_t>((1 << slen[p]) - 1);
        if (kind == 0 || (kind == 2 && k < 6)) {
          if (k < 22) sl[k] = v, sd->slenLong[ch][k] = largest;
        } else {
          // Short factors come window by window inside a band. In a mixed block the first 6 are
          // long, so k = 10 gives j = 4, which is band 4, window 1.
          int j = kind == 2 ? k - 6 : k;
          int band = j / 3 + (kind == 2 ? 3 : 0);
          if (band < 13) ss[band][j % 3] = v, sd->slenShort[ch][band] = largest;
        }
      }
    }
  }
  // The position is held at the 16-bit limit, since wrapping would send the reader back to earlier
  // bits.
  sd->main.nBitPosition = static_cast<uint16_t>(std::min<uint32_t>(br.pos, 65535));
}

// ---- Huffman data

void LMP3Source::DecodeHuffmanData(LMP3SharedData* sd, int gr, int ch, int* values, uint32_t part3End) {
  // Decodes up to three regions of value pairs, each with its own table, then quads of -1, 0 and 1
  // until the part's bits run out. Lines after the last quad are not written; nNonZero tells the
  // later steps where to stop.
  const LMP3LookupTables& t = GetMp3LookUpTable();
  const LMP3SideInfo& si = sd->side[gr][ch];
  BitReader br{sd->main.data, static_cast<uint32_t>(sd->main.nLength) * 8, sd->main.nBitPosition};
  const uint16_t* lb = gMp3LongBands[BandIndex()];
  int bigLines = std::min(si.big_values * 2, 576);
  int r1, r2;
  if (si.window_switching && si.block_type == 2) {
    r1 = LongPartEnd();
    r2 = 576;
  } else {
    r1 = lb[std::min(si.region0_count + 1, 22)];
    r2 = lb[std::min(si.region0_count + si.region1_count + 2, 22)];
  }
  // A boundary may lie past the coded pairs; clamping keeps the three ends in ascending order and
  // inside bigLines.
  r1 = std::min(r1, bigLines);
  r2 = std::max(std::min(r2, bigLines), r1);
  int line = 0;
  const int ends[3] = {r1, r2, bigLines};
  for (int region = 0; region < 3; ++region) {
    const LMP3HuffPairTable& pt = gMp3PairTables[si.table_select[region]];
    int end = ends[region];
    // A table without codes stands for a region of zeros and uses no bits.
    if (!pt.pCodes) {
      for (; line < end; ++line) values[line] = 0;
      continue;
    }
    const LMP3HuffLookup& lk = t.pairs[si.table_select[region]];
    const uint32_t linbits = pt.nLinBits;
    for (; line < end; line += 2) {
      // One look covers the longest pair: a 19-bit code, two 13-bit extensions and two signs.
      uint64_t w = Peek64(br.data, br.limit, br.pos);
      uint32_t e = lk.root[w >> (64 - LMP3HuffLookup::kRootBits)];
      if (e & 0x80000000u) {
        uint32_t bits = (e >> 20) & 31;
        e = lk.sub[(e & 0xFFFFF) + static_cast<uint32_t>((w << LMP3HuffLookup::kRootBits) >> (64 - bits))];
      }
      uint32_t used = (e >> 16) & 31;
      w <<= used;
      int x = (e >> 8) & 0xFF, y = e & 0xFF;
      // With extension bits, 15 is an escape: an extension of 9 makes 24. The order in the stream
      // is the extension of x, the sign of x, then the same for y, so w is shifted after each
      // part.
      if (x == 15 && linbits) {
        x += static_cast<int>(w >> (64 - linbits));
        w <<= linbits;
        used += linbits;
      }
      {
        // Sign bits without branches: one follows each value that is not 0.
        uint32_t nz = x != 0, neg = static_cast<uint32_t>(w >> 63) & nz;
        // Negates without a branch: for x = 5 and neg = 1, 5 ^ -1 is -6, and adding 1 gives -5.
        x = (x ^ -static_cast<int>(neg)) + static_cast<int>(neg);
        w <<= nz;
        used += nz;
      }
      if (y == 15 && linbits) {
        y += static_cast<int>(w >> (64 - linbits));
        w <<= linbits;
        used += linbits;
      }
      {
        uint32_t nz = y != 0, neg = static_cast<uint32_t>(w >> 63) & nz;
        y = (y ^ -static_cast<int>(neg)) + static_cast<int>(neg);
        used += nz;
      }
      br.pos += used;
      values[line] = x;
      values[line + 1] = y;
    }
  }
  line = bigLines;
  // The number of quads is not sent; they go on until the bits of this part or the 576 lines are
  // used up.
  while (line + 4 <= 576 && br.pos < part3End) {
    // A quad's code is at most 6 bits and its signs 4.
    uint64_t w = Peek64(br.data, br.limit, br.pos);
    uint32_t used;
    int q;
    if (si.count1_table) {
      // The second quad table is the plain 4 bits inverted: 1100 gives q = 3.
      q = 15 - static_cast<int>(w >> 60);
      used = 4;
    } else {
      uint32_t e = t.quadA.root[w >> (64 - LMP3HuffLookup::kRootBits)];
      q = static_cast<int>(e & 0xFF);
      used = (e >> 16) & 31;
    }
    // One sign bit follows each value that is not 0.
    const int32_t* v = t.quadValues[q << 4 | static_cast<int>((w << used) >> 60)];
    used += static_cast<uint32_t>((0x4332322132212110ull >> (4 * q)) & 15);  // bits set in q
    br.pos += used;
    if (br.pos > part3End) break;  // the last quad ran past the data: dropped
    memcpy(values + line, v, 4 * sizeof(int));
    line += 4;
  }
  sd->nNonZero[gr][ch] = line;  // values past it are not read
}

// ---- requantisation

void LMP3Source::RequantizeSpectrum(LMP3SharedData* sd, int gr, int ch, int const* values) {
  // Gives each line its sign times the magnitude to the power 4/3, times the global gain and its
  // band's factor. Short blocks are put in their new order on the way, and nNonZero is restated
  // for that order.
  const LMP3LookupTables& t = GetMp3LookUpTable();
  const LMP3SideInfo& si = sd->side[gr][ch];
  float* out = sd->spectrum[gr][ch];
  int count = sd->nNonZero[gr][ch];
  bool shortBlock = si.window_switching && si.block_type == 2;
  // Reordered lines land scattered, so a short block clears the whole spectrum first. A long block
  // fills from the bottom and clears just the tail afterwards.
  if (count == 0 || shortBlock) memset(out, 0, 576 * sizeof(float));
  if (count == 0) return;
  float gain = t.globalGain[si.global_gain & 255];
  int scaleShift = 1 + si.scalefac_scale;
  auto line = [&](int v, float f) {
    uint32_t sign = static_cast<uint32_t>(v) & 0x80000000u;
    uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v);
    float m = t.pow43[std::min<uint32_t>(a, LMP3_POW43_SIZE - 1)] * f;
    uint32_t bits;
    memcpy(&bits, &m, 4);
    bits ^= sign;
    memcpy(&m, &bits, 4);
    return m;
  };
  const uint16_t* lb = gMp3LongBands[BandIndex()];
  const uint16_t* sb = gMp3ShortBands[BandIndex()];
  int longEnd = shortBlock ? (si.mixed_block ? LongPartEnd() : 0) : 576;
  int last = 0;
  for (int b = 0; b < 22 && lb[b] < std::min(longEnd, count); ++b) {
    // Counted in half powers of two: factor 3 with scaleShift 1 gives 2^-1.5, about 0.354. An
    // index past the table's end is held at 64.
    int idx = scaleShift * (sd->scaleLong[gr][ch][b] + (si.preflag ? gMp3Pretab[b] : 0));
    float f = gain * t.scaleFactor[std::min(idx, 64)];
    int end = std::min<int>({lb[b + 1], longEnd, count});
    for (int i = lb[b]; i < end; ++i) out[i] = line(values[i], f);
    last = end;
  }
  if (!shortBlock) memset(out + last, 0, static_cast<size_t>(576 - last) * sizeof(float));
  if (shortBlock) {
    const uint16_t* map = reorder[si.mixed_block ? 2 : 1];
    for (int b = si.mixed_block ? 3 : 0; b < 13; ++b) {
      int width = sb[b + 1] - sb[b];
      int start = 3 * sb[b];
      if (start >= count) break;
      for (int w = 0; w < 3; ++w) {
        // One unit of subblock gain is 4 half steps, a factor of 1/4. Gain 1 with factor 2 and
        // scaleShift 1 gives index 6, which is 2^-3.
        int idx = 4 * si.subblock_gain[w] + scaleShift * sd->scaleShort[gr][ch][b][w];
        float f = gain * t.scaleFactor[std::min(idx, 64)];
        int first = start + w * width;
        int end = std::min(first + width, count);
        for (int i = first; i < end; ++i) {
          out[map[i]] = line(values[i], f);
          // Input order and output order differ: the first 4 lines of a band of width 4 starting
          // at 0 go to 0, 3, 6 and 9, so last becomes 10.
          last = std::max(last, map[i] + 1);
        }
      }
    }
  }
  sd->nNonZero[gr][ch] = last;
}

// ---- stereo

void LMP3Source::JointStereoProcessing(LMP3SharedData* sd, int gr) {
  // Intensity stereo runs first and marks the lines it has made; mid/side then handles the rest.
  // Both need the two channels already requantised and reordered. Positions are read from the
  // right channel's scale factors.
  const LMP3LookupTables& t = GetMp3LookUpTable();
  const LMP3Header& h = sd->header;
  if (h.iModeExtension == 0) return;
  float* L = sd->spectrum[gr][0];
  float* R = sd->spectrum[gr][1];
  const LMP3SideInfo& si = sd->side[gr][1];
  bool ms = h.iModeExtension & 2;
  bool intensity = h.iModeExtension & 1;
  int limit = std::max(sd->nNonZero[gr][0], sd->nNonZero[gr][1]);
  bool done[576];  // lines intensity stereo has made
  if (intensity) {
    memset(done, 0, sizeof(done));
    bool mpeg1 = h.iVersion == 0;
    const uint16_t* lb = gMp3LongBands[BandIndex()];
    const uint16_t* sbnd = gMp3ShortBands[BandIndex()];
    auto factors = [&](int pos, int largest, float& kl, float& kr) {
      if (mpeg1) {
        if (pos >= 7) return false;
        kl = t.intensity1[pos][0], kr = t.intensity1[pos][1];
      } else {
        if (pos >= largest) return false;
        pos = std::min(pos, 31);
        kl = t.intensity2[si.intensity_scale & 1][pos][0], kr = t.intensity2[si.intensity_scale & 1][pos][1];
      }
      return true;
    };
    auto longBands = [&](int firstLine, int endLine) {
      // Intensity applies only to the bands above the right channel's last line that is not 0, so
      // that line is looked for first.
      int lastNonZero = -1;
      for (int i = endLine - 1; i >= 0; --i)
        if (R[i] != 0.0f) {
          lastNonZero = i;
          break;
        }
      int b = 0;
      while (b < 22 && lb[b] <= lastNonZero) ++b;
      if (lastNonZero < firstLine) b = 0;
      for (; b < 22 && lb[b] < endLine; ++b) {
        // The last band has no scale factor of its own and borrows the position of the one below;
        // the short bands do the same with 11.
        int src = std::min(b, 20);
        float kl, kr;
        if (!factors(sd->scaleLong[gr][1][src], mpeg1 ? 7 : sd->slenLong[1][src], kl, kr)) continue;
        for (int i = lb[b]; i < std::min<int>(lb[b + 1], endLine); ++i) {
          // Both outputs come from the left value, so it is saved before L[i] is overwritten.
          float l = L[i];
          L[i] = l * kl;
          R[i] = l * kr;
          done[i] = true;
        }
      }
    };
    if (!(si.window_switching && si.block_type == 2)) {
      longBands(0, 576);
    } else {
      int firstShort = si.mixed_block ? 3 : 0;
      bool shortNonZero = false;
      // Each window has its own boundary. After reordering, the lines of window w lie at 3 * j +
      // w.
      for (int w = 0; w < 3; ++w) {
        int lastBand = -1;
        for (int b = 12; b >= firstShort && lastBand < 0; --b)
          for (int j = sbnd[b]; j < sbnd[b + 1]; ++j)
            if (R[3 * j + w] != 0.0f) {
              lastBand = b;
              break;
            }
        if (lastBand >= 0) shortNonZero = true;
        for (int b = std::max(lastBand + 1, firstShort); b < 13; ++b) {
          int src = std::min(b, 11);
          float kl, kr;
          if (!factors(sd->scaleShort[gr][1][src][w], mpeg1 ? 7 : sd->slenShort[1][src], kl, kr)) continue;
          for (int j = sbnd[b]; j < sbnd[b + 1]; ++j) {
            int i = 3 * j + w;
            float l = L[i];
            L[i] = l * kl;
            R[i] = l * kr;
            done[i] = true;
          }
        }
      }
      // The long part is reached only if the right channel is silent in all short bands above it.
      if (si.mixed_block && !shortNonZero) longBands(0, LongPartEnd());
    }
    limit = 576;
  }
  if (ms) {
    const float r = 0.70710677f;
    for (int i = 0; i < limit; ++i) {
      // On these lines R is already a finished output and not a side signal.
      if (intensity && done[i]) continue;
      float m = L[i], s = R[i];
      L[i] = (m + s) * r;
      R[i] = (m - s) * r;
    }
  }
  if (intensity) {
    // Intensity has written above the old limits, so the end is counted again from the top and
    // shared by both channels.
    int last = 0;
    for (int i = 575; i >= 0; --i)
      if (L[i] != 0.0f || R[i] != 0.0f) {
        last = i + 1;
        break;
      }
    limit = last;
  }
  sd->nNonZero[gr][0] = sd->nNonZero[gr][1] = limit;
}

// ---- alias reduction and the inverse transform

void LMP3Source::AliasReduction(LMP3SharedData* sd, int gr, int ch) {
  const LMP3LookupTables& t = GetMp3LookUpTable();
  const LMP3SideInfo& si = sd->side[gr][ch];
  bool shortBlock = si.window_switching && si.block_type == 2;
  // Pure short blocks have no alias butterflies; a mixed block has them only between the subbands
  // of its long part.
  if (shortBlock && !si.mixed_block) return;
  int bands = shortBlock ? LongPartEnd() / 18 : 32;
  float* x = sd->spectrum[gr][ch];
  int& nz = sd->nNonZero[gr][ch];
  int lastBoundary = 0;
  for (int sb = 1; sb < bands; ++sb) {
    // From here on both sides of a boundary are 0. With nz = 30, boundaries 1 and 2 are processed,
    // as 10 and 28 are below 30, and boundary 3 at 46 ends the loop.
    if (18 * sb - 8 >= nz) break;
    for (int i = 0; i < 8; ++i) {
      float a = x[18 * sb - 1 - i], b = x[18 * sb + i];
      x[18 * sb - 1 - i] = a * t.aliasCs[i] - b * t.aliasCa[i];
      x[18 * sb + i] = b * t.aliasCs[i] + a * t.aliasCa[i];
    }
    lastBoundary = sb;
  }
  // A butterfly spreads energy up to 8 lines above its boundary. In the example above nz grows to
  // 36 + 8 = 44, so IMDCTSynthesize does not take the third subband for empty.
  nz = std::min(576, std::max(nz, 18 * lastBoundary + 8));
}

// Turns the 18 lines of each subband into 18 time values, adding the half block kept in overlap
// and storing the new second half there. That state links granules, so they have to come in
// playing order, once each. The result is laid out by time slot for Synthesize.
void LMP3Source::IMDCTSynthesize(LMP3SharedData* sd, int gr, int ch, float (*slots)[2][32]) {
  const LMP3LookupTables& t = GetMp3LookUpTable();
  const LMP3SideInfo& si = sd->side[gr][ch];
  const float* X = sd->spectrum[gr][ch];
  int used = (sd->nNonZero[gr][ch] + 17) / 18;
  bool shortBlock = si.window_switching && si.block_type == 2;
  int longBands = shortBlock ? (si.mixed_block ? LongPartEnd() / 18 : 0) : 32;
  int type = si.window_switching ? si.block_type : 0;
  const bool wide = LMP3HasWideKernels();
  for (int sb = 0; sb < 32; ++sb) {
    float* ov = overlap[ch][sb];
    float out[18];
    // An empty subband still has to play out its stored half, after which nothing remains.
    if (sb >= used) {
      memcpy(out, ov, sizeof(out));
      memset(ov, 0, 18 * sizeof(float));
    } else if (sb < longBands) {
      const float* in = X + 18 * sb;
      alignas(16) float y[20];
      LMP3ImdctLong(t, in, y, wide);
      float x[36];
      // Unfolds the 18 values of the transform into 36: the upper half as it is, then all 18
      // reversed and negated, then the lower half negated.
      for (int i = 0; i < 9; ++i) x[i] = y[i + 9];
      for (int i = 9; i < 27; ++i) x[i] = -y[26 - i];
      for (int i = 27; i < 36; ++i) x[i] = -y[i - 27];
      // The long part of a mixed block uses the normal window although the block type says short.
      const float* win = t.windows[shortBlock ? 0 : type];
      for (int i = 0; i < 18; ++i) {
        out[i] = ov[i] + x[i] * win[i];
        ov[i] = x[i + 18] * win[i + 18];
      }
    } else {
      float x[36] = {};
      for (int w = 0; w < 3; ++w) {
        float in[6];
        for (int k = 0; k < 6; ++k) in[k] = X[18 * sb + 3 * k + w];
        for (int i = 0; i < 12; ++i) {
          float s = 0;
          for (int k = 0; k < 6; ++k) s += in[k] * t.imdctShort[i][k];
          // The three short blocks start at 6, 12 and 18 and overlap by half, so they add up. The
          // first and last 6 values of x stay 0.
          x[6 + 6 * w + i] += s * t.windows[2][i];
        }
      }
      for (int i = 0; i < 18; ++i) {
        out[i] = ov[i] + x[i];
        ov[i] = x[i + 18];
      }
    }
    // Odd subbands come out of the filter bank with their frequencies mirrored; negating every
    // other sample in time undoes this.
    if (sb & 1)
      for (int i = 1; i < 18; i += 2) out[i] = -out[i];
    for (int i = 0; i < 18; ++i) slots[i][ch][sb] = out[i];
  }
}

// ---- synthesis

void LMP3PolyphaseSynth::Reset() {
  // The first Synthesize call subtracts 64, so writing starts at 1024.
  iOffset = 1088;
  memset(v, 0, sizeof(v));
}

namespace {

// The direct matrix product, used without SSE. It adds in another order than the fast transform,
// so the low bits can differ.
void MatrixMultiplyPlain(const LMP3LookupTables& t, const float* s, float* r) {
  for (int q = 0; q < 32; ++q) r[q] = 0;
  for (int k = 0; k < 32; ++k)
    for (int q = 0; q < 32; ++q) r[q] += t.synthColumns[k][q] * s[k];
}

// X[m] = sum x[n] cos(pi (2n + 1) m / 2N), split into halves (Lee's method);
// c holds 1 / (2 cos(pi (2n + 1) / 2N)) for this size and the smaller ones.
template <int N>
inline __attribute__((always_inline)) void FastDCT(const float* x, float* X, const float* c) {
  if constexpr (N == 1) {
    X[0] = x[0];
  } else {
    float a[N / 2], b[N / 2], A[N / 2], B[N / 2];
    for (int n = 0; n < N / 2; ++n) {
      a[n] = x[n] + x[N - 1 - n];
      // For N = 2 and x = {3, 1}: a = 4, and b = 2 * 0.7071 = 1.414. These are X[0] and X[1], the
      // same as 3 cos 45 + 1 cos 135 degrees.
      b[n] = (x[n] - x[N - 1 - n]) * c[n];
    }
    FastDCT<N / 2>(a, A, c + N / 2);
    FastDCT<N / 2>(b, B, c + N / 2);
    for (int k = 0; k < N / 2; ++k) {
      X[2 * k] = A[k];
      X[2 * k + 1] = B[k] + (k + 1 < N / 2 ? B[k + 1] : 0.0f);
    }
  }
}

// The 32 distinct values through the fast transform: V[i] = X[i + 16] and
// V[48 + j] = -X[j], scaled to 2^19.
void MatrixMultiplySSE(const LMP3LookupTables& t, const float* s, float* r) {
  alignas(16) float X[32];
  FastDCT<32>(s, X, t.dctCoefficients);
  const __m128 scale = _mm_set1_ps(524288.0f), minus = _mm_set1_ps(-524288.0f);
  for (int q = 0; q < 4; ++q) {
    _mm_storeu_ps(r + 4 * q, _mm_mul_ps(_mm_load_ps(X + 16 + 4 * q), scale));
    _mm_storeu_ps(r + 16 + 4 * q, _mm_mul_ps(_mm_load_ps(X + 4 * q), minus));
  }
}

}  // namespace

void LMP3SynthesisTransform(const LMP3LookupTables& t, const float* s, float* r, bool wide) {
  if (wide) return SynthesisTransform512(t, s, r);
  MatrixMultiplySSE(t, s, r);
}

namespace {

// The 32 distinct values into the 64 of V.
void Spread(const float* r, float* V) {
  for (int i = 0; i < 16; ++i) V[i] = r[i];
  // Row 16 is the cosine of odd multiples of a right angle, hence 0. Around it the rows are
  // antisymmetric, V[32 - i] = -V[i], and around 48 symmetric, V[48 - j] = V[48 + j].
  V[16] = 0;
  for (int i = 1; i <= 16; ++i) V[32 - i + 0] = i == 16 ? 0 : -r[i];
  V[32] = -r[0];
  for (int j = 0; j < 16; ++j) V[48 + j] = r[16 + j];
  for (int j = 1; j < 16; ++j) V[48 - j] = r[16 + j];
}

// Adds the products in the same order as the vector forms and truncates with the same rule.
void VectorWindowSumPlain(const LMP3LookupTables& t, const float* V, int* out, int step) {
  const float* D = t.window;
  for (int j = 0; j < 32; ++j) {
    float s = 0;
    for (int m = 0; m < 8; ++m) {
      s += V[128 * m + j] * D[64 * m + j];
      s += V[128 * m + 96 + j] * D[64 * m + 32 + j];
    }
    out[j * step] = Truncate(s);
  }
}


}  // namespace

// Makes 32 samples per channel from one time slot. The newest 64 values of V go in at iOffset and
// older ones lie above them, so the history moves without copying on most calls. The offset is
// shared by both channels, so they are synthesised together.
void LMP3PolyphaseSynth::Synthesize(float const* slot, int* out, bool stereo) {
  const LMP3LookupTables& t = GetMp3LookUpTable();
  int nch = stereo ? 2 : 1;
  iOffset -= 64;
  // After the call at offset 0, the lower 1024 values are copied up and writing goes on at 960.
  // The window then reads 960 to 1983, where the 960 older values are the copies that start at
  // 1024.
  if (iOffset < 0) {
    for (int c = 0; c < nch; ++c) memcpy(v[c] + 1024, v[c], 1024 * sizeof(float));
    iOffset += 1024;
  }
  bool sse = gbOptCPUSupportSSE != 0;
  const bool wide = LMP3HasWideKernels();
  for (int c = 0; c < nch; ++c) {
    float* V = v[c] + iOffset;
    alignas(16) float r[32];
    if (sse) LMP3SynthesisTransform(t, slot + 32 * c, r, wide);
    else MatrixMultiplyPlain(t, slot + 32 * c, r);
    Spread(r, V);
    if (sse) LMP3WindowSum(t, V, out + c, nch, wide);
    else VectorWindowSumPlain(t, V, out + c, nch);
  }
}

// ---- one frame

bool LMP3Source::ReadFrameAndDecode(LMP3SharedData* sd) {
  // Frames that cannot be decoded are counted and passed over until one works; only a failed
  // header ends the search.
  for (;;) {
    if (!DecodeHeader(sd)) return false;
    bool ok = DecodeSideInformation(sd);
    sd->bMainDataComplete = ok;
    if (ok) break;
    ++sd->nPassedOver;
  }
  int nch = sd->header.IsMono() ? 1 : 2;
  int ngr = sd->header.iVersion == 0 ? 2 : 1;
  uint32_t pos = 0;
  int values[576];
  for (int gr = 0; gr < ngr; ++gr) {
    for (int ch = 0; ch < nch; ++ch) {
      uint32_t end = pos + sd->side[gr][ch].part2_3_length;
      // Each part starts where the lengths say, not where the Huffman decoder stopped, so padding
      // or an overrun in one part does not shift the next.
      sd->main.nBitPosition = static_cast<uint16_t>(pos);
      DecodeScaleFactors(sd, gr, ch);
      DecodeHuffmanData(sd, gr, ch, values, end);
      RequantizeSpectrum(sd, gr, ch, values);
      pos = end;
    }
  }
  // Runs after the loops above because it mixes both channels of a granule.
  if (sd->header.iChannelMode == 1)
    for (int gr = 0; gr < ngr; ++gr) JointStereoProcessing(sd, gr);
  return true;
}

// Writes 576 interleaved values per granule and channel, so out needs 2304 ints for a stereo frame
// of version 0. On failure out is left untouched.
bool LMP3Source::DecodeFrame(int* out, bool) {
  if (!ReadFrameAndDecode(pShared.get())) return false;
  int nch = pShared->header.IsMono() ? 1 : 2;
  int ngr = pShared->header.iVersion == 0 ? 2 : 1;
  bool stereo = nch == 2;
  for (int gr = 0; gr < ngr; ++gr) {
    alignas(16) float slots[18][2][32];
    for (int ch = 0; ch < nch; ++ch) {
      AliasReduction(pShared.get(), gr, ch);
      IMDCTSynthesize(pShared.get(), gr, ch, slots);
    }
    for (int i = 0; i < 18; ++i) {
      pSynth->Synthesize(&slots[i][0][0], out, stereo);
      out += 32 * nch;
    }
  }
  return true;
}

void LMP3Source::BuildReorderMaps() {
  const uint16_t* sb = gMp3ShortBands[BandIndex()];
  for (int i = 0; i < 576; ++i) reorder[0][i] = reorder[1][i] = reorder[2][i] = static_cast<uint16_t>(i);
  for (int b = 0; b < 13; ++b) {
    int width = sb[b + 1] - sb[b];
    for (int w = 0; w < 3; ++w)
      for (int j = 0; j < width; ++j) {
        int from = 3 * sb[b] + w * width + j;
        uint16_t to = static_cast<uint16_t>(3 * (sb[b] + j) + w);
        reorder[1][from] = to;
        // The mixed map keeps the lines of the first three bands in place, as they belong to the
        // long part.
        if (b >= 3) reorder[2][from] = to;
      }
  }
}

// Drops what links one frame to the next: the overlap halves, the synthesis history and the stored
// main data. Without this, sound from before a jump would leak into the first frames after it.
void LMP3Source::ResetDecoder() {
  memset(overlap, 0, sizeof(overlap));
  if (pSynth) pSynth->Reset();
  if (pShared) {
    pShared->main.nLength = 0;
    pShared->bMainDataComplete = true;
  }
}
