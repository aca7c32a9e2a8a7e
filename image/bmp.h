/*
 * Reads and writes Windows bitmaps in two layers, each made of job objects that hold the stream
 * and picture and a Process overload that runs them. The BMP layer handles the file header and
 * leaves the rest to the DIB layer, which goes on from the same stream position. Loading checks
 * the header fields before it allocates the picture, then decodes direct, masked, indexed or
 * run-length pixels. Saving writes its size fields as 0 and fills them in at the end, so the
 * stream must be able to seek. Process returns 0 for success, 1 when stopped and 2 on failure.
 */
#pragma once
// Windows bitmaps: the 14-byte file header (BMP layer) in front of the
// device-independent bitmap (DIB layer: information header, colour table,
// pixel rows). Templates over the stream type; every integer little-endian.
#include <cstdint>
#include <cstring>

#include "base/gen/array.h"
#include "image/codecframe.h"
#include "image/image.h"
#include "image/imageiterator.h"

struct LCODEC_BMP_Header {
  uint16_t uType = 0;
  uint32_t uFileSize = 0;
  uint32_t uOffset = 0;  // of the pixel data from the start of this header
};

// Fields that a short header lacks keep these zeros, which the loader takes as no compression and
// no masks.
struct LCODEC_DIB_Header {
  uint32_t uSize = 0;
  uint32_t uWidth = 0;
  int32_t iHeight = 0;  // negative: rows stored top row first
  uint16_t uPlanes = 0;
  uint16_t uBitsPerPixel = 0;
  uint32_t uCompression = 0;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
  uint32_t uSizeImage = 0;
  uint32_t uXPelsPerMeter = 0;
  uint32_t uYPelsPerMeter = 0;
  uint32_t uClrUsed = 0;
  uint32_t uClrImportant = 0;
  uint32_t uRedMask = 0;
  uint32_t uGreenMask = 0;
  uint32_t uBlueMask = 0;
  uint32_t uAlphaMask = 0;
};

// One colour channel of a 16-bit or 32-bit pixel.
class LCODEC_DIB_MaskCode {
 public:
  // Numbers of the lowest and highest set bits of the mask: 10 and 14 for 0x7C00.
  int32_t iLowBit = 0;
  int32_t iHighBit = 0;
  uint32_t uMask = 0;

