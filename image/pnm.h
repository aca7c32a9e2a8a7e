/*
 * Decodes a PNM stream into a new image buffer and encodes a buffer back to one. The loading
 * overload of Process drives its job in stream order: type, width, height, maxval where the type
 * has one, separator, allocation, then the pixel reader for that type. The readers walk the image
 * from the top left and turn samples into 8-bit colours. The saving overload builds one row at a
 * time and writes it as text, packed bits or bytes. Results are 0 for done, 1 for stopped on
 * request and 2 for failure.
 */
#pragma once
// Portable anymaps: PBM, PGM and PPM in their ASCII (P1-P3) and raw (P4-P6)
// forms, samples up to 16 bits on load, 8 bits on save. Templates over the
// stream type.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/gen/array.h"
#include "image/codecframe.h"
#include "image/image.h"
#include "image/imageiterator.h"
#include "image/imageprocess.h"

// The digit after "P" minus one.
enum LPNM_FileType : int32_t {
  // The order matters: codes from LPNM_PBM_RAW up are raw and those below are ASCII, which both
  // Process overloads test with a plain comparison. Saving prints the value plus one, so 5 gives
  // "P6".
  LPNM_PBM_ASCII = 0,
  LPNM_PGM_ASCII = 1,
  LPNM_PPM_ASCII = 2,
  LPNM_PBM_RAW = 3,
  LPNM_PGM_RAW = 4,
  LPNM_PPM_RAW = 5,
};

// Holds references only, so the stream and the image must outlive the job. The header readers
// leave the stream just behind what they accept and have to be called in file order.
template <class S>
struct LProcessPNMLoad {
  S& stream;
  LImageBuffer& image;
  // Set by Process from the header: 1, 8, 16, 24 or 48. It describes the file, as the decoded
  // image is PF_B8G8R8 in each case.
  int32_t iBitsPerPixel = 0;

  LProcessPNMLoad(S& s, LImageBuffer& out) : stream(s), image(out) {}

  bool ReadFileType(LPNM_FileType& type) {
    unsigned char m[2];
    if (stream.Read(m, 2) != 2 || m[0] != 'P') return false;
    // A digit below '1' gives a negative t, so one signed range check covers both sides: '6' gives
    // 5 and passes, '7' gives 6 and fails.
    int t = m[1] - '1';
    if (t < 0 || t > 5) return false;
    type = static_cast<LPNM_FileType>(t);
    return true;
  }

  // Raw files have exactly one byte between header and samples. Skipping more would eat pixels,
  // since a sample may itself be 32 or less, or equal '#'.
  bool SkipSingleWhitespace() {
    unsigned char b;
    return stream.Read(&b, 1) == 1 && b <= 32;
  }

  // Peeks before reading, so the first byte that is neither whitespace nor '#' stays in the stream
  // for the next reader. Bytes up to 32 count as whitespace. The end of the stream between tokens
  // is success; the end inside a comment is failure.
  bool SkipWhitespaceOrComment() {
    for (;;) {
      unsigned char b;
      if (stream.Peek(&b, 1) != 1) return true;
      if (b > 32 && b != '#') return true;
      if (stream.Read(&b, 1) != 1) return false;
      if (b != '#') continue;
      do {
        if (stream.Read(&b, 1) != 1) return false;
      } while (b != 10);
    }
  }

  // Numbers beyond 32 bits mean nothing in this format: refused.
  bool ReadNumberASCII(int& value) {
    // v is at most INT32_MAX before each digit, so v * 10 + 9 fits in 64 bits and the limit can be
    // tested afterwards. A refused number leaves value untouched; missing digits store 0 and
    // return false.
    int64_t v = 0;
    bool any = false;
    unsigned char b;
    while (stream.Peek(&b, 1) == 1 && b >= '0' && b <= '9') {
      stream.Read(&b, 1);
      v = v * 10 + (b - '0');
      if (v > INT32_MAX) return false;
      any = true;
    }
    value = static_cast<int>(v);
    return any;
  }

  // Maps 0..maxval onto 0..255, rounding down: with maxval 15, 7 becomes 1785 / 15 = 119 and 15
  // becomes 255. maxval must not be 0, which Process ensures. The product is 64-bit because an
  // ASCII sample can be as large as INT32_MAX.
  static uint8_t Scale(uint32_t v, uint32_t maxval) {
    return static_cast<uint8_t>((static_cast<uint64_t>(v) * 255) / maxval);
  }

