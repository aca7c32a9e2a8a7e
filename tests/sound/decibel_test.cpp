/*
 * Checks whole-decibel levels from end to end: conversion to and from linear factors, arithmetic
 * and text, groups of channel levels, and the meters and gain that work on interleaved int
 * buffers. Two scales run through the expectations: a linear factor of one is 2^24, and a sample
 * peak of 2^17 reads 0 dB, which puts full scale, 2^19, at 12 dB. RMS is referred to a sine, so a
 * sine reads the same by peak and RMS while a square wave reads 3 dB higher by RMS.
 */
#include "sound/decibel.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace sound_decibel_test {

namespace {
using dB = LdB<signed char>;

std::string Text(dB d) {
  // The longest text, "-127dB", needs seven bytes with its terminator. The result is copied into a
  // std::string before this buffer goes away.
  char buf[8];
  return d.GetText(buf);
}

// Interleaved stereo, one second at 48 kHz unless told.
std::vector<int> Sine(double amplitude, int frames = 48000, double hz = 1000.0) {
  std::vector<int> b(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    // At 1000 Hz a period is 48 frames, so frame 12 falls on the crest and the peak reaches the
    // given amplitude exactly.
    int v = static_cast<int>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 48000.0)));
    b[2 * i] = v;
    b[2 * i + 1] = v;
  }
  return b;
}

std::vector<int> Square(int amplitude, int frames = 48000) {
  std::vector<int> b(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) b[2 * i] = b[2 * i + 1] = (i / 24) % 2 ? -amplitude : amplitude;
  return b;
}
}  // namespace

TEST(Decibel, Tables) {
  const LdBTablesClass& t = dB::GetTable();
  EXPECT_EQ(&t, &dB::GetTable());
  EXPECT_EQ(t.Amplitude(0), 16777216);
  EXPECT_EQ(t.Power(0), 16777216);
  EXPECT_EQ(t.Amplitude(-127), 0);
  EXPECT_EQ(t.Amplitude(-128), 0);
  EXPECT_EQ(t.Power(-127), 0);
  EXPECT_EQ(t.Amplitude(-6), 8408526);  // floor(0.501187 * 2^24 + 0.5)
  EXPECT_EQ(t.Amplitude(20), 167772160);
  EXPECT_EQ(t.Power(10), 167772160);
  // At this scale an int holds factors just under 128, which is 42.14 dB for amplitude and 21.07
  // dB for power. So 42 and 21 still fit, and the next steps are held at the largest int.
  EXPECT_LT(t.Amplitude(42), 2147483647);
  EXPECT_EQ(t.Amplitude(43), 2147483647);
  EXPECT_LT(t.Power(21), 2147483647);
  EXPECT_EQ(t.Power(22), 2147483647);
  EXPECT_EQ(t.Power(127), 2147483647);
  // The lowest level above silence: 10^(-126/20) * 2^24 is about 8.4, stored as 8.
  EXPECT_EQ(t.Amplitude(-126), 8);
  EXPECT_EQ(dB(0).GetLin(), 16777216);
  EXPECT_EQ(dB(-127).GetLin(), 0);
  EXPECT_EQ(dB(60).GetLin(), 2147483647);
}

TEST(Decibel, ValueOperations) {
  struct Lin {
    double x;
    signed char db;
  } lins[] = {{0, -127}, {-1, -127}, {NAN, -127}, {1, 0}, {1e9, 127}, {1e-9, -127},
              {2, 6}, {0.5, -6}, {std::pow(10.0, 2.51 / 20), 3}, {std::pow(10.0, -2.51 / 20), -3}, {std::pow(10.0, 2.49 / 20), 2}};
  for (const Lin& l : lins) {
    // Starts from 55, which no case expects, so an input that left the level unset would show.
    dB d(55);
    d.SetLinFloat(l.x);
    EXPECT_EQ(d.v, l.db) << l.x;
  }
  EXPECT_DOUBLE_EQ(dB(20).GetLinFloat(), 10.0);
  // The float form has no silence rule: -128 gives its plain power of ten, not zero.
  EXPECT_DOUBLE_EQ(dB(-128).GetLinFloat(), std::pow(10.0, -6.4));

  EXPECT_EQ(Text(dB(-128)), "--dB");
  EXPECT_EQ(Text(dB(-5)), "-5dB");
  EXPECT_EQ(Text(dB(12)), "12dB");
  EXPECT_EQ(Text(dB(-127)), "-127dB");
  EXPECT_EQ(Text(dB(127)), "127dB");

  EXPECT_EQ((dB(100) + dB(100)).v, 127);
  // Results are limited to -127..127, so -200 ends at -127 and not at -128, the value that prints
  // as dashes.
  EXPECT_EQ((dB(-100) - dB(100)).v, -127);
  EXPECT_EQ((dB(-128) - dB(0)).v, -127);
  EXPECT_EQ((dB(10) - dB(-3)).v, 13);
  dB s(120);
  s += dB(20);
  EXPECT_EQ(s.v, 127);
}

