#pragma once
// A panel that shows a world (pixels of a picture) at a zoom with its own
// scroll bars and panning, and the paint controls that draw what it shows.
#include <cstdint>

#include "base/gen/guitypes.h"
#include "gui/embeddedwindow.h"
#include "gui/guiresources.h"
#include "gui/paintcontrol.h"
#include "image/imagebuffer.h"

class LEmbeddedWindowZoomable;

typedef LBoundingBox2T<int> LBox;

// Draws the visible part of a zoomable panel's world; dragging and the wheel
// pan it.
class LPaintControlZoomable : public LPaintControlPrePaint {
 public:
  LEmbeddedWindowZoomable* pWindow = nullptr;

  LPaintControlZoomable();
  // Nothing without a panel.
  void Prepaint(LPaintContext& ctx) override;
  using LPaintControlPrePaint::Paint;
  // content: world units seen; destination: where they land, control pixels.
  virtual void Paint(LPaintContext& ctx, LBox const& content, LBox const& destination) = 0;
};

class LPaintControlZoomableImage : public LPaintControlZoomable {
 public:
  enum { kCursorArrow = 0, kCursorClosedHand = 8, kCursorOpenHand = 9, kCheckerCell = 10 };

  LImageBuffer const* pPicture;
  int32_t iLastX = 0, iLastY = 0;
  LGuiColorRef colBackground = LGuiColorRef::FromRGB8(180, 180, 180);
  // Set while the zoom key is held: wheel steps are kept, not panned.
  bool bWheelZoom = false;
  // The last wheel amount seen while zooming; the viewer reads and clears it.
  int32_t iPendingZoom = 0;

  explicit LPaintControlZoomableImage(LImageBuffer const& picture);
  // An empty picture, content or destination paints the background only.
  void Paint(LPaintContext& ctx, LBox const& content, LBox const& destination) override;

  void EvMouseIn() override;
  void EvMouseOut() override;
  void EvLButtonDown(int x, int y) override;
  void EvLButtonUp(int x, int y) override;
  void EvMouseMove(int x, int y) override;
  void EvMouseWheel(int x, int y, int amount) override;
  void EvMouseHWheel(int x, int y, int amount) override;
};

class LEmbeddedWindowZoomable : public LEmbeddedWindow {
 public:
  enum {
    kContentId = 100,
    kHBarId = 101,
    kVBarId = 102,
    kCmdHBar = 103,
    kCmdVBar = 104,
    kHBarHeight = 16,
    kVBarWidth = 15,
    kBarAllowance = 16,
  };
  struct Point {
    int x, y;
  };

  LPaintControlZoomable* pContent = nullptr;
  LBox rcWorld{0, 0, 0, 0};
  Point ptViewportOrigin{0, 0};
  double dZoom = 1.0;
  bool bRecenter = false;
  Point ptCenter{0, 0};
  // What a pan left below one world unit, carried to the next.
  double dPanRestX = 0, dPanRestY = 0;

  LEmbeddedWindowZoomable();
  ~LEmbeddedWindowZoomable() override;

  void SetContentDimensions(int width, int height);
  // Zooms of 0 or less are ignored.
  void SetZoom(double zoom);
  LBox GetViewportBounds(int width, int height) const;
  LBox GetViewportBounds() const;
  LBox GetWorldBounds() const;
  LBox GetContentBoundsVisible() const;
  LBox GetDestinationBoundsVisible() const;
  bool IsHScrollbarVisible(LBox const& viewport) const;
  bool IsVScrollbarVisible(LBox const& viewport) const;
  LBox UpdateBounds(int width, int height);
  void UpdateBounds(LBox& viewport) const;
  void EvPanned(int dx, int dy);

  void InitDialog() override;
  void Command(int id, int) override;
  void LayoutControls(int x, int y, int width, int height) override;

 private:
  void ContentSize(int& w, int& h) const;
};
