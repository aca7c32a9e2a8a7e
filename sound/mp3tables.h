#pragma once
// Constant tables of MPEG audio Layer III and the tables built from them once
// per process.
#include <cstdint>
#include <vector>

struct LMP3HuffPairTable {
  const uint16_t* pCodes;  // null for the unused tables 0, 4 and 14
  const uint8_t* pLengths;
  uint8_t nSize;  // values per coordinate
  uint8_t nLinBits;
};

extern const LMP3HuffPairTable gMp3PairTables[32];
extern const uint8_t gMp3QuadCodeA[16];
extern const uint8_t gMp3QuadLenA[16];
extern const uint16_t gMp3BitRates[2][16];
extern const uint16_t gMp3LongBands[9][23];
extern const uint16_t gMp3ShortBands[9][14];
extern const uint8_t gMp3Pretab[22];
extern const uint8_t gMp3Slen[2][16];
extern const uint8_t gMp3PartitionCounts[6][3][4];
extern const double gMp3AliasCoefficients[8];
extern const int32_t gMp3SynthWindowHalf[257];

constexpr int LMP3_POW43_SIZE = 8207;  // 15 + 2^13 - 1 + 1

// A two-level look-up per code table: the first kRootBits bits index the root;
// longer codes continue in a sub-table.
struct LMP3HuffLookup {
  static constexpr int kRootBits = 8;
  // Entry: bit 31 clear: length << 16 | x << 8 | y; set: bits << 20 | offset.
  uint32_t root[1 << kRootBits];
  std::vector<uint32_t> sub;
};

struct LMP3LookupTables {
  float synthMatrix[64][32];  // cos((16 + i)(2k + 1) pi / 64) * 2^19
  float globalGain[256];      // 2^((i - 210) / 4)
  float scaleFactor[65];      // 2^(-i / 2)
  float pow43[LMP3_POW43_SIZE];
  // Derived once: the 32 distinct rows of the synthesis matrix, column-major
  // (V[0..15] then V[48..63]), and the full window in the order the sums use.
  alignas(16) float synthColumns[32][32];
  alignas(16) float window[512];
  float aliasCs[8], aliasCa[8];
  float dctCoefficients[31];  // the fast 32-point transform's, by size
  alignas(16) float imdctLong[18][20];  // 18-point DCT-IV, [input][output], padded with zeros
  float imdctShort[12][6];
  float windows[4][36];     // block types 0, 1, 2 (12 used), 3
  float intensity1[7][2];   // MPEG-1 left and right factors
  float intensity2[2][32][2];
  LMP3HuffLookup pairs[32];
  LMP3HuffLookup quadA;
  // A count1 quad's four values with their signs: [q << 4 | the next four bits].
  alignas(16) int32_t quadValues[256][4];
};

// Built on first use; shared by all sources.
const LMP3LookupTables& GetMp3LookUpTable();

// Kernels of the decoder, on 16 lanes when wide (only where
// LMP3HasWideKernels()) and on 4 otherwise; both give the same bits.
bool LMP3HasWideKernels();
// The 18-point transform of a long block: y[i] = sum over k of in[k] * imdctLong[k][i], 20 values.
void LMP3ImdctLong(const LMP3LookupTables& t, const float* in, float* y, bool wide);
// out[j * step] = the truncated sum over m of V[128m + j] * window[64m + j] + V[128m + 96 + j] * window[64m + 32 + j].
void LMP3WindowSum(const LMP3LookupTables& t, const float* V, int* out, int step, bool wide);
// The 32 distinct values of the synthesis from 32 subband samples, by the fast
// 32-point transform: r[i] = X[i + 16] * 2^19, r[16 + j] = -X[j] * 2^19.
void LMP3SynthesisTransform(const LMP3LookupTables& t, const float* s, float* r, bool wide);