  LCODEC_DIB_MaskCode() = default;
  LCODEC_DIB_MaskCode& operator=(uint32_t mask) {
    // 33 lies above every bit number, so the first set bit replaces it. With a mask of 0 it stays,
    // and the loop in Read does not run.
    iLowBit = 33;
    iHighBit = 0;
    uMask = mask;
    for (int32_t b = 0; b < 32; ++b) {
      if (!(mask & (uint32_t{1} << b))) continue;
      if (b < iLowBit) iLowBit = b;
      if (b > iHighBit) iHighBit = b;
    }
    return *this;
  }
  bool Exists() const { return uMask != 0; }
  // The masked bits gathered into one number and scaled to 0..255.
  uint8_t Read(uint32_t value) const {
    // Bits are packed from the low end, which closes any gaps in the mask. The mask 0x7C00 has
    // five bits, so max is 31, and a gathered 16 becomes (16 * 255 + 15) / 31 = 132, while 31
    // becomes 255.
    uint64_t v = 0;
    int n = 0;
    for (int32_t b = iLowBit; b <= iHighBit && b < 32; ++b) {
      if (!(uMask & (uint32_t{1} << b))) continue;
      v |= static_cast<uint64_t>((value >> b) & 1u) << n;
      ++n;
    }
    uint64_t max = (uint64_t{1} << n) - 1;
    // An empty mask gathers no bits; without this return the next line would divide by zero.
    if (max == 0) return 0;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

template <class S>
struct LProcessDIBLoad {
  S& stream;
  uint64_t uPixelDataPosition;  // 0: not checked
  LImageBuffer& image;
  int32_t iBitsPerPixel = 0;

  LProcessDIBLoad(S& s, uint64_t position, LImageBuffer& out) : stream(s), uPixelDataPosition(position), image(out) {}

  LProcessResult HeaderLoad(LCODEC_DIB_Header& h) {
    // Clears values from an earlier use, since a 12-byte header fills only a few of the fields.
    h = LCODEC_DIB_Header();
    if (!stream.ReadUInt32LE(h.uSize)) return 2;
    // Smaller headers would send the stream backwards.
    if (h.uSize != 12 && h.uSize < 40) return 2;
    // The 12-byte form stores both sizes as unsigned 16-bit numbers, so its height cannot be
    // negative and its rows are read bottom row first.
    if (h.uSize == 12) {
      uint16_t w, hh;
      if (!stream.ReadUInt16LE(w) || !stream.ReadUInt16LE(hh)) return 2;
      h.uWidth = w;
      h.iHeight = hh;
    } else {
      uint32_t hh;
      if (!stream.ReadUInt32LE(h.uWidth) || !stream.ReadUInt32LE(hh)) return 2;
      h.iHeight = static_cast<int32_t>(hh);
    }
    if (!stream.ReadUInt16LE(h.uPlanes) || !stream.ReadUInt16LE(h.uBitsPerPixel)) return 2;
    if (h.uSize != 12) {
      if (!stream.ReadUInt32LE(h.uCompression) || !stream.ReadUInt32LE(h.uSizeImage) ||
          !stream.ReadUInt32LE(h.uXPelsPerMeter) || !stream.ReadUInt32LE(h.uYPelsPerMeter) ||
          !stream.ReadUInt32LE(h.uClrUsed) || !stream.ReadUInt32LE(h.uClrImportant))
        return 2;
      // A count of 0 stands for the full table of the depth: 16 entries at depth 4, 256 at depth
      // 8.
      if (h.uClrUsed == 0 && h.uBitsPerPixel < 9) h.uClrUsed = 1u << h.uBitsPerPixel;
    } else {
      h.uClrUsed = h.uBitsPerPixel < 9 ? 1u << h.uBitsPerPixel : 0;
    }
    // The four masks end at byte 56 of the header (40 + 16). What follows them is skipped, for
    // example 52 bytes of a 108-byte header, so the stream ends up at the colour table.
    if (h.uSize >= 56) {
      if (!stream.ReadUInt32LE(h.uRedMask) || !stream.ReadUInt32LE(h.uGreenMask) ||
          !stream.ReadUInt32LE(h.uBlueMask) || !stream.ReadUInt32LE(h.uAlphaMask))
        return 2;
      LStreamSkip(stream, static_cast<int64_t>(h.uSize) - 56);
    } else {
      LStreamSkip(stream, static_cast<int64_t>(h.uSize) - (h.uSize == 12 ? 12 : 40));
    }
    return 0;
  }
};

template <class S>
struct LProcessBMPLoad {
  S& stream;
  LImageBuffer& image;
  int32_t iBitsPerPixel = 0;

  LProcessBMPLoad(S& s, LImageBuffer& out) : stream(s), image(out) {}

  LProcessResult HeaderLoad(LCODEC_BMP_Header& h) {
    uint32_t reserved;
    // The fields add up to 14 bytes; the four reserved ones are read to move the stream on and
    // then dropped.
    if (!stream.ReadUInt16LE(h.uType) || !stream.ReadUInt32LE(h.uFileSize) || !stream.ReadUInt32LE(reserved) ||
        !stream.ReadUInt32LE(h.uOffset))
      return 2;
    return 0;
  }
};

template <class S>
struct LProcessDIBSave {
  const LImageBuffer& image;
  int32_t iPixelFormat;
  S& stream;
  int32_t iColoursUsed = 0;

  LProcessDIBSave(const LImageBuffer& img, int pf, S& s) : image(img), iPixelFormat(pf), stream(s) {}

  // The caller sets width, height, depth and resolution beforehand. uSizeImage goes out as 0 and
  // is written again once the rows are done.
  LProcessResult HeaderSave(LCODEC_DIB_Header& h) {
    h.uSize = 40;
    h.uPlanes = 1;
    if (h.uBitsPerPixel > 8) h.uClrUsed = 0;
    h.uClrImportant = h.uClrUsed;
    bool ok = stream.WriteUInt32LE(h.uSize) && stream.WriteUInt32LE(h.uWidth) &&
              stream.WriteUInt32LE(static_cast<uint32_t>(h.iHeight)) && stream.WriteUInt16LE(h.uPlanes) &&
              stream.WriteUInt16LE(h.uBitsPerPixel) && stream.WriteUInt32LE(h.uCompression) &&
              stream.WriteUInt32LE(h.uSizeImage) && stream.WriteUInt32LE(h.uXPelsPerMeter) &&
              stream.WriteUInt32LE(h.uYPelsPerMeter) && stream.WriteUInt32LE(h.uClrUsed) &&
              stream.WriteUInt32LE(h.uClrImportant);
    return ok ? 0 : 2;
  }
};

template <class S>
struct LProcessBMPSave {
  const LImageBuffer& image;
  const LCODEC_BMP_EncodeSettings& settings;
  S& stream;

  LProcessBMPSave(const LImageBuffer& img, const LCODEC_BMP_EncodeSettings& s, S& out)
      : image(img), settings(s), stream(out) {}

  LProcessResult HeaderSave(LCODEC_BMP_Header& h) {
    // File size and offset go out as the caller left them; the BMP Process overload later writes
    // the real values over them.
    bool ok = stream.WriteUInt16LE(h.uType) && stream.WriteUInt32LE(h.uFileSize) && stream.WriteUInt32LE(0) &&
              stream.WriteUInt32LE(h.uOffset);
    return ok ? 0 : 2;
  }
};

namespace lbmp {
constexpr int kOrderTopDown = LImageOrderCode('t', 'l', 't', 'r');
constexpr int kOrderBottomUp = LImageOrderCode('b', 'l', 'b', 'r');

// Run-length data: RLE8 (depth 8) or RLE4 (depth 4).
template <class S>
LProcessResult DecodeRunLength(LProcessInterface& pi, S& stream, LImageIterator& it, const LPixelColour* table,
                               uint32_t colours, int depth, int64_t width, int64_t height) {
  LImageCodecProgress progress;
  int64_t x = 0, y = 0;
  bool done = false;
  // Writes one pixel. It refuses an index outside the table, a run past the end of the row and
  // anything after the last row; without the check on x, a run that is too long would spill into
  // the next row.
  auto put = [&](uint32_t index) -> bool {
    if (index >= colours || x == width || !it.IsInside()) return false;
    it.Write(table[index]);
    it.Advance();
    ++x;
    return true;
  };
  while (y <= height && x <= width) {
    if (done) return 0;
    uint8_t rec[2];
    if (stream.Read(rec, 2) != 2) return 2;
    uint32_t count = rec[0], value = rec[1];
    if (count != 0) {
      for (uint32_t i = 0; i < count; ++i) {
        // In RLE4 the two halves of the byte alternate, high half first: a count of 3 with value
        // 0x5A gives the indexes 5, 10, 5.
        uint32_t index = depth == 8 ? value : ((i & 1) ? (value & 15) : (value >> 4));
        if (!put(index)) return 2;
      }
    } else if (value == 0) {
      // The end of a row is accepted only when the row is full, which keeps x and y in step with
      // the iterator.
      if (x != width) return 2;
      ++y;
      x = 0;
    } else if (value == 1) {
      // The end mark counts only after the last pixel has been written; a picture that stops early
      // is refused.
      if (it.IsInside()) return 2;
      done = true;
    } else if (value == 2) {
      return 2;  // deltas are not supported
    } else {
      // A value of 3 or more announces that many literal indexes. RLE4 packs two into a byte, so a
      // new byte is read at each even i.
      uint8_t byte = 0;
      for (uint32_t i = 0; i < value; ++i) {
        uint32_t index;
        if (depth == 8) {
          if (stream.Read(&byte, 1) != 1) return 2;
          index = byte;
        } else if ((i & 1) == 0) {
          if (stream.Read(&byte, 1) != 1) return 2;
          index = byte >> 4;
        } else {
          index = byte & 15;
        }
        if (!put(index)) return 2;
      }
      uint32_t dataBytes = depth == 8 ? value : (value + 1) / 2;
      // Literal data is padded to an even byte count: five RLE4 indexes take 3 bytes and one pad
      // byte. The result of the pad read is not tested, because a stream that ends here fails at
      // the next record.
      if (dataBytes & 1) {
        uint8_t pad;
        stream.Read(&pad, 1);
      }
    }
    if (progress.Update(pi, static_cast<double>(y) / static_cast<double>(height))) return 1;
  }
  return done ? 0 : 2;
}
}  // namespace lbmp

template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessDIBLoad<S>& job) {
  LImageCodecSetStatus(pi, "Decoding %s image", "DIB");
  LCODEC_DIB_Header h;
  if (job.HeaderLoad(h) != 0) return 2;
  const uint32_t depth = h.uBitsPerPixel;
  // The limit of 256 colours keeps the table loop below inside its array.
  if (h.uCompression > 3 || h.uClrUsed > 256) return 2;
  if (h.uCompression == 1 && depth != 8) return 2;
  if (h.uCompression == 2 && depth != 4) return 2;
  if (h.uCompression == 3 && depth != 16 && depth != 32) return 2;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return 2;

  LCODEC_DIB_MaskCode red, green, blue, alpha;
  if (h.uCompression == 3) {
    const uint32_t m[4] = {h.uRedMask, h.uGreenMask, h.uBlueMask, h.uAlphaMask};
    // No two masks may share a bit. Masks of 0 pass, so a file can leave a channel out.
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        if (m[i] & m[j]) return 2;
    if (depth == 16)
      for (uint32_t v : m)
        if (v > 0xFFFF) return 2;
    red = h.uRedMask;
    green = h.uGreenMask;
    blue = h.uBlueMask;
    alpha = h.uAlphaMask;
  } else if (depth == 16) {
    red = 0x7C00u;
    green = 0x03E0u;
    blue = 0x001Fu;
  }

  // Held in 64 bits so that negating the lowest 32-bit height, -2147483648, does not overflow.
  int64_t height = h.iHeight;
  bool topDown = height < 0;
  if (topDown) {
    height = -height;
    if (h.uCompression == 1 || h.uCompression == 2) return 2;
  }
  const int64_t width = h.uWidth;

  LPixelColour table[256] = {};
  for (uint32_t i = 0; i < h.uClrUsed; ++i) {
    unsigned char e[4] = {};
    job.stream.Read(e, 4);
    table[i] = LPixelColour(e[0], e[1], e[2], e[3]);
  }
  // The loader does not seek to the pixels, so a BMP file must have them directly after the colour
  // table; a gap or an overlap is refused.
  if (job.uPixelDataPosition != 0 && LStreamTell(job.stream) != job.uPixelDataPosition) return 2;

  LImageBuffer& image = job.image;
  // Only 32-bit files get an alpha channel in memory; the smaller depths are expanded or copied to
  // 24 bits.
  pixelformat_t pf = depth == 32 ? PF_B8G8R8A8 : PF_B8G8R8;
  if (!LImageCodecNewBuffer(image, width, height, pf)) return 2;

  pi.SetProgress(0);
  if (pi.IsToStop()) return 1;

  LImageCodecProgress progress;
  // File rows are rounded up to 4 bytes: 5 pixels at 24 bits are 120 bits, giving (151 / 32) * 4 =
  // 16 bytes.
  const uint32_t fileRow = static_cast<uint32_t>(((depth * static_cast<uint64_t>(width) + 31) / 32) * 4);
  if (h.uCompression == 0 && (depth == 24 || depth == 32)) {
    // The file's rows have the buffer's stride; a short file leaves the rest black.
    const uint32_t stride = image.imf.nWidthBytes;
    for (int64_t r = 0; r < height; ++r) {
      // In a bottom-up file of height 3 the first stored row goes to row 2 of the buffer.
      int64_t row = topDown ? r : height - 1 - r;
      unsigned char* dst = image.GetData() + static_cast<size_t>(row) * stride;
      if (job.stream.Read(dst, fileRow) != fileRow) break;
      if (progress.Update(pi, static_cast<double>(r + 1) / static_cast<double>(height))) return 1;
    }
  } else if (h.uCompression == 0 || h.uCompression == 3) {
    LImageIterator it(image, topDown ? lbmp::kOrderTopDown : lbmp::kOrderBottomUp);
    // Bytes left over at the end of a row: 5 pixels at 1 bit use 1 byte of a 4-byte row, so 3 are
    // skipped.
    const uint32_t rowPad = fileRow - static_cast<uint32_t>((depth * static_cast<uint64_t>(width) + 7) / 8);
    // Declared outside the loop because a channel without a mask is not assigned there: it keeps
    // 0, or 255 for alpha.
    LPixelColour px(0, 0, 0, 255);
    int64_t x = 0, r = 0;
    uint8_t byte = 0;
    bool shortRead = false;
    // A file that ends early leaves this loop and still counts as loaded, with the pixels it had.
    while (it.IsInside() && !shortRead) {
      if (depth == 16 || depth == 32) {
        uint32_t v = 0;
        if (depth == 16) {
          uint16_t w = 0;
          shortRead = !job.stream.ReadUInt16LE(w);
          v = w;
        } else {
          shortRead = !job.stream.ReadUInt32LE(v);
        }
        if (shortRead) break;
        if (red.Exists()) px.red = red.Read(v);
        if (green.Exists()) px.green = green.Read(v);
        if (blue.Exists()) px.blue = blue.Read(v);
        if (alpha.Exists()) px.alpha = alpha.Read(v);
      } else {
        // Pixels sit in a byte from the high bits down, and a new byte is read when pos returns to
        // 0. At depth 4, x = 1 gives pos 4 and shift 0, the low half; at depth 1, x = 10 gives pos
        // 2 and shift 5.
        uint32_t pos = static_cast<uint32_t>((x % (8 / depth)) * depth);
        if (pos == 0 && job.stream.Read(&byte, 1) != 1) break;
        uint32_t index = (byte >> (8 - depth - pos)) & ((1u << depth) - 1);
        // The table may hold fewer colours than the depth can address, so each index is checked
        // against the count in the header.
        if (index >= h.uClrUsed) return 2;
        px = table[index];
      }
      it.Write(px);
      it.Advance();
      if (++x == width) {
        x = 0;
        LStreamSkip(job.stream, rowPad);
        ++r;
        if (progress.Update(pi, static_cast<double>(r) / static_cast<double>(height))) return 1;
      }
    }
  } else {
    LImageIterator it(image, lbmp::kOrderBottomUp);
    LProcessResult rle =
        lbmp::DecodeRunLength(pi, job.stream, it, table, h.uClrUsed, static_cast<int>(depth), width, height);
    if (rle != 0) return rle;
  }

  image.imf.HorizontalResolution = h.uXPelsPerMeter;
  image.imf.VerticalResolution = h.uYPelsPerMeter;

  // The first pass stops at the first alpha that is not 0; only when it finds none does the second
  // pass rewrite every pixel.
  if (pf == PF_B8G8R8A8) {
    // Files that leave the alpha bytes 0 mean an opaque picture.
    bool anyAlpha = false;
    for (LImageIterator it(image, lbmp::kOrderTopDown); it.IsInside() && !anyAlpha; it.Advance())
      anyAlpha = it.Read().alpha != 0;
    if (!anyAlpha)
      for (LImageIterator it(image, lbmp::kOrderTopDown); it.IsInside(); it.Advance()) it.CurrentWrite()[3] = 255;
  }
  // Set only on success, for the caller to read after Process returns 0.
  job.iBitsPerPixel = static_cast<int32_t>(depth);
  return 0;
}

template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessBMPLoad<S>& job) {
  LImageCodecSetStatus(pi, "Decoding %s image", "BMP");
  // Taken before the header is read, because uOffset counts from there and the bitmap may begin in
  // the middle of a stream.
  uint64_t start = LStreamTell(job.stream);
  LCODEC_BMP_Header h;
  if (job.HeaderLoad(h) != 0) return 2;
  // The letters "BM" as a little-endian number: 0x42 first, then 0x4D.
  if (h.uType != 0x4D42) return 2;
  LProcessDIBLoad<S> dib(job.stream, start + h.uOffset, job.image);
  LProcessInterfaceSubProcess sub(pi, 0.0, 1.0);
  LProcessResult r = Process(sub, dib);
  if (r == 0) job.iBitsPerPixel = dib.iBitsPerPixel;
  return r;
}

