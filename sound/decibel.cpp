/*
 * Measures interleaved integer buffers as a peak or a mean square and turns the result into whole
 * decibels held in a signed byte. One channel is measured by starting at its first value and
 * stepping over the others. The dB forms answer a zero measurement with the floor before any
 * logarithm is taken, then compare with a fixed reference and round through LevelFromLog. The
 * table of linear values is built on first use and only read afterwards.
 */
#include "sound/decibel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/gen/sysquery.h"

namespace {
// Values from 128 up do not fit the 2^24 scale and are held at the 32-bit limit: amplitudes from
// 43 dB (141.3), powers from 22 dB (158.5).
int32_t TableEntry(double x) {
  double v = std::floor(x * 16777216.0 + 0.5);
  return v >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(v);
}

// The magnitude of INT32_MIN is 2^31, one more than int32_t holds, so Peak compares in 64 bits and
// caps here.
int32_t MagnitudeCap(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// Peak over every step-th value; highest and negated lowest both start at 0.
// The whole-buffer form gets its own loop so that it vectorises.
int32_t Peak(const int* p, int64_t n, int64_t step) {
  int32_t hi = 0;
  int32_t lo = 0;
  if (step == 1) {
    for (int64_t i = 0; i < n; ++i) {
      hi = std::max(hi, p[i]);
      lo = std::min(lo, p[i]);
    }
  } else {
    for (int64_t i = 0; i < n; i += step) {
      hi = p[i] > hi ? p[i] : hi;
      lo = p[i] < lo ? p[i] : lo;
    }
  }
  return MagnitudeCap(std::max<int64_t>(hi, -static_cast<int64_t>(lo)));
}

// The split sums of the 32-bit form, kept in 64 bits: exact for every input
// and equal to the 32-bit result wherever that one did not overflow.
uint32_t MeanSquare(const int* p, int64_t count, int64_t step, int64_t n) {
  uint64_t low = 0;
  uint64_t high = 0;
  auto add = [&](int x) {
    int64_t s = x >> 5;
    uint64_t q = static_cast<uint64_t>(s * s);
    low += q & 0x1FFF;
    high += q >> 13;
  };
  if (step == 1) {
    for (int64_t i = 0; i < count; ++i) add(p[i]);
  } else {
    for (int64_t i = 0; i < count; i += step) add(p[i]);
  }
  // total is the sum of all squares divided by 8192, rounded down. A single value of 131072 gives
  // s = 4096, q = 2^24 and total = 2048, and the result is 2048 * 8192 = 2^24 again.
  uint64_t total = high + (low >> 13);
  uint64_t un = static_cast<uint64_t>(n);
  uint64_t quotient = total / un;
  // Beyond this bound the multiplication by 8192 below would wrap.
  if (quotient > (UINT64_MAX >> 13)) return UINT32_MAX;
  uint64_t r = quotient * 8192 + (total % un) * 8192 / un;
  return r > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(r);
}

// Rounds halves away from zero and limits before the cast, so a computed level cannot become -128,
// which means no level.
LdB<signed char> LevelFromLog(double x) {
  x += x >= 0 ? 0.5 : -0.5;
  x = std::trunc(x);
  return LdB<signed char>::Limit(x > 127 ? 127 : (x < -127 ? -127 : static_cast<int>(x)));
}
}  // namespace

LdBTablesClass::LdBTablesClass() {
  for (int d = -128; d <= 127; ++d) {
    amplitude[d + 128] = d <= -127 ? 0 : TableEntry(std::pow(10.0, d / 20.0));
    power[d + 128] = d <= -127 ? 0 : TableEntry(std::pow(10.0, d / 10.0));
  }
}

LdBTablesClass const& LdB<signed char>::GetTable() {
  static const LdBTablesClass tables;
  return tables;
}

double LdB<signed char>::GetLinFloat() const { return std::pow(10.0, v / 20.0); }

void LdB<signed char>::SetLinFloat(double x) {
  // Written as a negation so that NaN also takes the floor.
  if (!(x > 0)) {
    v = LDB_FLOOR;
    return;
  }
  double d = 20.0 * std::log10(x);
  if (std::isnan(d)) {
    v = LDB_FLOOR;
    return;
  }
  d = d > 127 ? 127 : (d < -127 ? -127 : d);
  v = static_cast<signed char>(Round(d));
}

char* LdB<signed char>::GetText(char* buffer) const {
  // The buffer needs 8 bytes; the longest text, "-127dB", takes 7 with its terminator.
  if (v == LDB_NONE) snprintf(buffer, 8, "--dB");
  else snprintf(buffer, 8, "%ddB", v);
  return buffer;
}

LDBMultiChannel<LdB<signed char> >::LDBMultiChannel(const LDBMultiChannel& other) : nChannels(other.nChannels) {
  for (int i = 0; i < nChannels; ++i) db[i] = other.db[i];
}

LDBMultiChannel<LdB<signed char> >& LDBMultiChannel<LdB<signed char> >::operator=(const LDBMultiChannel& other) {
  nChannels = other.nChannels;
  for (int i = 0; i < nChannels; ++i) db[i] = other.db[i];
  return *this;
}

bool LDBMultiChannel<LdB<signed char> >::operator==(const LDBMultiChannel& other) const {
  if (nChannels != other.nChannels) return false;
  for (int i = 0; i < nChannels; ++i)
    if (db[i].v != other.db[i].v) return false;
  return true;
}

LdB<signed char> LDBMultiChannel<LdB<signed char> >::GetMaxDBFromChannels() const {
  signed char m = LDB_FLOOR;
  for (int i = 0; i < nChannels; ++i) m = db[i].v > m ? db[i].v : m;
  return m;
}

LdB<signed char> LDBMultiChannel<LdB<signed char> >::GetMinDBFromChannels() const {
  if (nChannels == 0) return LDB_FLOOR;
  // Unlike the maximum, a channel at LDB_NONE does win here.
  signed char m = LDB_CEILING;
  for (int i = 0; i < nChannels; ++i) m = db[i].v < m ? db[i].v : m;
  return m;
}

LdB<signed char> LDBMultiChannel<LdB<signed char> >::GetMonoDB() const {
  if (nChannels == 0) return LDB_FLOOR;
  if (nChannels == 1) return db[0];
  return db[0].v > db[1].v ? db[0] : db[1];
}

int32_t GetBufferPeak(int const* buffer, int frames, unsigned char channels) {
  int64_t n = static_cast<int64_t>(frames) * channels;
  return n > 0 ? Peak(buffer, n, 1) : 0;
}

int32_t GetBufferPeakChan(unsigned char channel, int const* buffer, int frames, unsigned char channels) {
  if (channels <= 1) return GetBufferPeak(buffer, frames, 1);
  if (frames < 1 || channel >= channels) return 0;
  // The count is shortened by the channel offset to stay inside the buffer: 3 frames of 2
  // channels, channel 1, give 5 and visit steps 0, 2 and 4.
  return Peak(buffer + channel, static_cast<int64_t>(frames) * channels - channel, channels);
}

uint32_t GetBufferMeanSquare(int const* buffer, int frames, unsigned char channels) {
  int64_t n = static_cast<int64_t>(frames) * channels;
  return n < 1 ? 0 : MeanSquare(buffer, n, 1, n);
}

uint32_t GetBufferMeanSquareChan(unsigned char channel, int const* buffer, int frames, unsigned char channels) {
  if (channels <= 1) return GetBufferMeanSquare(buffer, frames, 1);
  if (frames < 1 || channel >= channels) return 0;
  return MeanSquare(buffer + channel, static_cast<int64_t>(frames) * channels - channel, channels, frames);
}

LdB<signed char> GetBufferPeakDBChan(unsigned char channel, int const* buffer, int frames, unsigned char channels) {
  int32_t p = GetBufferPeakChan(channel, buffer, frames, channels);
  if (p == 0) return LDB_FLOOR;
  return LevelFromLog(20.0 * std::log10(p / 131072.0));
}

LdB<signed char> GetBufferRMSDBChan(unsigned char channel, int const* buffer, int frames, unsigned char channels) {
  uint32_t m = GetBufferMeanSquareChan(channel, buffer, frames, channels);
  if (m == 0) return LDB_FLOOR;
  return LevelFromLog(10.0 * std::log10(m / 8388626.0));
}

void GainAudioBufferQuick(int gain, int* buffer, int count) {
  for (int i = 0; i < count; ++i) {
    // The shift rounds down, not toward zero: gain 256 turns -3 into -2.
    int64_t v = (static_cast<int64_t>(gain) * buffer[i]) >> 9;
    buffer[i] = static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
  }
}
