/*
 * Picks the library codec for a picture and turns its true or false into a process result.
 * Decoding chooses by the leading bytes; encoding first packs the pixels into tight rows of R, G,
 * B and perhaps A. The codecs do not receive the process interface, so a stop request is noticed
 * only around their calls, not during them.
 */
#include "image/codecs/system.h"

#include <cstring>

#include "image/imageiterator.h"

namespace {
enum Kind { kUnknown, kJPEG, kPNG, kTIFF, kJPEG2000 };

// Each test checks the length before it reads, so short data ends as kUnknown.
Kind Recognise(const unsigned char* d, size_t n) {
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return kJPEG;
  if (n >= 8 && memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return kPNG;
  if (n >= 4 && (memcmp(d, "II*\0", 4) == 0 || memcmp(d, "MM\0*", 4) == 0)) return kTIFF;
  if (n >= 12 && memcmp(d, "\0\0\0\x0cjP  \r\n\x87\n", 12) == 0) return kJPEG2000;
  if (n >= 4 && d[0] == 0xFF && d[1] == 0x4F && d[2] == 0xFF && d[3] == 0x51) return kJPEG2000;
  return kUnknown;
}
}  // namespace

LProcessResult LSystemImageDecode(LProcessInterface& pi, const unsigned char* data, size_t size, bool preferRaw,
                                  LImageBuffer& out, int32_t& bitsPerPixel) {
  bitsPerPixel = 0;
  if (!data || size == 0) return 2;
  if (pi.IsToStop()) return 1;
  // The codec reports into a local value, so a failed or stopped decode leaves bitsPerPixel at 0.
  int32_t bpp = 0;
  bool ok = false;
  // Camera files are mostly TIFF inside: the raw reader sees them first when asked for raw.
  if (preferRaw) ok = LCamRAWDecode(data, size, out, bpp);
  if (!ok) {
    switch (Recognise(data, size)) {
      case kJPEG: ok = LJPEGDecode(data, size, out, bpp); break;
      case kPNG: ok = LPNGDecode(data, size, out, bpp); break;
      case kTIFF: ok = LTIFFDecode(data, size, out, bpp); break;
      case kJPEG2000: ok = LJPEG2000Decode(data, size, out, bpp); break;
      // With preferRaw the raw reader has already failed on this data and is not tried again.
      case kUnknown: ok = !preferRaw && LCamRAWDecode(data, size, out, bpp); break;
    }
  }
  if (!ok) return 2;
  // A stop seen here returns 1 although out already holds the picture.
  if (pi.IsToStop()) return 1;
  bitsPerPixel = bpp;
  return 0;
}

LProcessResult LSystemImageEncode(LProcessInterface& pi, const LImageBuffer& image, int32_t format, int32_t quality,
                                  std::vector<unsigned char>& out) {
  if (!image.IsValid()) return 2;
  const int pf = image.imf.pf;
  if (pf != PF_B8G8R8A8 && pf != PF_B8G8R8 && pf != PF_B5G5R5X1) return 2;
  LSystemImageRows rows;
  rows.iWidth = image.imf.iWidth;
  rows.iHeight = image.imf.iHeight;
  // JPEG has no alpha; the other formats keep the alpha of a 32-bit picture.
  rows.bAlpha = pf == PF_B8G8R8A8 && format != kLSystemImageJPEG;
  rows.uXPelsPerMeter = image.imf.HorizontalResolution;
  rows.uYPelsPerMeter = image.imf.VerticalResolution;
  const uint32_t bytes = rows.bAlpha ? 4 : 3;
  // Computed in 64 bits: 40000 x 40000 x 3 is 4.8 billion, more than 32 bits hold, and is refused
  // below.
  const uint64_t total = static_cast<uint64_t>(rows.iWidth) * rows.iHeight * bytes;
  if (total > 0xFFFFFFF0u) return 2;
  std::vector<unsigned char> packed(total);
  // rows only borrows this memory, so packed must live until the encoder returns.
  rows.pData = packed.data();
  rows.nStride = static_cast<uint32_t>(rows.iWidth) * bytes;
  // Display order whatever the picture's row order.
  unsigned char* p = packed.data();
  // Reading through the iterator gives colours by name, so the three accepted formats yield the
  // same byte order.
  for (LImageConstIterator it(image, LImageOrderCode('t', 'l', 't', 'r')); it.IsInside(); it.Advance()) {
    LPixelColour c = it.Read();
    *p++ = c.red;
    *p++ = c.green;
    *p++ = c.blue;
    if (rows.bAlpha) *p++ = c.alpha;
  }
  if (pi.IsToStop()) return 1;
  bool ok = false;
  switch (format) {
    case kLSystemImageJPEG: ok = LJPEGEncode(rows, quality, out); break;
    case kLSystemImageJPEG2000: ok = LJPEG2000Encode(rows, quality, out); break;
    case kLSystemImagePNG: ok = LPNGEncode(rows, out); break;
    case kLSystemImageTIFF: ok = LTIFFEncode(rows, out); break;
    default: break;
  }
  return ok ? 0 : 2;
}
