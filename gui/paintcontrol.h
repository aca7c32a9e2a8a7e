#pragma once
// A drawn control: binds to a window's view by id and paints it through a
// paint context. Update may be called from any thread.
#include <atomic>
#include <cstdint>

#include "gui/paintsurface.h"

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

// The control bound to a view, null when none.
LPaintControl* LPaintControlOfView(ControlRef view);
