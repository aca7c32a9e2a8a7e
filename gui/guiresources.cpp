/*
 * Wraps the handles of the Qt drawing layer in classes for colours, fonts, pictures and icons, and
 * sets the cursor. A font, picture or icon owns its handle and gives up the old one before it
 * takes another. A picture resource goes from a name to a file path, is decoded into an image
 * buffer, brought to 32-bit rows and turned into the handle that the draw methods paint. Those
 * methods expect a painter shifted by half a pixel and undo the shift inside a save and restore
 * pair. Colours hold 8-bit values in the high byte of 16-bit channels and become fractions for the
 * layer below.
 */
#include "gui/guiresources.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/gen/file.h"
#include "gui/mousehandler.h"
#include "gui/window.h"
#include "image/image.h"
#include "image/imagebuffer.h"

// LGuiCursor::SetCursor stores its cursor number here and Restore puts back 0, so the value
// follows the last cursor change made through that class.
int LMouseHandler::iMouseHandlerCursorType = 0;

namespace {

constexpr uint32_t kPath = 260;
constexpr float kChannel = 0.003921569f;  // 1/255

bool FileExists(char const* path) {
  struct stat st;
  // Only a regular file counts; a folder at the same path answers false.
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

LGuiColorRef FromRGBA(LQtRGBA const& c) {
  // Clamped to 0 to 1 first, because a larger value would not fit the 16-bit channel after the
  // shift. For example 0.5 gives 127.5, which rounds to 128 and is stored as 0x8000.
  auto ch = [](float v) { return static_cast<uint16_t>(static_cast<int>(std::lround(std::fmin(std::fmax(v, 0.f), 1.f) * 255)) << 8); };
  return LGuiColorRef(ch(c.r), ch(c.g), ch(c.b));
}

// Copies at most 259 bytes, cut at a character boundary.
void CopyFaceName(char* out, char const* face) {
  size_t n = strlen(face);
  if (n > 259) {
    // Leaves room for the closing zero in the 260 bytes. If a three-byte character starts at byte
    // 258, byte 259 is a continuation byte, so the loop steps back and 258 bytes are kept.
    n = 259;
    while (n > 0 && (static_cast<unsigned char>(face[n]) & 0xC0) == 0x80) --n;
  }
  memcpy(out, face, n);
  out[n] = 0;
}

}  // namespace

LQtRGBA LGuiToRGBA(LGuiColor const& colour, float alpha) {
  // Only the high byte of a channel counts: 0x80FF is read as 128 and gives about 0.502.
  return LQtRGBA{(colour.red >> 8) * kChannel, (colour.green >> 8) * kChannel, (colour.blue >> 8) * kChannel, alpha};
}

LQtRGBA LGuiToRGBA(LGuiColorAlpha const& colour) {
  const LRGBColor& c = colour.c;
  return LQtRGBA{(c.red >> 8) * kChannel, (c.green >> 8) * kChannel, (c.blue >> 8) * kChannel,
                 colour.uAlpha * kChannel};
}

// ---- colours

LGuiColorRef LGuiColorRef::GetSysWindowTextColor() { return FromRGBA(LQtGetPaletteColour(0)); }
LGuiColorRef LGuiColorRef::GetSysButtonTextColor() { return FromRGBA(LQtGetPaletteColour(1)); }
LGuiColorRef LGuiColorRef::GetSysHighlightColor() { return FromRGBA(LQtGetPaletteColour(2)); }
LGuiColorRef LGuiColorRef::GetSysInactiveBorderColor() { return FromRGBA(LQtGetPaletteColour(3)); }
LGuiColorRef LGuiColorRef::GetSysControlBackgroundColor() { return FromRGBA(LQtGetPaletteColour(4)); }
LGuiColorRef LGuiColorRef::GetSysWindowBackgroundColor() { return FromRGBA(LQtGetPaletteColour(5)); }

bool LGuiColorRef::OpenColorPickerDialog(LWindow& owner, int x, int y) {
  int32_t wx = 0, wy = 0;
  LQtGetWindowPosition(owner.hwndDlg, wx, wy);
  uint8_t r = static_cast<uint8_t>(red >> 8), g = static_cast<uint8_t>(green >> 8), b = static_cast<uint8_t>(blue >> 8);
  // x and y are relative to the owner, so its position is added: a window at 100 with x 50 asks
  // for 135. A cancelled dialog returns here and leaves this colour as it was.
  if (!LQtRunColorPicker(wx + x - 15, wy + y - 15, "Please Select a Color", r, g, b)) return false;
  *this = FromRGB8(r, g, b);
  return true;
}

// ---- fonts

LGuiFont::LGuiFont(LGuiFont const& other) {
  // The style is duplicated, not shared, since each font disposes its own. An unset font has no
  // style to duplicate and yields another unset font.
  if (other.style) SetFont(other);
  fOutlineWidth = other.fOutlineWidth;
  colOutline = other.colOutline;
}

LGuiFont::LGuiFont(int size, bool bold, bool underline, bool italic, char const* face, bool strikeThrough) {
  // The name has to be in place before CreateFont, which scales the size down when szFaceName is
  // empty. The family itself can only be applied by SetName afterwards, once a style exists.
  if (face) CopyFaceName(szFaceName, face);
  CreateFont(static_cast<float>(size), bold, underline, italic, strikeThrough, LQtRGBA{0, 0, 0, 1});
  if (face) SetName(szFaceName);
}

// Weights from 600 up become bold and the rest regular, so 500 is regular and 700 is bold.
LGuiFont::LGuiFont(int size, int weight, int, bool underline, bool italic, char const* face, bool strikeThrough)
    : LGuiFont(size, weight >= 600, underline, italic, face, strikeThrough) {}

LGuiFont::~LGuiFont() { LQtFontDispose(style); }

LGuiFont& LGuiFont::operator=(LGuiFont const& other) {
  // Without this test a self-assignment would dispose the very style it is about to copy.
  if (this == &other) return *this;
  LQtFontDispose(style);
  // SetFont disposes the current style again, so the pointer must be null by then or the same
  // style would be disposed twice.
  style = nullptr;
  if (other.style) SetFont(other);
  return *this;
}

int LGuiFont::CreateFont(float size, bool bold, bool underline, bool italic, bool strikeThrough,
                         LQtRGBA const& colour) {
  LQtFontDispose(style);
  float s = std::fabs(size);
  // A font without a face name gets three quarters of the size asked for: 20 becomes 15. The sign
  // has been dropped already, so -20 gives the same result.
  if (!szFaceName[0]) s *= 0.75f;
  style = LQtFontCreate(s, bold, italic, underline, strikeThrough);
  if (!style) return -1;
  LQtFontSetColour(style, colour);
  return 0;
}

void LGuiFont::CreateFromDialog(WindowRef, int sizeOffset, bool bold, bool underline) {
  CreateFont(static_cast<float>(15 + sizeOffset), bold, underline, false, false, LQtRGBA{0, 0, 0, 1});
}

bool LGuiFont::GetFontIndexFromName(unsigned long& id, char const* name, unsigned long) {
  id = LQtFontFindFamily(name);
  return id != 0;
}

void LGuiFont::SetName(char const* face) {
  unsigned long id = 0;
  bool found = GetFontIndexFromName(id, face, 0xFFFFFFFFul);
  for (unsigned long platform = 0; !found && platform <= 4; ++platform) found = GetFontIndexFromName(id, face, platform);
  if (found) {
    uFontID = static_cast<uint32_t>(id);
    LQtFontSetFamily(style, uFontID);
  } else {
    // The id is zeroed before SetSizef because that is what makes it apply the three-quarter
    // factor. A font made at 20 with an unknown face was created at the full 20 and ends up at 15
    // here.
    uFontID = 0;
    LQtFontSetFamily(style, 0);
    SetSizef(LQtFontGetSize(style));
  }
}

void LGuiFont::SetSizef(float size) {
  float s = std::fabs(size);
  // The same factor as in CreateFont, but it also applies when a face name is stored and its
  // family was not found.
  if (!szFaceName[0] || uFontID == 0) s *= 0.75f;
  LQtFontSetSize(style, s);
}

float LGuiFont::GetSizef() const { return LQtFontGetSize(style); }
void LGuiFont::SetBold(bool on) { LQtFontSetBold(style, on); }
void LGuiFont::SetItalic(bool on) { LQtFontSetItalic(style, on); }
void LGuiFont::SetUnderline(bool on) { LQtFontSetUnderline(style, on); }
bool LGuiFont::IsBold() const { return LQtFontIsBold(style); }
bool LGuiFont::IsItalic() const { return LQtFontIsItalic(style); }
bool LGuiFont::IsUnderlined() const { return LQtFontIsUnderlined(style); }

void LGuiFont::SetColor(LGuiColorAlpha const& colour) { LQtFontSetColour(style, LGuiToRGBA(colour)); }
void LGuiFont::SetColor(LGuiColorRef const& colour) { LQtFontSetColour(style, LGuiToRGBA(colour, 1.0f)); }

LGuiColorRef LGuiFont::GetColor() const {
  LQtRGBA c;
  if (!LQtFontGetColour(style, c)) return LGuiColorRef();
  auto ch = [](float v) { return static_cast<uint16_t>(static_cast<int>(v * 255) << 8); };
  return LGuiColorRef(ch(c.r), ch(c.g), ch(c.b));
}

void LGuiFont::SetFont(LGuiFont const& other) {
  if (this == &other) return;
  LQtFontDispose(style);
  style = LQtFontCopy(other.style);
  // When the copy fails this font is left without a style, and its name, family id and background
  // keep their former values.
  if (!style) return;
  bOpaqueBackground = other.bOpaqueBackground;
  bOutline = other.bOutline;
  colBackground = other.colBackground;
  memcpy(szFaceName, other.szFaceName, sizeof szFaceName);
  uFontID = other.uFontID;
}

// ---- pictures

LGuiImage::~LGuiImage() { Release(); }

void LGuiImage::Release() {
  LQtImageRelease(ref);
  ref = nullptr;
}

bool LGuiImage::GetSize(int& w, int& h) const {
  w = h = 0;
  if (!ref) return false;
  // A stretched size replaces the picture's own only when both sides are at least 1. A 64 by 64
  // picture stretched to 16 by 16 reports 16 by 16, and with a side of 0 it reports 64 by 64.
  if (iStretchedWidth >= 1 && iStretchedHeight >= 1) {
    w = iStretchedWidth;
    h = iStretchedHeight;
    return true;
  }
  int32_t iw = 0, ih = 0;
  LQtImageGetSize(ref, iw, ih);
  w = iw;
  h = ih;
  return true;
}

void LGuiImage::Draw(PainterRef p, int x, int y) const {
  int w = 0, h = 0;
  if (GetSize(w, h)) Draw(p, x, y, w, h);
}

void LGuiImage::Draw(PainterRef p, int x, int y, int w, int h) const {
  if (!ref || !p) return;
  // Undoes the context's half pixel so the picture covers whole pixels.
  LQtPainterSave(p);
  LQtPainterTranslate(p, -0.5, -0.5);
  LQtPainterDrawImage(p, ref, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                      static_cast<float>(h));
  LQtPainterRestore(p);
}

void LGuiImage::DrawTransparent(PainterRef p, int x, int y, float alpha) const {
  int w = 0, h = 0;
  if (GetSize(w, h)) DrawTransparent(p, x, y, w, h, alpha);
}

void LGuiImage::DrawTransparent(PainterRef p, int x, int y, int w, int h, float alpha) const {
  if (!ref || !p) return;
  LQtPainterSave(p);
  // The opacity is set between save and restore, so it ends with this picture; at 1 or more the
  // painter's current opacity is left alone.
  if (alpha < 1) LQtPainterSetOpacity(p, alpha);
  Draw(p, x, y, w, h);
  LQtPainterRestore(p);
}

void LGuiImage::DrawSubImage(PainterRef p, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH) const {
  if (!ref || !p) return;
  int32_t iw = 0, ih = 0;
  LQtImageGetSize(ref, iw, ih);
  if (srcX == 0 && srcY == 0 && srcW == iw && srcH == ih) {
    Draw(p, x, y, w, h);
    return;
  }
  // Both are divisors in the scale below, so an empty source part draws nothing.
  if (srcW <= 0 || srcH <= 0) return;
  LQtPainterSave(p);
  LQtPainterTranslate(p, -0.5, -0.5);
  // The whole picture is drawn below, so the clip is what keeps its other parts out. It must be
  // set before the scaling, while coordinates are still those of the target.
  LQtPainterClipRect(p, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));
  // Maps the source part onto the target rectangle. For a 16 by 16 part at 16, 0 drawn at 10, 20
  // with size 32 by 32, the scale is 2 and source point 16, 0 lands on 10, 20.
  LQtPainterTranslate(p, x, y);
  LQtPainterScale(p, static_cast<double>(w) / srcW, static_cast<double>(h) / srcH);
  LQtPainterTranslate(p, -srcX, -srcY);
  LQtPainterDrawImage(p, ref, 0, 0, static_cast<float>(iw), static_cast<float>(ih));
  LQtPainterRestore(p);
}