TEST(Decibel, MultiChannel) {
  LDBMultiChannel<dB> m;
  EXPECT_EQ(m.GetMaxDBFromChannels().v, -127);
  EXPECT_EQ(m.GetMinDBFromChannels().v, -127);
  EXPECT_EQ(m.GetMonoDB().v, -127);
  m.nChannels = 2;
  m.db[0] = -128;
  m.db[1] = -128;
  EXPECT_EQ(m.GetMaxDBFromChannels().v, -127);
  m.db[0] = -20;
  m.db[1] = 3;
  m.db[2] = 100;  // beyond the count: ignored
  EXPECT_EQ(m.GetMaxDBFromChannels().v, 3);
  EXPECT_EQ(m.GetMinDBFromChannels().v, -20);
  EXPECT_EQ(m.GetMonoDB().v, 3);
  m.nChannels = 1;
  EXPECT_EQ(m.GetMonoDB().v, -20);
  m.nChannels = 3;
  LDBMultiChannel<dB> c(m);
  EXPECT_TRUE(c == m);
  EXPECT_EQ(c.db[2].v, 100);
  m.nChannels = 2;
  LDBMultiChannel<dB> d(m);
  EXPECT_EQ(d.db[2].v, 0);  // only the counted levels are copied
  // Equality looks at the counted levels alone, since db[2] is 0 here and 100 in m. The last check
  // below fails on the count, 3 against 2.
  EXPECT_TRUE(d == m);
  d.db[1] = 4;
  EXPECT_FALSE(d == m);
  EXPECT_FALSE(c == m);
}

TEST(Levels, PeakOfKnownBuffers) {
  int one[4] = {0, 0, -524288, 0};
  EXPECT_EQ(GetBufferPeak(one, 4, 1), 524288);
  // 524288 / 131072 is 4, or 12.04 dB. In the same way a sample of 1 gives -102.35 dB.
  EXPECT_EQ(GetBufferPeakDBChan(0, one, 4, 1).v, 12);
  int q[1] = {131072};
  EXPECT_EQ(GetBufferPeakDBChan(0, q, 1, 1).v, 0);
  int unit[1] = {1};
  EXPECT_EQ(GetBufferPeakDBChan(0, unit, 1, 1).v, -102);
  int extreme[2] = {INT_MIN, INT_MAX};
  EXPECT_EQ(GetBufferPeak(extreme, 2, 1), INT_MAX);  // no overflow negating the lowest
  EXPECT_EQ(GetBufferPeakDBChan(0, extreme, 2, 1).v, 84);
  EXPECT_EQ(GetBufferPeak(one, 0, 2), 0);

  // Stereo, channel 0 silent and channel 1 at full scale.
  std::vector<int> b(200);
  for (int i = 0; i < 100; ++i) b[2 * i + 1] = i % 2 ? 524288 : -524288;
  EXPECT_EQ(GetBufferPeakChan(0, b.data(), 100, 2), 0);
  EXPECT_EQ(GetBufferPeakChan(1, b.data(), 100, 2), 524288);
  EXPECT_EQ(GetBufferPeakDBChan(0, b.data(), 100, 2).v, -127);
  EXPECT_EQ(GetBufferPeakDBChan(1, b.data(), 100, 2).v, 12);
  EXPECT_EQ(GetBufferRMSDBChan(0, b.data(), 100, 2).v, -127);
  EXPECT_EQ(GetBufferRMSDBChan(1, b.data(), 100, 2).v, 15);  // a full-scale square
  // With one channel the index is ignored and the whole buffer measured.
  EXPECT_EQ(GetBufferPeakDBChan(5, b.data(), 200, 1).v, 12);
  EXPECT_EQ(GetBufferPeakChan(2, b.data(), 100, 2), 0);  // no such channel
}

