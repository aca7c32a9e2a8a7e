#pragma once
// Drawing on a paint context: fills, gradients, frames, lines and laid-out text.
// Coordinates are top-down pixels; every context moves its transform by half a
// pixel so that whole numbers fall on pixel centres.
#include <cstdint>
#include <memory>

#include "gui/guiresources.h"

class LImageBuffer;

typedef int LAlignmentX;    // 0 left, 1 centre, 2 right
typedef int LAlignmentY;    // 0 top, 1 centre, 2 bottom
typedef int LTextWrapping;  // 1 wraps at the box width
typedef int LTextTrimming;  // 2 and 3 cut the line at its end
struct LLineStyle;

class LGuiBrush {
 public:
  enum Kind : int32_t { kSolid = 0, kLinearGradient = 1, kRadialGradient = 2 };
  int32_t iKind = kSolid;
  LGuiColorAlpha colour{0, 0, 0, 255};

  LGuiBrush() = default;
  LGuiBrush(int32_t kind, LGuiColorAlpha const& c) : iKind(kind), colour(c) {}
  virtual ~LGuiBrush() = default;
  virtual void Apply(PainterRef p) const;
  virtual void Restore(PainterRef) const {}
};

class LGuiSolidBrush : public LGuiBrush {
 public:
  LGuiSolidBrush() : LGuiBrush(kSolid, LGuiColorAlpha(0, 0, 0, 255)) {}
  explicit LGuiSolidBrush(LGuiColorRef const& c) : LGuiBrush(kSolid, LGuiColorAlphaOf(c, 255)) {}
  explicit LGuiSolidBrush(LGuiColorAlpha const& c) : LGuiBrush(kSolid, c) {}
  void ChangeColor(LGuiColorAlpha const& c) { colour = c; }
};

enum { kLGuiGradientMaxStops = 20 };

class LGuiBrushGradientLinear : public LGuiBrush {
 public:
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  LGuiColorAlpha stopColours[kLGuiGradientMaxStops];
  float stopPositions[kLGuiGradientMaxStops] = {};
  int iStopCount = 0;

  LGuiBrushGradientLinear(int fromX, int fromY, int toX, int toY)
      : LGuiBrush(kLinearGradient, LGuiColorAlpha(0, 0, 0, 255)), x0(fromX), y0(fromY), x1(toX), y1(toY) {}
  // False when the 20 stops are taken.
  bool AddStop(LGuiColorAlpha const& c, float position);
};

class LGuiBrushGradientRadial : public LGuiBrush {
 public:
  int x = 0, y = 0;
  float fRadiusX = 0, fRadiusY = 0;
  LGuiColorAlpha stopColours[kLGuiGradientMaxStops];
  float stopPositions[kLGuiGradientMaxStops] = {};
  int iStopCount = 0;

  LGuiBrushGradientRadial(int cx, int cy, float rx, float ry)
      : LGuiBrush(kRadialGradient, LGuiColorAlpha(0, 0, 0, 255)), x(cx), y(cy), fRadiusX(rx), fRadiusY(ry) {}
  bool AddStop(LGuiColorAlpha const& c, float position);
};

class LGuiPen {
 public:
  bool bDashed = false;
  LGuiColorRef colour;
  int32_t iWidth = 1;
  LGuiPen(bool dashed, LGuiColorRef const& c) : bDashed(dashed), colour(c) {}
  void ChangeColor(LGuiColorRef const& c) { colour = c; }
};
class LGuiSolidPen : public LGuiPen {
 public:
  explicit LGuiSolidPen(LGuiColorRef const& c) : LGuiPen(false, c) {}
};
// Dashed 3 on, 2 off.
class LGuiDashPen : public LGuiPen {
 public:
  explicit LGuiDashPen(LGuiColorRef const& c) : LGuiPen(true, c) {}
};

// A drawing object the context owns and deletes when it ends.
class LPaintContextObject {
 public:
  LPaintContextObject* pNext = nullptr;
  virtual ~LPaintContextObject() = default;
};

