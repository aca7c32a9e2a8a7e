/*
 * Converts Sun raster streams to an image buffer and back, one row at a time. Loading reads the
 * header, then the colour map if there is one, then has ReadScanLineData fill a row buffer that is
 * copied or expanded into the image. Byte-encoded data carries state from row to row in the job,
 * so rows must be read in order. Saving converts other pixel formats first and pads each row to an
 * even length. Results are 0 for done, 1 for stopped and 2 for failure.
 */
#pragma once
// Sun raster files: 1, 8, 24 and 32 bits, old, standard, byte-encoded and RGB
// types, with or without an RGB colour map; written as standard 24-bit.
// Templates over the stream type; header numbers big-endian.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/gen/array.h"
#include "image/codecconvert.h"
#include "image/codecframe.h"
#include "image/image.h"
#include "image/imageiterator.h"

constexpr uint32_t kLRASMagic = 0x59A66A95u;

// The words stand in file order. The zero defaults serve the writer too: it leaves the map fields
// alone and so declares no colour map.
struct LCODEC_RAS_Header {
  uint32_t uMagic = 0;
  uint32_t uWidth = 0;
  uint32_t uHeight = 0;
  uint32_t uDepth = 0;
  uint32_t uLength = 0;
  uint32_t uType = 0;  // 0 old, 1 standard, 2 byte-encoded, 3 RGB
  uint32_t uMapType = 0;  // 0 none, 1 RGB
  uint32_t uMapLength = 0;
};

template <class S>
struct LProcessRASLoad {
  S& stream;
  LImageBuffer& image;
  int32_t iBitsPerPixel = 0;
  // A run that crossed a row end: bytes still owed and their value.
  uint32_t uRunOwed = 0;
  uint8_t uRunValue = 0;

  LProcessRASLoad(S& s, LImageBuffer& out) : stream(s), image(out) {}

  // Only a short read fails here; Process judges the values.
  LProcessResult HeaderLoad(LCODEC_RAS_Header& h) {
    bool ok = stream.ReadUInt32BE(h.uMagic) && stream.ReadUInt32BE(h.uWidth) && stream.ReadUInt32BE(h.uHeight) &&
              stream.ReadUInt32BE(h.uDepth) && stream.ReadUInt32BE(h.uLength) && stream.ReadUInt32BE(h.uType) &&
              stream.ReadUInt32BE(h.uMapType) && stream.ReadUInt32BE(h.uMapLength);
    return ok ? 0 : 2;
  }

  // length includes the pad byte, for raw and byte-encoded data alike, so that the next row starts
  // in the right place.
  bool ReadScanLineData(uint32_t type, unsigned char* row, uint32_t length) {
    if (type == 0 || type == 1 || type == 3) return stream.Read(row, length) == length;
    if (type == 2) return ReadLineRLEData(row, length);
    return false;
  }

  bool ReadLineRLEData(unsigned char* row, uint32_t length) {
    // Pays out what the previous row's last run left over. A run may span several rows, in which
    // case this fills the whole row and the loop is not entered.
    uint32_t at = std::min(uRunOwed, length);
    memset(row, uRunValue, at);
    uRunOwed -= at;
    while (at < length) {
      uint8_t b;
      if (stream.Read(&b, 1) != 1) return false;
      // 0x80 is the escape: followed by 0 it stands for a single 0x80 byte, followed by n and v
      // for n + 1 copies of v.
      if (b != 0x80) {
        row[at++] = b;
        continue;
      }
      uint8_t n;
      if (stream.Read(&n, 1) != 1) return false;
      if (n == 0) {
        row[at++] = 0x80;
        continue;
      }
      uint8_t v;
      if (stream.Read(&v, 1) != 1) return false;
      // With room for 2 bytes, the packet 0x80 5 9 writes two 9s now and leaves 6 - 2 = 4 owed to
      // the next row. uRunOwed is 0 whenever the loop runs, so setting it loses nothing.
      uint32_t k = std::min<uint32_t>(n + 1u, length - at);
      memset(row + at, v, k);
      at += k;
      uRunOwed = n + 1u - k;
      uRunValue = v;
    }
    return true;
  }