bool LGuiImage::SetFromImageBuffer(LImageBuffer const& buffer, bool opaque) {
  // The old picture goes first, so a refused buffer leaves this image empty and not with its
  // former content.
  Release();
  const LImageFormat& f = buffer.imf;
  if (!buffer.IsValid() || f.pf != PF_B8G8R8A8 || f.iBufferEncoding != 0) return false;
  const unsigned char* rows = buffer.GetData();
  if (!rows) return false;
  // A row length of 0 means rows without padding: 100 pixels take 400 bytes.
  const int32_t stride = static_cast<int32_t>(f.nWidthBytes ? f.nWidthBytes : static_cast<uint32_t>(f.iWidth) * 4);
  if (f.bUpsideDown) {
    // Bottom row first: copy it the right way up.
    LImageBuffer turned(f);
    // Cleared before the allocation so that the new buffer is described as top row first. In the
    // loop below row r comes from row height - 1 - r, so with 3 rows the first is taken from row
    // 2.
    turned.imf.bUpsideDown = false;
    turned.AllocateNewBuffer(turned.imf);
    if (!turned.IsValid()) return false;
    // The new buffer may have another row length than the source, so its own is used for writing.
    // Only the pixel bytes of a row are copied, not its padding.
    const uint32_t tstride = turned.imf.nWidthBytes ? turned.imf.nWidthBytes : static_cast<uint32_t>(f.iWidth) * 4;
    for (int32_t r = 0; r < f.iHeight; ++r)
      memcpy(turned.GetData() + static_cast<size_t>(r) * tstride,
             rows + static_cast<size_t>(f.iHeight - 1 - r) * static_cast<size_t>(stride), static_cast<size_t>(f.iWidth) * 4);
    ref = LQtImageCreateFromRows(turned.GetData(), f.iWidth, f.iHeight, static_cast<int32_t>(tstride), opaque);
  } else {
    ref = LQtImageCreateFromRows(rows, f.iWidth, f.iHeight, stride, opaque);
  }
  iStretchedWidth = iStretchedHeight = 0;
  return ref != nullptr;
}

