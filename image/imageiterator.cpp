/*
 * Walks the pixels of a rectangle in one of eight orders and converts each between its stored
 * format and LPixelColour. Construct checks the rectangle and translates display rows and order
 * into memory terms; Init then reduces the order to a start address and signed byte steps, and
 * picks a reader for the format. The writing iterator builds on that finished walk, adding a
 * writer and a writable pointer to the same pixel. Formats without a reader yield a fixed colour,
 * and writes to them do nothing.
 */
#include "image/imageiterator.h"

#include <cstring>

#include "base/gen/guitypes.h"

namespace {
// Formats not listed count as one byte, which is right for PF_I8; for those without a reader it
// merely sets the spacing of the walk.
int BytesPerPixel(int pf) {
  switch (pf) {
    case PF_B8G8R8A8:
    case PF_R8G8B8A8: return 4;
    case PF_B8G8R8: return 3;
    case PF_B5G6R5:
    case PF_B5G5R5A1:
    case PF_B5G5R5X1: return 2;
    default: return 1;
  }
}

// Order number 1 to 8 of a four-character code; 0 for an unknown code.
int OrderNumber(int order) {
  switch (order) {
    // Each order has two spellings: two directions, the faster one first (left to right, then top
    // to bottom), or the corners where the first line starts and ends (top left, top right).
    // Numbers 1 to 4 run along rows, 5 to 8 along columns.
    case LImageOrderCode('l', 'r', 't', 'b'): case LImageOrderCode('t', 'l', 't', 'r'): return 1;
    case LImageOrderCode('l', 'r', 'b', 't'): case LImageOrderCode('b', 'l', 'b', 'r'): return 2;
    case LImageOrderCode('r', 'l', 't', 'b'): case LImageOrderCode('t', 'r', 't', 'l'): return 3;
    case LImageOrderCode('r', 'l', 'b', 't'): case LImageOrderCode('b', 'r', 'b', 'l'): return 4;
    case LImageOrderCode('t', 'b', 'l', 'r'): case LImageOrderCode('t', 'l', 'b', 'l'): return 5;
    case LImageOrderCode('t', 'b', 'r', 'l'): case LImageOrderCode('t', 'r', 'b', 'r'): return 6;
    case LImageOrderCode('b', 't', 'l', 'r'): case LImageOrderCode('b', 'l', 't', 'l'): return 7;
    case LImageOrderCode('b', 't', 'r', 'l'): case LImageOrderCode('b', 'r', 't', 'r'): return 8;
    default: return 0;
  }
}

// Corner spelling by order number, so that Construct can turn a mirrored number back into a code
// for Init. Slot 0 is filler, as the mirror table yields 1 to 8.
constexpr int kOrderCodes[9] = {0, LImageOrderCode('t', 'l', 't', 'r'), LImageOrderCode('b', 'l', 'b', 'r'), LImageOrderCode('t', 'r', 't', 'l'), LImageOrderCode('b', 'r', 'b', 'l'), LImageOrderCode('t', 'l', 'b', 'l'), LImageOrderCode('t', 'r', 'b', 'r'), LImageOrderCode('b', 'l', 't', 'l'), LImageOrderCode('b', 'r', 't', 'r')};

// memcpy allows odd addresses, which 16-bit pixels may have, and avoids aliasing trouble. The word
// is in the machine's own byte order.
uint16_t Load16(const unsigned char* p) {
  uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}

void Store16(unsigned char* p, uint16_t w) { std::memcpy(p, &w, 2); }

// Widening with exact rounding of 5-bit and 6-bit fields.
uint8_t E5(unsigned v) { return static_cast<uint8_t>((v * 255 + 15) / 31); }
// Adding half the divisor rounds to nearest: 32 gives 8191 / 63 = 130, and 63 gives 255. Cutting
// the result back with a shift, as the writers do, returns the same field: 130 >> 2 is 32.
uint8_t E6(unsigned v) { return static_cast<uint8_t>((v * 255 + 31) / 63); }

// Colours lose their low three bits without rounding, and alpha keeps its top bit, so 128 and
// above count as opaque. Blue 255, green 128, red 64, alpha 200 pack to 0x001F + 0x0200 + 0x2000 +
// 0x8000 = 0xA21F.
uint16_t Pack555(LPixelColour const& c) {
  return static_cast<uint16_t>(((c.alpha & 0x80) << 8) | ((c.red & 0xF8) << 7) | ((c.green & 0xF8) << 2) |
                               (c.blue >> 3));
}
}  // namespace

