/*
 * Decoding and encoding are each driven by a Process overload taking a job that holds the stream
 * and the picture. Loading reads and checks the header, expands the runs plane by plane into a
 * 24-bit buffer and, for indexed files, swaps the indices for palette colours in a second pass.
 * Saving writes the header, then feeds every row to three run-length encoders and flushes them one
 * after another. Results are 0 for success, 1 for a stop request and 2 for a failure.
 */
#pragma once
// PCX: 24-bit three-plane, 256-colour and monochrome files, run-length encoded
// or not; written as 24-bit run-length encoded. Templates over the stream type;
// 16-bit fields little-endian.
#include <cstdint>
#include <cstring>

#include "base/gen/array.h"
#include "image/codecframe.h"
#include "image/image.h"
#include "image/imageiterator.h"

// Held in memory only: the fields are read and written one by one, so padding in this struct
// doesn't affect the file layout.
struct LCODEC_PCX_Header {
  uint8_t uManufacturer = 0;
  uint8_t uVersion = 0;
  uint8_t uEncoding = 0;
  uint8_t uBitsPerPixel = 0;
  uint16_t uXMin = 0;
  uint16_t uYMin = 0;
  uint16_t uXMax = 0;
  uint16_t uYMax = 0;
  uint16_t uHorizontalDPI = 0;
  uint16_t uVerticalDPI = 0;
  uint8_t uPlanes = 0;
  // Length of one plane's line including padding, so it may exceed what the width needs.
  uint16_t uBytesPerLine = 0;
};

template <class S>
struct LProcessPCXLoad {
  // Stream and picture are references and must outlive the job.
  S& stream;
  LImageBuffer& image;
  int32_t iBitsPerPixel = 0;

  LProcessPCXLoad(S& s, LImageBuffer& out) : stream(s), image(out) {}

  // Consumes the 128-byte header: 16 bytes of fields, 49 skipped, 3 for planes and line length, 60
  // skipped. The stream then stands at the pixel data.
  LProcessResult HeaderLoad(LCODEC_PCX_Header& h) {
    bool ok = stream.Read(&h.uManufacturer, 1) == 1 && stream.Read(&h.uVersion, 1) == 1 &&
              stream.Read(&h.uEncoding, 1) == 1 && stream.Read(&h.uBitsPerPixel, 1) == 1 &&
              stream.ReadUInt16LE(h.uXMin) && stream.ReadUInt16LE(h.uYMin) && stream.ReadUInt16LE(h.uXMax) &&
              stream.ReadUInt16LE(h.uYMax) && stream.ReadUInt16LE(h.uHorizontalDPI) &&
              stream.ReadUInt16LE(h.uVerticalDPI);
    if (!ok) return 2;
    LStreamSkip(stream, 49);
    if (stream.Read(&h.uPlanes, 1) != 1 || !stream.ReadUInt16LE(h.uBytesPerLine)) return 2;
    LStreamSkip(stream, 60);
    return 0;
  }
};

// Run-length encoder of one plane line at a time.
class LPCXRLEEncoder {
 public:
  // Encoded bytes of the current row. Appending doesn't check the capacity, so Init must have
  // reserved the worst case.
  LSizedArray<unsigned char> block;
  // Raw values since the last WriteRow; only its parity matters, for the padding byte.
  uint32_t nValues = 0;
  uint8_t uValue = 0;
  // Length of the pending run of uValue; 0 means none is pending.
  uint8_t uRun = 0;

  bool Init(uint32_t capacity) {
    block.Size = 0;
    nValues = 0;
    uValue = 0;
    uRun = 0;
    return block.SetArrayCapacityLarge(capacity);
  }
  void AppendValue(uint8_t b) {
    ++nValues;
    if (uRun && b == uValue) {
      // The count has six bits, so a run ends at 63. A hundred equal bytes become runs of 63 and
      // 37.
      if (++uRun == 63) EncodeRun();
      return;
    }
    if (uRun) EncodeRun();
    uValue = b;
    uRun = 1;
  }
  void EncodeRun() {
    // A lone byte below 0xC0 stands for itself. Higher ones would be read as a count, so 0xC5
    // becomes C1 C5; five times 0x20 becomes C5 20.
    if (uRun == 1 && uValue < 0xC0) {
      block.p[block.Size++] = uValue;
    } else {
      block.p[block.Size++] = static_cast<uint8_t>(0xC0 | uRun);
      block.p[block.Size++] = uValue;
    }
    uRun = 0;
  }
  template <class S>
  LProcessResult WriteRow(S& stream) {
    // The pending run must go out before the padding byte to keep the order, and it also stops
    // runs from crossing line ends.
    if (uRun) EncodeRun();
    // Every plane line decodes to the even bytes-per-line of the header.
    if (nValues & 1) block.p[block.Size++] = 0;
    nValues = 0;
    uint32_t n = block.Size;
    block.Size = 0;
    return stream.Write(block.p, n) == n ? 0 : 2;
  }
};

