/*
 * Turns what a device delivers into the format the program asked for. A picture is first brought
 * to a checked BGRA or packed 4:2:2 source, with JPEG decoded on the way, then passed through,
 * converted at its own size, or scaled by way of BGRA. The converter's buffers are reused from
 * frame to frame, so a result lasts only until the next conversion. Sound has to pass Init first;
 * each block is then resampled, remixed and handed on in chunks, with no state carried over to the
 * next block.
 */
#include "capwrap/capwrapconvert.h"

#include <turbojpeg.h>

#include <cmath>
#include <cstring>

#include "base/gen/array.h"

// Grows but never shrinks, so a steady stream soon stops allocating. Growing drops the old
// contents and makes earlier pointers stale.
uint8_t* CPWRBuffer::Reserve(uint32_t bytes) {
  if (bytes <= uCapacity && p) return p;
  delete[] p;
  // Reset before allocating, so that a failed allocation leaves a null pointer with capacity 0 and
  // the next call tries afresh.
  uCapacity = 0;
  p = LMemoryLargeArrayNew<uint8_t>(bytes);
  if (p) uCapacity = bytes;
  return p;
}

// Answers 0 for formats it does not know and for widths above 65536, which also keeps the product
// within 32 bits. In 4:2:2 two pixels share four bytes and an odd width rounds up: 5 pixels take 3
// pairs, 12 bytes.
uint32_t CPWRPixelBytesPerRow(uint32_t format, uint32_t width) {
  if (width > 65536) return 0;
  if (format == CPWRPixelFormatBGRA) return width * 4;
  if (format == CPWRPixelFormat2vuy || format == CPWRPixelFormatYuvs) return (width + 1) / 2 * 4;
  return 0;
}

bool CPWRIsDeliverableFormat(uint32_t format) {
  return format == CPWRPixelFormatBGRA || format == CPWRPixelFormat2vuy || format == CPWRPixelFormatYuvs;
}

// Deliverable formats stay as they are, which avoids a conversion; anything else, such as JPEG,
// becomes BGRA.
uint32_t CPWRNativeDeliveryFormat(uint32_t deviceFormat) {
  return CPWRIsDeliverableFormat(deviceFormat) ? deviceFormat : CPWRPixelFormatBGRA;
}

static inline uint8_t Clamp8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// BT.601 video range, 16-bit fixed point.
static inline void YUVToBGRA(int y, int u, int v, uint8_t* out) {
  // The added 32768 is one half in 16-bit fixed point and rounds the result. With neutral chroma,
  // y = 16 gives 0 and y = 235 gives 16744439 >> 16 = 255. Values beyond that range are caught by
  // Clamp8.
  int c = (y - 16) * 76309 + 32768;
  int d = u - 128;
  int e = v - 128;
  out[0] = Clamp8((c + 132201 * d) >> 16);
  out[1] = Clamp8((c - 25624 * d - 53279 * e) >> 16);
  out[2] = Clamp8((c + 104597 * e) >> 16);
  out[3] = 255;
}

void CPWRConvertPacked422ToBGRA(const uint8_t* src, uint32_t srcStride, bool uyvy, uint8_t* dst, uint32_t dstStride,
                                uint32_t width, uint32_t height) {
  // Byte offsets of Y0, U, Y1, V in a macro-pixel.
  const int oy0 = uyvy ? 1 : 0, ou = uyvy ? 0 : 1, oy1 = uyvy ? 3 : 2, ov = uyvy ? 2 : 3;
  for (uint32_t row = 0; row < height; ++row) {
    const uint8_t* s = src + static_cast<size_t>(row) * srcStride;
    uint8_t* d = dst + static_cast<size_t>(row) * dstStride;
    uint32_t x = 0;
    for (; x + 1 < width; x += 2, s += 4, d += 8) {
      YUVToBGRA(s[oy0], s[ou], s[ov], d);
      YUVToBGRA(s[oy1], s[ou], s[ov], d + 4);
    }
    // An odd last pixel uses the first luma of a pair that is still stored in full.
    if (x < width) YUVToBGRA(s[oy0], s[ou], s[ov], d);
  }
}