LImageConstIterator::LImageConstIterator(LImageBuffer const& image, int order) {
  // The rectangle comes from the format itself, so the bounds check is skipped.
  Construct(image, 0, 0, image.imf.iWidth, image.imf.iHeight, order, false);
}

LImageConstIterator::LImageConstIterator(LImageBuffer const& image, int x, int y, int width, int height,
                                         int order) {
  Construct(image, x, y, width, height, order, true);
}

void LImageConstIterator::Construct(LImageBuffer const& image, int x, int y, int width, int height, int order,
                                    bool checkRect) {
  const LImageFormat& f = image.imf;
  // The steps and offsets of a walk are ints, so a picture of 2 GB or more is refused along with
  // an invalid one.
  if (!image.IsValid() || f.CalculateBufferSize64() >= 2147483647ull) return;
  if (checkRect) {
    // The sums are made unsigned because signed overflow is undefined; whether the rectangle fits
    // is decided by the 64-bit test further down.
    LBoundingBox2T<int> box{x, y, static_cast<int>(static_cast<uint32_t>(x) + static_cast<uint32_t>(width)),
                            static_cast<int>(static_cast<uint32_t>(y) + static_cast<uint32_t>(height))};
    if (!box.IsValid() || box.IsEmpty()) return;
    // Sums in 64 bits: a rectangle reaching past INT_MAX is outside, not wrapped around.
    if (x < 0 || y < 0 || static_cast<int64_t>(x) + width > f.iWidth ||
        static_cast<int64_t>(y) + height > f.iHeight)
      return;
  }
  int memoryRow = y;
  if (f.bUpsideDown) {
    // Finds the rectangle's lowest row in memory, which is its bottom row on display. In a picture
    // 10 high, y = 2 and height 3 show rows 2 to 4, stored as rows 7 down to 5, so the result is
    // 5.
    memoryRow = f.iHeight - (y + height);
    // Swaps top and bottom within the order: 1 with 2, 3 with 4, 5 with 7, 6 with 8. A walk from
    // the displayed top left thus starts at the bottom left in memory terms.
    static const int mirror[9] = {1, 2, 1, 4, 3, 7, 8, 5, 6};
    order = kOrderCodes[mirror[OrderNumber(order)]];
  }
  const unsigned char* first = image.GetData() + static_cast<size_t>(BytesPerPixel(f.pf)) * x +
                               static_cast<size_t>(memoryRow) * f.nWidthBytes;
  Init(first, f.pf, static_cast<int>(f.nWidthBytes), width, height, order);
}