template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessDIBSave<S>& job) {
  LImageCodecSetStatus(pi, "Encoding %s image", "DIB");
  uint64_t headerAt;
  // Remembered for the size field that is written back at the end; as part of a BMP file this is
  // not the start of the stream.
  if (!LStreamTell(job.stream, headerAt)) return 2;
  if (job.iPixelFormat != PF_B8G8R8A8 && job.iPixelFormat != PF_B8G8R8) return 2;
  const LImageBuffer& image = job.image;
  if (!image.IsValid()) return 2;
  LCODEC_DIB_Header h;
  h.uWidth = static_cast<uint32_t>(image.imf.iWidth);
  h.iHeight = image.imf.iHeight;
  h.uXPelsPerMeter = image.imf.HorizontalResolution;
  h.uYPelsPerMeter = image.imf.VerticalResolution;
  h.uBitsPerPixel = job.iPixelFormat == PF_B8G8R8A8 ? 32 : 24;
  if (job.HeaderSave(h) != 0) return 2;
  uint64_t dataAt;
  if (!LStreamTell(job.stream, dataAt)) return 2;

  const uint32_t bytes = h.uBitsPerPixel / 8;
  // Bits are rounded up to bytes and then to a multiple of 4: 5 pixels at 24 bits give 15 bytes,
  // then 16.
  const uint64_t rowLength = ((h.uBitsPerPixel * static_cast<uint64_t>(h.uWidth) + 7) / 8 + 3) & ~uint64_t{3};
  // Keeps the length within 32 bits for the casts to uint32_t below.
  if (rowLength > 0xFFFFFFF0u) return 2;
  LSizedArray<unsigned char> row;
  if (!row.SetArrayCapacityLarge(static_cast<uint32_t>(rowLength))) return 2;
  const int64_t width = image.imf.iWidth, height = image.imf.iHeight;
  // The height is written as a positive number, which means bottom row first, so the pixels must
  // be visited in that order.
  LImageConstIterator it(image, lbmp::kOrderBottomUp);
  for (int64_t r = 0; r < height; ++r) {
    unsigned char* p = row.p;
    for (int64_t x = 0; x < width; ++x, it.Advance()) {
      LPixelColour c = it.Read();
      p[0] = c.blue;
      p[1] = c.green;
      p[2] = c.red;
      if (bytes == 4) p[3] = c.alpha;
      p += bytes;
    }
    // Zeroes the padding behind the last pixel, 1 byte in the 5-pixel example, so that no stale
    // buffer contents reach the file.
    memset(p, 0, static_cast<size_t>(row.p + rowLength - p));
    if (job.stream.Write(row.p, static_cast<uint32_t>(rowLength)) != rowLength) return 2;
    pi.SetProgress(0.2 + 0.8 * static_cast<double>(r + 1) / static_cast<double>(height));
    if (pi.IsToStop()) return 1;
  }
  job.iColoursUsed = 0;
  uint64_t end;
  if (!LStreamTell(job.stream, end)) return 2;
  // uSizeImage lies 20 bytes into the header (4 + 4 + 4 + 2 + 2 + 4). The stream then returns to
  // the end, where the BMP layer measures the file size.
  if (!LStreamSetPosition(job.stream, headerAt + 20) || !job.stream.WriteUInt32LE(static_cast<uint32_t>(end - dataAt)) ||
      !LStreamSetPosition(job.stream, end))
    return 2;
  return 0;
}

