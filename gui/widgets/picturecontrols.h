#pragma once
// Small drawn controls of the panels: a picture stretched over the control, an
// image buffer resized to it, colour swatches, and the own colour dialog.
#include <cstdint>

#include "gui/guiresources.h"
#include "gui/paintcontrol.h"
#include "gui/window.h"
#include "image/imagebuffer.h"


// A picture stretched over the whole control; of the picture's own size it is
// drawn unscaled. Centring is the owner's: it places the control.
class LBitmapControl : public LPaintControl {
 public:
  LGuiJPG jpgBitmap;
  LGuiJPG jpgStretched;
  // The size the stretched picture was made for; 0 and 0 after a new picture.
  int32_t iStretchedWidth = 0;
  int32_t iStretchedHeight = 0;
  bool bTransparent = false;
  // How often the stretched picture was made.
  uint32_t nStretchCount = 0;

  LBitmapControl() = default;
  // Shares the picture with its display size and repaints.
  void SetBitmap(LGuiJPG& picture);
  void SetTransparent();
  void Paint(LPaintContext& ctx) override;
};

class LBitmapControlTransparent : public LBitmapControl {};

// An image buffer resized to the control, aspect not kept.
class LImageBufferControl : public LPaintControl {
 public:
  LImageBuffer ibImage;
  LImageBuffer ibResized;
  int32_t iResizedWidth = 0;
  int32_t iResizedHeight = 0;
  bool bTransparent = false;

  LImageBufferControl() = default;
  // Copies the pixels and repaints.
  void SetImageBuffer(LImageBuffer const& image);
  void SetTransparent();
  void Paint(LPaintContext& ctx) override;
};

class LColorSwatchObserver {
 public:
  virtual void EvColorSwatchClicked(OpaqueControlRef* view, int x, int y) = 0;

 protected:
  ~LColorSwatchObserver() = default;
};

// A colour in a framed box; clicks go to the observer.
class LColorSwatch : public LPaintControl {
 public:
  LColorSwatchObserver* pObserver = nullptr;
  LGuiColor colColor;

  explicit LColorSwatch(LGuiColor const& colour) : colColor(colour) {}
  // The component becomes value × 256.
  void SetRed(unsigned char value);
  void SetGreen(unsigned char value);
  void SetBlue(unsigned char value);
  void Paint(LPaintContext& ctx) override;
  void EvMouseIn() override;
  void EvMouseOut() override;
  void EvLButtonDown(int x, int y) override;
};

class LColorPickerControlObserver {
 public:
  virtual void EvColorChanged(OpaqueControlRef* /*view*/) {}

 protected:
  ~LColorPickerControlObserver() = default;
};

// A swatch that opens the colour picker when clicked.
class LColorPickerControl : public LColorSwatch, public LColorSwatchObserver {
 public:
  LColorPickerControlObserver* pChangeObserver = nullptr;

  explicit LColorPickerControl(LGuiColor const& colour) : LColorSwatch(colour) {}
  bool Init(LWindow& window, int id);
  void EvColorSwatchClicked(OpaqueControlRef* view, int x, int y) override;
};


// The program's own small colour dialog: three sliders and a preview.
class LGuiColorPickerDialog : public LDialog {
 public:
  // Where the dialog is centred, in the parent window's pixels.
  int32_t iCentreX = 0;
  int32_t iCentreY = 0;
  LColorSwatch swatch;

  explicit LGuiColorPickerDialog(LGuiColor const& colour) : swatch(colour) {}
  LGuiColor GetColor() const { return swatch.colColor; }
  void InitDialog() override;
  void Command(int id, int) override;
};

// Runs the dialog centred on (x, y) of the parent; on OK the colour is the
// chosen one. True when OK was pressed.
bool LGuiOpenColorPickerDialog(LWindow& parent, int x, int y, LGuiColor& colour);
