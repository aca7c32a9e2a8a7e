/*
 * Checks the conversions of LSoundTime between milliseconds, sample frames and text. The number
 * tests pin the rounding and the behaviour at the 32-bit limits; the text tests use tables of
 * input and expected output. The last test feeds the text forms back through SetText, so writer
 * and parser have to agree on sign and fractions.
 */
#include "sound/soundtime.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace sound_soundtime_test {

TEST(SoundTime, SamplesAndMilliseconds) {
  LSoundTime t;
  t.SetSamples(44100, 44100);
  EXPECT_EQ(t.ms, 1000);
  // A rate of zero or below yields 0 ms instead of a division.
  t.SetSamples(12345, 0);
  EXPECT_EQ(t.ms, 0);
  t.SetSamples(12345, -5);
  EXPECT_EQ(t.ms, 0);
  t.SetSamples(66150, 44100);
  EXPECT_EQ(t.ms, 1500);
  // -48001 frames are -1000.02 ms; the result is cut toward zero, where rounding down would give
  // -1001.
  t.SetSamples(-48001, 48000);
  EXPECT_EQ(t.ms, -1000);
  EXPECT_EQ(LSoundTime(1500).GetSamples(48000), 72000);
  EXPECT_EQ(LSoundTime(-1500).GetSamples(48000), -72000);
  // 999 x 44.1 is 44055.9, and the fraction is dropped.
  EXPECT_EQ(LSoundTime(999).GetSamples(44100), 44055);

  // 32-bit frames hold 12.4 hours at 48 kHz; further out the values hold at the limit.
  t.SetSamples(INT_MAX, 48000);
  EXPECT_EQ(t.ms, 44739242);
  EXPECT_EQ(LSoundTime(44739242).GetSamples(48000), 2147483616);
  EXPECT_EQ(LSoundTime(45000000).GetSamples(48000), INT_MAX);
  EXPECT_EQ(LSoundTime(INT_MIN).GetSamples(192000), INT_MIN);
  t.SetSamples(INT_MAX, 1);
  EXPECT_EQ(t.ms, INT_MAX);
  t.SetSamples(INT_MIN, 1);
  EXPECT_EQ(t.ms, INT_MIN);
  // The product is close to 2^62, so it needs 64-bit arithmetic before it is limited.
  EXPECT_EQ(LSoundTime(INT_MAX).GetSamples(INT_MAX), INT_MAX);
}

TEST(SoundTime, SetText) {
  struct Case {
    const char* text;
    int32_t ms;
  } cases[] = {
      {"1:02:03.5", 3723500}, {"-0:00:01", -1000},   {"1:2:3:4", 3723400}, {"12.345.6", 12345},
      {"", 0},                {"0:00:00.000", 0},    {"59", 59000},        {"1:00", 60000},
      {"0:00:01.2345", 1234}, {"00:01-", -1000},     {"1x:0y5", 65000},    {"2:00:00:00", 7200000},
      {"99999999999999999999:99", INT_MAX},          {"-99999999999999999999", INT_MIN},
  };
  for (const Case& c : cases) {
    // Starting at 77 shows that even the empty text overwrites the old value.
    LSoundTime t(77);
    t.SetText(c.text);
    EXPECT_EQ(t.ms, c.ms) << c.text;
  }
  LSoundTime t(5);
  t.SetText(nullptr);
  EXPECT_EQ(t.ms, 0);
}

TEST(SoundTime, TextForms) {
  struct Case {
    int32_t ms;
    const char *hmmss, *full, *tenths;
  } cases[] = {
      {3723500, "1:02:03", "1:02:03.500", "1:02:03.5"},
      {-1000, "-0:00:01", "-0:00:01.000", "-0:00:01.0"},
      {0, "0:00:00", "0:00:00.000", "0:00:00.0"},
      {999, "0:00:00", "0:00:00.999", "0:00:00.9"},
      {-59999, "-0:00:59", "-0:00:59.999", "-0:00:59.9"},
      {360000000, "100:00:00", "100:00:00.000", "100:00:00.0"},
      {INT_MAX, "596:31:23", "596:31:23.647", "596:31:23.6"},
      {INT_MIN, "-596:31:23", "-596:31:23.648", "-596:31:23.6"},
  };
  // INT_MIN is the hard row: its magnitude, 2147483648, does not fit a positive int32_t.
  for (const Case& c : cases) {
    char buf[32];
    LSoundTime t(c.ms);
    EXPECT_STREQ(t._GetTextHMMSS(buf), c.hmmss);
    EXPECT_STREQ(t._GetText(buf), c.full);
    EXPECT_STREQ(LSoundTimeToText1NoRounding(t, buf), c.tenths);
  }
}

// Every text form reads back: exactly for the millisecond form, truncated for the others.
TEST(SoundTime, TextRoundTrips) {
  const int32_t values[] = {0, 1, 999, 1000, 59999, 60000, 3599999, 3723500, -1, -3723456, 86400000, INT_MAX, INT_MIN + 1};
  for (int32_t v : values) {
    char buf[32];
    LSoundTime t(v);
    LSoundTime back;
    back.SetText(t._GetText(buf));
    EXPECT_EQ(back.ms, v) << buf;
    back.SetText(t._GetTextHMMSS(buf));
    // Integer division cuts toward zero as the text does: -3723456 comes back as -3723000.
    EXPECT_EQ(back.ms, v / 1000 * 1000) << buf;
    back.SetText(LSoundTimeToText1NoRounding(t, buf));
    EXPECT_EQ(back.ms, v / 100 * 100) << buf;
  }
}

}  // namespace sound_soundtime_test
