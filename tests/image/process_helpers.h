/*
 * Supplies a picture whose pixels tests can set and read as plain integers by display position,
 * whatever the row order or padding. The constructor allocates the buffer and fills it; the pixel
 * accessors all go through Row() and Bpp(), while Plane() addresses 4:2:0 data directly.
 */
#pragma once
// Small pictures for the processor tests: any format, bottom-up or with padded rows.
#include <cstring>
#include <vector>

#include "image/imagebuffer.h"

struct TestPicture {
  LImageBuffer buf;
  TestPicture(pixelformat_t pf, int w, int h, bool upsideDown = false, int pad = 0) {
    LImageFormat f;
    f.pf = pf;
    f.iWidth = w;
    f.iHeight = h;
    f.SetDefaultAlignment();
    // Padding goes on top of the default strides, so it must follow SetDefaultAlignment().
    f.nWidthBytes += pad;
    if (f.nWidthBytesPlanarU) {
      f.nWidthBytesPlanarU += pad;
      f.nWidthBytesPlanarV += pad;
    }
    f.bUpsideDown = upsideDown;
    buf.AllocateNewBuffer(f);
    // A known fill, padding included, lets tests recognise bytes that were never written.
    std::memset(buf.GetData(), 0xEE, f.CalculateBufferSize());
  }
  // Every format other than 0 and 1 counts as two bytes, so the pixel accessors do not suit 8-bit
  // or planar pictures.
  int Bpp() const { return buf.imf.pf == 0 ? 4 : (buf.imf.pf == 1 ? 3 : 2); }
  unsigned char* Row(int y) const {
    const LImageFormat& f = buf.imf;
    return buf.GetData() + static_cast<size_t>(f.bUpsideDown ? f.iHeight - 1 - y : y) * f.nWidthBytes;
  }
  uint32_t Get(int x, int y) const {
    // Only Bpp() bytes are copied, so the rest must already be zero.
    uint32_t v = 0;
    std::memcpy(&v, Row(y) + x * Bpp(), Bpp());
    return v;
  }
  void Set(int x, int y, uint32_t v) { std::memcpy(Row(y) + x * Bpp(), &v, Bpp()); }
  // Blue channel of a 32-bit picture; others zero, alpha 255.
  void SetBlueRow(int y, const std::vector<int>& values) {
    // Values must lie in 0..255; larger ones would spill into green.
    for (size_t x = 0; x < values.size(); ++x) Set(static_cast<int>(x), y, 0xFF000000u | static_cast<uint32_t>(values[x]));
  }
  std::vector<int> BlueRow(int y) const {
    std::vector<int> out;
    for (int x = 0; x < buf.imf.iWidth; ++x) out.push_back(static_cast<int>(Get(x, y) & 255));
    return out;
  }
  std::vector<uint32_t> All() const {
    std::vector<uint32_t> out;
    for (int y = 0; y < buf.imf.iHeight; ++y)
      for (int x = 0; x < buf.imf.iWidth; ++x) out.push_back(Get(x, y));
    return out;
  }
  void Fill(uint32_t seed) {
    for (int y = 0; y < buf.imf.iHeight; ++y)
      for (int x = 0; x < buf.imf.iWidth; ++x) {
        // Unsigned wrap-around makes the sequence repeatable for a given seed. The shift below
        // discards the lowest bits, which repeat after short periods in such a generator.
        seed = seed * 1103515245u + 12345u;
        Set(x, y, seed >> 7);
      }
  }
  // Planes of 4:2:0 pictures, memory order.
  unsigned char* Plane(int k, int row) const {
    const LImageFormat& f = buf.imf;
    if (k == 0) return buf.GetData() + static_cast<size_t>(row) * f.nWidthBytes;
    return (k == 1 ? buf.GetFirstScanLineU() : buf.GetFirstScanLineV()) +
           static_cast<size_t>(row) * (k == 1 ? f.nWidthBytesPlanarU : f.nWidthBytesPlanarV);
  }
};
