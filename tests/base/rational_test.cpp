/*
 * Checks the integer arithmetic behind fractions and time bases: greatest common divisor,
 * reduction under a limit, products and quotients, rescaling with rounding and conversion from
 * double. Most cases sit in tables of inputs and expected results, chosen around overflow, zero
 * terms and values too large for the result.
 */
#include "base/gen/rational.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace base_rational_test {

namespace {

TEST(Rational, Gcd) {
  EXPECT_EQ(GCD(12, 18), 6);
  EXPECT_EQ(GCD(7, 0), 7);
  EXPECT_EQ(GCD(0, 5), 5);
  // The quotient INT64_MIN / -1 does not fit in 64 bits, and on x86 the remainder instruction
  // traps for it as well.
  EXPECT_EQ(GCD(INT64_MIN, -1), -1);  // no trap
}

TEST(Rational, Reduce) {
  // A max of 0 does not force the terms to zero: 30000/1001 passes unchanged. exact is false when
  // the result is an approximation: 1001/30000 with max 100 becomes 1/30, as the next convergent,
  // 33/989, is over the limit.
  struct Case { uint64_t num, den, max; uint32_t n, d; bool exact; };
  const Case cases[] = {
      {6, 4, 0, 3, 2, true},
      {1001, 30000, 100, 1, 30, false},
      {30000, 1001, 0, 30000, 1001, true},
      {5, 0, 0, 0, 1, true},
      {0, 7, 0, 0, 1, true},
      {1ull << 40, 1, 0, 1, 0, false},      // beyond the limit: the convergent 1/0
      {1, 1ull << 40, 0, 0, 1, false},
      {UINT64_MAX, UINT64_MAX - 1, 1000, 1, 1, false},  // huge terms, no wrap
      {UINT64_MAX, 3, 0, 1, 0, false},
      {1000000007, 3, 1000000000, 333333336, 1, false},
  };
  for (const Case& c : cases) {
    // Starts at 99 so that a path which leaves an output unset shows up.
    uint32_t n = 99, d = 99;
    EXPECT_EQ(LReduceFraction(c.num, c.den, c.max, n, d), c.exact) << c.num << "/" << c.den;
    EXPECT_EQ(n, c.n) << c.num << "/" << c.den;
    EXPECT_EQ(d, c.d) << c.num << "/" << c.den;
  }
}

TEST(Rational, MultiplyDivide) {
  LRational r = LMultiplyRational({2, 3}, {3, 4});
  EXPECT_EQ(r.num, 1);
  EXPECT_EQ(r.den, 2);
  r = LDivideRational({1, 2}, {1, 4});
  EXPECT_EQ(r.num, 2);
  EXPECT_EQ(r.den, 1);
  // A product beyond 2^31 - 1 ends as the convergent 1/0.
  r = LMultiplyRational({2147483647, 1}, {2147483647, 1});
  EXPECT_EQ(r.num, 1);
  EXPECT_EQ(r.den, 0);
}

TEST(Rational, RescaleRounding) {
  // Each case expects a * b / c. For 11/2 = 5.5, mode 0 rounds toward zero (5), 1 away from zero
  // (6), 2 down (5), 3 up (6) and 5 to nearest with halves away from zero (6). For -5.5, modes 2
  // and 3 swap sides: -6 and -5.
  struct Case { int64_t a, b, c; int mode; int64_t want; };
  const Case cases[] = {
      {11, 1, 2, 0, 5}, {11, 1, 2, 2, 5}, {11, 1, 2, 1, 6}, {11, 1, 2, 3, 6}, {11, 1, 2, 5, 6},
      {-11, 1, 2, 0, -5}, {-11, 1, 2, 3, -5}, {-11, 1, 2, 1, -6}, {-11, 1, 2, 2, -6},
      {-11, 1, 2, 5, -6},
      {10, 1, 3, 5, 3}, {11, 1, 3, 5, 4},
      // Large a with small b and c: the split path.
      {INT64_MAX, 1, 1, 0, INT64_MAX}, {INT64_MAX, 2, 2, 5, INT64_MAX},
      {INT64_MAX, 1, 2, 3, 4611686018427387904}, {INT64_MAX, 1, 2, 0, 4611686018427387903},
      {-INT64_MAX, 1, 2, 2, -4611686018427387904},
      // b beyond 31 bits: the 128-bit path.
      {(1ll << 62) + 1, 3000000000ll, 3000000000ll, 0, (1ll << 62) + 1},
      {1ll << 62, 1ll << 32, 1ll << 33, 0, 1ll << 61},
      {INT64_MAX, INT64_MAX, INT64_MAX, 5, INT64_MAX},
      {3, 5000000000ll, 4000000000ll, 1, 4}, {3, 5000000000ll, 4000000000ll, 0, 3},
      {3, 5000000000ll, 4000000000ll, 5, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LRescaleWithRounding(c.a, c.b, c.c, c.mode), c.want)
        << c.a << "*" << c.b << "/" << c.c << " mode " << c.mode;
}

TEST(Rational, RescaleRejectsBadBases) {
  // INT64_MIN is the error result, here for a zero divisor and next for a negative factor.
  EXPECT_EQ(LRescaleWithRounding(5, 1, 0, 5), INT64_MIN);
  EXPECT_EQ(LRescaleWithRounding(5, -1, 2, 5), INT64_MIN);
  // The numerator of the target base ends up in the divisor, so 0/1 amounts to a division by zero.
  EXPECT_EQ(LRescaleRational(5, {1, 25}, {0, 1}, 5), INT64_MIN);
}

TEST(Rational, RescaleRational) {
  EXPECT_EQ(LRescaleRational(90000, {1, 90000}, {1, 1000}, 5), 1000);
  // 1001 * 1001/30000 seconds, counted in steps of 1/90000, is 1001 * 1001 * 3 = 3006003.
  EXPECT_EQ(LRescaleRational(1001, {1001, 30000}, {1, 90000}, 5), 3006003);
}

TEST(Rational, FromDouble) {
  struct Case { double d; int max; int32_t n, den; };
  const Case cases[] = {
      {0.5, 100, 1, 2}, {1 / 29.97, 1000000, 100, 2997}, {M_PI, 1000, 355, 113},
      {0.0, 100, 0, 1}, {25.0, 100, 25, 1},
      {3e9, 0, 1, 0},  // never a term that turns negative in 32 bits
  };
  for (const Case& c : cases) {
    LRational r = LDoubleToRational(c.d, c.max);
    EXPECT_EQ(r.num, c.n) << c.d;
    EXPECT_EQ(r.den, c.den) << c.d;
  }
  LRational r = LDoubleToRational(std::nan(""), 100);
  EXPECT_EQ(r.num, 0);
  EXPECT_EQ(r.den, 0);
  r = LDoubleToRational(-std::numeric_limits<double>::infinity(), 100);
  EXPECT_EQ(r.num, -1);
  EXPECT_EQ(r.den, 0);
  // No result is checked. Converting a double that is out of range to an integer is undefined in
  // C++, so the call itself is the test.
  LDoubleToRational(1e30, 100);  // outside the served range, but defined
}

}  // namespace

}  // namespace base_rational_test
