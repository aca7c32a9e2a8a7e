#pragma once
// A window shown covering the primary monitor, and the monitors' rectangles and
// picture formats (monitor 0: the primary).
#include <cstdint>

#include "gui/window.h"
#include "image/pixelformat.h"
#include "image/rotoclip.h"

class LMonitorInfo {
 public:
  // Only the primary monitor (0) is known here; other numbers answer false
  // and an all-zero rectangle.
  static bool GetMonitorRect(int monitor, LRectangle& rect);
  // Pixel format 0 when the monitor shows 32 bits per pixel (depth 24 or 32),
  // else -1; its width, height and default row stride.
  static LImageFormat GetMonitorImageFormat(int monitor);
};

// Turns a window into a frameless, on-top window over the primary monitor and back.
class LFullscreenWindow {
 public:
  LWindow* pWindow = nullptr;
  bool bInFullScreen = false;
  RECT rcSaved{0, 0, 0, 0};
  bool bSetNoTitleBar = false;
  bool bClearedResizable = false;
  bool bSetOnTop = false;

  void Enter();
  void Exit();
};