class LPaintContext {
 public:
  PainterRef painter = nullptr;
  ControlRef view = nullptr;
  float x = 0, y = 0, width = 0, height = 0;
  LGuiFont font;
  LGuiColorAlpha colText{0, 0, 0, 255};
  LGuiColorAlpha colOutline{255, 255, 255, 255};
  float fOutlineWidth = 1.5f;
  bool bAntiAlias = true;
  float fAlpha = 1.0f;
  LPaintContextObject* pObjects = nullptr;
  LGuiFont savedFont;
  LQtAffine transform;

  // No painter, a 14-pixel system font.
  LPaintContext();
  // Over a painter and an area; the font is current and saved; moves the
  // painter's transform by half a pixel.
  LPaintContext(PainterRef p, float areaX, float areaY, float areaW, float areaH, LGuiFont const& f);
  LPaintContext(LPaintContext const&) = delete;
  LPaintContext& operator=(LPaintContext const&) = delete;
  virtual ~LPaintContext();

  virtual void GetClientAreaDimensions(int& w, int& h) const;
  void SetFont(LGuiFont const& f);
  void SetTextColor(LGuiColorRef const& c);
  void SetTextOutlineColor(LGuiColorRef const& c);
  void RestoreDefaultFont(LGuiFont const&);
  void AddObject(LPaintContextObject* object);  // owned from now on
};

// A pass over the same painter, area and fonts as another, without a view.
class LPaintContextPrepaint : public LPaintContext {
 public:
  explicit LPaintContextPrepaint(LPaintContext const& source);
  LPaintContext const* pSource;
};

// A paint context over a B8G8R8A8 picture, drawing straight into its rows; no
// painter when the picture cannot be wrapped.
class LImageBufferPainterDirect : public LPaintContext {
 public:
  explicit LImageBufferPainterDirect(LImageBuffer& picture);
  ~LImageBufferPainterDirect() override;
  bool IsValid() const { return painter != nullptr; }
};

class LPaintSurfaceTextLayoutManager {
 public:
  LPaintContext const& ctx;
  char const* pText;
  std::unique_ptr<uint16_t[]> pUnicode;
  uint32_t nUnicodeLength = 0;
  TextLayoutRef layout = nullptr;
  float fBoxWidth = 0, fBoxHeight = 0;
  LAlignmentX alignX = 0;
  LAlignmentY alignY = 0;
  LTextWrapping wrapping = 0;
  LTextTrimming trimming = 0;
  bool bLineFeed = false;
  uint32_t nSoftBreaks = 0;
  uint32_t* pSoftBreaks = nullptr;
  float fAscent = 0, fDescent = 0, fLineHeight = 0;
  float fWidestWidth = 0, fTotalHeight = 0, fWidestLeft = 0, fWidestRight = 0;
  float fWidestAdvance = 0;  // the widest line as laid out

  LPaintSurfaceTextLayoutManager(LPaintContext const& context, char const* text);
  LPaintSurfaceTextLayoutManager(LPaintSurfaceTextLayoutManager const&) = delete;
  LPaintSurfaceTextLayoutManager& operator=(LPaintSurfaceTextLayoutManager const&) = delete;
  ~LPaintSurfaceTextLayoutManager();

  bool Create();
  void Measure();
  float GetLineWidth(unsigned long start, unsigned long length, float& left, float& right) const;
  void GetSize(int& w, int& h) const;
  void DrawText(float x, float y, bool transparent);
  void Destroy();
};

class LPaintSurface {
 public:
  enum ScaleMode : int32_t { kReplace = 0, kMultiply = 1, kReplaceUniform = 2, kMultiplyUniform = 3 };
  int32_t iWidth = 0;
  int32_t iHeight = 0;
  int32_t iOriginX = 0;
  int32_t iOriginY = 0;

  virtual ~LPaintSurface() = default;
  virtual void SetScale(LPaintContext& ctx, float sx, float sy, float& outX, float& outY, ScaleMode mode);
  virtual void SetScaleFromLogicalExtents(LPaintContext& ctx, int logicalW, int logicalH, float& outX, float& outY,
                                          ScaleMode mode);
  virtual void GetScale(LPaintContext& ctx, float& sx, float& sy) const;

