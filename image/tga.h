/*
 * Decodes a TGA stream into an image buffer, and encodes a buffer in whichever layout takes the
 * fewest bytes before run-length coding. The job structs hold references to stream and image,
 * which must outlive them; the two Process overloads drive their helpers in a fixed order. Loading
 * takes header, ID field, colour map, then pixels straight into the new buffer. Saving scans the
 * colours, picks a layout and encodes into memory before writing header, palette and data, because
 * the header records whether run-length coding was used. Results are 0 for done, 1 for stopped and
 * 2 for failed.
 */
#pragma once
// Truevision TGA: colour-mapped, true-colour and grey pictures, uncompressed or
// run-length encoded, any origin corner. Templates over the stream type.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/gen/array.h"
#include "image/codecframe.h"
#include "image/image.h"
#include "image/imageiterator.h"

// Fields stand in file order, but padding and host byte order differ from the file, so HeaderLoad
// and HeaderSave move them one by one.
struct LCODEC_TGA_Header {
  uint8_t uIDLength = 0;
  uint8_t uColourMapType = 0;
  uint8_t uImageType = 0;
  uint16_t uColourMapFirst = 0;
  uint16_t uColourMapLength = 0;
  uint8_t uColourMapEntrySize = 0;
  uint16_t uXOrigin = 0;
  uint16_t uYOrigin = 0;
  uint16_t uWidth = 0;
  uint16_t uHeight = 0;
  uint8_t uPixelDepth = 0;
  uint8_t uDescriptor = 0;  // bits 0-3 alpha bits, bit 4 right-to-left, bit 5 top-to-bottom
};

template <class S>
struct LProcessTGALoad {
  S& stream;
  LImageBuffer& image;
  // Set only by a successful load. For colour-mapped pictures this is the index size of 8, not the
  // depth of the colours.
  int32_t iBitsPerPixel = 0;

  LProcessTGALoad(S& s, LImageBuffer& out) : stream(s), image(out) {}

  LProcessResult HeaderLoad(LCODEC_TGA_Header& h) {
    bool ok = stream.Read(&h.uIDLength, 1) == 1 && stream.Read(&h.uColourMapType, 1) == 1 &&
              stream.Read(&h.uImageType, 1) == 1 && stream.ReadUInt16LE(h.uColourMapFirst) &&
              stream.ReadUInt16LE(h.uColourMapLength) && stream.Read(&h.uColourMapEntrySize, 1) == 1 &&
              stream.ReadUInt16LE(h.uXOrigin) && stream.ReadUInt16LE(h.uYOrigin) && stream.ReadUInt16LE(h.uWidth) &&
              stream.ReadUInt16LE(h.uHeight) && stream.Read(&h.uPixelDepth, 1) == 1 &&
              stream.Read(&h.uDescriptor, 1) == 1;
    // The low three bits of the type give the picture kind and bit 3 marks run-length data; higher
    // bits are refused. Sizes of zero stop here, so offsets such as H - 1 cannot become negative
    // later.
    if (!ok || h.uImageType >= 16 || h.uWidth == 0 || h.uHeight == 0) return 2;
    return 0;
  }

