#pragma once
// The colour value that the settings store reads and writes. The window
// framework uses the same layout; it lives here so the base library needs no
// window code.
#include <cstdint>

// Each channel is an 8-bit intensity times 256 (255 is stored as 65280).
struct LGuiColor {
  uint16_t red = 0;
  uint16_t green = 0;
  uint16_t blue = 0;
};
