// Between the YUV layouts and ranges without a detour through RGB, and blank pictures.
#include <cstring>

#include "image/convert.h"
#include "image/imageiterator.h"

// Each chroma row serves two picture rows, so su and sv advance only after odd rows. With height
// 3, rows 0 and 1 share chroma row 0 and row 2 takes chroma row 1.
void LConvertYUV420PToYUYV422(LImageBuffer& dst, LImageBuffer const& src) {
  if (!LConvertCheck(dst, PF_YUYV422, src, PF_YUV420P)) return;
  const int width = src.imf.iWidth;
  const int height = src.imf.iHeight;
  const int chroma = (width + 1) >> 1;
  LImageScanlineConstIterator sy(src, 0);
  LImageScanlineIteratorU su(src, 0);
  LImageScanlineIteratorV sv(src, 0);
  LImageScanlineIterator d(dst, 0);
  for (int row = 0; row < height; ++row, sy.Next(), d.Next()) {
    const uint8_t* y = sy.Get();
    const uint8_t* u = su.Get();
    const uint8_t* v = sv.Get();
    uint8_t* w = d.Get();
    int j = 0;
    // The test keeps the right luma of each word inside the row. Width 5 gives two full words here
    // and leaves j = 2 for the branch below.
    for (; 2 * j + 1 < width; ++j, w += 4) {
      w[0] = y[2 * j];
      w[1] = u[j];
      w[2] = y[2 * j + 1];
      w[3] = v[j];
    }
    if (j < chroma) {
      // The right luma of the last word lies in the padding: repeat the left one.
      w[0] = w[2] = y[2 * j];
      w[1] = u[j];
      w[3] = v[j];
    }
    if (row & 1) {
      su.Next();
      sv.Next();
    }
  }
}

// Keeps the chroma of the upper row of each pair and drops that of the lower one; nothing is
// averaged. With an odd height the last row is an upper one, so its chroma is still written.
void LConvertYUYV422ToYUV420P(LImageBuffer& dst, LImageBuffer const& src) {
  if (!LConvertCheck(dst, PF_YUV420P, src, PF_YUYV422)) return;
  const int width = src.imf.iWidth;
  const int height = src.imf.iHeight;
  LImageScanlineConstIterator s(src, 0);
  LImageScanlineIterator dy(dst, 0);
  LImageScanlineIteratorU du(dst, 0);
  LImageScanlineIteratorV dv(dst, 0);
  for (int row = 0; row < height; ++row, s.Next(), dy.Next()) {
    const uint8_t* w = s.Get();
    uint8_t* y = dy.Get();
    const bool upper = (row & 1) == 0;
    uint8_t* u = du.Get();
    uint8_t* v = dv.Get();
    int x = 0;
    for (; x + 1 < width; x += 2, w += 4) {
      y[x] = w[0];
      y[x + 1] = w[2];
      if (upper) {
        u[x >> 1] = w[1];
        v[x >> 1] = w[3];
      }
    }
    // Odd width: the last word gives one luma and its chroma, and w[2] is not read. Width 5
    // arrives with x = 4 and writes chroma column 2.
    if (x < width) {
      y[x] = w[0];
      if (upper) {
        u[x >> 1] = w[1];
        v[x >> 1] = w[3];
      }
    }
    if (!upper) {
      du.Next();
      dv.Next();
    }
  }
}

namespace {
// Applies f to the luma rows (display order, both pictures), then the U and V rows.
template <class FY, class FC>
void MapPlanar(LImageBuffer& dst, LImageBuffer const& src, FY fy, FC fc) {
  const int width = src.imf.iWidth;
  const int chroma = (width + 1) >> 1;
  LImageScanlineConstIterator sy(src, 0);
  LImageScanlineIterator dy(dst, 0);
  // A pass ends as soon as either picture runs out of rows.
  for (; sy.IsInside() && dy.IsInside(); sy.Next(), dy.Next()) {
    const uint8_t* s = sy.Get();
    uint8_t* d = dy.Get();
    for (int x = 0; x < width; ++x) d[x] = fy(s[x]);
  }
  LImageScanlineIteratorU su(src, 0), du(dst, 0);
  for (; su.IsInside() && du.IsInside(); su.Next(), du.Next()) {
    const uint8_t* s = su.Get();
    uint8_t* d = du.Get();
    for (int x = 0; x < chroma; ++x) d[x] = fc(s[x]);
  }
  LImageScanlineIteratorV sv(src, 0), dv(dst, 0);
  for (; sv.IsInside() && dv.IsInside(); sv.Next(), dv.Next()) {
    const uint8_t* s = sv.Get();
    uint8_t* d = dv.Get();
    for (int x = 0; x < chroma; ++x) d[x] = fc(s[x]);
  }
}
}  // namespace