  // Kinds: 1 colour index, 2 grey, 3 grey and alpha, 4 15/16-bit, 5 BGR, 6 BGRA.
  LProcessResult ReadPixel(int kind, const LPixelColour* palette, int count, LPixelColour& c) {
    unsigned char b[4];
    switch (kind) {
      case 1:
        if (stream.Read(b, 1) != 1 || b[0] >= count) return 2;
        c = palette[b[0]];
        return 0;
      case 2:
        if (stream.Read(b, 1) != 1) return 2;
        c = LPixelColour(b[0], b[0], b[0], 255);
        return 0;
      case 3:
        if (stream.Read(b, 2) != 2) return 2;
        c = LPixelColour(b[0], b[0], b[0], b[1]);
        return 0;
      case 4: {
        if (stream.Read(b, 2) != 2) return 2;
        // Low byte first: blue in bits 0-4, green in 5-9, red in 10-14. Bit 15 is ignored and the
        // pixel becomes opaque.
        unsigned v = b[0] | (b[1] << 8);
        // Repeats the top bits in the empty low ones so that the full range is reached: 31 gives
        // 248 | 7 = 255, 16 gives 128 | 4 = 132.
        auto widen = [](unsigned x) { return static_cast<uint8_t>((x << 3) | (x >> 2)); };
        c = LPixelColour(widen(v & 31), widen((v >> 5) & 31), widen((v >> 10) & 31), 255);
        return 0;
      }
      case 5:
        if (stream.Read(b, 3) != 3) return 2;
        c = LPixelColour(b[0], b[1], b[2], 255);
        return 0;
      case 6:
        if (stream.Read(b, 4) != 4) return 2;
        c = LPixelColour(b[0], b[1], b[2], b[3]);
        return 0;
      default: return 2;
    }
  }
};

template <class S>
struct LProcessTGASave {
  enum ImageType { ColourMapped = 1, TrueColour = 2, Grey = 3 };

  const LImageBuffer& image;
  S& stream;

  LProcessTGASave(const LImageBuffer& img, S& s) : image(img), stream(s) {}

  // Collects the distinct colours in one pass and finds out whether any pixel is translucent and
  // whether all are grey. Returns the number of colours, or -1 for more than 256; the flags hold
  // in both cases. palette needs room for 256 entries.
  static int GetPalette(const LImageBuffer& img, LPixelColour* palette, bool& hasAlpha, bool& isGrey) {
    hasAlpha = false;
    isGrey = true;
    int count = 0;
    bool stopped = false;
    const bool noAlphaFormat = img.imf.pf == PF_B8G8R8 || img.imf.pf == PF_B5G6R5;
    for (LImageConstIterator it(img, LImageOrderCode('t', 'l', 't', 'r')); it.IsInside(); it.Advance()) {
      LPixelColour c = it.Read();
      if (c.blue != c.green || c.green != c.red) isGrey = false;
      if (c.alpha < 255) hasAlpha = true;
      if (!stopped) {
        int i = 0;
        while (i < count && !(palette[i] == c)) ++i;
        if (i == count) {
          if (count < 256)
            palette[count++] = c;
          else
            stopped = true;
        }
      }
      // isGrey can only fall and hasAlpha can only rise, so once both are settled and the table
      // has overflowed, further pixels cannot change the result.
      if (stopped && !isGrey && (hasAlpha || noAlphaFormat)) return -1;
    }
    if (stopped) return -1;
    // Entries were added in order of appearance; the binary search in PutPixel needs them ordered
    // by Word.
    std::sort(palette, palette + count, [](const LPixelColour& a, const LPixelColour& b) { return Word(a) < Word(b); });
    return count;
  }

  // Sort and lookup share this order. Alpha is cast before the shift because 255 << 24 does not
  // fit a signed int.
  static uint32_t Word(const LPixelColour& c) {
    return c.blue | (c.green << 8) | (c.red << 16) | (static_cast<uint32_t>(c.alpha) << 24);
  }

  // Pixel count of the next packet out of n; run set for a run packet.
  static int GetPixelsInPacket(bool& run, const LPixelColour* pixels, int n) {
    // Finds the first place where three or more equal pixels start. At the front they form the
    // packet; further on, the pixels before them go out raw and the next call meets the run. A A A
    // B gives a run of 3, A B B B gives 1 raw pixel, A A B gives 3 raw pixels.
    for (int i = 0; i < n; ++i) {
      int equal = 0;
      while (i + 1 + equal < n && pixels[i + 1 + equal] == pixels[i]) ++equal;
      if (equal >= 2) {
        run = i == 0;
        return i == 0 ? equal + 1 : i;
      }
    }
    run = false;
    return n;
  }