  static void FillRect(LPaintContext& ctx, LGuiBrush const& brush, float x, float y, float w, float h);
  static void FillRect(LPaintContext& ctx, LGuiBrush const& brush, int x, int y, int w, int h);
  static void FillRect(LPaintContext& ctx, LGuiBrush const& brush);
  static void FillRect(LPaintContext& ctx, LGuiColorRef const& colour, int x, int y, int w, int h);
  static void FillGray(LPaintContext& ctx);
  static void FillBlack(LPaintContext& ctx);
  static void Clear(LPaintContext& ctx, LGuiColorRef const& colour);
  // Transparent black over the whole area.
  static void Clear(LPaintContext& ctx);
  static void FillRectGradientHorizontal(LPaintContext& ctx, LGuiColorRef const& left, LGuiColorRef const& right);
  static void FillRectGradientHorizontal(LPaintContext& ctx, LGuiColorRef const& left, LGuiColorRef const& right,
                                         int x, int y, int w, int h);
  // Cells of the size, b where the cell's column plus row is even, counted
  // from the offsets; a cell below one pixel leaves the rectangle in a.
  static void FillRectCheckerPattern(LPaintContext& ctx, int x, int y, int w, int h, int cell, LGuiColorRef const& a,
                                     LGuiColorRef const& b, int offsetX, int offsetY);
  static void FillRectCheckerPattern(LPaintContext& ctx, int x, int y, int w, int h, int cell, int offsetX,
                                     int offsetY);
  static void ApplyStroke(LPaintContext const& ctx, LGuiBrush const& brush);
  static void ApplyFill(LPaintContext const& ctx, LGuiBrush const& brush);
  // Corners in any order.
  static void DrawRectangle(LPaintContext& ctx, int x1, int y1, int x2, int y2);
  static void DrawFrame(LPaintContext& ctx, LGuiBrush const& brush, int x, int y, int w, int h);
  static void DrawFocusRect(LPaintContext& ctx, int x, int y, int w, int h);
  static void DrawFocusRect(LPaintContext& ctx);
  static void DrawRoundedRectangle(LPaintContext& ctx, int x1, int y1, int x2, int y2, int radius);
  static void DrawTextVertHorzCenter(LPaintContext& ctx, char const* text);
  static void FillRectGradientVertical(LPaintContext& ctx, LGuiColorRef const& top, LGuiColorRef const& bottom);
  static void FillRectGradientVertical(LPaintContext& ctx, LGuiColorRef const& top, LGuiColorRef const& bottom, int x,
                                       int y, int w, int h);
  static void DrawFrameAA(LPaintContext& ctx, LGuiColorRef const& colour, float x, float y, float w, float h,
                          float lineWidth);
  static void SetPenColor(LPaintContext& ctx, LGuiColorRef const& colour);
  static void SetPen(LPaintContext& ctx, LGuiPen const& pen);
  static void UnsetPen(LPaintContext& ctx, LGuiPen const& pen);
  static void DrawLine(LPaintContext& ctx, int x1, int y1, int x2, int y2);
  static void DrawEllipse(LPaintContext& ctx, float x, float y, float w, float h, LGuiBrush const& brush,
                          float lineWidth, LLineStyle const* style);
  static void ApplyLinearGradient(LPaintContext const& ctx, LGuiBrushGradientLinear const& brush);
  static void ApplyRadialGradient(LPaintContext const& ctx, LGuiBrushGradientRadial const& brush);
  static void SetTextColor(LPaintContext& ctx, LGuiColorRef const& c) { ctx.SetTextColor(c); }
  static void SetTextOutlineColor(LPaintContext& ctx, LGuiColorRef const& c) { ctx.SetTextOutlineColor(c); }
  static void _MeasureText(LPaintContext const& ctx, char const* text, int width, int& w, int& h);
  // The same, w being wide enough for the text to be laid out on the same
  // lines again: the widest line's ink or advance, whichever is wider.
  static void _MeasureTextLaidOut(LPaintContext const& ctx, char const* text, int width, int& w, int& h);
  static void DrawText(LPaintContext& ctx, char const* text, int x, int y, int w, int h, LAlignmentX alignX,
                       LAlignmentY alignY, LTextWrapping wrapping, LTextTrimming trimming);
};