  // Used when there is no map: a set bit is black, and the leftmost pixel is the top bit.
  static void ConvertMono2RGB(const unsigned char* bits, unsigned char* dst, uint32_t count) {
    for (uint32_t x = 0; x < count; ++x, dst += 3) {
      uint8_t v = (bits[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
      dst[0] = dst[1] = dst[2] = v;
    }
  }
};

template <class S>
struct LProcessRASSave {
  const LImageBuffer& image;
  S& stream;

  LProcessRASSave(const LImageBuffer& img, S& s) : image(img), stream(s) {}

  LProcessResult HeaderSave(const LCODEC_RAS_Header& h) {
    bool ok = stream.WriteUInt32BE(h.uMagic) && stream.WriteUInt32BE(h.uWidth) && stream.WriteUInt32BE(h.uHeight) &&
              stream.WriteUInt32BE(h.uDepth) && stream.WriteUInt32BE(h.uLength) && stream.WriteUInt32BE(h.uType) &&
              stream.WriteUInt32BE(h.uMapType) && stream.WriteUInt32BE(h.uMapLength);
    return ok ? 0 : 2;
  }
};

template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessRASLoad<S>& job) {
  LImageCodecSetStatus(pi, "Decoding %s image", "RAS");
  LCODEC_RAS_Header h;
  if (job.HeaderLoad(h) != 0) return 2;
  // A run left over from an earlier decode with the same job would otherwise spill into the first
  // row.
  job.uRunOwed = 0;
  job.uRunValue = 0;
  const uint32_t depth = h.uDepth;
  if (h.uMagic != kLRASMagic || h.uType > 3) return 2;
  // Depths without a conversion are refused, as are map types nothing reads.
  if (depth != 1 && depth != 8 && depth != 24 && depth != 32) return 2;
  if ((depth == 1 || depth == 8) && h.uMapType > 1) return 2;
  if ((depth == 24 || depth == 32) && h.uMapType != 0) return 2;

  // The map is read whole: a length the file cannot hold fails before allocating.
  if (h.uMapLength > LStreamRemaining(job.stream) || h.uMapLength > gLImageDecodeMaxBytes) return 2;
  LSizedArray<unsigned char> map;
  // Read even when the map type is 0, so that the stream stands at the first row either way.
  if (h.uMapLength) {
    if (!map.SetArrayCapacityLarge(h.uMapLength)) return 2;
    if (job.stream.Read(map.p, h.uMapLength) != h.uMapLength) return 2;
  }
  const bool mapped = h.uMapType == 1;
  // The map is planar: P reds, P greens, P blues. With 768 bytes P is 256, and index 5 finds red
  // at 5, green at 261 and blue at 517. A mapped file without map bytes has P = 0, so its first
  // index is refused.
  const uint32_t P = h.uMapLength / 3;

  LImageBuffer& image = job.image;
  if (!LImageCodecNewBuffer(image, h.uWidth, h.uHeight, depth == 32 ? PF_B8G8R8A8 : PF_B8G8R8)) return 2;
  const uint64_t width = h.uWidth, height = h.uHeight;
  // Rows are padded to an even number of bytes: 3 pixels of 24 bits take 9, stored as 10. The sum
  // is 64-bit so that a large width cannot wrap before the size test.
  uint64_t rowLength = (width * depth + 7) / 8;
  rowLength += rowLength & 1;
  LSizedArray<unsigned char> row;
  if (rowLength > 0xFFFFFFF0u || !row.SetArrayCapacityLarge(static_cast<uint32_t>(rowLength))) return 2;

  pi.SetProgress(0);
  LImageCodecProgress progress;
  uint64_t y = 0;
  for (LImageScanlineIterator it(image, 0); it.IsInside() && y < height; it.Next(), ++y) {
    if (!job.ReadScanLineData(h.uType, row.p, static_cast<uint32_t>(rowLength))) return 2;
    unsigned char* dst = it.Get();
    if (depth == 24 || depth == 32) {
      // Copies the pixel bytes only; a pad byte stays behind in row.
      memcpy(dst, row.p, static_cast<size_t>(width * depth / 8));
    } else if (depth == 8) {
      for (uint64_t x = 0; x < width; ++x, dst += 3) {
        const uint8_t v = row.p[x];
        if (!mapped) {
          dst[0] = dst[1] = dst[2] = v;
          continue;
        }
        // An index past the map has no colour: the file is refused.
        if (v >= P) return 2;
        dst[0] = map.p[2 * P + v];
        dst[1] = map.p[P + v];
        dst[2] = map.p[v];
      }
    } else if (!mapped) {
      LProcessRASLoad<S>::ConvertMono2RGB(row.p, dst, static_cast<uint32_t>(width));
    } else {
      for (uint64_t x = 0; x < width; ++x, dst += 3) {
        // Shifts the pixel's bit down to an index of 0 or 1: x = 2 shifts by 5. With a map the
        // colours come from its entries, not from black and white.
        const uint32_t b = (row.p[x >> 3] >> (7 - (x & 7))) & 1;
        if (b >= P) return 2;
        dst[0] = map.p[2 * P + b];
        dst[1] = map.p[P + b];
        dst[2] = map.p[b];
      }
    }
    if (progress.Update(pi, static_cast<double>(y + 1) / static_cast<double>(height))) return 1;
  }
  job.iBitsPerPixel = 24;
  return 0;
}

template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessRASSave<S>& job) {
  LImageCodecSetStatus(pi, "Encoding %s image", "RAS");
  const LImageBuffer* image = &job.image;
  LImageBuffer converted;
  // The converted copy is declared outside this branch because image points to it until the last
  // row is written.
  if (image->imf.pf != PF_B8G8R8) {
    if (!LImageCodecConvertCopy(converted, *image, PF_B8G8R8)) return 2;
    image = &converted;
  }
  if (!image->IsValid()) return 2;
  LCODEC_RAS_Header h;
  h.uMagic = kLRASMagic;
  h.uWidth = static_cast<uint32_t>(image->imf.iWidth);
  h.uHeight = static_cast<uint32_t>(image->imf.iHeight);
  h.uDepth = 24;
  h.uType = 1;
  if (job.HeaderSave(h) != 0) return 2;
  const uint64_t pixelBytes = uint64_t{3} * h.uWidth;
  const uint64_t rowLength = pixelBytes + (pixelBytes & 1);
  LSizedArray<unsigned char> row;
  if (rowLength > 0xFFFFFFF0u || !row.SetArrayCapacityLarge(static_cast<uint32_t>(rowLength))) return 2;
  // Set once for all rows: 5 pixels make 15 bytes, padded to 16, and row.p[15] stays 0 because the
  // copies below stop before it. With an even pixel size there is no pad, and each copy overwrites
  // this byte.
  row.p[rowLength - 1] = 0;
  for (LImageScanlineConstIterator it(*image, 0); it.IsInside(); it.Next()) {
    memcpy(row.p, it.Get(), static_cast<size_t>(pixelBytes));
    if (job.stream.Write(row.p, static_cast<uint32_t>(rowLength)) != rowLength) return 2;
  }
  return 0;
}