// first is the rectangle's left pixel in its lowest memory row, whatever the order; start moves
// from there to the corner where the walk begins.
void LImageConstIterator::Init(unsigned char const* first, pixelformat_t pf, int stride, int width, int height,
                               int order) {
  // Cleared first, so that each early return below leaves a walk of no pixels with the invalid
  // reader.
  nPixels = nLineLength = iLineSkip = iPixelStep = iLineStep = iIndex = iOffset = iColumn = 0;
  pfnRead = &ReadInvalid;
  pData = nullptr;
  if (width < 1 || height < 1) return;
  // 64-bit copies keep the products below from overflowing before the range test has seen them.
  const int64_t b = BytesPerPixel(pf);
  const int64_t s = stride;
  const int64_t w = width;
  const int64_t h = height;
  int64_t pixelStep = 0, lineStep = 0, start = 0, lineLength = w;
  // Row orders step by pixel size within a line and by stride between lines; column orders swap
  // the two and make a line h pixels long. For 3 by 2 pixels of 4 bytes at stride 12, order 4
  // starts at 12 + 8 = 20 and steps by -4 and -12.
  switch (OrderNumber(order)) {
    case 1: pixelStep = b; lineStep = s; break;
    case 2: pixelStep = b; lineStep = -s; start = (h - 1) * s; break;
    case 3: pixelStep = -b; lineStep = s; start = (w - 1) * b; break;
    case 4: pixelStep = -b; lineStep = -s; start = (h - 1) * s + (w - 1) * b; break;
    case 5: pixelStep = s; lineStep = b; lineLength = h; break;
    case 6: pixelStep = s; lineStep = -b; start = (w - 1) * b; lineLength = h; break;
    case 7: pixelStep = -s; lineStep = b; start = (h - 1) * s; lineLength = h; break;
    case 8: pixelStep = -s; lineStep = -b; start = (h - 1) * s + (w - 1) * b; lineLength = h; break;
    default: break;  // unknown order: every step 0
  }
  const int64_t pixels = w * h;
  // The pixel steps of a line have already moved the offset, so this is what remains to reach the
  // next line. With 3 by 2 pixels of 3 bytes at stride 12, order 1 skips 12 - 9 = 3 padding bytes,
  // and order 5 goes 3 - 24 = -21, from offset 24 to 3.
  const int64_t lineSkip = lineStep - lineLength * pixelStep;
  // Every offset of the walk, one line past either end included, must fit an int.
  const int64_t extent = (h + 1) * (s < 0 ? -s : s) + (w + 1) * b;
  // Must come before the casts to int below, which would cut larger values short.
  if (pixels > 0x7FFFFFFF || extent > 0x3FFFFFFF) return;
  nPixels = static_cast<int>(pixels);
  nLineLength = static_cast<int>(lineLength);
  iPixelStep = static_cast<int>(pixelStep);
  iLineStep = static_cast<int>(lineStep);
  iLineSkip = static_cast<int>(lineSkip);
  pData = first + start;
  switch (pf) {
    case PF_B8G8R8A8: pfnRead = &ReadB8G8R8A8; break;
    case PF_B8G8R8: pfnRead = &ReadB8G8R8; break;
    case PF_B5G6R5: pfnRead = &ReadB5G6R5; break;
    case PF_B5G5R5A1: pfnRead = &ReadB5G5R5A1; break;
    case PF_B5G5R5X1: pfnRead = &ReadB5G5R5X1; break;
    case PF_R8G8B8A8: pfnRead = &ReadR8G8B8A8; break;
    case PF_I8: pfnRead = &ReadI8; break;
    default: pfnRead = &ReadInvalid; break;
  }
}

// Fetches up to count pixels and leaves the walk after the last one, so repeated calls continue. A
// result below a positive count means the walk has ended.
int LImageConstIterator::Get(LPixelColour* out, int count) {
  int n = 0;
  while (n < count && IsInside()) {
    out[n++] = Read();
    Advance();
  }
  return n;
}

LPixelColour LImageConstIterator::ReadB8G8R8A8(const LImageConstIterator& it) {
  const unsigned char* p = it.Current();
  return LPixelColour(p[0], p[1], p[2], p[3]);
}

LPixelColour LImageConstIterator::ReadB8G8R8(const LImageConstIterator& it) {
  const unsigned char* p = it.Current();
  return LPixelColour(p[0], p[1], p[2], 255);
}

LPixelColour LImageConstIterator::ReadB5G6R5(const LImageConstIterator& it) {
  uint16_t w = Load16(it.Current());
  // The word 0xF81F has blue 31, green 0 and red 31, and reads as 255, 0, 255. Red needs no mask,
  // since nothing lies above it in 16 bits.
  return LPixelColour(E5(w & 31), E6((w >> 5) & 63), E5(w >> 11), 255);
}

LPixelColour LImageConstIterator::ReadB5G5R5A1(const LImageConstIterator& it) {
  uint16_t w = Load16(it.Current());
  return LPixelColour(E5(w & 31), E5((w >> 5) & 31), E5((w >> 10) & 31), (w & 0x8000) ? 255 : 0);
}

LPixelColour LImageConstIterator::ReadB5G5R5X1(const LImageConstIterator& it) {
  uint16_t w = Load16(it.Current());
  // Bit 15 is ignored on reading, although WriteB5G5R5X1 stores the top alpha bit there.
  return LPixelColour(E5(w & 31), E5((w >> 5) & 31), E5((w >> 10) & 31), 255);
}

