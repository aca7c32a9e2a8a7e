/*
 * Reads and writes one-bit WBMP pictures by way of a BGR buffer with three bytes per pixel. The
 * job structs carry stream, picture and the multi-byte integer coding, while the Process overloads
 * handle header fields first and then rows packed into whole bytes, highest bit leftmost. The
 * writer converts other pixel formats to BGR and decides between black and white with rand, so the
 * same picture can give different output.
 */
#pragma once
// Wireless bitmaps (type 0): one bit per pixel, 1 white; width and height as
// multi-byte integers. The writer dithers colour pictures to black and white.
// Templates over the stream type.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/gen/array.h"
#include "image/codecconvert.h"
#include "image/codecframe.h"
#include "image/image.h"
#include "image/imageiterator.h"

template <class S>
struct LProcessWBMPLoad {
  S& stream;
  LImageBuffer& image;
  int32_t iBitsPerPixel = 0;

  LProcessWBMPLoad(S& s, LImageBuffer& out) : stream(s), image(out) {}

  // Values beyond 32 bits name no picture: refused.
  LProcessResult ReadMultiByteInteger(unsigned int& value) {
    uint64_t v = 0;
    for (;;) {
      uint8_t b;
      if (stream.Read(&b, 1) != 1) return 2;
      // Seven bits per byte, highest group first, with the top bit set while more follow: 0x82
      // 0x40 gives 2 * 128 + 64 = 320. The check after each byte keeps v below 2^32, so the next
      // shift cannot overflow 64 bits.
      v = (v << 7) | (b & 0x7F);
      if (v > 0xFFFFFFFFu) return 2;
      if (!(b & 0x80)) break;
    }
    value = static_cast<unsigned int>(v);
    return 0;
  }
};

template <class S>
struct LProcessWBMPSave {
  const LImageBuffer& image;
  S& stream;

  LProcessWBMPSave(const LImageBuffer& img, S& s) : image(img), stream(s) {}

  LProcessResult WriteMultiByteInteger(unsigned int value) {
    // Four groups of seven bits hold 28 bits, so the mask keeps n within both arrays.
    value &= 0x0FFFFFFFu;
    uint8_t b[4];
    int n = 0;
    do {
      b[n++] = static_cast<uint8_t>(value & 0x7F);
      value >>= 7;
    } while (value);
    uint8_t out[4];
    // The groups were split off lowest first and are reversed here; all but the last get the
    // continuation bit.
    for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(b[n - 1 - i] | (i + 1 < n ? 0x80 : 0));
    return stream.Write(out, static_cast<uint32_t>(n)) == static_cast<uint32_t>(n) ? 0 : 2;
  }
};

template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessWBMPLoad<S>& job) {
  LImageCodecSetStatus(pi, "Decoding %s image", "WBMP");
  unsigned int type, width, height;
  uint8_t fixed;
  if (job.ReadMultiByteInteger(type) != 0 || type != 0) return 2;
  if (job.stream.Read(&fixed, 1) != 1 || fixed != 0) return 2;
  if (job.ReadMultiByteInteger(width) != 0 || job.ReadMultiByteInteger(height) != 0) return 2;
  pi.SetProgress(0);
  if (pi.IsToStop()) return 1;
  LImageBuffer& image = job.image;
  if (!LImageCodecNewBuffer(image, width, height, PF_B8G8R8)) return 2;
  const uint32_t rowBytes = (width + 7) / 8;
  LSizedArray<unsigned char> row;
  if (!row.SetArrayCapacityLarge(rowBytes)) return 2;
  LImageCodecProgress progress;
  uint32_t y = 0;
  for (LImageScanlineIterator it(image, 0); it.IsInside() && y < height; it.Next(), ++y) {
    if (job.stream.Read(row.p, rowBytes) != rowBytes) return 2;
    unsigned char* dst = it.Get();
    for (uint32_t x = 0; x < width; ++x, dst += 3) {
      // Pixel x = 9, for example, is in byte 1 under mask 0x40.
      const uint8_t v = (row.p[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      dst[0] = dst[1] = dst[2] = v;
    }
    if (progress.Update(pi, static_cast<double>(y + 1) / static_cast<double>(height))) return 1;
  }
  job.iBitsPerPixel = 2;
  return 0;
}

template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessWBMPSave<S>& job) {
  LImageCodecSetStatus(pi, "Encoding %s image", "WBMP");
  const LImageBuffer* image = &job.image;
  LImageBuffer converted;
  if (image->imf.pf != PF_B8G8R8) {
    if (!LImageCodecConvertCopy(converted, *image, PF_B8G8R8)) return 2;
    image = &converted;
  }
  if (!image->IsValid()) return 2;
  const uint32_t width = static_cast<uint32_t>(image->imf.iWidth);
  const uint32_t height = static_cast<uint32_t>(image->imf.iHeight);
  if (job.WriteMultiByteInteger(0) != 0 || job.stream.Write("", 1) != 1 || job.WriteMultiByteInteger(width) != 0 ||
      job.WriteMultiByteInteger(height) != 0)
    return 2;
  const uint32_t rowBytes = (width + 7) / 8;
  LSizedArray<unsigned char> row;
  if (!row.SetArrayCapacityLarge(rowBytes)) return 2;
  double counter = 0;
  for (LImageScanlineConstIterator it(*image, 0); it.IsInside(); it.Next()) {
    // The loop only sets white bits, so each row must start black; this also zeroes the padding
    // bits.
    memset(row.p, 0, rowBytes);
    const unsigned char* p = it.Get();
    for (uint32_t x = 0; x < width; ++x, p += 3, counter += 1) {
      const double L = 0.11 * p[0] / 255 + 0.59 * p[1] / 255 + 0.3 * p[2] / 255;
      // A random threshold between 0.25 and 0.75, drawn for every pixel.
      const double T = ((rand() % 1000) / 999.0 - 0.5) * 0.5 + 0.5;
      bool white;
      if (L <= 0.1) {
        white = false;
      } else if (L >= 0.9) {
        white = true;
      } else {
        // A to B is the ratio of white to black, and P is counter modulo A + B. L = 0.75 gives 3
        // and 1: P runs 0, 1, 2, 3 and three of four pixels turn white. L = 0.25 gives 1 and 3, so
        // one in four does. The limits above keep both divisors away from 0.
        const double A = L >= 0.5 ? L / (1 - L) : 1;
        const double B = L >= 0.5 ? 1 : (1 - L) / L;
        const double P = counter - (A + B) * static_cast<double>(static_cast<int64_t>(counter / (A + B)));
        // A coin toss per pixel picks either the regular pattern or the random threshold.
        white = (rand() & 1) ? A > P : L > T;
      }
      if (white) row.p[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
    }
    if (job.stream.Write(row.p, rowBytes) != rowBytes) return 2;
  }
  return 0;
}
