#include "base/gen/rational.h"

#include <cmath>

int64_t GCD(int64_t a, int64_t b) {
  while (b != 0) {
    // -1 as divisor of the smallest value would trap; the remainder is 0 anyway.
    int64_t r = b == -1 ? 0 : a % b;
    a = b;
    b = r;
  }
  return a;
}

namespace {

uint64_t UGCD(uint64_t a, uint64_t b) {
  while (b != 0) {
    uint64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// x * a + b, or UINT64_MAX when it does not fit: a wrapped product must never
// pass for a small convergent.
uint64_t MulAdd(uint64_t x, uint64_t a, uint64_t b) {
  uint64_t p;
  if (__builtin_mul_overflow(x, a, &p) || __builtin_add_overflow(p, b, &p)) return UINT64_MAX;
  return p;
}

}  // namespace

bool LReduceFraction(uint64_t num, uint64_t den, uint64_t max, uint32_t& outNum, uint32_t& outDen) {
  if (den == 0) {
    outNum = 0;
    outDen = 1;
    return true;
  }
  uint64_t g = UGCD(num, den);
  if (g != 0) {
    num /= g;
    den /= g;
  }
  // Terms are handed back in 32 bits.
  if (max == 0 || max > 4294967295u) max = 4294967295u;
  if (num <= max && den <= max) {
    outNum = static_cast<uint32_t>(num);
    outDen = static_cast<uint32_t>(den);
    return true;
  }
  uint64_t a0n = 0, a0d = 1, a1n = 1, a1d = 0;
  for (;;) {
    uint64_t x = num / den;
    uint64_t a2n = MulAdd(x, a1n, a0n);
    uint64_t a2d = MulAdd(x, a1d, a0d);
    if (a2n > max || a2d > max) break;
    if (num % den == 0) {
      a1n = a2n;
      a1d = a2d;
      break;
    }
    a0n = a1n;
    a0d = a1d;
    a1n = a2n;
    a1d = a2d;
    uint64_t next = num % den;
    num = den;
    den = next;
  }
  // Both terms are within max, which is at most 2^32 - 1.
  outNum = static_cast<uint32_t>(a1n);
  outDen = static_cast<uint32_t>(a1d);
  return false;
}

LRational LMultiplyRational(LRational a, LRational b) {
  uint32_t n, d;
  LReduceFraction(static_cast<uint64_t>(int64_t{a.num} * b.num),
                  static_cast<uint64_t>(int64_t{a.den} * b.den), 2147483647, n, d);
  return {static_cast<int32_t>(n), static_cast<int32_t>(d)};
}

LRational LDivideRational(LRational a, LRational b) {
  return LMultiplyRational(a, LRational{b.den, b.num});
}

int64_t LRescaleWithRounding(int64_t a, int64_t b, int64_t c, int rounding) {
  if (c <= 0 || b < 0) return INT64_MIN;
  if (a < 0 && a != INT64_MIN)
    return -LRescaleWithRounding(-a, b, c, rounding ^ ((rounding >> 1) & 1));
  // The smallest value has no positive twin; it is outside the served range
  // and is only kept free of undefined arithmetic.
  uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b),
           uc = static_cast<uint64_t>(c);
  uint64_t r = 0;
  if (rounding == LROUND_NEAREST)
    r = uc / 2;
  else if (rounding & 1)
    r = uc - 1;
  if (ub <= INT32_MAX && uc <= INT32_MAX) {
    if (ua <= INT32_MAX) return static_cast<int64_t>((ua * ub + r) / uc);
    return static_cast<int64_t>((ua / uc) * ub + ((ua % uc) * ub + r) / uc);
  }
  unsigned __int128 p = static_cast<unsigned __int128>(ua) * ub + r;
  return static_cast<int64_t>(static_cast<uint64_t>(p / uc));
}

int64_t LRescaleRational(int64_t a, LRational bq, LRational cq, int rounding) {
  return LRescaleWithRounding(a, int64_t{bq.num} * cq.den, int64_t{cq.num} * bq.den, rounding);
}

LRational LDoubleToRational(double d, int max) {
  if (std::isnan(d)) return {0, 0};
  if (std::isinf(d)) return {d < 0 ? -1 : 1, 0};
  int e = static_cast<int>(std::log(std::fabs(d) + 1e-20) / std::log(2.0));
  if (e < 0) e = 0;
  // Served up to below 2^62; larger values get the coarsest base instead of a
  // negative shift.
  if (e > 61) e = 61;
  int64_t den = int64_t{1} << (61 - e);
  double scaled = d * static_cast<double>(den) + 0.5;
  int64_t num;
  if (scaled >= 9223372036854775807.0)
    num = INT64_MAX;
  else if (scaled <= -9223372036854775808.0)
    num = INT64_MIN;
  else
    num = static_cast<int64_t>(scaled);
  // The terms are signed 32-bit: a limit of 0 (or below) must not let the
  // reduction hand back terms up to 2^32 - 1 that would turn negative.
  uint64_t limit = max > 0 ? static_cast<uint64_t>(max) : 2147483647u;
  uint32_t n, dd;
  LReduceFraction(static_cast<uint64_t>(num), static_cast<uint64_t>(den), limit, n, dd);
  return {static_cast<int32_t>(n), static_cast<int32_t>(dd)};
}
