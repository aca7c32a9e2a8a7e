#pragma once
// Colours, fonts, icons, pictures and cursors of the drawing layer.
#include <cstdint>

#include "base/gen/guitypes.h"
#include "gui/qt/paint.h"

class LImageBuffer;
class LWindow;

// Colours: LGuiColor (three channels with the 8-bit value in the high byte)
// and LGuiColorAlpha come from base/gen/guitypes.h; this is the reference the
// drawing calls take, with the window-system colour operations.
class LGuiColorRef : public LGuiColor {
 public:
  LGuiColorRef() = default;
  constexpr LGuiColorRef(LGuiColor const& c) : LGuiColor(c) {}  // NOLINT: converts
  constexpr LGuiColorRef(uint16_t r, uint16_t g, uint16_t b) : LGuiColor{r, g, b} {}
  // From 8-bit values.
  static constexpr LGuiColorRef FromRGB8(uint8_t r, uint8_t g, uint8_t b) {
    return LGuiColorRef(static_cast<uint16_t>(r << 8), static_cast<uint16_t>(g << 8), static_cast<uint16_t>(b << 8));
  }
  bool operator==(LGuiColorRef const& o) const { return red == o.red && green == o.green && blue == o.blue; }

  // Lets the user pick a new value; true when one was chosen.
  bool OpenColorPickerDialog(LWindow& owner, int x, int y);

  static LGuiColorRef GetSysWindowTextColor();
  static LGuiColorRef GetSysButtonTextColor();
  static LGuiColorRef GetSysHighlightColor();
  static LGuiColorRef GetSysInactiveBorderColor();
  static LGuiColorRef GetSysControlBackgroundColor();
  static LGuiColorRef GetSysWindowBackgroundColor();
};

// An opaque colour with an alpha.
inline LGuiColorAlpha LGuiColorAlphaOf(LGuiColor const& c, unsigned char a) {
  return LGuiColorAlpha(LRGBColor{c.red, c.green, c.blue}, a);
}

// Components over 255 from the high bytes.
LQtRGBA LGuiToRGBA(LGuiColor const& colour, float alpha = 1.0f);
LQtRGBA LGuiToRGBA(LGuiColorAlpha const& colour);

class LGuiFont {
 public:
  FontRef style = nullptr;
  bool bOpaqueBackground = false;
  bool bOutline = false;
  LGuiColorAlpha colBackground{0, 0, 0, 255};
  LGuiColorAlpha colOutline{0, 0, 0, 255};
  float fOutlineWidth = 1.5f;
  char szFaceName[260] = {};
  uint32_t uFontID = 0;

  // An unset font: no style.
  LGuiFont() = default;
  LGuiFont(LGuiFont const& other);
  LGuiFont(int size, bool bold, bool underline, bool italic, char const* face, bool strikeThrough);
  LGuiFont(int size, int weight, int unused, bool underline, bool italic, char const* face, bool strikeThrough);
  ~LGuiFont();
  LGuiFont& operator=(LGuiFont const& other);

  // 0 on success.
  int CreateFont(float size, bool bold, bool underline, bool italic, bool strikeThrough, LQtRGBA const& colour);
  void CreateFromDialog(WindowRef window, int sizeOffset, bool bold, bool underline);
  void SetName(char const* face);
  static bool GetFontIndexFromName(unsigned long& id, char const* name, unsigned long platform);
  void SetSizef(float size);
  void SetSize(int size) { SetSizef(static_cast<float>(size)); }
  float GetSizef() const;  // the style's size in pixels, 0 without a style
  void SetBold(bool on);
  void SetItalic(bool on);
  void SetUnderline(bool on);
  bool IsBold() const;
  bool IsItalic() const;
  bool IsUnderlined() const;
  void SetColor(LGuiColorAlpha const& colour);
  void SetColor(LGuiColorRef const& colour);
  LGuiColorRef GetColor() const;
  void SetOutlineColor(LGuiColorAlpha const& colour) { colOutline = colour; }
  void SetFont(LGuiFont const& other);
};

class LGuiFontEx : public LGuiFont {
 public:
  LGuiFontEx() = default;
  explicit LGuiFontEx(LGuiFont const& other) : LGuiFont(other) {}
};

class LGuiImage {
 public:
  ImageRef ref = nullptr;
  int iStretchedWidth = 0;
  int iStretchedHeight = 0;

  LGuiImage() = default;
  LGuiImage(LGuiImage const&) = delete;
  LGuiImage& operator=(LGuiImage const&) = delete;
  virtual ~LGuiImage();

  bool IsEmpty() const { return ref == nullptr; }
  bool GetSize(int& w, int& h) const;
  void Draw(PainterRef p, int x, int y) const;
  void Draw(PainterRef p, int x, int y, int w, int h) const;
  void DrawTransparent(PainterRef p, int x, int y, float alpha) const;
  void DrawTransparent(PainterRef p, int x, int y, int w, int h, float alpha) const;
  void DrawSubImage(PainterRef p, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH) const;
  bool SetFromImageBuffer(LImageBuffer const& buffer, bool opaque);
  void StretchFrom(LGuiImage& source, int w, int h);
  void AssignAndRetain(ImageRef image);
  void Release();
};

class LGuiJPG : public LGuiImage {
 public:
  static char const* const kFormats[3];  // "bmp", "png", "jpg"

  LGuiJPG() = default;
  explicit LGuiJPG(int n);
  bool LoadFromResource(char const* name);
  bool LoadFromResource(int n);
  bool LoadFromFileFullPath(char const* path);
};

// Sizes of an icon's pictures, searched in this order.
struct LGuiIconSize {
  uint32_t size;
  uint32_t type;
};
extern const LGuiIconSize kLGuiIconSizes[7];

class LGuiIcon {
 public:
  IconRef ref = nullptr;
  int iState = 0;
  mutable ImageRef cachedImage = nullptr;
  mutable bool bRebuild = true;
  uint32_t uUnused = 0;
  uint32_t uLargestSize = 0;

  LGuiIcon() = default;
  explicit LGuiIcon(int n);
  explicit LGuiIcon(char const* name);
  LGuiIcon(LGuiIcon const&) = delete;
  LGuiIcon& operator=(LGuiIcon const&) = delete;
  ~LGuiIcon();

  bool IsEmpty() const { return ref == nullptr; }
  bool LoadIcon(char const* name);
  bool LoadFromFilePath(char const* path);
  bool LoadFromFileInfo(char const* path);
  unsigned GetLargestSize() const;
  // A new picture the caller releases; null without an icon.
  ImageRef CreateCGImageRefWithSpecificSize(unsigned size) const;
  ImageRef CreateCGImageRef() const;
  void DrawIcon(PainterRef p, int x, int y, int w, int h) const;
  void Draw(PainterRef p, int x, int y, int w, int h) const;
  void Draw(PainterRef p, int x, int y) const;
  void Release();
};

class LGuiCursor {
 public:
  static void SetCursor(int themeCursor);
  static void Restore();
  static void SetResource(int);
};

// The folder of the numbered icons under the resources folder.
void LGuiGetIconsFolder(char* out, uint32_t size);
