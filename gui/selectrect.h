#pragma once
// The rectangle selector: a frozen screenshot of the primary monitor covering
// it, on which the user drags the rectangle to record.
#include <cstddef>
#include <cstdint>

#include "gui/fullscreenwindow.h"
#include "gui/guiresources.h"
#include "gui/paintcontrol.h"
#include "gui/window.h"
#include "image/imagebuffer.h"

class SelectRectOnScreen;

class SelectRectOnScreenBitmap : public LPaintControl {
 public:
  SelectRectOnScreen* pDialog = nullptr;
  LImageBuffer picture;
  bool bDragging = false;
  LPoint ptStart{0, 0};
  LPoint ptCurrent{0, 0};

  ~SelectRectOnScreenBitmap() override;
  bool InitBitmap(LWindow& window, int id);
  void SetPicture(LImageBuffer const& image, int scale);
  void Paint(LPaintContext& ctx) override;
  // "%dx%d": the absolute width and height of the dragged rectangle.
  void GetSizeText(char* out, size_t size) const;
  void EvLButtonDown(int x, int y);
  void EvMouseMove(int x, int y);
  void EvLButtonUp(int x, int y);

 private:
  static bool MouseProc(LQtEvent& event, void* user);
  EventHandlerRef hMouseHandler = nullptr;
  LGuiImage image;
  int iScale = 1;
};

class SelectRectOnScreen : public LDialog {
 public:
  enum { kBitmapId = 102 };
  LRectangle& rResult;
  SelectRectOnScreenBitmap bitmap;
  LGuiCursor cursor;
  LFullscreenWindow fullscreen;
  // Where the window's 0, 0 lies on the display.
  LPoint ptOrigin{0, 0};

  explicit SelectRectOnScreen(LRectangle& result) : rResult(result) {}
  void InitDialog() override;
  void DestroyDialog() override;
  // The drag's rectangle in window coordinates, normalised; closes with OK.
  void Select(LPoint const& a, LPoint const& b);
};

// On OK, rect holds the chosen rectangle in display coordinates. Without an X
// display it says that the selection needs an X11 session and answers false.
bool OpenSelectRectangleOnScreenDialog(WindowRef parent, LRectangle& rect);

// Said when there is no X display to select on.
extern char const* const kLSelectionNeedsX11;
