/*
 * Reads the flattened picture of a PSD stream into an image buffer and writes a buffer as a new
 * document. Loading checks the header, takes or skips the colour data, skips two more sections,
 * then pulls samples one by one from LPSDDecoder, plane after plane, into interleaved pixels.
 * Saving splits pixels into planes, lets CompressChannel try to pack them, and writes raw planes
 * when that does not pay. Section lengths precede their data, so the layer sizes are worked out
 * before that section is written. Results are 0 for done, 1 for stopped, 2 for failure.
 */
#pragma once
// Photoshop documents: the merged image of indexed, grey, RGB and CMYK
// documents at 8 or 16 bits, raw or PackBits; written as 8-bit RGB, with one
// layer carrying the transparency when the picture has alpha. Templates over
// the stream type; every number big-endian.
#include <cstdint>
#include <cstring>

#include "base/gen/array.h"
#include "image/codecframe.h"
#include "image/image.h"
#include "image/imageiterator.h"
#include "image/pixelstructs.h"

// The fields stand in file order, except that six reserved bytes follow uVersion in the stream.
// They are read and written one by one, so struct padding does not matter.
struct LCODEC_PSD_Header {
  char szSignature[4] = {};
  uint16_t uVersion = 0;
  uint16_t uChannels = 0;
  uint32_t uHeight = 0;
  uint32_t uWidth = 0;
  uint16_t uBitsPerChannel = 0;
  uint16_t uColourMode = 0;
};

template <class P>
struct LPalette {
  LSizedArray<P> entries;
  int32_t iTransparent = -1;
  // Entries are cleared as raw bytes, so P must be a plain struct.
  explicit LPalette(uint32_t count) {
    entries.SetArrayCapacity(count);
    entries.Size = count;
    memset(entries.p, 0, sizeof(P) * count);
  }
};

// PackBits reader. A short read is remembered so that a cut file fails.
template <class S>
struct LPSDDecoder {
  S& stream;
  bool b16Bit;
  int64_t iCount = 0;  // > 0 literal bytes still to read, < 0 repetitions still to give
  uint8_t uValue = 0;
  bool bShort = false;

  LPSDDecoder(S& s, bool sixteen) : stream(s), b16Bit(sixteen) {}

  // Returns the next unpacked byte, or 0 once the stream has run out; callers must look at bShort,
  // as a 0 can be genuine. Runs and literals may carry over from one row or plane to the next,
  // because iCount survives between calls.
  uint8_t Get() {
    while (iCount == 0) {
      uint8_t h;
      if (stream.Read(&h, 1) != 1) {
        bShort = true;
        return 0;
      }
      // The header byte is signed: 2 announces 3 literal bytes, 0xFE is -2 and announces 3 copies
      // of one value. -128 yields nothing, so the loop fetches another header.
      const int8_t sh = static_cast<int8_t>(h);
      if (sh == -128) continue;
      if (sh >= 0) {
        iCount = sh + 1;
      } else {
        if (stream.Read(&uValue, 1) != 1) {
          bShort = true;
          return 0;
        }
        // Negative counts run up to 0: a header of -2 gives -3, and three calls each add 1.
        iCount = -(1 - sh);
      }
    }
    if (iCount > 0) {
      --iCount;
      uint8_t b;
      if (stream.Read(&b, 1) != 1) {
        bShort = true;
        iCount = 0;
        return 0;
      }
      return b;
    }
    ++iCount;
    return uValue;
  }
  // The most significant byte of a 16-bit sample.
  uint8_t operator()() {
    uint8_t v = Get();
    // The low byte is dropped but must be consumed, or the next sample would start half way
    // through this one.
    if (b16Bit) Get();
    return v;
  }
};

template <class S>
struct LProcessPSDLoad {
  S& stream;
  LImageBuffer& image;
  int32_t iBitsPerPixel = 0;

  LProcessPSDLoad(S& s, LImageBuffer& out) : stream(s), image(out) {}

  // Refuses at the first field out of range. A depth of 1 bit passes here but is turned down by
  // Process, which finds no planes to read for it.
  LProcessResult HeaderLoad(LCODEC_PSD_Header& h) {
    unsigned char reserved[6];
    if (stream.Read(h.szSignature, 4) != 4 || memcmp(h.szSignature, "8BPS", 4) != 0) return 2;
    if (!stream.ReadUInt16BE(h.uVersion) || h.uVersion != 1) return 2;
    if (stream.Read(reserved, 6) != 6) return 2;
    for (unsigned char r : reserved)
      if (r) return 2;
    if (!stream.ReadUInt16BE(h.uChannels) || h.uChannels < 1 || h.uChannels > 24) return 2;
    if (!stream.ReadUInt32BE(h.uHeight) || h.uHeight < 1 || h.uHeight > 30000) return 2;
    if (!stream.ReadUInt32BE(h.uWidth) || h.uWidth < 1 || h.uWidth > 30000) return 2;
    if (!stream.ReadUInt16BE(h.uBitsPerChannel) ||
        (h.uBitsPerChannel != 1 && h.uBitsPerChannel != 8 && h.uBitsPerChannel != 16))
      return 2;
    if (!stream.ReadUInt16BE(h.uColourMode) || h.uColourMode < 1 || h.uColourMode > 4) return 2;
    return 0;
  }