void CPWRConvertBGRAToPacked422(const uint8_t* src, uint32_t srcStride, uint8_t* dst, uint32_t dstStride, bool uyvy,
                                uint32_t width, uint32_t height) {
  const int oy0 = uyvy ? 1 : 0, ou = uyvy ? 0 : 1, oy1 = uyvy ? 3 : 2, ov = uyvy ? 2 : 3;
  for (uint32_t row = 0; row < height; ++row) {
    const uint8_t* s = src + static_cast<size_t>(row) * srcStride;
    uint8_t* d = dst + static_cast<size_t>(row) * dstStride;
    for (uint32_t x = 0; x < width; x += 2, s += 8, d += 4) {
      // An odd last pixel stands in for its missing partner.
      const uint8_t* s1 = x + 1 < width ? s + 4 : s;
      int b0 = s[0], g0 = s[1], r0 = s[2], b1 = s1[0], g1 = s1[1], r1 = s1[2];
      // Luma needs no clamp: black gives 0 + 16 = 16 and white (56100 + 128 >> 8) + 16 = 235, so
      // each result fits a byte.
      d[oy0] = static_cast<uint8_t>(((66 * r0 + 129 * g0 + 25 * b0 + 128) >> 8) + 16);
      d[oy1] = static_cast<uint8_t>(((66 * r1 + 129 * g1 + 25 * b1 + 128) >> 8) + 16);
      // The pair shares one U and one V, so these come from the rounded mean of both pixels. The
      // weights of each chroma formula add up to 0, which puts any grey at 128.
      int r = (r0 + r1 + 1) >> 1, g = (g0 + g1 + 1) >> 1, b = (b0 + b1 + 1) >> 1;
      d[ou] = Clamp8(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
      d[ov] = Clamp8(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    }
  }
}

// UYVY and YUYV differ only in the order within each byte pair, so one swap serves both
// directions. Source and destination must not overlap, since the first write would destroy a byte
// still to be read.
void CPWRSwapPacked422(const uint8_t* src, uint32_t srcStride, uint8_t* dst, uint32_t dstStride, uint32_t width,
                       uint32_t height) {
  const uint32_t bytes = (width + 1) / 2 * 4;
  for (uint32_t row = 0; row < height; ++row) {
    const uint8_t* s = src + static_cast<size_t>(row) * srcStride;
    uint8_t* d = dst + static_cast<size_t>(row) * dstStride;
    for (uint32_t i = 0; i < bytes; i += 2) {
      d[i] = s[i + 1];
      d[i + 1] = s[i];
    }
  }
}

static void ScaleBGRANearest(const uint8_t* src, uint32_t srcStride, uint32_t sw, uint32_t sh, uint8_t* dst,
                             uint32_t dstStride, uint32_t dw, uint32_t dh) {
  for (uint32_t y = 0; y < dh; ++y) {
    // Rounding down keeps the index inside the source: from 640 to 320 columns, column 319 reads
    // 638. The product is taken in 64 bits before the division.
    const uint32_t* s = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(uint64_t(y) * sh / dh) * srcStride);
    uint32_t* d = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
    for (uint32_t x = 0; x < dw; ++x) d[x] = s[uint64_t(x) * sw / dw];
  }
}

CPWRFrameConverter::~CPWRFrameConverter() {
  // The decoder is made when the first JPEG frame arrives, so there may be none to destroy.
  if (pJPEG) tjDestroy(static_cast<tjhandle>(pJPEG));
}

// Converts a same-sized picture between the deliverable formats.
static void ConvertSameSize(const CPWRConvertedFrame& s, uint32_t format, uint8_t* dst, uint32_t dstStride) {
  if (format == CPWRPixelFormatBGRA) {
    CPWRConvertPacked422ToBGRA(s.pData, s.uBytesPerRow, s.uFormat == CPWRPixelFormat2vuy, dst, dstStride, s.uWidth,
                               s.uHeight);
  } else if (s.uFormat == CPWRPixelFormatBGRA) {
    CPWRConvertBGRAToPacked422(s.pData, s.uBytesPerRow, dst, dstStride, format == CPWRPixelFormat2vuy, s.uWidth,
                               s.uHeight);
  } else {
    CPWRSwapPacked422(s.pData, s.uBytesPerRow, dst, dstStride, s.uWidth, s.uHeight);
  }
}

bool CPWRFrameConverter::Convert(const CPWRBackendFrame& in, uint32_t format, uint32_t width, uint32_t height,
                                 CPWRConvertedFrame& out) {
  // The limit of 16384 a side keeps buffer sizes within 32 bits: 16384 * 4 * 16384 is 2^30.
  if (!in.pData || in.uWidth == 0 || in.uHeight == 0 || in.uWidth > 16384 || in.uHeight > 16384) return false;
  CPWRConvertedFrame src;
  if (in.uFormat == CPWRPixelFormatJPEG) {
    if (!pJPEG) pJPEG = tjInitDecompress();
    tjhandle tj = static_cast<tjhandle>(pJPEG);
    int w = 0, h = 0, sub = 0, space = 0;
    // For JPEG the size in the picture's own header counts, not the one the device reported, so it
    // has to pass the same limit again.
    if (!tj || tjDecompressHeader3(tj, in.pData, in.uSize, &w, &h, &sub, &space) != 0) return false;
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
    uint32_t stride = uint32_t(w) * 4;
    uint8_t* p = bufDecoded.Reserve(stride * uint32_t(h));
    if (!p || tjDecompress2(tj, in.pData, in.uSize, p, w, int(stride), h, TJPF_BGRA, 0) != 0) return false;
    // The decoder leaves the fourth byte undefined for opaque pictures.
    for (uint32_t i = 3; i < stride * uint32_t(h); i += 4) p[i] = 255;
    src = {p, CPWRPixelFormatBGRA, uint32_t(w), uint32_t(h), stride};
  } else {
    uint32_t minRow = CPWRPixelBytesPerRow(in.uFormat, in.uWidth);
    if (minRow == 0 || in.uBytesPerRow < minRow) return false;
    // The last row may come without its padding. A BGRA picture of 4 by 2 with 20 bytes a row
    // needs 20 + 16 = 36 bytes, not 40.
    if (uint64_t(in.uBytesPerRow) * (in.uHeight - 1) + minRow > in.uSize) return false;
    src = {in.pData, in.uFormat, in.uWidth, in.uHeight, in.uBytesPerRow};
  }

  const uint32_t tf = format ? format : CPWRNativeDeliveryFormat(src.uFormat);
  if (!CPWRIsDeliverableFormat(tf)) return false;
  uint32_t tw = width, th = height;
  if (tw == 0 && th == 0) {
    tw = src.uWidth;
    th = src.uHeight;
  } else if (th == 0) {
    // One missing side follows from the other at the source's proportions, rounded to nearest: 640
    // by 480 asked for at width 321 gives 154400 / 640 = 241.
    th = static_cast<uint32_t>((uint64_t(tw) * src.uHeight + src.uWidth / 2) / src.uWidth);
  } else if (tw == 0) {
    tw = static_cast<uint32_t>((uint64_t(th) * src.uWidth + src.uHeight / 2) / src.uHeight);
  }
  // Very flat pictures can round to nothing: 4000 by 1 at width 1 gives height 2001 / 4000 = 0.
  // The output then keeps one row or column.
  if (tw == 0) tw = 1;
  if (th == 0) th = 1;
  if (tw > 16384 || th > 16384) return false;

  // Nothing to change, so the result points straight at the source pixels. For an uncompressed
  // frame that is the device's own memory, valid only as long as the frame is.
  if (tf == src.uFormat && tw == src.uWidth && th == src.uHeight) {
    out = src;
    return true;
  }
  const uint32_t outStride = CPWRPixelBytesPerRow(tf, tw);
  uint8_t* dst = bufOut.Reserve(outStride * th);
  if (!dst) return false;
  if (tw == src.uWidth && th == src.uHeight) {
    ConvertSameSize(src, tf, dst, outStride);
  } else {
    // Other sizes go through BGRA.
    CPWRConvertedFrame bgra = src;
    // Each stage has a buffer of its own, because it reads the picture of the stage before while
    // writing.
    if (src.uFormat != CPWRPixelFormatBGRA) {
      uint32_t stride = src.uWidth * 4;
      uint8_t* p = bufBGRA.Reserve(stride * src.uHeight);
      if (!p) return false;
      ConvertSameSize(src, CPWRPixelFormatBGRA, p, stride);
      bgra = {p, CPWRPixelFormatBGRA, src.uWidth, src.uHeight, stride};
    }
    if (tf == CPWRPixelFormatBGRA) {
      ScaleBGRANearest(bgra.pData, bgra.uBytesPerRow, bgra.uWidth, bgra.uHeight, dst, outStride, tw, th);
    } else {
      // Scaling moves whole 32-bit pixels, which would tear 4:2:2 pairs apart, so the picture is
      // scaled as BGRA and packed afterwards.
      uint32_t stride = tw * 4;
      uint8_t* p = bufScaled.Reserve(stride * th);
      if (!p) return false;
      ScaleBGRANearest(bgra.pData, bgra.uBytesPerRow, bgra.uWidth, bgra.uHeight, p, stride, tw, th);
      CPWRConvertBGRAToPacked422(p, stride, dst, outStride, tf == CPWRPixelFormat2vuy, tw, th);
    }
  }
  out = {dst, tf, tw, th, outStride};
  return true;
}

// ---- sound ----

bool CPWRSoundConverter::IsSupported(const CPWRSoundFormat& f) {
  // Refusing zero rates and channels here is what makes the divisions in Convert possible: each
  // accepted format has at least one byte per frame.
  if (f.uRate == 0 || f.uRate > 1000000 || f.uChannels == 0 || f.uChannels > 32) return false;
  if (f.uFlags & CPWRSoundFlagNonInterleaved) return false;
  if (f.uFlags & CPWRSoundFlagFloat) return f.uBytesPerSample == 4 || f.uBytesPerSample == 8;
  return f.uBytesPerSample >= 1 && f.uBytesPerSample <= 4;
}

// Both formats are stored even if one is refused; bInit is what keeps Convert from using them.
bool CPWRSoundConverter::Init(const CPWRSoundFormat& in, const CPWRSoundFormat& out) {
  bInit = IsSupported(in) && IsSupported(out);
  fmtIn = in;
  fmtOut = out;
  return bInit;
}

// Puts the bytes together by shifting, so the result does not depend on the machine's byte order:
// 34 12 read as little-endian gives 0x1234. StoreBytes is the inverse.
static inline uint64_t LoadBytes(const uint8_t* p, uint32_t n, bool big) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v |= uint64_t(p[big ? i : n - 1 - i]) << (8 * (n - 1 - i));
  return v;
}

