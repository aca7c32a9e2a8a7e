#pragma once
// Screens and display changes. Main thread only.
#include <cstdint>

#include "gui/qt/types.h"

// The primary screen's whole and available (without panels) rectangles.
bool LQtGetPrimaryScreenRect(LQtRect& out);
bool LQtGetAvailableScreenRect(LQtRect& out);
// The primary screen's colour depth in bits, 0 without a screen.
int32_t LQtGetPrimaryScreenDepth();

// Called on the main thread after a screen was added or removed or changed its
// geometry or resolution.
typedef void (*LQtDisplayChangedProc)(void* context);
void LQtRegisterDisplayChangedCallback(LQtDisplayChangedProc proc, void* context);
void LQtUnregisterDisplayChangedCallback(LQtDisplayChangedProc proc, void* context);