  static int BytesPerPixel(int type, bool hasAlpha) {
    if (type == TrueColour) return hasAlpha ? 4 : 3;
    if (type == Grey) return hasAlpha ? 2 : 1;
    return 1;
  }

  // Writes one pixel and returns the position after it. Grey stores the red channel, which equals
  // the others because Grey is chosen only when isGrey holds.
  static unsigned char* PutPixel(unsigned char* p, int type, const LPixelColour& c, const LPixelColour* palette,
                                 int count, bool hasAlpha) {
    if (type == TrueColour) {
      *p++ = c.blue;
      *p++ = c.green;
      *p++ = c.red;
      if (hasAlpha) *p++ = c.alpha;
    } else if (type == Grey) {
      *p++ = c.red;
      if (hasAlpha) *p++ = c.alpha;
    } else {
      // GetPalette saw every colour of this picture, so the search hits an exact entry, and with
      // at most 256 entries the index fits one byte.
      const LPixelColour* e = std::lower_bound(palette, palette + count, c, [](const LPixelColour& a, const LPixelColour& b) {
        return Word(a) < Word(b);
      });
      *p++ = static_cast<unsigned char>(e - palette);
    }
    return p;
  }

  // Returns 2 as soon as the output would reach capacity; Process takes that as a cue to encode
  // uncompressed, not as a final failure.
  LProcessResult GetImageDataRunLengthEncoded(LProcessInterface& pi, const LImageBuffer& img, int type,
                                              const LPixelColour* palette, int count, bool hasAlpha,
                                              unsigned char* out, uint64_t capacity, uint64_t& size) {
    size = 0;
    const int width = img.imf.iWidth, height = img.imf.iHeight;
    const int bpp = BytesPerPixel(type, hasAlpha);
    LPixelColour pixels[128];
    LImageConstIterator it(img, LImageOrderCode('t', 'l', 't', 'r'));
    for (int r = 0; r < height; ++r) {
      for (int x = 0; x < width;) {
        // A packet holds at most 128 pixels and ends with its row.
        int n = std::min(128, width - x);
        // Reads ahead through a copy, because the packet may be shorter than n; the real iterator
        // then moves only k pixels.
        LImageConstIterator look = it;
        look.Get(pixels, n);
        bool run = false;
        int k = GetPixelsInPacket(run, pixels, n);
        // One head byte plus the stored pixels: a run of 5 BGR pixels takes 4 bytes, 5 raw ones
        // take 16. The room is checked before anything is written.
        uint64_t need = 1 + static_cast<uint64_t>(run ? 1 : k) * bpp;
        if (size + need >= capacity) return 2;
        unsigned char* p = out + size;
        *p++ = static_cast<unsigned char>((run ? 0x80 : 0) | (k - 1));
        if (run) {
          p = PutPixel(p, type, pixels[0], palette, count, hasAlpha);
        } else {
          for (int i = 0; i < k; ++i) p = PutPixel(p, type, pixels[i], palette, count, hasAlpha);
        }
        size = static_cast<uint64_t>(p - out);
        for (int i = 0; i < k; ++i) it.Advance();
        x += k;
      }
      pi.SetProgress(static_cast<double>(r) / height);
      if (pi.IsToStop()) return 1;
    }
    return 0;
  }

  // out must have room for the whole picture, as nothing is checked here. size is set only on
  // success.
  LProcessResult GetImageDataUncompressed(LProcessInterface& pi, const LImageBuffer& img, int type,
                                          const LPixelColour* palette, int count, bool hasAlpha, unsigned char* out,
                                          uint64_t& size) {
    if (type < 1 || type > 3) return 2;
    const int width = img.imf.iWidth, height = img.imf.iHeight;
    unsigned char* p = out;
    LImageConstIterator it(img, LImageOrderCode('t', 'l', 't', 'r'));
    for (int r = 0; r < height; ++r) {
      for (int x = 0; x < width; ++x, it.Advance()) p = PutPixel(p, type, it.Read(), palette, count, hasAlpha);
      pi.SetProgress(static_cast<double>(r + 1) / height);
      if (pi.IsToStop()) return 1;
    }
    size = static_cast<uint64_t>(p - out);
    return 0;
  }