template <class S>
struct LProcessPCXSave {
  const LImageBuffer& image;
  S& stream;

  LProcessPCXSave(const LImageBuffer& img, S& s) : image(img), stream(s) {}

  // Writes the same 128-byte layout that HeaderLoad reads. The first two bytes are constants, so
  // uManufacturer and uVersion of h are not consulted; the final word and 58 zeros fill the 60
  // bytes the loader skips.
  LProcessResult HeaderSave(const LCODEC_PCX_Header& h) {
    static const unsigned char zeros[58] = {};
    bool ok = stream.Write("\x0a\x05", 2) == 2 && stream.Write(&h.uEncoding, 1) == 1 &&
              stream.Write(&h.uBitsPerPixel, 1) == 1 && stream.WriteUInt16LE(h.uXMin) &&
              stream.WriteUInt16LE(h.uYMin) && stream.WriteUInt16LE(h.uXMax) && stream.WriteUInt16LE(h.uYMax) &&
              stream.WriteUInt16LE(h.uHorizontalDPI) && stream.WriteUInt16LE(h.uVerticalDPI) &&
              stream.Write(zeros, 49) == 49 && stream.Write(&h.uPlanes, 1) == 1 &&
              stream.WriteUInt16LE(h.uBytesPerLine) && stream.WriteUInt16LE(1) && stream.Write(zeros, 58) == 58;
    return ok ? 0 : 2;
  }
};

template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessPCXLoad<S>& job) {
  LImageCodecSetStatus(pi, "Decoding %s image", "PCX");
  LCODEC_PCX_Header h;
  if (job.HeaderLoad(h) != 0) return 2;
  if (h.uVersion == 1 || h.uVersion > 5) return 2;
  if (h.uBitsPerPixel != 8 && h.uBitsPerPixel != 1) return 2;
  if (h.uBitsPerPixel == 1 && h.uPlanes != 1) return 2;
  if (h.uPlanes != 3 && h.uPlanes != 1) return 2;
  if (h.uXMin > h.uXMax || h.uYMin > h.uYMax) return 2;
  // The bounds are inclusive: columns 0 to 639 make a width of 640.
  const int64_t width = int64_t{h.uXMax} - h.uXMin + 1;
  const int64_t height = int64_t{h.uYMax} - h.uYMin + 1;
  const bool mono = h.uBitsPerPixel == 1;
  // A line must cover the whole width, or pixels would stay undecoded. In monochrome, 10 pixels
  // need 2 bytes.
  if (h.uBytesPerLine < (mono ? (width + 7) / 8 : width)) return 2;

  LImageBuffer& image = job.image;
  if (!LImageCodecNewBuffer(image, width, height, PF_B8G8R8)) return 2;
  // Dots per inch become dots per metre: 300 gives 11811.
  image.imf.HorizontalResolution = static_cast<uint32_t>(h.uHorizontalDPI / 0.0254);
  image.imf.VerticalResolution = static_cast<uint32_t>(h.uVerticalDPI / 0.0254);

  pi.SetProgress(0);
  if (pi.IsToStop()) return 1;

  const bool rle = h.uEncoding != 0;
  const uint32_t stride = image.imf.nWidthBytes;
  // The run state lives outside the loops because a run may continue into the next plane or row.
  uint32_t count = 0;
  uint8_t data = 0;
  LImageCodecProgress progress;
  for (int64_t y = 0; y < height; ++y) {
    unsigned char* row = image.GetData() + static_cast<size_t>(y) * stride;
    for (int plane = 0; plane < h.uPlanes; ++plane) {
      int64_t x = 0;
      for (uint32_t i = 0; i < h.uBytesPerLine; ++i) {
        // A loop, not a single test: the byte 0xC0 gives a count of 0, and another code must then
        // be read.
        while (count == 0) {
          uint8_t b;
          if (job.stream.Read(&b, 1) != 1) return 2;
          if (b < 0xC0 || !rle) {
            data = b;
            count = 1;
          } else {
            count = b & 0x3F;
            if (job.stream.Read(&data, 1) != 1) return 2;
          }
        }
        --count;
        // Padding bytes beyond the width are still consumed, which keeps the next line in step.
        if (x >= width) continue;
        if (mono) {
          // The highest bit is the leftmost pixel, and a set bit is white. At width 10 the second
          // byte yields only two pixels.
          for (int bit = 7; bit >= 0 && x < width; --bit, ++x) {
            uint8_t v = (data >> bit) & 1 ? 255 : 0;
            row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = v;
          }
        } else {
          // Planes 0, 1, 2 are red, green, blue; a colour index waits in red.
          row[x * 3 + 2 - plane] = data;
          ++x;
        }
      }
    }
    if (progress.Update(pi, static_cast<double>(y + 1) / static_cast<double>(height))) return 1;
  }
  // A run reaching past the last line means the data doesn't fit the header's size.
  if (count != 0) return 2;

  // The palette is expected directly after the pixel data, introduced by a byte of 12.
  if (!mono && h.uPlanes == 1) {
    uint8_t marker;
    if (job.stream.Read(&marker, 1) != 1 || marker != 12) return 2;
    unsigned char palette[768] = {};
    job.stream.Read(palette, sizeof palette);  // missing entries stay black
    for (int64_t y = 0; y < height; ++y) {
      unsigned char* p = image.GetData() + static_cast<size_t>(y) * stride;
      for (int64_t x = 0; x < width; ++x, p += 3) {
        // The entry is located before p[2], which holds the index, is overwritten. Index 255
        // starts at 765, the last entry of the table. Entries are red first, pixels blue first.
        const unsigned char* e = palette + p[2] * 3;
        p[0] = e[2];
        p[1] = e[1];
        p[2] = e[0];
      }
    }
  }
  // 24, 8 or 1, the depth of the file and not of the buffer; set only on success.
  job.iBitsPerPixel = h.uPlanes * h.uBitsPerPixel;
  return 0;
}