  // Chunked progress of the readers: every (height + 99) / 100 rows.
  struct Progress {
    // Counted in pixels, so the readers need no row bookkeeping: for 250 rows of 40 pixels chunk
    // is 349 / 100 = 3, perChunk is 120 and step is 0.012.
    int64_t chunk, perChunk, left;
    double done = 0, step;
    Progress(const LImageBuffer& b) {
      const int64_t h = b.imf.iHeight;
      chunk = (h + 99) / 100;
      perChunk = chunk * b.imf.iWidth;
      left = perChunk;
      step = static_cast<double>(chunk) / static_cast<double>(h);
    }
    // After each pixel: 1 when asked to stop.
    LProcessResult Pixel(LProcessInterface& pi) {
      // Costs one decrement until a chunk is full; only then is the stop request polled and
      // progress reported. A last partial chunk reports nothing, which is why the readers finish
      // with SetProgress(1).
      if (--left) return 0;
      left = perChunk;
      done += step;
      if (pi.IsToStop()) return 1;
      pi.SetProgress(done);
      return 0;
    }
  };

  // Takes one character per pixel instead of a number, because bitmap digits may stand without
  // gaps: "101" is three pixels. 1 is black, 0 is white.
  LProcessResult ReadPixelsPBMASCII(LProcessInterface& pi, LImageBuffer& b) {
    return ReadASCII(pi, b, [&](LPixelColour& c) {
      unsigned char ch;
      if (stream.Read(&ch, 1) != 1 || (ch != '0' && ch != '1')) return false;
      uint8_t v = ch == '1' ? 0 : 255;
      c = LPixelColour(v, v, v, 255);
      return true;
    });
  }

  LProcessResult ReadPixelsPGMASCII(LProcessInterface& pi, LImageBuffer& b, uint32_t maxval) {
    return ReadASCII(pi, b, [&](LPixelColour& c) {
      int v;
      if (!ReadNumberASCII(v)) return false;
      uint8_t g = Scale(static_cast<uint32_t>(v), maxval);
      c = LPixelColour(g, g, g, 255);
      return true;
    });
  }

  LProcessResult ReadPixelsPPMASCII(LProcessInterface& pi, LImageBuffer& b, uint32_t maxval) {
    return ReadASCII(pi, b, [&](LPixelColour& c) {
      int r, g, bl;
      // Gaps between the three samples are skipped here; the gap after the last one is left to
      // ReadASCII.
      if (!ReadNumberASCII(r) || !SkipWhitespaceOrComment() || !ReadNumberASCII(g) || !SkipWhitespaceOrComment() ||
          !ReadNumberASCII(bl))
        return false;
      // The colour is built blue first, so the samples go in reversed.
      c = LPixelColour(Scale(static_cast<uint32_t>(bl), maxval), Scale(static_cast<uint32_t>(g), maxval),
                       Scale(static_cast<uint32_t>(r), maxval), 255);
      return true;
    });
  }