static inline void StoreBytes(uint8_t* p, uint64_t v, uint32_t n, bool big) {
  for (uint32_t i = 0; i < n; ++i) p[big ? n - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

// A sample as a value in [-1, 1).
static inline double ReadSample(const uint8_t* p, const CPWRSoundFormat& f) {
  const bool big = (f.uFlags & CPWRSoundFlagBigEndian) != 0;
  const uint32_t n = f.uBytesPerSample;
  uint64_t raw = LoadBytes(p, n, big);
  if (f.uFlags & CPWRSoundFlagFloat) {
    if (n == 4) {
      uint32_t b = static_cast<uint32_t>(raw);
      float x;
      memcpy(&x, &b, 4);
      return x;
    }
    double x;
    memcpy(&x, &raw, 8);
    return x;
  }
  const uint32_t bits = n * 8;
  int64_t v;
  if (f.uFlags & CPWRSoundFlagSignedInteger) {
    // Moves the sample's sign bit to the top and back down, which extends it: 24 bits of 0xFFFFFF
    // become -1.
    v = static_cast<int64_t>(raw << (64 - bits)) >> (64 - bits);
  } else {
    // Unsigned samples are centred on half their range: in 8 bits, 128 becomes 0 and 0 becomes
    // -128.
    v = static_cast<int64_t>(raw) - (int64_t(1) << (bits - 1));
  }
  return static_cast<double>(v) / static_cast<double>(int64_t(1) << (bits - 1));
}

static inline void WriteSample(uint8_t* p, double x, const CPWRSoundFormat& f) {
  const bool big = (f.uFlags & CPWRSoundFlagBigEndian) != 0;
  const uint32_t n = f.uBytesPerSample;
  if (f.uFlags & CPWRSoundFlagFloat) {
    uint64_t raw;
    if (n == 4) {
      float y = static_cast<float>(x);
      uint32_t b;
      memcpy(&b, &y, 4);
      raw = b;
    } else {
      memcpy(&raw, &x, 8);
    }
    StoreBytes(p, raw, n, big);
    return;
  }
  const uint32_t bits = n * 8;
  const double scale = static_cast<double>(int64_t(1) << (bits - 1));
  double s = std::floor(x * scale + 0.5);
  // Full scale has no positive integer of its own: 1.0 in 16 bits would be 32768 and is held at
  // 32767, while -1.0 fits as -32768.
  if (s > scale - 1) s = scale - 1;
  if (s < -scale) s = -scale;
  int64_t v = static_cast<int64_t>(s);
  // Shifts the signed value to the unsigned midpoint, undoing the step in ReadSample.
  if (!(f.uFlags & CPWRSoundFlagSignedInteger)) v += int64_t(1) << (bits - 1);
  StoreBytes(p, static_cast<uint64_t>(v), n, big);
}

uint64_t CPWRSoundConverter::Convert(const uint8_t* data, uint32_t bytes, uint8_t* chunk, uint32_t maxChunkBytes,
                                     void (*deliver)(const uint8_t*, uint32_t, void*), void* context) {
  if (!bInit || !data) return 0;
  const uint32_t inBPF = fmtIn.BytesPerFrame(), outBPF = fmtOut.BytesPerFrame();
  // Trailing bytes that do not fill a whole frame are dropped.
  const uint64_t inFrames = bytes / inBPF;
  const uint32_t chunkFrames = maxChunkBytes / outBPF;
  // A chunk too small for one output frame has to be refused here, as the loop below would never
  // advance.
  if (inFrames == 0 || chunkFrames == 0) return 0;
  const bool same = fmtIn == fmtOut;
  // The block keeps its duration: 441 frames at 44100 become 480 at 48000.
  const uint64_t outFrames = same ? inFrames : inFrames * fmtOut.uRate / fmtIn.uRate;
  const double step = static_cast<double>(fmtIn.uRate) / fmtOut.uRate;
  const uint32_t inCh = fmtIn.uChannels, outCh = fmtOut.uChannels, inBPS = fmtIn.uBytesPerSample,
                 outBPS = fmtOut.uBytesPerSample;

  uint64_t done = 0;
  while (done < outFrames) {
    const uint32_t n = static_cast<uint32_t>(outFrames - done < chunkFrames ? outFrames - done : chunkFrames);
    if (same) {
      memcpy(chunk, data + done * inBPF, size_t(n) * outBPF);
    } else {
      for (uint32_t i = 0; i < n; ++i) {
        // The position is worked out afresh from the frame number, so rounding errors do not add
        // up and chunk borders leave no trace. At 44100 to 48000 frame 1 lies at 0.91875.
        const double pos = static_cast<double>(done + i) * step;
        uint64_t i0 = static_cast<uint64_t>(pos);
        if (i0 >= inFrames) i0 = inFrames - 1;
        // The last input frame has no successor and is blended with itself.
        const uint64_t i1 = i0 + 1 < inFrames ? i0 + 1 : i0;
        const double frac = pos - static_cast<double>(i0);
        const uint8_t* f0 = data + i0 * inBPF;
        const uint8_t* f1 = data + i1 * inBPF;
        uint8_t* o = chunk + size_t(i) * outBPF;
        for (uint32_t c = 0; c < outCh; ++c) {
          double a, b;
          // Mono input goes to each output channel.
          if (inCh == 1) {
            a = ReadSample(f0, fmtIn);
            b = ReadSample(f1, fmtIn);
          } else if (outCh == 1) {
            // Mono gets the mean of the first two channels.
            a = (ReadSample(f0, fmtIn) + ReadSample(f0 + inBPS, fmtIn)) / 2;
            b = (ReadSample(f1, fmtIn) + ReadSample(f1 + inBPS, fmtIn)) / 2;
          } else if (c < inCh) {
            a = ReadSample(f0 + c * inBPS, fmtIn);
            b = ReadSample(f1 + c * inBPS, fmtIn);
          } else {
            // Output channels beyond those of the input stay silent.
            a = b = 0;
          }
          // Blends linearly between the two neighbouring frames: at 0.91875, nearly all of the
          // weight is on the later one.
          WriteSample(o + c * outBPS, a + (b - a) * frac, fmtOut);
        }
      }
    }
    // The callback is given the number of frames, not bytes, and must finish with the chunk before
    // it returns, since the next round overwrites it.
    deliver(chunk, n, context);
    done += n;
  }
  return done;
}