template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessPCXSave<S>& job) {
  LImageCodecSetStatus(pi, "Encoding %s image", "PCX");
  const LImageBuffer& image = job.image;
  const int64_t width = image.imf.iWidth, height = image.imf.iHeight;
  // The header's 16-bit fields hold the last column and row and the even line length.
  if (!image.IsValid() || width < 1 || height < 1 || width > 65534 || height > 65536) return 2;
  LCODEC_PCX_Header h;
  h.uManufacturer = 10;
  h.uVersion = 5;
  h.uEncoding = 1;
  h.uBitsPerPixel = 8;
  h.uXMax = static_cast<uint16_t>(width - 1);
  h.uYMax = static_cast<uint16_t>(height - 1);
  h.uHorizontalDPI = static_cast<uint16_t>(static_cast<int64_t>(image.imf.HorizontalResolution * 0.0254));
  h.uVerticalDPI = static_cast<uint16_t>(static_cast<int64_t>(image.imf.VerticalResolution * 0.0254));
  h.uPlanes = 3;
  // Rounded up to even, so width 5 gives 6, matching the byte WriteRow adds.
  h.uBytesPerLine = static_cast<uint16_t>(width + (width & 1));
  if (job.HeaderSave(h) != 0) return 2;

  LPCXRLEEncoder planes[3];
  // The worst case is two bytes for each value, when no neighbours match and all are 0xC0 or
  // above.
  for (LPCXRLEEncoder& e : planes)
    if (!e.Init(2u * h.uBytesPerLine + 1)) return 2;
  LImageConstIterator it(image, LImageOrderCode('t', 'l', 't', 'r'));
  for (int64_t y = 0; y < height; ++y) {
    // The iterator isn't reset between rows, so it must advance exactly once per pixel.
    for (int64_t x = 0; x < width; ++x, it.Advance()) {
      LPixelColour c = it.Read();
      planes[0].AppendValue(c.red);
      planes[1].AppendValue(c.green);
      planes[2].AppendValue(c.blue);
    }
    // Written in red, green, blue order, the plane order the loader expects.
    for (LPCXRLEEncoder& e : planes)
      if (e.WriteRow(job.stream) != 0) return 2;
    pi.SetProgress(static_cast<double>(y + 1) / static_cast<double>(height));
    // A stop leaves the rows written so far in the stream.
    if (pi.IsToStop()) return 1;
  }
  return 0;
}