  // The length word does not count itself. Failure is not reported; in Process the next checked
  // read is the compression word.
  void SkipDataSection() {
    uint32_t n;
    if (stream.ReadUInt32BE(n)) LStreamSkip(stream, n);
  }

  // The table is planar, reds then greens then blues: entry 5 comes from p[5], p[261] and p[517].
  // With 256 entries each 8-bit sample is a valid index.
  LProcessResult ReadPalette(LPalette<LPFB8G8R8>& palette) {
    uint32_t n;
    if (!stream.ReadUInt32BE(n) || n != 768) return 2;
    unsigned char p[768];
    if (stream.Read(p, 768) != 768) return 2;
    for (int i = 0; i < 256; ++i) {
      palette.entries.p[i].red = p[i];
      palette.entries.p[i].green = p[256 + i];
      palette.entries.p[i].blue = p[512 + i];
    }
    return 0;
  }
};

template <class S>
struct LProcessPSDSave {
  const LImageBuffer& image;
  S& stream;

  LProcessPSDSave(const LImageBuffer& img, S& s) : image(img), stream(s) {}

  LProcessResult HeaderSave(const LCODEC_PSD_Header& h) {
    static const unsigned char zeros[6] = {};
    bool ok = stream.Write(h.szSignature, 4) == 4 && stream.WriteUInt16BE(h.uVersion) && stream.Write(zeros, 6) == 6 &&
              stream.WriteUInt16BE(h.uChannels) && stream.WriteUInt32BE(h.uHeight) &&
              stream.WriteUInt32BE(h.uWidth) && stream.WriteUInt16BE(h.uBitsPerChannel) &&
              stream.WriteUInt16BE(h.uColourMode);
    return ok ? 0 : 2;
  }

  // PackBits within a budget that keeps the result (row counts and packets)
  // no larger than the raw plane; giveUp is set when it would not.
  static LProcessResult CompressChannel(LProcessInterface& pi, const unsigned char* src, uint32_t width,
                                        uint32_t height, unsigned char* dst, uint64_t& size, bool& giveUp) {
    // An earlier channel gave up, so this one will be written raw as well; size keeps the caller's
    // value.
    if (giveUp) return 0;
    // Size 0 tells the caller to write raw. A packed result cannot be 0, as the count table alone
    // takes 2 bytes a row.
    if (width < 5) {
      size = 0;
      return 0;
    }
    unsigned char* counts = dst;
    unsigned char* out = dst + uint64_t{height} * 2;
    // What is left for packets once each row has paid 2 bytes for its count: a 10 x 4 plane has 8
    // * 4 = 32. It never drops below 0, which keeps out within width * height bytes of dst; the
    // next channel's area may lie right behind.
    int64_t budget = (static_cast<int64_t>(width) - 2) * height;
    for (uint32_t r = 0; r < height; ++r) {
      const unsigned char* row = src + uint64_t{r} * width;
      uint32_t rowCount = 0;
      for (uint32_t i = 0; i < width;) {
        uint32_t same = 1;
        while (i + same < width && same < 128 && row[i + same] == row[i]) ++same;
        // Even two equal bytes at the start of a packet become a run. The header is 1 - same: 3
        // copies give -2, stored as 0xFE, and the cap of 128 gives -127, so -128 is never
        // produced.
        if (same >= 2) {
          if (budget < 3) {
            giveUp = true;
            return 0;
          }
          *out++ = static_cast<unsigned char>(1 - static_cast<int>(same));
          *out++ = row[i];
          budget -= 2;
          rowCount += 2;
          i += same;
          continue;
        }
        // A literal ends before three equal bytes, at 128 bytes or at the row end. A pair inside
        // it stays, since a separate 2-byte run would save nothing: the row A B C C D goes out
        // whole behind the header 4.
        uint32_t len = 1;
        while (i + len < width && len < 128 &&
               !(i + len + 2 < width && row[i + len] == row[i + len + 1] && row[i + len] == row[i + len + 2]))
          ++len;
        // The packet costs len + 1 bytes, so this refuses exactly when it would not fit.
        if (budget <= len) {
          giveUp = true;
          return 0;
        }
        *out++ = static_cast<unsigned char>(len - 1);
        memcpy(out, row + i, len);
        out += len;
        budget -= len + 1;
        rowCount += len + 1;
        i += len;
      }
      // The table holds 16-bit counts.
      if (rowCount > 0xFFFF) {
        giveUp = true;
        return 0;
      }
      counts[2 * uint64_t{r}] = static_cast<unsigned char>(rowCount >> 8);
      counts[2 * uint64_t{r} + 1] = static_cast<unsigned char>(rowCount);
      pi.SetProgress(static_cast<double>(r) / height);
      if (pi.IsToStop()) return 1;
    }
    // Used bytes are the plane size less what is left. A 10 x 1 plane of one value starts with a
    // budget of 8, spends 2 and gives 10 - 6 = 4: the row count and one packet.
    size = uint64_t{width} * height - static_cast<uint64_t>(budget);
    return 0;
  }
};

