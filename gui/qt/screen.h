#pragma once
// Screens and display changes. Main thread only.
#include <cstdint>

#include "gui/qt/types.h"

// The primary screen's whole and available (without panels) rectangles.
bool LQtGetPrimaryScreenRect(LQtRect& out);
bool LQtGetAvailableScreenRect(LQtRect& out);

// Called on the main thread after a screen was added or removed or changed its
// geometry or resolution.
typedef void (*LQtDisplayChangedProc)(void* context);
void LQtRegisterDisplayChangedCallback(LQtDisplayChangedProc proc, void* context);
void LQtUnregisterDisplayChangedCallback(LQtDisplayChangedProc proc, void* context);

// One display of the system's list: its rectangle in X pixels and its bits per
// pixel (the X server's pixmap format of its depth).
struct LQtScreenInfo {
  LQtRect rect;
  int32_t bitsPerPixel;
};
// The displays in the system's order, at most max; the count, 0 without any.
// primary receives the main display's position.
int LQtGetScreens(LQtScreenInfo* out, int max, int& primary);
// Bits per pixel as the display reports it for a depth and its pixmap format:
// 24 or 32 at 32 bits gives 32, 15 or 16 at 16 bits 16, 8 at 8 bits 8, else 0.
int32_t LQtDisplayBitsPerPixel(int depth, int bitsPerPixel);
// Tests: displays with these rectangles and depths stand in for the system's;
// a negative count ends it.
void LQtSetFakeScreens(LQtRect const* rects, int const* depths, int count, int primary);
