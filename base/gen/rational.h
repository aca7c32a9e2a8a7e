#pragma once
// Exact fractions for time bases, frame rates and aspect ratios.
#include <cstdint>

// A denominator of 0 marks 0/0 (not a number) or +-1/0 (infinity).
struct LRational {
  int32_t num;
  int32_t den;
};

// Rounding modes of LRescaleWithRounding.
enum : int {
  LROUND_ZERO = 0,
  LROUND_AWAY = 1,
  LROUND_DOWN = 2,
  LROUND_UP = 3,
  LROUND_NEAREST = 5,
};

int64_t GCD(int64_t a, int64_t b);
// num/den in lowest terms, or the last continued-fraction convergent whose
// terms stay within max (0 means 2^32 - 1); true when exact.
bool LReduceFraction(uint64_t num, uint64_t den, uint64_t max, uint32_t& outNum, uint32_t& outDen);
LRational LMultiplyRational(LRational a, LRational b);
LRational LDivideRational(LRational a, LRational b);
// a * b / c rounded by the mode, exact whenever the result fits 64 bits.
// b must be >= 0 and c > 0; otherwise the answer is INT64_MIN (no value).
int64_t LRescaleWithRounding(int64_t a, int64_t b, int64_t c, int rounding);
// a from time base bq to time base cq.
int64_t LRescaleRational(int64_t a, LRational bq, LRational cq, int rounding);
LRational LDoubleToRational(double d, int max);
