#pragma once
// A small map of the main display with the capture rectangle on it; dragging
// the rectangle pans the capture area.
#include <cstdint>

#include "gui/paintcontrol.h"
#include "gui/qt/types.h"
#include "image/rotoclip.h"

// The rectangle moved (and cut where larger) inside the main display;
// "Settings"/"FullScreenSelected" tells whether it is the whole display.
LRectangle TavioClampRectangleToDesktop(LRectangle const& rect);

class LPaintControlSelectionMap : public LPaintControl {
 public:
  bool bDragging = false;
  LRectangle rcSelection{0, 0, 0, 0};
  int32_t iMouseX = 0;
  int32_t iMouseY = 0;
  WindowRef hTargetWindow = nullptr;

  LPaintControlSelectionMap();
  ~LPaintControlSelectionMap() override;

  void LoadSelection();
  void SetSelectionRectangleAndUpdate(LRectangle const& rect, WindowRef window);
  void SetCurrentSelectionPosition(int x, int y);

  void Paint(LPaintContext& ctx) override;
  void EvDoubleClick(int x, int y) override;
  void EvLButtonDown(int x, int y) override;
  void EvRButtonUp(int x, int y) override;
  void EvMouseMove(int x, int y) override;
  void EvLButtonUp(int x, int y) override;
  void EvMouseOut() override;

  // The display point under control point (x, y); false when the control or
  // the display has no area.
  bool PointToDisplay(int x, int y, int& px, int& py) const;

 private:
  void ControlSize(int& w, int& h) const;
};