template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessPSDLoad<S>& job) {
  LImageCodecSetStatus(pi, "Decoding %s image", "PSD");
  LCODEC_PSD_Header h;
  if (job.HeaderLoad(h) != 0) return 2;
  LPalette<LPFB8G8R8> palette(256);
  if (h.uColourMode == 2) {
    if (job.ReadPalette(palette) != 0) return 2;
  } else {
    job.SkipDataSection();
  }

  const uint32_t bits = h.uBitsPerChannel, ch = h.uChannels;
  // The number of planes to read, 0 meaning unsupported. Planes follow one another, so surplus
  // channels at the end are never reached: RGB with 6 channels reads 4. The first channel beyond
  // the colours is taken as alpha.
  int read = 0;
  bool alpha = false;
  if (bits == 8 || bits == 16) {
    switch (h.uColourMode) {
      case 2:
        if (bits == 8 && ch == 1) read = 1;
        break;
      case 1: read = ch >= 2 ? 2 : 1; break;
      case 3: read = ch >= 4 ? 4 : (ch == 3 ? 3 : 0); break;
      case 4: read = ch >= 5 ? 5 : (ch == 4 ? 4 : 0); break;
    }
    alpha = (h.uColourMode == 1 && read == 2) || (h.uColourMode == 3 && read == 4) ||
            (h.uColourMode == 4 && read == 5);
  }
  if (read == 0) return 2;

  LImageBuffer& image = job.image;
  if (!LImageCodecNewBuffer(image, h.uWidth, h.uHeight, alpha ? PF_B8G8R8A8 : PF_B8G8R8)) return 2;
  const uint32_t bpp = alpha ? 4 : 3;
  // Image resources, then layers and masks; the merged picture lies behind them.
  job.SkipDataSection();
  job.SkipDataSection();

  uint16_t compression;
  if (!job.stream.ReadUInt16BE(compression)) return 2;
  LPSDDecoder<S> decode(job.stream, bits == 16);
  const uint64_t W = h.uWidth, H = h.uHeight;
  if (compression == 0) {
    // All raw samples as one literal; sizes up to 5 x 30000 x 30000 x 16 bits need 64 bits.
    decode.iCount = static_cast<int64_t>((uint64_t(read) * W * H * bits + 7) / 8);
  } else if (compression == 1) {
    // The table has a 2-byte count per row for all channels in the file, not just those read: 3
    // channels of 100 rows take 600 bytes. The decoder does without it, as packets carry their own
    // lengths.
    LStreamSkip(job.stream, static_cast<int64_t>(ch) * static_cast<int64_t>(H) * 2);
  } else {
    return 2;
  }

  pi.SetProgress(0);
  if (pi.IsToStop()) return 1;

  LImageCodecProgress progress;
  const uint32_t stride = image.imf.nWidthBytes;
  const double rows = static_cast<double>(read) * static_cast<double>(H);
  for (int c = 0; c < read; ++c) {
    for (uint64_t y = 0; y < H; ++y) {
      unsigned char* p = image.GetData() + y * stride;
      for (uint64_t x = 0; x < W; ++x, p += bpp) {
        const uint8_t v = decode();
        switch (h.uColourMode) {
          case 2: {
            const LPFB8G8R8& e = palette.entries.p[v];
            p[0] = e.blue;
            p[1] = e.green;
            p[2] = e.red;
            break;
          }
          case 1:
            if (c == 0)
              p[0] = p[1] = p[2] = v;
            else
              p[3] = v;
            break;
          // Planes come red, green, blue while pixels are stored blue first: plane 0 goes to p[2],
          // plane 2 to p[0] and plane 3 to the alpha byte.
          case 3: p[c < 3 ? 2 - c : 3] = v; break;
          case 4:
            if (c < 3) {
              p[2 - c] = v;
            } else if (c == 3) {
              // Black scales the colours stored by the three earlier passes, so it has to come
              // after them. 255 means no ink: 255 * 255 * 257 + 255 equals 255 * 65536, so the
              // shift gives 255 back, while v = 0 gives 0.
              for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((p[k] * v * 257u + 255) >> 16);
            } else {
              p[3] = v;
            }
            break;
        }
      }
      // Data that ends early fails rather than showing made-up pixels.
      if (decode.bShort) return 2;
      if (progress.Update(pi, static_cast<double>(c * H + y + 1) / rows)) return 1;
    }
  }
  // Counts all channels of the file, read or not: 5 channels at 8 bits report 40.
  job.iBitsPerPixel = static_cast<int32_t>(ch * bits);
  return 0;
}

