#pragma once
// Follow mouse, follow a window, and zoom: a controller kept by the main
// window for the program's run, and the stage it puts right after the screen
// source, which moves the source's rectangle before each grab.
#include <cstdint>

#include "base/gen/mutex.h"
#include "image/rotoclip.h"
#include "video/videosource.h"

struct OpaqueWindowPtr;

// Bit 0 follow the mouse; bit 1 show the blanket (the main window's).
typedef int32_t enSelectionMode;
enum : int32_t { LSELECTION_FOLLOW_MOUSE = 1, LSELECTION_SHOW_BLANKET = 2 };

// The message that tells the main window where the followed rectangle is.
constexpr int kLFollowMouseRectMessage = 28;
// Posts an inter-window message with a new copy of a rectangle, which the
// receiver frees; the window framework registers it. Without one the copy is freed.
typedef void (*LFollowMousePostRectProc)(OpaqueWindowPtr* window, int message, int param, LRectangle* rect);
void LSimpleFollowMouseSetPostRectProc(LFollowMousePostRectProc proc);

// Moves r inside bounds, keeping its size where it fits.
void LRectangleForceInside(LRectangle& r, LRectangle const& bounds);

class LSimpleFollowMouseAndZoom;

class LSimpleFollowMouseImpl : public LVideoProcessSourceBase {
 public:
  OpaqueWindowPtr* pNotifyWindow;
  enSelectionMode mode = 0;
  int32_t iZoom = 100;
  OpaqueWindowPtr* pFollowedWindow = nullptr;
  LRectangle rcMonitor{0, 0, 0, 0};
  LRectangle rcBase{0, 0, 0, 0};
  LRectangle rcWorking{0, 0, 0, 0};
  LRectangle rcOutput{0, 0, 0, 0};  // all 0: not yet placed
  LSimpleFollowMouseAndZoom* pController;

  LSimpleFollowMouseImpl(LVideoSource const& source, OpaqueWindowPtr* notifyWindow,
                         LSimpleFollowMouseAndZoom* controller);
  ~LSimpleFollowMouseImpl() override;

  void SetRect(LRectangle const& r);
  LRectangle SlideTo(int x, int y);
  void SetWindow(OpaqueWindowPtr* window);
  static LRectangle CalculateZoomedSelectionRectangle(int zoom, LRectangle const& r);
  void OnScreenCaptureSourceUpdate(LRectangle* rect);
};

class LSimpleFollowMouseAndZoom {
 public:
  LSimpleFollowMouseImpl* pFollower = nullptr;
  enSelectionMode mode = 0;
  int32_t iZoom = 100;
  OpaqueWindowPtr* pWindow = nullptr;
  LRectangle rcSelection{0, 0, 0, 0};
  LLockObject lock;

  LVideoSource OpenSource(LVideoSource& screenSource, OpaqueWindowPtr* notifyWindow);
  void SetMode(enSelectionMode m);
  void SetZoom(int percent);
  void SetRect(LRectangle const& r);
  void SetWindow(OpaqueWindowPtr* window);
  void SlideTo(int x, int y);
  void CloseSource();
  void RestoreBlanket() {}
  static LRectangle GetOriginalSizedRect(LRectangle const& r, int w, int h);
  static void OnScreenCaptureSourceUpdate(LRectangle* rect, void* context);
};