void LGuiImage::StretchFrom(LGuiImage& source, int w, int h) {
  Release();
  if (!source.ref) return;
  // Both images share one picture with a reference each; only the reported size differs, no pixels
  // are scaled here.
  ref = LQtImageRetain(source.ref);
  iStretchedWidth = w;
  iStretchedHeight = h;
}

void LGuiImage::AssignAndRetain(ImageRef image) {
  Release();
  // Adds a reference of its own, which Release drops later; the caller keeps the one it has.
  ref = LQtImageRetain(image);
  iStretchedWidth = iStretchedHeight = 0;
}

char const* const LGuiJPG::kFormats[3] = {"bmp", "png", "jpg"};

LGuiJPG::LGuiJPG(int n) { LoadFromResource(n); }

bool LGuiJPG::LoadFromResource(int n) {
  char name[16];
  snprintf(name, sizeof name, "%d", n);
  return LoadFromResource(name);
}

bool LGuiJPG::LoadFromResource(char const* name) {
  // A name with a slash is refused, as it could lead out of the format's folder.
  if (!name || !*name || strchr(name, '/')) return false;
  char folder[kPath];
  LGetInstalledApplicationLXAResourcesFolder(folder);
  for (char const* format : kFormats) {
    char path[kPath + 300];
    snprintf(path, sizeof path, "%s/%s/%s.%s", folder, format, name, format);
    // Formats are tried in the order bmp, png, jpg, for example png/300.png for number 300. The
    // first file found decides: if it cannot be decoded, the later formats are not tried.
    if (FileExists(path)) return LoadFromFileFullPath(path);
  }
  return false;
}

