#pragma once
// A window shown covering the primary monitor (monitor 0).
#include <cstdint>

#include "gui/window.h"
#include "image/pixelformat.h"
#include "image/rotoclip.h"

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
