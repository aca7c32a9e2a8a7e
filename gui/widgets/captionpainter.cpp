/*
 * Supplies the text overlay of the video chain with a painter built on the paint surface. One
 * static object is registered; it makes a font from a spec and opens a canvas on a picture. The
 * canvas sets font, outline and colours from the style when it is built, and its later calls all
 * draw through the one context it owns.
 */
#include "gui/widgets/captionpainter.h"

#include "gui/paintsurface.h"
#include "image/imagebuffer.h"
#include "video/textpainter.h"

namespace {

// Moves each channel into the high byte of 16 bits, so 255 becomes 0xFF00 and not 0xFFFF.
LGuiColorRef Ref(LPixelColour c) {
  return LGuiColorRef{static_cast<uint16_t>(c.red << 8), static_cast<uint16_t>(c.green << 8),
                      static_cast<uint16_t>(c.blue << 8)};
}

class CaptionFont : public LTextOverlayFont {
 public:
  LGuiFont font;
  explicit CaptionFont(LTextOverlayFontSpec const& s)
      : font(s.iHeight, s.iWeight, s.iFamily, s.bUnderline, s.bItalic, s.szFace[0] ? s.szFace : nullptr, s.bStrikeOut) {}
};

class CaptionCanvas : public LTextOverlayCanvas {
 public:
  LImageBufferPainterDirect ctx;
  LGuiColorRef background;

  CaptionCanvas(LImageBuffer& picture, CaptionFont const& made, LTextOverlayStyle const& style)
      : ctx(picture), background(Ref(style.background)) {
    // A copy per frame: the source's font stays as it was made.
    LGuiFont font(made.font);
    font.bOutline = style.bOutline;
    font.SetOutlineColor(LGuiColorAlphaOf(Ref(style.border), 255));
    font.bOpaqueBackground = style.bBackground;
    font.colBackground = LGuiColorAlphaOf(background, 255);
    ctx.SetTextColor(Ref(style.text));
    ctx.SetTextOutlineColor(Ref(style.border));
    ctx.SetFont(font);
  }
  void FillBackground() override {
    LPaintSurface::FillRect(ctx, LGuiSolidBrush(LGuiColorAlphaOf(background, 255)), 0, 0,
                            static_cast<int>(ctx.width), static_cast<int>(ctx.height));
  }
  void MeasureText(const char* text, int width, int& w, int& h) override {
    // Wide enough to be laid out again on the lines measured.
    LPaintSurface::_MeasureTextLaidOut(ctx, text, width, w, h);
  }
  void SetAlpha(float alpha) override {
    // The context's own alpha and the Qt painter's opacity are set together so that the two stay
    // equal.
    ctx.fAlpha = alpha;
    LQtPainterSetOpacity(ctx.painter, alpha);
  }
  void DrawText(const char* text, int x, int y, int w, int h, int hAlign) override {
    LPaintSurface::DrawText(ctx, text, x, y, w, h, hAlign, 0, 1, 0);
  }
};

class CaptionPainter : public LTextOverlayPainter {
 public:
  LTextOverlayFont* CreateFont(LTextOverlayFontSpec const& spec) override {
    auto* f = new CaptionFont(spec);
    // A font that got no style is not handed out; the caller sees null instead.
    if (!f->font.style) {
      delete f;
      return nullptr;
    }
    return f;
  }
  LTextOverlayCanvas* OpenCanvas(LImageBuffer& picture, LTextOverlayFont const& font,
                                 LTextOverlayStyle const& style) override {
    // The cast is unchecked: font must be one that CreateFont here returned.
    auto* canvas = new CaptionCanvas(picture, static_cast<CaptionFont const&>(font), style);
    if (!canvas->ctx.IsValid()) {
      delete canvas;
      return nullptr;
    }
    return canvas;
  }
};

}  // namespace

void LCaptionPainterRegister() {
  // Being static, the painter outlives this call, so the registered pointer stays valid.
  static CaptionPainter painter;
  LTextOverlaySetPainter(&painter);
}