bool LGuiJPG::LoadFromFileFullPath(char const* path) {
  Release();
  if (!path) return false;
  LImageBuffer picture;
  // The answer is the picture's bits per pixel, 0 on failure.
  if (LImage::Load(picture, path, 1000) == 0 || !picture.IsValid()) return false;
  // SetFromImageBuffer takes only B8G8R8A8, so any other pixel format is copied into a buffer of
  // that format first. LImage::Copy answers 0 on success.
  if (picture.imf.pf != PF_B8G8R8A8) {
    LImageBuffer converted;
    LImage::New(converted, picture.imf.iWidth, picture.imf.iHeight, PF_B8G8R8A8);
    if (!converted.IsValid() || LImage::Copy(picture, converted, 0, 0, 0, 0, picture.imf.iWidth, picture.imf.iHeight) != 0) return false;
    return SetFromImageBuffer(converted, false);
  }
  return SetFromImageBuffer(picture, false);
}

// ---- icons

const LGuiIconSize kLGuiIconSizes[7] = {
    {1024, LFourCC("ic10")}, {512, LFourCC("ic09")}, {256, LFourCC("ic08")}, {128, LFourCC("it32")},
    {48, LFourCC("ih32")},   {32, LFourCC("il32")},  {16, LFourCC("is32")},
};

