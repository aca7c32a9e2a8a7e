#pragma once
// What the caption source asks of the text renderer: fonts and drawing on a
// B8G8R8A8 picture. The window framework registers its painter at start-up.
#include <cstdint>

#include "image/imagebuffer.h"

struct LTextOverlayFontSpec {
  int32_t iHeight = 0;  // pixels
  int32_t iWeight = 400;
  int32_t iFamily = 0;
  bool bUnderline = false;
  bool bItalic = false;
  bool bStrikeOut = false;
  char szFace[260] = {};  // empty: the system's face
};

// The colours of one frame's drawing and the two font flags of the render mode.
struct LTextOverlayStyle {
  LPixelColour text{0, 0, 0, 255};
  LPixelColour background{0, 0, 0, 255};
  LPixelColour border{0, 0, 0, 255};
  bool bOutline = false;     // outline around the glyphs
  bool bBackground = false;  // opaque box behind the text
};

// A font made by the painter; it is not changed once made and may be used on any thread.
class LTextOverlayFont {
 public:
  virtual ~LTextOverlayFont() = default;
};

// Drawing on one B8G8R8A8 picture, top row first.
class LTextOverlayCanvas {
 public:
  virtual ~LTextOverlayCanvas() = default;
  // Fills the whole picture with the style's background colour.
  virtual void FillBackground() = 0;
  // Width and height of the text laid out with wrapping at width.
  virtual void MeasureText(const char* text, int width, int& textWidth, int& textHeight) = 0;
  // Alpha (0..1) of what is drawn after it.
  virtual void SetAlpha(float alpha) = 0;
  // The text wrapped in the box, horizontal alignment 0 left, 1 centre, 2 right, top aligned.
  virtual void DrawText(const char* text, int x, int y, int width, int height, int hAlign) = 0;
};

class LTextOverlayPainter {
 public:
  virtual ~LTextOverlayPainter() = default;
  // Null when no font can be made.
  virtual LTextOverlayFont* CreateFont(LTextOverlayFontSpec const& spec) = 0;
  // Null when the picture cannot be wrapped.
  virtual LTextOverlayCanvas* OpenCanvas(LImageBuffer& picture, LTextOverlayFont const& font,
                                         LTextOverlayStyle const& style) = 0;
};

// The painter lives for the rest of the program (null removes it).
void LTextOverlaySetPainter(LTextOverlayPainter* painter);
LTextOverlayPainter* LTextOverlayGetPainter();

// Captions whose box, measured at the frame's width, took more lines than at
// the frame's width: counted since the last call, with the last such text.
struct LTextOverlayLayoutCount {
  uint32_t count = 0;
  char lastText[128] = {};
};
LTextOverlayLayoutCount LTextOverlayTakeTallerCount();
