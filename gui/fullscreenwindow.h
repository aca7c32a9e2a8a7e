#pragma once
// A window shown covering the primary monitor and back.
#include <cstdint>

#include "gui/window.h"
#include "image/pixelformat.h"
#include "image/rotoclip.h"

// Turns a window into a full-screen window over the primary monitor and back
// to its exact former place. The window keeps its flags: the window manager's
// full-screen state drops the frame, and a menu bar collapses to no height.
class LFullscreenWindow {
 public:
  LWindow* pWindow = nullptr;
  bool bInFullScreen = false;
  RECT rcSaved{0, 0, 0, 0};  // the frame's rectangle before entering

  void Enter();
  void Exit();
};
