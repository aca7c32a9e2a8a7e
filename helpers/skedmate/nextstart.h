#pragma once
// When a stored schedule next starts the program. A schedule's start is
// kept kSkedLeadSeconds before the recording it serves; repeats follow the
// recording's local time of day (and, weekly, its local weekday), so daylight-
// saving changes and a midnight inside the lead move nothing.
#include <cstdint>

constexpr int64_t kSkedLeadSeconds = 10;

// start: seconds since 1970 at which the program is started (the lead already
// taken off); mask: bit 0 Sunday to bit 6 Saturday. Daily wins over weekly;
// neither is once. The first start after now, or -1 when there is none.
// A time of day the clock skips starts where the gap ends; one it repeats
// starts once, at its first occurrence.
int64_t LSkedNextStart(int64_t start, bool daily, bool weekly, uint32_t mask, int64_t now);