LPixelColour LImageConstIterator::ReadR8G8B8A8(const LImageConstIterator& it) {
  const unsigned char* p = it.Current();
  return LPixelColour(p[2], p[1], p[0], p[3]);
}

LPixelColour LImageConstIterator::ReadI8(const LImageConstIterator& it) {
  // The raw byte travels in blue, where WriteI8 picks it up again, so copying between two such
  // pictures keeps the values.
  return LPixelColour(*it.Current(), 0, 0, 0);
}

// Opaque magenta makes an unsupported format easy to spot.
LPixelColour LImageConstIterator::ReadInvalid(const LImageConstIterator&) { return LPixelColour(255, 0, 255, 255); }

LImageIterator::LImageIterator(LImageBuffer& image, int order) : LImageConstIterator(image, order) {
  // Must follow the base constructor, which has set the pData that SetWriter copies.
  SetWriter(image);
}

LImageIterator::LImageIterator(LImageBuffer& image, int x, int y, int width, int height, int order)
    : LImageConstIterator(image, x, y, width, height, order) {
  SetWriter(image);
}

// The format switch has to match the one in Init, or a pixel would be read in one layout and
// written in another.
void LImageIterator::SetWriter(LImageBuffer& image) {
  switch (image.imf.pf) {
    case PF_B8G8R8A8: pfnWrite = &WriteB8G8R8A8; break;
    case PF_B8G8R8: pfnWrite = &WriteB8G8R8; break;
    case PF_B5G6R5: pfnWrite = &WriteB5G6R5; break;
    case PF_B5G5R5A1: pfnWrite = &WriteB5G5R5A1; break;
    case PF_B5G5R5X1: pfnWrite = &WriteB5G5R5X1; break;
    case PF_R8G8B8A8: pfnWrite = &WriteR8G8B8A8; break;
    case PF_I8: pfnWrite = &WriteI8; break;
    default: pfnWrite = &WriteInvalid; break;
  }
  // Writes go through the same address as reads; the picture is writable here.
  pDataWrite = const_cast<unsigned char*>(pData);
}

void LImageIterator::WriteB8G8R8A8(LImageIterator& it, LPixelColour const& c) {
  unsigned char* p = it.CurrentWrite();
  p[0] = c.blue;
  p[1] = c.green;
  p[2] = c.red;
  p[3] = c.alpha;
}

// Alpha is dropped, and ReadB8G8R8 gives 255 in its place.
void LImageIterator::WriteB8G8R8(LImageIterator& it, LPixelColour const& c) {
  unsigned char* p = it.CurrentWrite();
  p[0] = c.blue;
  p[1] = c.green;
  p[2] = c.red;
}

void LImageIterator::WriteB5G6R5(LImageIterator& it, LPixelColour const& c) {
  // Low bits are cut, not rounded: red 255, green 128, blue 8 give 0xF800 + 0x0400 + 1 = 0xFC01.
  Store16(it.CurrentWrite(), static_cast<uint16_t>(((c.red & 0xF8) << 8) | ((c.green & 0xFC) << 3) | (c.blue >> 3)));
}

void LImageIterator::WriteB5G5R5A1(LImageIterator& it, LPixelColour const& c) { Store16(it.CurrentWrite(), Pack555(c)); }

void LImageIterator::WriteB5G5R5X1(LImageIterator& it, LPixelColour const& c) { Store16(it.CurrentWrite(), Pack555(c)); }

void LImageIterator::WriteR8G8B8A8(LImageIterator& it, LPixelColour const& c) {
  unsigned char* p = it.CurrentWrite();
  p[0] = c.red;
  p[1] = c.green;
  p[2] = c.blue;
  p[3] = c.alpha;
}

void LImageIterator::WriteI8(LImageIterator& it, LPixelColour const& c) { *it.CurrentWrite() = c.blue; }

// Does nothing, so a picture in an unsupported format keeps its bytes.
void LImageIterator::WriteInvalid(LImageIterator&, LPixelColour const&) {}
