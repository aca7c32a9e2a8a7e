#pragma once
// The bottom-field deinterlacer: the first field (even rows) is kept, and each row of
// the second field is rebuilt from its neighbours with the taps -1 4 2 4 -1 / 8.
#include <cstddef>
#include <cstdint>

// In place on one 8-bit plane of width bytes by height rows. stride may be negative
// (plane given from its top row, stored bottom-up) and larger than width (padding).
// Rows beyond the plane repeat the edge rows. Nothing happens for heights below 2
// or widths below 1.
void LDeinterlaceBottomFieldInPlace(uint8_t* plane, ptrdiff_t stride, int width, int height);