  // Entries keep the sorted order, which the indices from PutPixel count in.
  LProcessResult WritePalette(const LPixelColour* palette, int count, bool hasAlpha) {
    for (int i = 0; i < count; ++i) {
      unsigned char e[4] = {palette[i].blue, palette[i].green, palette[i].red, palette[i].alpha};
      uint32_t n = hasAlpha ? 4 : 3;
      if (stream.Write(e, n) != n) return 2;
    }
    return 0;
  }

  LProcessResult HeaderSave(const LCODEC_TGA_Header& h) {
    bool ok = stream.Write(&h.uIDLength, 1) == 1 && stream.Write(&h.uColourMapType, 1) == 1 &&
              stream.Write(&h.uImageType, 1) == 1 && stream.WriteUInt16LE(h.uColourMapFirst) &&
              stream.WriteUInt16LE(h.uColourMapLength) && stream.Write(&h.uColourMapEntrySize, 1) == 1 &&
              stream.WriteUInt16LE(h.uXOrigin) && stream.WriteUInt16LE(h.uYOrigin) &&
              stream.WriteUInt16LE(h.uWidth) && stream.WriteUInt16LE(h.uHeight) &&
              stream.Write(&h.uPixelDepth, 1) == 1 && stream.Write(&h.uDescriptor, 1) == 1;
    return ok ? 0 : 2;
  }
};