void LGuiGetIconsFolder(char* out, uint32_t size) {
  char folder[kPath];
  LGetInstalledApplicationLXAResourcesFolder(folder);
  snprintf(out, size, "%s/icons", folder);
}

LGuiIcon::LGuiIcon(int n) {
  char name[16];
  snprintf(name, sizeof name, "%d", n);
  LoadIcon(name);
}

LGuiIcon::LGuiIcon(char const* name) { LoadIcon(name); }

LGuiIcon::~LGuiIcon() {
  Release();
  // Release covers only the icon handle, so the cached picture is released separately.
  LQtImageRelease(cachedImage);
}

bool LGuiIcon::LoadIcon(char const* name) {
  // An icon is a folder of pictures, so the names for the current and parent folder would pass the
  // folder test below and are refused here. A refusal keeps the icon loaded before, unlike a
  // failure in LoadFromFilePath, which has already released it.
  if (!name || !*name || strchr(name, '/') || !strcmp(name, ".") || !strcmp(name, "..")) return false;
  char folder[kPath + 300];
  char icons[kPath];
  LGuiGetIconsFolder(icons, sizeof icons);
  snprintf(folder, sizeof folder, "%s/%s", icons, name);
  struct stat st;
  if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return LoadFromFilePath(folder);
}

bool LGuiIcon::LoadFromFilePath(char const* path) {
  Release();
  uint32_t sizes[7];
  for (int i = 0; i < 7; ++i) sizes[i] = kLGuiIconSizes[i].size;
  uint32_t largest = 0;
  ref = LQtIconLoadFolder(path, sizes, 7, largest);
  uLargestSize = ref ? largest : 0;
  iState = 0;
  bRebuild = true;
  return ref != nullptr;
}

bool LGuiIcon::LoadFromFileInfo(char const* path) {
  Release();
  if (!path) return false;
  // Release has set uLargestSize to 0 and it stays so for a file's icon, which makes
  // GetLargestSize search for the size.
  ref = LQtIconForFile(path, FileExists(path));
  iState = 0;
  bRebuild = true;
  return ref != nullptr;
}

unsigned LGuiIcon::GetLargestSize() const {
  if (!ref) return 0;
  if (uLargestSize > 0) return uLargestSize;
  // The table runs from 1024 down to 16, so the first size the icon has is the largest. An icon
  // with none of them gives 0.
  for (const LGuiIconSize& s : kLGuiIconSizes)
    if (LQtIconHasSize(ref, s.size)) return s.size;
  return 0;
}

ImageRef LGuiIcon::CreateCGImageRefWithSpecificSize(unsigned size) const { return LQtIconCreateImage(ref, size); }
ImageRef LGuiIcon::CreateCGImageRef() const { return CreateCGImageRefWithSpecificSize(GetLargestSize()); }

void LGuiIcon::DrawIcon(PainterRef p, int x, int y, int w, int h) const {
  if (!ref || !p) return;
  LQtPainterSave(p);
  LQtPainterTranslate(p, -0.5, -0.5);
  LQtPainterDrawIcon(p, ref, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                     static_cast<float>(h));
  LQtPainterRestore(p);
}

void LGuiIcon::Draw(PainterRef p, int x, int y, int w, int h) const { DrawIcon(p, x, y, w, h); }

void LGuiIcon::Draw(PainterRef p, int x, int y) const {
  const int s = static_cast<int>(GetLargestSize());
  DrawIcon(p, x, y, s, s);
}

void LGuiIcon::Release() {
  LQtIconDispose(ref);
  ref = nullptr;
  uLargestSize = 0;
  iState = 1;
  bRebuild = true;
}

// ---- cursor

void LGuiCursor::SetCursor(int themeCursor) {
  LQtSetThemeCursor(themeCursor);
  LMouseHandler::iMouseHandlerCursorType = themeCursor;
}

void LGuiCursor::Restore() {
  LQtRestoreCursor();
  LMouseHandler::iMouseHandlerCursorType = 0;
}

void LGuiCursor::SetResource(int) { Restore(); }
