#pragma once
// The flags word of a date-time picker.
#include <cstdint>

struct LDateTimeFlags {
  uint32_t flags = 0;
  // Bit 1 or bit 2 makes a date; otherwise a date unless bit 3 is set.
  bool IsDate() const { return (flags & 6) != 0 || (flags & 8) == 0; }
};