template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessTGALoad<S>& job) {
  LImageCodecSetStatus(pi, "Decoding %s image", "TGA");
  LCODEC_TGA_Header h;
  if (job.HeaderLoad(h) != 0) return 2;
  const int type = h.uImageType & 7;
  const int alphaBits = h.uDescriptor & 15;
  bool hasAlpha = false;
  // 32-bit pixels keep their alpha only if the descriptor declares 8 alpha bits; with 0 the fourth
  // byte is read and dropped. Any other depth with alpha bits is refused.
  if (type == 2) {
    if (h.uPixelDepth == 32 && alphaBits == 8)
      hasAlpha = true;
    else if (!(h.uPixelDepth == 15 || h.uPixelDepth == 16 || h.uPixelDepth == 24 || h.uPixelDepth == 32) ||
             alphaBits != 0)
      return 2;
  } else if (type == 3) {
    if (h.uPixelDepth == 16)
      hasAlpha = true;
    else if (h.uPixelDepth != 8)
      return 2;
  } else if (type == 1) {
    if (h.uColourMapType != 1 || h.uColourMapLength == 0 || h.uPixelDepth != 8) return 2;
    hasAlpha = h.uColourMapEntrySize == 32;
  } else {
    return 2;
  }

  LStreamSkip(job.stream, h.uIDLength);

  LPixelColour palette[256] = {};
  int paletteCount = 0;
  if (h.uColourMapType == 1) {
    if (h.uColourMapLength == 0) {
    } else if (type != 1) {
      // A true-colour or grey file may still carry a map, which must be passed over to reach the
      // pixels. Entry sizes round up to bytes, so 15 bits take 2.
      LStreamSkip(job.stream, static_cast<int64_t>(h.uColourMapLength) * ((h.uColourMapEntrySize + 7) / 8));
    } else {
      int kind;
      switch (h.uColourMapEntrySize) {
        case 24: kind = 5; break;
        case 15:
        case 16: kind = 4; break;
        case 32: kind = 6; break;
        default: return 2;
      }
      const int entryBytes = kind == 5 ? 3 : (kind == 4 ? 2 : 4);
      LStreamSkip(job.stream, static_cast<int64_t>(h.uColourMapFirst) * entryBytes);
      paletteCount = static_cast<int>(h.uColourMapLength) - static_cast<int>(h.uColourMapFirst);
      // One-byte indices cannot name more entries.
      if (paletteCount > 256) return 2;
      for (int i = 0; i < paletteCount; ++i) job.ReadPixel(kind, nullptr, 0, palette[i]);
    }
  } else if (h.uColourMapType == 0) {
    if (h.uColourMapLength != 0) return 2;
  } else {
    return 2;
  }

  LImageBuffer& image = job.image;
  if (!LImageCodecNewBuffer(image, h.uWidth, h.uHeight, hasAlpha ? PF_B8G8R8A8 : PF_B8G8R8)) return 2;
  const int64_t b = hasAlpha ? 4 : 3;
  const int64_t W = h.uWidth, H = h.uHeight, stride = image.imf.nWidthBytes;

  int kind;
  if (type == 2)
    kind = h.uPixelDepth == 24 ? 5 : (h.uPixelDepth == 32 ? 6 : 4);
  else if (type == 3)
    kind = hasAlpha ? 3 : 2;
  else
    kind = 1;

  const bool rightToLeft = h.uDescriptor & 0x10;
  const bool topToBottom = h.uDescriptor & 0x20;
  // at is the offset of the current pixel, step leads to the next one in the row, and rowMove
  // leads from one step past a row to the start of the next. Left to right and top down with W =
  // 3, b = 3 and stride 12, at takes 0, 3, 6, and then 3 + (12 - 9) leads to 12.
  int64_t at, step, rowMove;
  if (!rightToLeft && !topToBottom) {
    at = (H - 1) * stride;
    step = b;
    rowMove = -(W * b + stride);
  } else if (!rightToLeft) {
    at = 0;
    step = b;
    rowMove = stride - W * b;
  } else if (!topToBottom) {
    at = (H - 1) * stride + (W - 1) * b;
    step = -b;
    rowMove = W * b - stride;
  } else {
    at = (W - 1) * b;
    step = -b;
    rowMove = W * b + stride;
  }

  pi.SetProgress(0);
  if (pi.IsToStop()) return 1;

  unsigned char* data = image.GetData();
  const bool rle = h.uImageType & 8;
  // Packet state lives outside both loops, so a packet may continue from one row into the next.
  int packet = 0;
  bool runPacket = false;
  LPixelColour c;
  LImageCodecProgress progress;
  for (int64_t y = 0; y < H; ++y) {
    for (int64_t x = 0; x < W; ++x) {
      if (rle) {
        if (packet == 0) {
          uint8_t head;
          if (job.stream.Read(&head, 1) != 1) return 2;
          packet = (head & 0x7F) + 1;
          runPacket = head & 0x80;
          // A run stores its pixel once, after the head; c then repeats until packet is back at 0.
          if (runPacket && job.ReadPixel(kind, palette, paletteCount, c) != 0) return 2;
        }
        if (!runPacket && job.ReadPixel(kind, palette, paletteCount, c) != 0) return 2;
        --packet;
      } else if (job.ReadPixel(kind, palette, paletteCount, c) != 0) {
        return 2;
      }
      unsigned char* p = data + at;
      p[0] = c.blue;
      p[1] = c.green;
      p[2] = c.red;
      if (hasAlpha) p[3] = c.alpha;
      if (x + 1 < W) at += step;
    }
    // The last step of a row stays on its last pixel; the row move starts from one past it.
    at += step + rowMove;
    if (progress.Update(pi, static_cast<double>(y + 1) / static_cast<double>(H))) return 1;
  }
  job.iBitsPerPixel = h.uPixelDepth;
  return 0;
}