  // Reads by row instead of through ReadRaw, since each row starts on a byte boundary: 10 pixels
  // take 2 bytes and the last 6 bits are ignored.
  LProcessResult ReadPixelsPBMRaw(LProcessInterface& pi, LImageBuffer& b) {
    pi.SetProgress(0);
    if (pi.IsToStop()) return 1;
    const int64_t width = b.imf.iWidth, height = b.imf.iHeight;
    LSizedArray<unsigned char> row;
    const uint32_t rowBytes = static_cast<uint32_t>((width + 7) / 8);
    if (!row.SetArrayCapacityLarge(rowBytes)) return 2;
    LImageIterator it(b, LImageOrderCode('t', 'l', 't', 'r'));
    LImageCodecProgress progress;
    for (int64_t y = 0; y < height; ++y) {
      if (stream.Read(row.p, rowBytes) != rowBytes) return 2;
      for (int64_t x = 0; x < width; ++x, it.Advance()) {
        // The leftmost pixel is the top bit: x = 9 tests 0x80 >> 1 = 0x40 in byte 1.
        uint8_t v = (row.p[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
        it.Write(LPixelColour(v, v, v, 255));
      }
      if (progress.Update(pi, static_cast<double>(y + 1) / static_cast<double>(height))) return 1;
    }
    return 0;
  }

  LProcessResult ReadPixelsPGMRaw8bpp(LProcessInterface& pi, LImageBuffer& b, uint32_t maxval) {
    return ReadRaw(pi, b, [&](LPixelColour& c) {
      unsigned char v;
      if (stream.Read(&v, 1) != 1) return false;
      uint8_t g = Scale(v, maxval);
      c = LPixelColour(g, g, g, 255);
      return true;
    });
  }

  LProcessResult ReadPixelsPGMRaw16bpp(LProcessInterface& pi, LImageBuffer& b, uint32_t maxval) {
    return ReadRaw(pi, b, [&](LPixelColour& c) {
      unsigned char v[2];
      if (stream.Read(v, 2) != 2) return false;
      // Wide samples come high byte first: the bytes 1 and 2 make 258. Scaling uses all 16 bits
      // before narrowing.
      uint8_t g = Scale((v[0] << 8) | v[1], maxval);
      c = LPixelColour(g, g, g, 255);
      return true;
    });
  }

  LProcessResult ReadPixelsPPMRaw24bpp(LProcessInterface& pi, LImageBuffer& b, uint32_t maxval) {
    return ReadRaw(pi, b, [&](LPixelColour& c) {
      unsigned char v[3];
      if (stream.Read(v, 3) != 3) return false;
      c = LPixelColour(Scale(v[2], maxval), Scale(v[1], maxval), Scale(v[0], maxval), 255);
      return true;
    });
  }

  LProcessResult ReadPixelsPPMRaw48bpp(LProcessInterface& pi, LImageBuffer& b, uint32_t maxval) {
    return ReadRaw(pi, b, [&](LPixelColour& c) {
      unsigned char v[6];
      if (stream.Read(v, 6) != 6) return false;
      c = LPixelColour(Scale((v[4] << 8) | v[5], maxval), Scale((v[2] << 8) | v[3], maxval),
                       Scale((v[0] << 8) | v[1], maxval), 255);
      return true;
    });
  }

 private:
  // The callback must consume exactly one pixel and return false on a short read; nothing is
  // skipped in between. On failure the pixels already written stay in the image.
  template <class F>
  LProcessResult ReadRaw(LProcessInterface& pi, LImageBuffer& b, F&& pixel) {
    pi.SetProgress(0);
    if (pi.IsToStop()) return 1;
    Progress progress(b);
    LPixelColour c;
    for (LImageIterator it(b, LImageOrderCode('t', 'l', 't', 'r')); it.IsInside(); it.Advance()) {
      if (!pixel(c)) return 2;
      it.Write(c);
      if (progress.Pixel(pi)) return 1;
    }
    pi.SetProgress(1);
    return 0;
  }

  // Differs from ReadRaw in skipping separators after each pixel. Advance comes before that skip,
  // so a break after the last pixel finds IsInside already false and the picture counts as
  // complete.
  template <class F>
  LProcessResult ReadASCII(LProcessInterface& pi, LImageBuffer& b, F&& pixel) {
    pi.SetProgress(0);
    if (pi.IsToStop()) return 1;
    Progress progress(b);
    LPixelColour c;
    LImageIterator it(b, LImageOrderCode('t', 'l', 't', 'r'));
    while (it.IsInside()) {
      if (!pixel(c)) return 2;
      it.Write(c);
      it.Advance();
      if (progress.Pixel(pi)) return 1;
      // A comment cut off by the end still leaves the pixels read so far.
      if (!SkipWhitespaceOrComment()) break;
    }
    if (it.IsInside()) return 2;
    pi.SetProgress(1);
    return 0;
  }
};

template <class S>
struct LProcessPNMSave {
  const LImageBuffer& image;
  const LCODEC_PNM_EncodeSettings& settings;
  S& stream;

  LProcessPNMSave(const LImageBuffer& img, const LCODEC_PNM_EncodeSettings& s, S& out)
      : image(img), settings(s), stream(out) {}
};

template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessPNMLoad<S>& job) {
  LImageCodecSetStatus(pi, "Decoding %s image", "PNM");
  LPNM_FileType type;
  // Bitmaps carry no maxval; the initial 1 keeps wide false for them.
  int width, height, maxval = 1;
  if (!job.ReadFileType(type) || !job.SkipWhitespaceOrComment() || !job.ReadNumberASCII(width) ||
      !job.SkipWhitespaceOrComment() || !job.ReadNumberASCII(height))
    return 2;
  const bool pbm = type == LPNM_PBM_ASCII || type == LPNM_PBM_RAW;
  const bool ppm = type == LPNM_PPM_ASCII || type == LPNM_PPM_RAW;
  if (!pbm) {
    // The samples are divided by maxval: 0 is refused with the oversized ones.
    if (!job.SkipWhitespaceOrComment() || !job.ReadNumberASCII(maxval) || maxval > 65535 || maxval == 0) return 2;
  }
  // Further comments may precede ASCII data. In a raw file '#' is refused as the separator, being
  // above 32.
  if (!(type >= LPNM_PBM_RAW ? job.SkipSingleWhitespace() : job.SkipWhitespaceOrComment())) return 2;
  // From 256 up a raw sample takes two bytes. This picks the raw reader; for ASCII it only affects
  // the reported depth.
  const bool wide = maxval >= 256;
  job.iBitsPerPixel = pbm ? 1 : (ppm ? (wide ? 48 : 24) : (wide ? 16 : 8));

  LImageBuffer& image = job.image;
  if (!LImageCodecNewBuffer(image, width, height, PF_B8G8R8)) return 2;
  const uint32_t m = static_cast<uint32_t>(maxval);
  switch (type) {
    case LPNM_PBM_ASCII: return job.ReadPixelsPBMASCII(pi, image);
    case LPNM_PGM_ASCII: return job.ReadPixelsPGMASCII(pi, image, m);
    case LPNM_PPM_ASCII: return job.ReadPixelsPPMASCII(pi, image, m);
    case LPNM_PBM_RAW: return job.ReadPixelsPBMRaw(pi, image);
    case LPNM_PGM_RAW: return wide ? job.ReadPixelsPGMRaw16bpp(pi, image, m) : job.ReadPixelsPGMRaw8bpp(pi, image, m);
    case LPNM_PPM_RAW: return wide ? job.ReadPixelsPPMRaw48bpp(pi, image, m) : job.ReadPixelsPPMRaw24bpp(pi, image, m);
  }
  return 2;
}

template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessPNMSave<S>& job) {
  LImageCodecSetStatus(pi, "Encoding %s image", "PNM");
  const int t = job.settings.iFileType;
  const LImageBuffer& image = job.image;
  if (t < 0 || t > 5 || !image.IsValid()) return 2;
  const bool pbm = t == LPNM_PBM_ASCII || t == LPNM_PBM_RAW;
  const bool ppm = t == LPNM_PPM_ASCII || t == LPNM_PPM_RAW;
  const int64_t width = image.imf.iWidth, height = image.imf.iHeight;
  char head[64];
  // A bitmap header ends after the size. The other types state 255, as samples are written from
  // 8-bit values.
  int n = snprintf(head, sizeof head, pbm ? "P%d\n%d %d\n" : "P%d\n%d %d\n255\n", t + 1, image.imf.iWidth,
                   image.imf.iHeight);
  if (job.stream.Write(head, static_cast<uint32_t>(n)) != static_cast<uint32_t>(n)) return 2;

  LImageBuffer grey;
  const LImageBuffer* source = &image;
  // The caller's image is const, so the black-and-white process runs on a copy, from which the
  // loop below takes red as the grey value. Colour output reads the image directly.
  if (!ppm) {
    LImageFormat f = image.imf;
    f.iBufferEncoding = 0;
    grey.AllocateNewBuffer(f);
    if (!grey.IsValid()) return 2;
    LImageBufferCopy(grey, image);
    LImageProcessBlackAndWhite bw;
    LApplyImageProcess(grey, bw);
    source = &grey;
  }

  const int64_t samples = ppm ? 3 * width : width;
  // Room for a sample as text (" 255") or a byte.
  if (samples * 4 + 2 > 0xFFFFFFF0) return 2;
  LSizedArray<unsigned char> values, line;
  if (!values.SetArrayCapacityLarge(static_cast<uint32_t>(samples)) ||
      !line.SetArrayCapacityLarge(static_cast<uint32_t>(samples * 4 + 2)))
    return 2;
  LImageConstIterator it(*source, LImageOrderCode('t', 'l', 't', 'r'));
  // Grey below the threshold becomes a set bit, which is black: with 128, 127 gives 1 and 128
  // gives 0.
  const int threshold = job.settings.iThreshold;
  for (int64_t y = 0; y < height; ++y) {
    unsigned char* v = values.p;
    for (int64_t x = 0; x < width; ++x, it.Advance()) {
      LPixelColour c = it.Read();
      if (ppm) {
        *v++ = c.red;
        *v++ = c.green;
        *v++ = c.blue;
      } else if (pbm) {
        *v++ = c.red < threshold ? 1 : 0;
      } else {
        *v++ = c.red;
      }
    }
    // Raw grey and colour rows go out straight from values; the branches below redirect out to
    // line for text and packed bits.
    const unsigned char* out = values.p;
    uint32_t len = static_cast<uint32_t>(samples);
    if (t < 3) {
      char* p = reinterpret_cast<char*>(line.p);
      for (int64_t i = 0; i < samples; ++i) p += sprintf(p, i ? " %d" : "%d", values.p[i]);
      *p++ = '\n';
      out = line.p;
      len = static_cast<uint32_t>(p - reinterpret_cast<char*>(line.p));
    } else if (pbm) {
      len = static_cast<uint32_t>((samples + 7) / 8);
      // Cleared for each row because bits are only ORed in. This also leaves the padding after the
      // last pixel at 0.
      memset(line.p, 0, len);
      for (int64_t i = 0; i < samples; ++i)
        if (values.p[i]) line.p[i >> 3] |= static_cast<unsigned char>(0x80 >> (i & 7));
      out = line.p;
    }
    if (job.stream.Write(out, len) != len) return 2;
    // Stopping is checked after the write, so a stopped save leaves whole rows in the stream.
    pi.SetProgress(static_cast<double>(y + 1) / static_cast<double>(height));
    if (pi.IsToStop()) return 1;
  }
  return 0;
}