TEST(Levels, KnownSignals) {
  struct Case {
    const char* name;
    std::vector<int> buffer;
    int peakDb, rmsDb;
    // The mean of (x >> 5) squared, so the true mean square over 1024. The square at 2^17 gives
    // 2^34 / 2^10 = 2^24; at four times full scale the result would be 2^32, one more than fits.
    uint32_t meanSquare;
  } cases[] = {
      {"silence", std::vector<int>(96000, 0), -127, -127, 0},
      {"sine at 2^17", Sine(131072), 0, 0, 8388608},
      {"full-scale sine", Sine(524288), 12, 12, 134217728},
      {"square at 2^17", Square(131072), 0, 3, 16777216},
      {"full-scale square", Square(524288), 12, 15, 268435456},
      {"square at 4x full scale", Square(2097152), 24, 27, 4294967295u},  // held at the unsigned limit
  };
  for (const Case& c : cases) {
    const int* p = c.buffer.data();
    int frames = static_cast<int>(c.buffer.size() / 2);
    EXPECT_EQ(GetBufferPeakDBChan(0, p, frames, 2).v, c.peakDb) << c.name;
    EXPECT_EQ(GetBufferPeakDBChan(1, p, frames, 2).v, c.peakDb) << c.name;
    EXPECT_EQ(GetBufferRMSDBChan(1, p, frames, 2).v, c.rmsDb) << c.name;
    uint32_t ms = GetBufferMeanSquare(p, frames, 2);
    EXPECT_NEAR(static_cast<double>(ms), c.meanSquare, c.meanSquare / 1e4 + 1) << c.name;
    EXPECT_EQ(GetBufferMeanSquareChan(0, p, frames, 2), ms) << c.name;
  }
  EXPECT_EQ(GetBufferMeanSquare(nullptr, 0, 2), 0u);
  EXPECT_EQ(GetBufferMeanSquareChan(0, nullptr, 0, 2), 0u);
}

// Small blocks stay exactly as the split 32-bit sums computed them.
TEST(Levels, MeanSquareMatchesTheSplitSums) {
  // The second block becomes 1 to 5 after the shift, and its squares sum to 55, below 8192, so the
  // result is 0. The third reaches 46340, the largest value whose square fits a signed 32-bit int.
  const int blocks[][5] = {{524288, -524288, 131072, 1000, -31}, {33, 65, 97, 129, 161}, {1482911, -1482880, 0, 5, 7}};
  for (const auto& blk : blocks) {
    uint32_t low = 0;
    int32_t high = 0;
    for (int x : blk) {
      int32_t s = x >> 5;
      int32_t q = s * s;
      low += static_cast<uint32_t>(q) & 0x1FFF;
      high += q >> 13;
    }
    uint32_t total = static_cast<uint32_t>(high) + (low >> 13);
    // Dividing before scaling by 8192 keeps the product within 32 bits; the remainder, under 5,
    // brings back the lost fraction.
    uint32_t want = (total / 5) * 8192 + ((total % 5) * 8192) / 5;
    EXPECT_EQ(GetBufferMeanSquare(blk, 5, 1), want);
  }
}

TEST(Levels, GainAudioBufferQuick) {
  int b[6] = {0, 1000, -1000, 524288, -3, INT_MAX};
  int c[6];
  std::copy(b, b + 6, c);
  // The gain has nine fractional bits, so 512 is unity. The count is of ints, not frames.
  GainAudioBufferQuick(512, c, 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c[i], b[i]);
  std::copy(b, b + 6, c);
  GainAudioBufferQuick(256, c, 6);
  EXPECT_EQ(c[1], 500);
  EXPECT_EQ(c[2], -500);
  EXPECT_EQ(c[4], -2);  // toward minus infinity
  EXPECT_EQ(c[5], INT_MAX / 2);
  // Products beyond 32 bits, e.g. +12 dB on a loud block, no longer wrap.
  int loud[3] = {2097152, -2097152, 1048576};
  // Unity goes from 2^24 to 2^9, hence the shift by 15: 12 dB gives 2038. Times 2097152 that is
  // about 4.27e9, past a signed 32-bit int, and it comes out as 8347648.
  int gain = dB(12).GetLin() >> 15;
  GainAudioBufferQuick(gain, loud, 3);
  EXPECT_EQ(loud[0], static_cast<int>((static_cast<int64_t>(gain) * 2097152) >> 9));
  EXPECT_GT(loud[0], 8000000);
  EXPECT_LT(loud[1], -8000000);
  int huge[2] = {INT_MAX, INT_MIN};
  GainAudioBufferQuick(4096, huge, 2);
  EXPECT_EQ(huge[0], INT_MAX);
  EXPECT_EQ(huge[1], INT_MIN);
  // With a count of zero nothing may change; a gain of 0 would otherwise clear the samples.
  GainAudioBufferQuick(0, b, 0);
  EXPECT_EQ(b[1], 1000);
}

}  // namespace sound_decibel_test
