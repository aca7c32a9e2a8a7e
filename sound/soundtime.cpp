/*
 * Converts milliseconds to and from sample counts and text. The arithmetic runs in 64 bits and
 * passes through Saturate on its way back to 32, so an extreme input ends at a limit. The text
 * writers share Split, and each needs a buffer of 32 bytes.
 */
#include "sound/soundtime.h"

#include <cstdio>

namespace {
int32_t Saturate(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

// Bounds the running values of SetText far below the 64-bit limit; the result
// saturates at the 32-bit one anyway.
constexpr int64_t kTextLimit = int64_t(1) << 40;
int64_t Bound(int64_t v) { return v > kTextLimit ? kTextLimit : (v < -kTextLimit ? -kTextLimit : v); }

struct Parts {
  bool negative;
  long hours;
  long minutes;
  int seconds;
  int millis;
};

// The sign is kept apart from the fields because -500 ms has 0 hours, and a zero cannot carry the
// minus.
Parts Split(int32_t ms) {
  // The magnitude of INT32_MIN needs 64 bits.
  int64_t m = ms;
  Parts p{m < 0, 0, 0, 0, 0};
  if (m < 0) m = -m;
  p.hours = static_cast<long>(m / 3600000);
  p.minutes = static_cast<long>(m / 60000 % 60);
  p.seconds = static_cast<int>(m / 1000 % 60);
  p.millis = static_cast<int>(m % 1000);
  return p;
}
}  // namespace

void LSoundTime::SetSamples(int32_t samples, int32_t rate) {
  if (rate <= 0) {
    ms = 0;
    return;
  }
  int64_t s = samples;
  // 66150 samples at 44100 give 1 * 1000 + 22050 * 1000 / 44100 = 1500 ms; a fraction of a
  // millisecond is dropped.
  ms = Saturate(s / rate * 1000 + s % rate * 1000 / rate);
}

int32_t LSoundTime::GetSamples(int32_t rate) const {
  int64_t m = ms;
  return Saturate(m / 1000 * rate + static_cast<int64_t>(rate) * (m % 1000) / 1000);
}

// A weight of 1000 marks the whole-number fields; in the fraction it falls through 100, 10 and 1
// to 0, so digits past the third add nothing. "1:02.5" runs 1000, 60000 at the colon, 62000, then
// 62500 ms.
void LSoundTime::SetText(char const* text) {
  int64_t total = 0;
  int64_t field = 0;
  int colons = 0;
  int64_t weight = 1000;
  bool negative = false;
  for (const char* c = text; c && *c; ++c) {
    if (*c >= '0' && *c <= '9') {
      int64_t d = *c - '0';
      if (weight == 1000) {
        int64_t next = Bound(field * 10 + d * 1000);
        total = Bound(total + next - field);
        field = next;
      } else {
        total = Bound(total + d * weight);
        weight /= 10;
      }
    } else if (*c == ':') {
      ++colons;
      if (colons == 3) {
        weight = 100;
      } else {
        total = Bound(total * 60);
      }
      field = 0;
    } else if (*c == '.') {
      if (weight == 1000) weight = 100;
    } else if (*c == '-') {
      negative = true;
    }
  }
  ms = Saturate(negative ? -total : total);
}

char* LSoundTime::_GetTextHMMSS(char* buffer) const {
  Parts p = Split(ms);
  snprintf(buffer, 32, "%s%ld:%.2ld:%.2d", p.negative ? "-" : "", p.hours, p.minutes, p.seconds);
  return buffer;
}

char* LSoundTime::_GetText(char* buffer) const {
  Parts p = Split(ms);
  snprintf(buffer, 32, "%s%ld:%.2ld:%.2d.%.3d", p.negative ? "-" : "", p.hours, p.minutes, p.seconds, p.millis);
  return buffer;
}

char* LSoundTimeToText1NoRounding(LSoundTime const& time, char* buffer) {
  Parts p = Split(time.ms);
  snprintf(buffer, 32, "%s%ld:%.2ld:%.2d.%.1d", p.negative ? "-" : "", p.hours, p.minutes, p.seconds, p.millis / 100);
  return buffer;
}
