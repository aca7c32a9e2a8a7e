#pragma once
// A drawn control: binds to a window's view by id and paints it through a
// paint context. Update may be called from any thread.
#include <atomic>
#include <cstdint>

#include "gui/paintsurface.h"
#include "image/rotoclip.h"

class LWindow;

class LPaintControl : public LPaintSurface {
 public:
  LWindow* pParent = nullptr;
  ControlRef hControl = nullptr;
  EventHandlerRef hHandler = nullptr;
  std::atomic<uint64_t> uPostGuard{0};

  LPaintControl() = default;
  LPaintControl(LPaintControl const&) = delete;
  LPaintControl& operator=(LPaintControl const&) = delete;
  ~LPaintControl() override;

  // False when the window has no view with the id.
  bool Init(LWindow& window, int id);
  void DestroyPaintControl();
  // A full repaint: at once on the main thread, posted from others.
  void Update();

  virtual void Paint(LPaintContext& ctx) = 0;
  virtual void EvSize() {}
  virtual void EvShow(bool) {}
};

// A paint control that paints through Prepaint.
class LPaintControlPrePaint : public LPaintControl {
 public:
  void Paint(LPaintContext& ctx) override { Prepaint(ctx); }
  virtual void Prepaint(LPaintContext& ctx) = 0;
};

// The mouse position as the nominal cursor box (11 by 17 pixels), on the
// screen or, with a view, in its coordinates.
void LMouseGetRect(LRectangle& rect, ControlRef control);

// The control bound to a view, null when none.
LPaintControl* LPaintControlOfView(ControlRef view);
