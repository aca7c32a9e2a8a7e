#pragma once
// Backgrounds of a window's root view: a solid colour, a brush, or a picture
// that a subclass paints once per size and that is then only copied. Drawn in
// the root view's draw event, under its children. Main thread only.
#include <cstdint>

#include "gui/guiresources.h"
#include "gui/paintsurface.h"

class LWindow;

class LPaintBackground : public LPaintSurface {
 public:
  enum Mode : int32_t { kModePicture = 0, kModeSolidColor = 1, kModeBrush = 2 };

  LGuiJPG picture;
  LGuiSolidBrush brush;
  LGuiColorRef colour{0, 0, 0};
  int32_t iMode = kModePicture;
  LWindow* pWindow = nullptr;
  EventHandlerRef hHandler = nullptr;
  EventHandlerRef hActivationHandler = nullptr;

  LPaintBackground() = default;
  LPaintBackground(LPaintBackground const&) = delete;
  LPaintBackground& operator=(LPaintBackground const&) = delete;
  ~LPaintBackground() override;

  // Binds to the window's root view; false when it has none.
  bool PaintBackgroundInit(LWindow& window);
  void PaintBackgroundDestroy(LWindow& window);
  void SetBackgroundSolidColor(LGuiColorRef const& c);
  void SetBackgroundBrush(LGuiSolidBrush const& b);

  // With a window of positive client size: the size is kept, the picture
  // remade and the root view marked for redrawing.
  void Update();
  void UpdateBackgroundNow();
  // Remakes the picture when the client size changed; no redraw request.
  void UpdateIfResized();

  virtual void PaintBackgroundBitmap(int width, int height);
  virtual void PaintSubBackground(LPaintContext& ctx);

 protected:
  // The part of the cached picture under the context's area, in place.
  void DrawCachedPicture(LPaintContext& ctx);
};

// A background whose picture the subclass paints, over the colour or brush,
// once per size.
class LPaintBackgroundCustom : public LPaintBackground {
 public:
  void PaintBackgroundBitmap(int width, int height) override;
  void PaintSubBackground(LPaintContext& ctx) override;
  virtual void PaintBackground(LPaintContext& ctx) = 0;

 protected:
  void PaintCustomBackgroundMain(LPaintContext& ctx, int width, int height);
};