void LConvertYUVJ420PToYUV420P(LImageBuffer& dst, LImageBuffer const& src) {
  if (!LConvertCheck(dst, PF_YUV420P, src, PF_YUVJ420P)) return;
  // Luma 0 gives 16896 >> 10 = 16 and 255 gives 241041 >> 10 = 235, so no clamp is needed.
  MapPlanar(
      dst, src, [](uint8_t y) { return static_cast<uint8_t>((y * 879 + 16896) >> 10); },
      [](uint8_t s) {
        // Chroma 128 stays 128 and 255 gives 240. Input 0 gives 16000 >> 10 = 15, the one result
        // below 16, hence the clamp.
        int c = (s * 903 + 16000) >> 10;
        return static_cast<uint8_t>(c < 16 ? 16 : c);
      });
}

void LConvertYUV420PToYUVJ420P(LImageBuffer& dst, LImageBuffer const& src) {
  if (!LConvertCheck(dst, PF_YUVJ420P, src, PF_YUV420P)) return;
  InitCropTable();
  // Starting 1024 entries into the table makes room for negative indices: luma 0 gives index -19
  // and 255 gives 278, while chroma runs from -17 to 272.
  const uint8_t* crop = ff_cropTbl + 1024;
  MapPlanar(
      dst, src, [crop](uint8_t y) { return crop[(y * 1192 - 18560) >> 10]; },
      [crop](uint8_t s) { return crop[(s * 1161 - 17024) >> 10]; });
}

void LCreateBlankImage(LImageBuffer& image, LGuiColorAlpha colour) {
  if (!image.IsValid()) return;
  const LImageFormat& f = image.imf;
  const int R = colour.c.red >> 8, G = colour.c.green >> 8, B = colour.c.blue >> 8;
  const int A = colour.uAlpha;
  // Zero bytes are black in these two formats, so one fill does it. A non-zero alpha rules this
  // out for the 32-bit format, whose fourth byte must then be set.
  if (R == 0 && G == 0 && B == 0 &&
      (f.pf == PF_B8G8R8 || (f.pf == PF_B8G8R8A8 && A == 0))) {
    std::memset(image.GetData(), 0, f.CalculateBufferSize());
    return;
  }
  const size_t chromaRows = (static_cast<size_t>(f.iHeight) + 1) >> 1;
  int Y, U, V;
  switch (f.pf) {
    case PF_B8G8R8A8:
    case PF_B8G8R8:
    case PF_B5G6R5:
    case PF_B5G5R5A1:
    case PF_B5G5R5X1:
    case PF_R8G8B8A8:
      image.Clear(LPixelColour(static_cast<uint8_t>(B), static_cast<uint8_t>(G), static_cast<uint8_t>(R),
                               static_cast<uint8_t>(A)));
      return;
    case PF_YUV420P:
    case PF_YUYV422:
      // The luma weights add up to 879, so white gives 235 and black 16. The U and V weights each
      // cancel for greys, which leaves 128.
      Y = (263 * R + 516 * G + 100 * B + 16896) >> 10;
      U = ((-152 * R - 298 * G + 450 * B + 511) >> 10) + 128;
      V = ((450 * R - 377 * G - 73 * B + 511) >> 10) + 128;
      break;
    case PF_YUVJ420P:
      Y = (306 * R + 601 * G + 117 * B + 512) >> 10;
      // Adding 511 keeps the peak within a byte: blue 255 gives (130560 + 511) >> 10 = 127, so U
      // is 255. With 512 it would be 256 and wrap to 0.
      U = ((-173 * R - 339 * G + 512 * B + 511) >> 10) + 128;
      V = ((512 * R - 429 * G - 83 * B + 511) >> 10) + 128;
      break;
    default:
      return;
  }
  if (f.pf == PF_YUYV422) {
    const uint8_t word[4] = {static_cast<uint8_t>(Y), static_cast<uint8_t>(U), static_cast<uint8_t>(Y),
                             static_cast<uint8_t>(V)};
    const size_t words = (static_cast<size_t>(f.iWidth) + 1) >> 1;
    if (words * 4 > f.nWidthBytes) return;  // a stride too short for the width
    LImageScanlineIterator rows(image, 0);
    for (; rows.IsInside(); rows.Next()) {
      uint8_t* w = rows.Get();
      for (size_t j = 0; j < words; ++j) std::memcpy(w + 4 * j, word, 4);
    }
    return;
  }
  uint8_t* y = image.GetData();
  uint8_t* u = image.GetFirstScanLineU();
  uint8_t* v = image.GetFirstScanLineV();
  if (!y || !u || !v) return;
  // All rows of a plane get the same bytes, so row order does not matter and the fill may run over
  // the padding.
  std::memset(y, Y, static_cast<size_t>(f.nWidthBytes) * static_cast<size_t>(f.iHeight));
  std::memset(u, U, static_cast<size_t>(f.nWidthBytesPlanarU) * chromaRows);
  std::memset(v, V, static_cast<size_t>(f.nWidthBytesPlanarV) * chromaRows);
}
