#pragma once
// Colours, fonts, icons, pictures and cursors of the drawing layer.
#include <cstdint>

#include "gui/qt/paint.h"

class LImageBuffer;
class LWindow;

// Three channels holding the 8-bit value in the high byte (255 is 0xFF00).
struct LRGBColor {
  uint16_t red = 0;
  uint16_t green = 0;
  uint16_t blue = 0;
};

class LGuiColor {
 public:
  uint16_t red = 0;
  uint16_t green = 0;
  uint16_t blue = 0;

  LGuiColor() = default;
  constexpr LGuiColor(uint16_t r, uint16_t g, uint16_t b) : red(r), green(g), blue(b) {}
  // From 8-bit values.
  static constexpr LGuiColor FromRGB8(uint8_t r, uint8_t g, uint8_t b) {
    return LGuiColor(static_cast<uint16_t>(r << 8), static_cast<uint16_t>(g << 8), static_cast<uint16_t>(b << 8));
  }
  bool operator==(const LGuiColor&) const = default;

  // Lets the user pick a new value; true when one was chosen.
  bool OpenColorPickerDialog(LWindow& owner, int x, int y);

  static LGuiColor GetSysWindowTextColor();
  static LGuiColor GetSysButtonTextColor();
  static LGuiColor GetSysHighlightColor();
  static LGuiColor GetSysInactiveBorderColor();
  static LGuiColor GetSysControlBackgroundColor();
  static LGuiColor GetSysWindowBackgroundColor();
};
typedef LGuiColor LGuiColorRef;

class LGuiColorAlpha {
 public:
  LRGBColor c;
  uint8_t uAlpha = 255;

  LGuiColorAlpha() = default;
  LGuiColorAlpha(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    c.red = static_cast<uint16_t>(r * 256);
    c.green = static_cast<uint16_t>(g * 256);
    c.blue = static_cast<uint16_t>(b * 256);
    uAlpha = a;
  }
  LGuiColorAlpha(LGuiColorRef const& colour, unsigned char a) {
    c.red = colour.red;
    c.green = colour.green;
    c.blue = colour.blue;
    uAlpha = a;
  }
  LQtRGBA ToRGBA() const;
};

// Components over 255 from the high bytes.
LQtRGBA LGuiToRGBA(LGuiColorRef const& colour, float alpha = 1.0f);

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