// Sets the pen and strokes the lines (x1, y1, x2, y2 each), each end pulled
// half a pixel towards its start, as one path.
void LPaintSurfaceDrawLineBatch(LPaintContext& ctx, LGuiPen const& pen, int32_t const* lines, uint32_t count);
// UTF-8 cut at a character boundary to fit size bytes with the terminator.
void LPaintSurfaceCopyLabel(char* out, char const* text, unsigned long size);

// Lines gathered and stroked as one path with a solid pen; the last place
// drawing the batch.
template <unsigned long N>
class LDrawMultiLinesTemplate {
 public:
  LGuiSolidPen pen;
  uint32_t nCount = 0;
  LPaintSurface& surface;
  LPaintContext& ctx;
  int32_t lines[N][4];

  LDrawMultiLinesTemplate(LPaintSurface& s, LPaintContext& c, LGuiColorRef const& colour)
      : pen(colour), surface(s), ctx(c) {}
  LDrawMultiLinesTemplate(LDrawMultiLinesTemplate const&) = delete;
  LDrawMultiLinesTemplate& operator=(LDrawMultiLinesTemplate const&) = delete;

  void Add(int x1, int y1, int x2, int y2) {
    int32_t* l = lines[nCount++];
    l[0] = x1, l[1] = y1, l[2] = x2, l[3] = y2;
    if (nCount == N) DrawAndClear();
  }
  void DrawAndClear() {
    if (nCount) LPaintSurfaceDrawLineBatch(ctx, pen, &lines[0][0], nCount);
    nCount = 0;
  }
};

// Short labels gathered and drawn in one pass; a longer text is cut to fit.
template <unsigned long N, unsigned long L>
class LDrawMultiTextTemplate {
 public:
  uint32_t nCount = 0;
  struct Entry {
    char text[L];
    int32_t x, y;
  } entries[N];
  LPaintSurface& surface;
  LPaintContext& ctx;

  LDrawMultiTextTemplate(LPaintSurface& s, LPaintContext& c) : surface(s), ctx(c) {}
  LDrawMultiTextTemplate(LDrawMultiTextTemplate const&) = delete;
  LDrawMultiTextTemplate& operator=(LDrawMultiTextTemplate const&) = delete;

  void Add(char const* text, int x, int y) {
    Entry& e = entries[nCount++];
    LPaintSurfaceCopyLabel(e.text, text, L);
    e.x = x, e.y = y;
    if (nCount == N) DrawAndClear();
  }
  void DrawAndClear() {
    for (uint32_t i = 0; i < nCount; ++i)
      LPaintSurface::DrawText(ctx, entries[i].text, entries[i].x, entries[i].y, 0, 0, 0, 0, 0, 0);
    nCount = 0;
  }
};

// Gradient stops as the painter reads them: r, g, b, a (0..1) and the position.
void _GradientStopCallback(void* stops, float const* t, float* rgba);
void _GradientCallback(void* colours, float const* t, float* rgba);

class LFontRestoreScope {
 public:
  LFontRestoreScope(LPaintContext& ctx, LGuiFont& f);
  explicit LFontRestoreScope(LPaintContext& ctx);
  LFontRestoreScope(LFontRestoreScope const&) = delete;
  LFontRestoreScope& operator=(LFontRestoreScope const&) = delete;
  ~LFontRestoreScope();

 private:
  LPaintContext& rContext;
  LGuiFont saved;
};

// The source aspect fitted into the box and centred; a zero side gives an
// empty rectangle at the box centre.
void LRectangleFitRectToRectKeepAspectRatio(int srcW, float srcH, int boxW, int boxH, float& x, float& y, float& w,
                                            float& h);
