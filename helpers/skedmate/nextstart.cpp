#include "helpers/skedmate/nextstart.h"

#include <time.h>

#include <initializer_list>

namespace {

struct Wall {
  int year, month, day, hour, minute, second;
};

bool Local(int64_t t, tm& out) {
  const time_t tt = static_cast<time_t>(t);
  return localtime_r(&tt, &out) != nullptr;
}

int Compare(const tm& a, const Wall& w) {
  const int left[6] = {a.tm_year, a.tm_mon, a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec};
  const int right[6] = {w.year, w.month, w.day, w.hour, w.minute, w.second};
  for (int i = 0; i < 6; ++i)
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  return 0;
}

// The earliest instant whose local clock reads w; inside a skipped hour, the
// instant the clock jumps past it. -1 when mktime cannot place it.
int64_t Earliest(const Wall& w) {
  int64_t best = -1;
  int64_t guess = -1;
  for (int dst : {0, 1}) {
    tm t = {};
    t.tm_year = w.year;
    t.tm_mon = w.month;
    t.tm_mday = w.day;
    t.tm_hour = w.hour;
    t.tm_min = w.minute;
    t.tm_sec = w.second;
    t.tm_isdst = dst;
    const time_t r = mktime(&t);
    if (r == static_cast<time_t>(-1)) continue;
    guess = r;
    tm back;
    if (Local(r, back) && Compare(back, w) == 0 && (best < 0 || r < best)) best = r;
  }
  if (best >= 0 || guess < 0) return best;
  // A gap: the local clock rises through the day around it, so search for
  // the first instant that reads w or later.
  int64_t lo = guess - 86400, hi = guess + 86400;
  tm t;
  if (!Local(hi, t) || Compare(t, w) < 0) return -1;
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (Local(mid, t) && Compare(t, w) >= 0)
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

}  // namespace

int64_t LSkedNextStart(int64_t start, bool daily, bool weekly, uint32_t mask, int64_t now) {
  if (!daily && !weekly) return start > now ? start : -1;
  mask &= 0x7F;
  if (!daily && !mask) return -1;
  // The recording's local time of day.
  tm target;
  if (!Local(start + kSkedLeadSeconds, target)) return -1;
  tm today;
  if (!Local(now, today)) return -1;
  // From yesterday on: the lead may cross midnight; a week and a day covers every weekday.
  for (int offset = -1; offset <= 8; ++offset) {
    tm day = {};
    day.tm_year = today.tm_year;
    day.tm_mon = today.tm_mon;
    day.tm_mday = today.tm_mday + offset;
    day.tm_hour = 12;
    day.tm_isdst = -1;
    if (mktime(&day) == static_cast<time_t>(-1)) continue;
    if (!daily && !(mask & (1u << day.tm_wday))) continue;
    const Wall w{day.tm_year, day.tm_mon, day.tm_mday, target.tm_hour, target.tm_min, target.tm_sec};
    const int64_t at = Earliest(w);
    if (at < 0) continue;
    if (at - kSkedLeadSeconds > now) return at - kSkedLeadSeconds;
  }
  return -1;
}