template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessBMPSave<S>& job) {
  LImageCodecSetStatus(pi, "Encoding %s image", "BMP");
  uint64_t start;
  if (!LStreamTell(job.stream, start)) return 2;
  LCODEC_BMP_Header h;
  h.uType = 0x4D42;
  // Holds the place of the 14 header bytes; the size and offset in it are still 0.
  if (job.HeaderSave(h) != 0) return 2;

  const int choice = job.settings.GetPixelFormat();
  // Choices 0 and 1 select 24 and 32 bits; another value is taken as a pixel format itself. One
  // that the DIB layer cannot write skips the conversion and fails there.
  int pf = choice == 0 ? PF_B8G8R8 : (choice == 1 ? PF_B8G8R8A8 : choice);
  const LImageBuffer* image = &job.image;
  // Lives outside the block below because image may point to it until the encoding is done.
  LImageBuffer converted;
  if ((pf == PF_B8G8R8 || pf == PF_B8G8R8A8) && job.image.imf.pf != pf) {
    if (!job.image.IsValid()) return 2;
    LImageFormat f;
    f.pf = static_cast<pixelformat_t>(pf);
    f.iWidth = job.image.imf.iWidth;
    f.iHeight = job.image.imf.iHeight;
    f.SetDefaultAlignment();
    converted.AllocateNewBuffer(f);
    if (!converted.IsValid()) return 2;
    const LPixelColour bg = job.settings.GetBackgroundColour();
    // Both iterators use the same order, so each step handles the same pixel in source and copy.
    LImageConstIterator in(job.image, lbmp::kOrderTopDown);
    LImageIterator out(converted, lbmp::kOrderTopDown);
    for (; in.IsInside() && out.IsInside(); in.Advance(), out.Advance()) {
      LPixelColour c = in.Read();
      if (pf == PF_B8G8R8A8) {
        c.alpha = 255;
      } else if (c.alpha != 255) {
        unsigned a = c.alpha;
        c.blue = static_cast<uint8_t>((c.blue * a + bg.blue * (255 - a)) >> 8);
        c.green = static_cast<uint8_t>((c.green * a + bg.green * (255 - a)) >> 8);
        c.red = static_cast<uint8_t>((c.red * a + bg.red * (255 - a)) >> 8);
        c.alpha = 255;
      }
      out.Write(c);
    }
    image = &converted;
  }
  LProcessDIBSave<S> dib(*image, pf, job.stream);
  LProcessResult r = Process(pi, dib);
  if (r != 0) return r;
  uint64_t end;
  // The file size field has 32 bits, so a longer result is reported as a failure although its data
  // has been written.
  if (!LStreamTell(job.stream, end) || end - start > 0xFFFFFFFFu) return 2;
  // Fills in uFileSize at byte 2 and uOffset at byte 10. The pixels start at 54, the 14-byte file
  // header plus the 40-byte information header, as iColoursUsed is 0 for both formats. The last
  // seek leaves the stream behind the picture.
  if (!LStreamSetPosition(job.stream, start + 2) || !job.stream.WriteUInt32LE(static_cast<uint32_t>(end - start)) ||
      !LStreamSetPosition(job.stream, start + 10) ||
      !job.stream.WriteUInt32LE(54u + 4u * static_cast<uint32_t>(dib.iColoursUsed)) ||
      !LStreamSetPosition(job.stream, end))
    return 2;
  return 0;
}