template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessPSDSave<S>& job) {
  LImageCodecSetStatus(pi, "Encoding %s image", "PSD");
  const LImageBuffer& image = job.image;
  const int pf = image.imf.pf;
  // The format test relies on the order of the PF_ constants. A format in that range without its
  // own case below is unpacked as a 5-5-5-1 word.
  if (!image.IsValid() || pf < PF_B8G8R8A8 || pf > PF_B5G5R5A1 || image.imf.iWidth < 1 || image.imf.iHeight < 1)
    return 2;
  const bool alpha = pf == PF_B8G8R8A8 || pf == PF_B5G5R5A1;
  const uint32_t K = alpha ? 4 : 3;
  const uint32_t W = static_cast<uint32_t>(image.imf.iWidth), H = static_cast<uint32_t>(image.imf.iHeight);
  const uint64_t N = uint64_t{W} * H;
  // Sizes are handed on as 32-bit numbers, so larger pictures are refused before the casts could
  // cut them off.
  if (K * N > 0xFFFFFFF0u) return 2;
  LSizedArray<unsigned char> planar, packed;
  if (!planar.SetArrayCapacityLarge(static_cast<uint32_t>(K * N))) return 2;
  // The planes lie back to back in file order, so they can be packed or written in one go. Without
  // alpha there are three, and alph points at the buffer's end and is not written through.
  unsigned char* red = planar.p;
  unsigned char* green = red + N;
  unsigned char* blue = green + N;
  unsigned char* alph = blue + N;

  // Rows in display order, so a bottom-up picture is saved upright.
  uint64_t i = 0;
  for (LImageScanlineConstIterator it(image, 0); it.IsInside(); it.Next()) {
    const unsigned char* s = it.Get();
    for (uint32_t x = 0; x < W; ++x, ++i) {
      switch (pf) {
        case PF_B8G8R8A8:
          blue[i] = s[4 * x];
          green[i] = s[4 * x + 1];
          red[i] = s[4 * x + 2];
          alph[i] = s[4 * x + 3];
          break;
        case PF_B8G8R8:
          blue[i] = s[3 * x];
          green[i] = s[3 * x + 1];
          red[i] = s[3 * x + 2];
          break;
        case PF_B5G6R5: {
          const unsigned w = s[2 * x] | (s[2 * x + 1] << 8);
          blue[i] = lpf::W5(w & 31);
          green[i] = lpf::W6((w >> 5) & 63);
          red[i] = lpf::W5(w >> 11);
          break;
        }
        default: {
          const unsigned w = s[2 * x] | (s[2 * x + 1] << 8);
          blue[i] = lpf::W5(w & 31);
          green[i] = lpf::W5((w >> 5) & 31);
          red[i] = lpf::W5((w >> 10) & 31);
          alph[i] = (w & 0x8000) ? 255 : 0;
          break;
        }
      }
    }
  }
  // Fewer rows than the header promises would leave part of the planes unset.
  if (i != N) return 2;

  LCODEC_PSD_Header h;
  memcpy(h.szSignature, "8BPS", 4);
  h.uVersion = 1;
  h.uChannels = static_cast<uint16_t>(K);
  h.uHeight = H;
  h.uWidth = W;
  h.uBitsPerChannel = 8;
  h.uColourMode = 3;
  S& out = job.stream;
  // Empty colour data and image resources. The layer section follows: a zero length without alpha,
  // a full layer otherwise.
  if (job.HeaderSave(h) != 0 || !out.WriteUInt32BE(0) || !out.WriteUInt32BE(0)) return 2;

  // Without room to compress, everything is written raw.
  bool giveUp = !packed.SetArrayCapacityLarge(static_cast<uint32_t>(K * N));
  LProcessResult r;
  if (!alpha) {
    if (!out.WriteUInt32BE(0)) return 2;
    uint64_t size = 0;
    {
      LProcessInterfaceSubProcess sub(pi, 0.0, 0.5);
      // Packed as one plane of 3 * H rows, because the merged image has all row counts first and
      // then all packets.
      r = LProcessPSDSave<S>::CompressChannel(sub, planar.p, W, 3 * H, packed.p, size, giveUp);
      if (r != 0) return r;
    }
    const bool packedUsed = !giveUp && size != 0;
    if (!out.WriteUInt16BE(packedUsed ? 1 : 0)) return 2;
    LProcessInterfaceSubProcess sub(pi, 0.5, 0.5);
    return packedUsed ? out.Write(sub, packed.p, static_cast<uint32_t>(size))
                      : out.Write(sub, planar.p, static_cast<uint32_t>(K * N));
  }

  uint64_t sizes[4] = {};
  for (uint32_t c = 0; c < 4; ++c) {
    LProcessInterfaceSubProcess sub(pi, 0.15 * c, 0.15);
    // Layer channels are packed one by one, each with its own count table in its own N bytes of
    // packed.
    r = LProcessPSDSave<S>::CompressChannel(sub, planar.p + c * N, W, H, packed.p + c * N, sizes[c], giveUp);
    if (r != 0) return r;
  }
  // Packing is all or nothing: one channel that gave up or came back with size 0 makes all four
  // raw.
  bool packedUsed = !giveUp;
  for (uint64_t s : sizes)
    if (s == 0) packedUsed = false;
  uint64_t L[4], total = 0;
  // The extra 2 is the compression word in front of each channel's data.
  for (int c = 0; c < 4; ++c) total += L[c] = (packedUsed ? sizes[c] : N) + 2;
  if (total + 76 > 0xFFFFFFFFu) return 2;
  static const int16_t ids[4] = {0, 1, 2, -1};
  // The 72 is made up of the layer count 2, rectangle 16, channel count 2, four channel entries of
  // 6, and 28 for the rest of the record. The outer length adds the 4 bytes of the inner length
  // word, hence 76.
  bool ok = out.WriteUInt32BE(static_cast<uint32_t>(total + 76)) && out.WriteUInt32BE(static_cast<uint32_t>(total + 72)) &&
            out.WriteUInt16BE(1) && out.WriteUInt32BE(0) && out.WriteUInt32BE(0) && out.WriteUInt32BE(H) &&
            out.WriteUInt32BE(W) && out.WriteUInt16BE(4);
  for (int c = 0; c < 4 && ok; ++c)
    ok = out.WriteUInt16BE(static_cast<uint16_t>(ids[c])) && out.WriteUInt32BE(static_cast<uint32_t>(L[c]));
  // These pieces are 8 + 4 + 4 + 12 = 28 bytes, where 12 is the size of the three zero words at
  // the end. A change here must be carried into 72 and 76.
  ok = ok && out.Write("8BIMnorm", 8) == 8 && out.Write("\xff\0\0\0", 4) == 4 && out.WriteUInt32BE(12) &&
       out.WriteUInt32BE(0) && out.WriteUInt32BE(0) && out.WriteUInt32BE(0);
  for (uint32_t c = 0; c < 4 && ok; ++c) {
    const unsigned char* data = packedUsed ? packed.p + c * N : planar.p + c * N;
    const uint32_t n = static_cast<uint32_t>(L[c] - 2);
    ok = out.WriteUInt16BE(packedUsed ? 1 : 0) && out.Write(data, n) == n;
  }
  if (!ok) return 2;

  // The merged picture follows the layer. The packed buffer can be overwritten now because the
  // channel data is already in the stream.
  uint64_t size = 0;
  if (packedUsed) {
    LProcessInterfaceSubProcess sub(pi, 0.6, 0.15);
    r = LProcessPSDSave<S>::CompressChannel(sub, planar.p, W, 4 * H, packed.p, size, giveUp);
    if (r != 0) return r;
  }
  // The merged picture can still fall back to raw behind a packed layer, as it has its own
  // compression word.
  packedUsed = packedUsed && !giveUp && size != 0;
  if (!out.WriteUInt16BE(packedUsed ? 1 : 0)) return 2;
  LProcessInterfaceSubProcess sub(pi, 0.75, 0.25);
  return packedUsed ? out.Write(sub, packed.p, static_cast<uint32_t>(size))
                    : out.Write(sub, planar.p, static_cast<uint32_t>(K * N));
}
