/*
 * Walks an image pixel by pixel through function pointers that do the format's conversion, or row
 * by row through raw pointers. A pixel iterator keeps a byte offset that moves by preset steps,
 * and reading and writing share that offset. A row iterator takes first row, last row and stride
 * from the image buffer and moves one stride per Next until pCurrent is null. The pointers refer
 * to the buffer's own memory, so the image must outlive its iterators.
 */
#pragma once
// Pixel iterators (any order, any format, pixels as LPixelColour) and
// scan-line iterators (whole rows in display order; U and V rows in memory order).
#include <cstddef>
#include <cstdint>

#include "image/imagebuffer.h"

// Traversal orders as four-character codes.
constexpr int LImageOrderCode(char a, char b, char c, char d) {
  // The cast to uint8_t comes first so that a negative char is not sign-extended over the higher
  // bytes. The first character lands in the top byte: 'a', 'b', 'c', 'd' gives 0x61626364.
  return static_cast<int>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                          (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                          (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint8_t>(d));
}

class LImageConstIterator {
 public:
  typedef LPixelColour (*ReadFunc)(const LImageConstIterator&);

  int nPixels = 0;
  int nLineLength = 0;
  // Added on top of the pixel step already taken at the end of a line. For 3 pixels of step 4 in
  // rows 16 bytes apart it is 4: the offsets run 0, 4, 8, then 12 + 4 = 16.
  int iLineSkip = 0;
  int iPixelStep = 0;
  int iLineStep = 0;
  int iIndex = 0;
  int iOffset = 0;
  int iColumn = 0;
  ReadFunc pfnRead = &ReadInvalid;
  const unsigned char* pData = nullptr;

  LImageConstIterator(LImageBuffer const& image, int order);
  LImageConstIterator(LImageBuffer const& image, int x, int y, int width, int height, int order);

  // first: the top left pixel of the rectangle in memory terms.
  void Init(unsigned char const* first, pixelformat_t pf, int stride, int width, int height, int order);

  // Neither Read nor Advance tests the range, so callers check IsInside before they read.
  LPixelColour Read() const { return pfnRead(*this); }
  bool IsInside() const { return iIndex >= 0 && iIndex < nPixels; }
  void Advance() {
    ++iIndex;
    iOffset += iPixelStep;
    if (++iColumn == nLineLength) {
      iColumn = 0;
      iOffset += iLineSkip;
    }
  }
  int Get(LPixelColour* out, int count);

  const unsigned char* Current() const { return pData + iOffset; }

  static LPixelColour ReadB8G8R8A8(const LImageConstIterator& it);
  static LPixelColour ReadB8G8R8(const LImageConstIterator& it);
  static LPixelColour ReadB5G6R5(const LImageConstIterator& it);
  static LPixelColour ReadB5G5R5A1(const LImageConstIterator& it);
  static LPixelColour ReadB5G5R5X1(const LImageConstIterator& it);
  static LPixelColour ReadR8G8B8A8(const LImageConstIterator& it);
  static LPixelColour ReadI8(const LImageConstIterator& it);
  static LPixelColour ReadInvalid(const LImageConstIterator& it);

 protected:
  LImageConstIterator() = default;
  void Construct(LImageBuffer const& image, int x, int y, int width, int height, int order, bool checkRect);
};

class LImageIterator : public LImageConstIterator {
 public:
  typedef void (*WriteFunc)(LImageIterator&, LPixelColour const&);

  WriteFunc pfnWrite = &WriteInvalid;
  // Kept beside pData because that one points to const; both are offset by iOffset, so one Advance
  // moves reading and writing together.
  unsigned char* pDataWrite = nullptr;

  LImageIterator(LImageBuffer& image, int order);
  LImageIterator(LImageBuffer& image, int x, int y, int width, int height, int order);

  void Write(LPixelColour const& colour) { pfnWrite(*this, colour); }
  unsigned char* CurrentWrite() const { return pDataWrite + iOffset; }

  static void WriteB8G8R8A8(LImageIterator& it, LPixelColour const& c);
  static void WriteB8G8R8(LImageIterator& it, LPixelColour const& c);
  static void WriteB5G6R5(LImageIterator& it, LPixelColour const& c);
  static void WriteB5G5R5A1(LImageIterator& it, LPixelColour const& c);
  static void WriteB5G5R5X1(LImageIterator& it, LPixelColour const& c);
  static void WriteR8G8B8A8(LImageIterator& it, LPixelColour const& c);
  static void WriteI8(LImageIterator& it, LPixelColour const& c);
  static void WriteInvalid(LImageIterator& it, LPixelColour const& c);

 private:
  void SetWriter(LImageBuffer& image);
};

// Rows of the main plane in display order. Stepping past either end leaves
// pCurrent null instead of pointing outside the plane.
template <class Byte>
class LImageScanlineIteratorT {
 public:
  Byte* pFirst = nullptr;
  Byte* pLast = nullptr;
  Byte* pCurrent = nullptr;
  unsigned long nStride = 0;
  bool bUpsideDown = false;

  // The bounds are inclusive: pLast is the start of a row that still has to be visited.
  bool IsInside() const { return pCurrent != nullptr && pFirst <= pCurrent && pCurrent <= pLast; }
  Byte* Get() const { return pCurrent; }
  void Next() {
    // With a zero stride pCurrent would stay on one row for ever, so the walk ends after that row.
    if (!pCurrent || nStride == 0) {
      pCurrent = nullptr;
      return;
    }
    if (bUpsideDown) {
      // The distance is compared before the move, so no pointer outside the plane is formed. With
      // stride 100, pFirst + 100 may step back once; at pFirst the distance 0 is below 100 and the
      // walk ends.
      pCurrent = static_cast<size_t>(pCurrent - pFirst) >= nStride ? pCurrent - nStride : nullptr;
    } else {
      pCurrent = static_cast<size_t>(pLast - pCurrent) >= nStride ? pCurrent + nStride : nullptr;
    }
  }

 protected:
  // Here data is the row at the lowest address and last the one at the highest, whatever the
  // display order. The byte offset shifts both alike, so their distance stays a whole number of
  // strides, as Next needs.
  void ResetRows(Byte* data, Byte* last, unsigned long stride, bool upsideDown, unsigned long offset) {
    if (!data || !last) {
      pFirst = pLast = pCurrent = nullptr;
      nStride = stride;
      bUpsideDown = upsideDown;
      return;
    }
    pFirst = data + offset;
    pLast = last + offset;
    nStride = stride;
    bUpsideDown = upsideDown;
    // The top display row of an upside-down image is the last in memory, so the walk starts there
    // and Next goes down in address.
    pCurrent = upsideDown ? pLast : pFirst;
  }
};

class LImageScanlineIterator : public LImageScanlineIteratorT<unsigned char> {
 public:
  LImageScanlineIterator() = default;
  LImageScanlineIterator(LImageBuffer& image, unsigned long offset) { Reset(image, offset); }
  void Reset(LImageBuffer& image, unsigned long offset) {
    ResetRows(image.GetData(), image.GetLastScanLine(), image.imf.nWidthBytes, image.imf.bUpsideDown, offset);
  }
};

class LImageScanlineConstIterator : public LImageScanlineIteratorT<const unsigned char> {
 public:
  LImageScanlineConstIterator() = default;
  LImageScanlineConstIterator(LImageBuffer const& image, unsigned long offset) { Reset(image, offset); }
  void Reset(LImageBuffer const& image, unsigned long offset) {
    ResetRows(image.GetData(), image.GetLastScanLine(), image.imf.nWidthBytes, image.imf.bUpsideDown, offset);
  }
};

// Rows of a chroma plane in memory order.
class LImageScanlinePlaneIterator : public LImageScanlineIteratorT<unsigned char> {
 protected:
  void ResetPlane(unsigned char* plane, LImageBuffer const& image, unsigned long stride, unsigned long offset) {
    // Rounds up so that an odd height keeps its last chroma row: 5 gives 3, 4 gives 2. The 64-bit
    // sum cannot overflow even at the largest int.
    int64_t rows = (static_cast<int64_t>(image.imf.iHeight) + 1) >> 1;
    if (!plane || rows < 1) {
      ResetRows(nullptr, nullptr, stride, false, offset);
      return;
    }
    ResetRows(plane, plane + static_cast<size_t>(rows - 1) * stride, stride, false, offset);
  }
};

class LImageScanlineIteratorU : public LImageScanlinePlaneIterator {
 public:
  LImageScanlineIteratorU(LImageBuffer const& image, unsigned long offset) { Reset(image, offset); }
  void Reset(LImageBuffer const& image, unsigned long offset) {
    ResetPlane(image.GetFirstScanLineU(), image, image.imf.nWidthBytesPlanarU, offset);
  }
};

class LImageScanlineIteratorV : public LImageScanlinePlaneIterator {
 public:
  LImageScanlineIteratorV(LImageBuffer const& image, unsigned long offset) { Reset(image, offset); }
  void Reset(LImageBuffer const& image, unsigned long offset) {
    ResetPlane(image.GetFirstScanLineV(), image, image.imf.nWidthBytesPlanarV, offset);
  }
};