// Nothing reaches the stream before encoding is done, so a stop or failure up to then leaves it
// untouched.
template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessTGASave<S>& job) {
  LImageCodecSetStatus(pi, "Encoding %s image", "TGA");
  const LImageBuffer& image = job.image;
  // The header holds 16-bit sizes.
  if (!image.IsValid() || image.imf.iWidth > 65535 || image.imf.iHeight > 65535) return 2;
  LPixelColour palette[256];
  bool hasAlpha = false, isGrey = false;
  const int count = LProcessTGASave<S>::GetPalette(image, palette, hasAlpha, isGrey);

  const uint64_t P = static_cast<uint64_t>(image.imf.iWidth) * static_cast<uint64_t>(image.imf.iHeight);
  const uint64_t c = hasAlpha ? 4 : 3;
  int type = LProcessTGASave<S>::TrueColour;
  uint64_t size = c * P;
  // The count of -1 must be ruled out first, as it would turn into a huge unsigned number. An
  // opaque 100 x 100 picture with 16 colours takes 30000 bytes as true colour but 3 * 16 + 10000 =
  // 10048 mapped.
  if (count >= 0 && c * count + P <= size) {
    type = LProcessTGASave<S>::ColourMapped;
    size = c * count + P;
  }
  // Grey must be strictly smaller than the choice so far. For a picture of that size it wins with
  // 10000 bytes when opaque; with alpha it needs 20000 against 4 * 16 + 10000 = 10064, and the map
  // stays.
  if (isGrey && (hasAlpha ? 2 * P : P) < size) {
    type = LProcessTGASave<S>::Grey;
    size = hasAlpha ? 2 * P : P;
  }
  if (size > 0xFFFFFFFFu) return 2;
  LSizedArray<unsigned char> data;
  if (!data.SetArrayCapacityLarge(static_cast<uint32_t>(size))) return 2;

  uint64_t used = 0;
  bool rle = true;
  {
    // One third of the progress goes to the run-length attempt and one to the uncompressed
    // fallback, which starts again at the front of the same buffer.
    LProcessInterfaceSubProcess sub(pi, 0.0, 0.333);
    LProcessResult r =
        job.GetImageDataRunLengthEncoded(sub, image, type, palette, count, hasAlpha, data.p, size, used);
    if (r == 1) return 1;
    if (r == 2) {
      rle = false;
      LProcessInterfaceSubProcess sub2(pi, 0.333, 0.333);
      r = job.GetImageDataUncompressed(sub2, image, type, palette, count, hasAlpha, data.p, used);
      if (r != 0) return r;
    }
  }

  LCODEC_TGA_Header h;
  const bool mapped = type == LProcessTGASave<S>::ColourMapped;
  h.uColourMapType = mapped ? 1 : 0;
  // Adding 8 sets the run-length bit that the loader tests.
  h.uImageType = static_cast<uint8_t>(type + (rle ? 8 : 0));
  h.uColourMapLength = mapped ? static_cast<uint16_t>(count) : 0;
  h.uColourMapEntrySize = mapped ? (hasAlpha ? 32 : 24) : 0;
  h.uWidth = static_cast<uint16_t>(image.imf.iWidth);
  h.uHeight = static_cast<uint16_t>(image.imf.iHeight);
  if (type == LProcessTGASave<S>::TrueColour)
    h.uPixelDepth = hasAlpha ? 32 : 24;
  else if (type == LProcessTGASave<S>::Grey)
    h.uPixelDepth = hasAlpha ? 16 : 8;
  else
    h.uPixelDepth = 8;
  // The encoders walk the rows from the top, hence bit 5; the low bits declare 8 alpha bits.
  h.uDescriptor = static_cast<uint8_t>(0x20 | (hasAlpha ? 8 : 0));
  if (job.HeaderSave(h) != 0) return 2;
  if (mapped && job.WritePalette(palette, count, hasAlpha) != 0) return 2;
  LProcessInterfaceSubProcess sub(pi, 0.666, 0.333);
  // The array can be larger than its content, so the length is used and not size.
  return job.stream.Write(sub, data.p, static_cast<uint32_t>(used));
}
