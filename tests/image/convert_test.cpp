// Every converter against a per-pixel model computed from the fixed-point formulas,
// on pictures of odd and even sizes, bottom-up and with padded strides.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/convert.h"

namespace image_convert_test {

namespace {
// Format codes 0 to 5 are the RGB layouts. A negative code fails the test, so a picture tagged
// with no format is not read as RGB.
bool IsRGB(int pf) { return pf >= 0 && pf <= 5; }
bool IsPlanar(int pf) { return pf == PF_YUV420P || pf == PF_YUVJ420P; }
// Bytes per pixel, meaningful for RGB codes only: 0 and 5 take four bytes, 1 takes three, and
// every other code falls through to 2. Callers test IsRGB first.
int Bpp(int pf) { return pf == 0 || pf == 5 ? 4 : (pf == 1 ? 3 : 2); }
int Sat(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// A picture in display terms: RGB pixels as their stored little-endian value,
// YUV as separate samples (4:2:2 chroma per word and row).
struct Model {
  // px is filled for RGB formats and Y, U and V for the others, row by row from the top of the
  // displayed picture. The comparison below looks at these vectors alone, so pictures must already
  // agree in size and format for it to mean anything.
  int pf, w, h;
  std::vector<uint32_t> px;
  std::vector<int> Y, U, V;
  // Chroma columns round up, so an odd last column still has its own sample: width 5 gives 3.
  int cw() const { return (w + 1) / 2; }
  // The packed 4:2:2 format keeps chroma for every row, while the planar ones keep a row for each
  // pair, rounded up: height 3 gives 2.
  int ch() const { return pf == PF_YUYV422 ? h : (h + 1) / 2; }
  bool operator==(const Model& o) const { return px == o.px && Y == o.Y && U == o.U && V == o.V; }
};

// Maps a display row to its address. Plane 0 honours bUpsideDown, so in a bottom-up picture of
// height 3 display row 0 is stored row 2. The U and V planes are addressed top-down whatever the
// flag says, each with its own stride.
unsigned char* Row(const LImageBuffer& b, int plane, int row) {
  const LImageFormat& f = b.imf;
  if (plane == 1) return b.GetFirstScanLineU() + static_cast<size_t>(row) * f.nWidthBytesPlanarU;
  if (plane == 2) return b.GetFirstScanLineV() + static_cast<size_t>(row) * f.nWidthBytesPlanarV;
  return b.GetData() + static_cast<size_t>(f.bUpsideDown ? f.iHeight - 1 - row : row) * f.nWidthBytes;
}

// Turns stored bytes into display order, which removes stride, padding and orientation. Two
// buffers with different layouts can then be compared sample by sample.
Model Read(const LImageBuffer& b) {
  Model m{b.imf.pf, b.imf.iWidth, b.imf.iHeight, {}, {}, {}, {}};
  for (int y = 0; y < m.h; ++y) {
    const unsigned char* r = Row(b, 0, y);
    for (int x = 0; x < m.w; ++x) {
      if (IsRGB(m.pf)) {
        // The value starts at zero because memcpy fills only the low two or three bytes for the
        // narrower formats.
        uint32_t v = 0;
        std::memcpy(&v, r + x * Bpp(m.pf), Bpp(m.pf));
        m.px.push_back(v);
      } else if (m.pf == PF_YUYV422) {
        // Each group of four bytes holds luma, U, luma, V for two pixels. Pixel 3 lies in group 1,
        // so its luma is byte 1 * 4 + 2 = 6, and it shares the U at byte 5 and the V at byte 7
        // with pixel 2.
        m.Y.push_back(r[(x / 2) * 4 + (x & 1) * 2]);
        if ((x & 1) == 0) {
          m.U.push_back(r[(x / 2) * 4 + 1]);
          m.V.push_back(r[(x / 2) * 4 + 3]);
        }
      } else if (m.pf != PF_I4 || x < (m.w + 1) / 2) {
        // PF_I4 packs two pixels in a byte, so the condition above stops after (w + 1) / 2 bytes,
        // 3 for a width of 5. Reading w bytes would run into the padding.
        m.Y.push_back(r[x]);
      }
    }
  }
  if (IsPlanar(m.pf)) {
    for (int k = 0; k < m.ch(); ++k)
      for (int j = 0; j < m.cw(); ++j) {
        m.U.push_back(Row(b, 1, k)[j]);
        m.V.push_back(Row(b, 2, k)[j]);
      }
  }
  return m;
}

// Marks the bytes that belong to the picture; a converter may write no other.
std::vector<bool> PictureBytes(const LImageBuffer& b) {
  // One flag for each byte of the buffer, all planes and padding included. The test uses it to
  // tell allowed writes from stray ones.
  std::vector<bool> mask(b.imf.CalculateBufferSize(), false);
  const unsigned char* base = b.GetData();
  // The offset is taken from the start of the buffer, which works for the chroma planes because
  // they live in the same allocation as the luma.
  auto mark = [&](const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) mask[p - base + i] = true;
  };
  const int w = b.imf.iWidth, h = b.imf.iHeight, pf = b.imf.pf;
  for (int y = 0; y < h; ++y) {
    if (IsRGB(pf)) mark(Row(b, 0, y), static_cast<size_t>(w) * Bpp(pf));
    if (pf == PF_YUYV422) mark(Row(b, 0, y), ((w + 1) / 2) * 4);  // an odd row's spare luma byte may change
    if (IsPlanar(pf) || pf == PF_I8) mark(Row(b, 0, y), w);
    if (pf == PF_I4) mark(Row(b, 0, y), (w + 1) / 2);
  }
  if (IsPlanar(pf))
    for (int k = 0; k < (h + 1) / 2; ++k) {
      mark(Row(b, 1, k), (w + 1) / 2);
      mark(Row(b, 2, k), (w + 1) / 2);
    }
  return mask;
}

struct RGBA {
  int r, g, b, a;
};
// Widens five bits to eight by repeating the top bits at the bottom, so both ends of the range are
// reached: 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132. A bare shift would leave white
// at 248.
int W5(int v) { return (v << 3) | (v >> 2); }
int W6(int v) { return (v << 2) | (v >> 4); }

// Widens a stored pixel to 8-bit channels. Formats without alpha decode as opaque, format 3 turns
// bit 15 into 255 or 0, and format 4 ignores that bit. The default case is format 5, which has red
// and blue in swapped places.
RGBA Decode(int pf, uint32_t v) {
  switch (pf) {
    case 0: return {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255), int(v >> 24)};
    case 1: return {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255), 255};
    case 2: return {W5(v >> 11 & 31), W6(v >> 5 & 63), W5(v & 31), 255};
    case 3: return {W5(v >> 10 & 31), W5(v >> 5 & 31), W5(v & 31), (v & 0x8000) ? 255 : 0};
    case 4: return {W5(v >> 10 & 31), W5(v >> 5 & 31), W5(v & 31), 255};
    default: return {int(v & 255), int(v >> 8 & 255), int(v >> 16 & 255), int(v >> 24)};
  }
}

// One RGB pixel from format s to format d; before is what the destination held.
uint32_t RGBPixel(int s, int d, uint32_t v, uint32_t before) {
  if (s == d) return v;
  RGBA c = Decode(s, v);
  // Narrowing cuts off the low bits without rounding: a channel of 255 becomes 31 and one of 7
  // becomes 0.
  uint32_t n555 = uint32_t(((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
  switch (d) {
    case 0: return uint32_t(c.b | c.g << 8 | c.r << 16) | uint32_t(c.a) << 24;
    case 1: return uint32_t(c.b | c.g << 8 | c.r << 16);
    case 2: return uint32_t(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
    case 3:
      // Between the two 15-bit layouts the word is copied whole, so bit 15 travels with it even
      // though one side treats it as spare.
      if (s == 4) return v;
      // Only the sources with 8-bit alpha decide the bit: alpha 128 and above gives 0x80 << 8 =
      // 0x8000, and 127 gives 0. Every other source sets it.
      return n555 | ((s == 0 || s == 5) ? uint32_t(c.a & 0x80) << 8 : 0x8000u);
    case 4:
      if (s == 3) return v;
      // The spare bit keeps what the destination held before. This is the one case that reads
      // before, and the reason it is passed through all the reference functions.
      return (before & 0x8000) | n555;
    default: return uint32_t(c.r | c.g << 8 | c.b << 16) | uint32_t(c.a) << 24;
  }
}

uint32_t BGR(int r, int g, int b) { return uint32_t(b | g << 8 | r << 16); }

// Ten fractional bits, with 512 added to round to nearest before the shift. Limited-range red (81,
// 90, 240) gives y = 65 * 1192 = 77480 and V = 112, so red is (77480 + 183008 + 512) >> 10 = 254.
// Blue comes out as -1, which Sat lifts to 0.
uint32_t YUV10(int Y, int U, int V, bool full) {
  U -= 128;
  V -= 128;
  if (full) {
    int y = Y * 1024;
    return BGR(Sat((y + 1436 * V + 512) >> 10), Sat((y - 352 * U - 731 * V + 512) >> 10), Sat((y + 1815 * U + 512) >> 10));
  }
  int y = (Y - 16) * 1192;
  return BGR(Sat((y + 1634 * V + 512) >> 10), Sat((y - 401 * U - 832 * V + 512) >> 10), Sat((y + 2066 * U + 512) >> 10));
}

// The coarser form with five fractional bits, used for planar sources going to 32-bit pixels.
// Limited-range white is (37 * 219 + 16) >> 5 = 253, not 255, so its expected values must be kept
// apart from those of YUV10. Alpha is always 255.
uint32_t YUV5(int Y, int U, int V, bool full) {
  U -= 128;
  V -= 128;
  int y = full ? 32 * Y : 37 * (Y - 16);
  int r = full ? Sat((y + 45 * V + 16) >> 5) : Sat((y + 51 * V + 16) >> 5);
  int g = full ? Sat((y - 11 * U - 23 * V + 16) >> 5) : Sat((y - 13 * U - 26 * V + 16) >> 5);
  int b = full ? Sat((y + 57 * U + 16) >> 5) : Sat((y + 65 * U + 16) >> 5);
  return BGR(r, g, b) | 0xFF000000u;
}

// The limited-range constant 16896 is 16 * 1024 + 512, the black offset and the rounding in one.
// White gives (879 * 255 + 16896) >> 10 = 235.
int RY(RGBA c, bool full) {
  return full ? (306 * c.r + 601 * c.g + 117 * c.b + 512) >> 10 : (263 * c.r + 516 * c.g + 100 * c.b + 16896) >> 10;
}
// Takes channel sums over n pixels and folds the averaging into the shift: 10 bits for one pixel,
// 11 for two, 12 for four. Rounding therefore happens once, on the sum. The weights add up to
// zero, so any grey gives 128.
int RU(int rs, int gs, int bs, int n, bool full) {
  int k = n == 4 ? 12 : (n == 2 ? 11 : 10);
  int t = full ? -173 * rs - 339 * gs + 512 * bs : -152 * rs - 298 * gs + 450 * bs;
  return ((t + (1 << (k - 1)) - 1) >> k) + 128;
}
// The rounding term is half minus one, and that matters at the top. Full-range red gives 512 * 255
// + 511 = 131071, which shifts to 127 and ends at 255. Adding a full half would give 128 and end
// at 256, outside a byte.
int RV(int rs, int gs, int bs, int n, bool full) {
  int k = n == 4 ? 12 : (n == 2 ? 11 : 10);
  int t = full ? 512 * rs - 429 * gs - 83 * bs : 450 * rs - 377 * gs - 73 * bs;
  return ((t + (1 << (k - 1)) - 1) >> k) + 128;
}

// Lists the pairs that have a converter of their own. Formats 1 to 5 reach only other RGB formats,
// a YUV source does not reach 5, and 6 and 8 have no direct path between them in either direction.
// Ref relies on this list to choose between one step and two.
bool Direct(int s, int d) {
  if (s == d) return true;
  if (IsRGB(s) && IsRGB(d)) return true;
  if (s == 0) return d >= 6 && d <= 8;
  if (s == 6) return d <= 4 || d == 7;
  if (s == 7) return d <= 4 || d == 6 || d == 8;
  if (s == 8) return d <= 4 || d == 7;
  return false;
}

// The expected destination of one direct conversion.
Model DirectRef(const Model& s, const Model& before) {
  // Starting from the old destination gives the result its format and vector sizes, and supplies
  // the spare bits that some conversions keep.
  Model d = before;
  const int w = s.w, h = s.h, cw = s.cw();
  // Four neighbouring pixels share one planar chroma sample, with no interpolation: pixel (3, 2)
  // uses column 1 of chroma row 1.
  auto chroma420 = [&](const std::vector<int>& c, int x, int y) { return c[(y / 2) * cw + x / 2]; };
  if (s.pf == d.pf) return s;
  if (IsRGB(s.pf) && IsRGB(d.pf)) {
    for (size_t i = 0; i < s.px.size(); ++i) d.px[i] = RGBPixel(s.pf, d.pf, s.px[i], before.px[i]);
  } else if (IsPlanar(s.pf) && IsRGB(d.pf)) {
    const bool full = s.pf == PF_YUVJ420P;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int Y = s.Y[y * w + x], U = chroma420(s.U, x, y), V = chroma420(s.V, x, y);
        // The 32-bit destination has its own five-bit formulas. All other RGB destinations go
        // through an exact 24-bit value first, which RGBPixel then narrows.
        d.px[y * w + x] = d.pf == 0 ? YUV5(Y, U, V, full) : RGBPixel(1, d.pf, YUV10(Y, U, V, full), before.px[y * w + x]);
      }
  } else if (s.pf == PF_YUYV422 && IsRGB(d.pf)) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Packed 4:2:2 sources use the ten-bit formulas even for 32-bit output, and take chroma
        // from their own row instead of a shared pair.
        uint32_t c = YUV10(s.Y[y * w + x], s.U[y * cw + x / 2], s.V[y * cw + x / 2], false);
        d.px[y * w + x] = RGBPixel(1, d.pf, c, before.px[y * w + x]);
      }
  } else if (s.pf == 0 && IsPlanar(d.pf)) {
    const bool full = d.pf == PF_YUVJ420P;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) d.Y[y * w + x] = RY(Decode(0, s.px[y * w + x]), full);
    for (int k = 0; k < d.ch(); ++k)
      for (int j = 0; j < cw; ++j) {
        int rs = 0, gs = 0, bs = 0, n = 0;
        // The block is clipped at the right and bottom edges, and n counts the pixels really
        // summed. A 3 x 3 picture has blocks of 4, 2, 2 and 1 pixels, so the divisor is always a
        // power of two, as RU and RV require.
        for (int y = 2 * k; y < 2 * k + 2 && y < h; ++y)
          for (int x = 2 * j; x < 2 * j + 2 && x < w; ++x, ++n) {
            RGBA c = Decode(0, s.px[y * w + x]);
            rs += c.r;
            gs += c.g;
            bs += c.b;
          }
        d.U[k * cw + j] = RU(rs, gs, bs, n, full);
        d.V[k * cw + j] = RV(rs, gs, bs, n, full);
      }
  } else if (s.pf == 0 && d.pf == PF_YUYV422) {
    for (int y = 0; y < h; ++y)
      for (int j = 0; j < cw; ++j) {
        int rs = 0, gs = 0, bs = 0, n = 0;
        for (int x = 2 * j; x < 2 * j + 2 && x < w; ++x, ++n) {
          RGBA c = Decode(0, s.px[y * w + x]);
          d.Y[y * w + x] = RY(c, false);
          rs += c.r;
          gs += c.g;
          bs += c.b;
        }
        d.U[y * cw + j] = RU(rs, gs, bs, n, false);
        d.V[y * cw + j] = RV(rs, gs, bs, n, false);
      }
  } else if (s.pf == PF_YUYV422 && d.pf == PF_YUV420P) {
    d.Y = s.Y;
    for (int k = 0; k < d.ch(); ++k)
      for (int j = 0; j < cw; ++j) {
        // Only the chroma of even rows is kept, and odd rows are dropped without averaging. Row 2
        // * k always exists because ch() rounds up: for height 3 the last k is 1 and reads row 2.
        d.U[k * cw + j] = s.U[2 * k * cw + j];
        d.V[k * cw + j] = s.V[2 * k * cw + j];
      }
  } else if (s.pf == PF_YUV420P && d.pf == PF_YUYV422) {
    d.Y = s.Y;
    for (int y = 0; y < h; ++y)
      for (int j = 0; j < cw; ++j) {
        // The way back repeats each chroma row for two picture rows, so rows 0 and 1 both read
        // chroma row 0.
        d.U[y * cw + j] = s.U[(y / 2) * cw + j];
        d.V[y * cw + j] = s.V[(y / 2) * cw + j];
      }
  } else if (s.pf == PF_YUVJ420P && d.pf == PF_YUV420P) {
    for (size_t i = 0; i < s.Y.size(); ++i) d.Y[i] = (s.Y[i] * 879 + 16896) >> 10;
    for (size_t i = 0; i < s.U.size(); ++i) {
      // The lower limit is needed because zero gives 16000 >> 10 = 15, one below the limited
      // range. The top needs none: 255 gives 240.
      d.U[i] = std::max(16, (s.U[i] * 903 + 16000) >> 10);
      d.V[i] = std::max(16, (s.V[i] * 903 + 16000) >> 10);
    }
  } else if (s.pf == PF_YUV420P && d.pf == PF_YUVJ420P) {
    // The offset is 16 * 1192 - 512, so black at 16 lands on 0. Luma outside 16 to 235 is clamped:
    // 0 would come out negative.
    for (size_t i = 0; i < s.Y.size(); ++i) d.Y[i] = Sat((s.Y[i] * 1192 - 18560) >> 10);
    for (size_t i = 0; i < s.U.size(); ++i) {
      d.U[i] = Sat((s.U[i] * 1161 - 17024) >> 10);
      d.V[i] = Sat((s.V[i] * 1161 - 17024) >> 10);
    }
  }
  return d;
}

// Pairs without a direct converter are expected to go through 32-bit pixels, so both roundings
// show in the result. If either half is missing, the destination must stay as it was.
Model Ref(const Model& s, const Model& before) {
  if (Direct(s.pf, before.pf)) return DirectRef(s, before);
  if (!Direct(s.pf, 0) || !Direct(0, before.pf)) return before;
  // The zeros are never seen, because no conversion to format 0 reads the old value. Either px or
  // Y is empty in the source, so the size sum is one entry per pixel.
  Model temp{0, s.w, s.h, std::vector<uint32_t>(s.px.size() + s.Y.size(), 0), {}, {}, {}};
  temp.px.resize(static_cast<size_t>(s.w) * s.h);
  return DirectRef(DirectRef(s, temp), before);
}

uint32_t gSeed = 12345;
// A fixed seed makes the sequence repeatable. The byte comes from bits 16 to 23 because the low
// bits of such a generator repeat after very short cycles.
unsigned char Random() {
  gSeed = gSeed * 1103515245u + 12345u;
  return static_cast<unsigned char>(gSeed >> 16);
}

// Builds a randomly filled picture that the caller must delete. Format and size have to be set
// before SetDefaultAlignment, and the padding added after it, since the strides are derived from
// the former.
LImageBuffer* Make(int pf, int w, int h, bool upsideDown, uint32_t pad) {
  LImageFormat f;
  f.pf = pixelformat_t(pf);
  f.iWidth = w;
  f.iHeight = h;
  f.bUpsideDown = upsideDown;
  f.SetDefaultAlignment();
  f.nWidthBytes += pad;
  if (IsPlanar(pf)) {
    // U and V get different extra strides, for example 7 and 4 for a pad of 12, so code that uses
    // one stride for both planes gives wrong pixels.
    f.nWidthBytesPlanarU += pad / 2 + 1;
    f.nWidthBytesPlanarV += pad / 3;
  }
  auto* b = new LImageBuffer(f);
  // The padding is filled as well, which lets a write outside the picture show up as a changed
  // byte.
  for (uint32_t i = 0; i < f.CalculateBufferSize(); ++i) b->GetData()[i] = Random();
  return b;
}

struct Layout {
  bool srcUp;
  uint32_t srcPad;
  bool dstUp;
  uint32_t dstPad;
};
}  // namespace

TEST(Convert, TableHoldsTheKnownPairs) {
  // The table is 11 by 11, indexed by source first. Direct answers yes for any equal pair, so the
  // bounds are needed to expect empty entries for 9 and 10.
  for (int s = 0; s < 11; ++s)
    for (int d = 0; d < 11; ++d) EXPECT_EQ(LPFConvertFunc[s * 11 + d] != nullptr, Direct(s, d) && s <= 8 && d <= 8) << s << "->" << d;
}

TEST(Convert, EveryPairMatchesTheFormulas) {
  // Widths such as 17 and 33 leave one pixel after whole steps of 16, and the odd sizes also leave
  // chroma blocks cut at the edge.
  const int sizes[][2] = {{1, 1}, {2, 2}, {3, 3}, {5, 3}, {16, 2}, {17, 5}, {31, 3}, {33, 4}, {40, 7}, {50, 3}, {64, 2}};
  const Layout layouts[] = {{false, 0, false, 0}, {true, 12, false, 0}, {false, 4, true, 8}, {true, 20, true, 0}};
  for (int s = 0; s <= 10; ++s)
    for (int d = 0; d <= 10; ++d)
      for (const auto& size : sizes)
        for (const Layout& l : layouts) {
          LImageBuffer* src = Make(s, size[0], size[1], l.srcUp, l.srcPad);
          LImageBuffer* dst = Make(d, size[0], size[1], l.dstUp, l.dstPad);
          // The old destination must be read before converting, because the expected result may
          // keep its spare bits or all of it.
          const Model before = Read(*dst);
          std::vector<unsigned char> bytes(dst->GetData(), dst->GetData() + dst->imf.CalculateBufferSize());
          // Codes 9 and 10 are expected to change nothing, even when source and destination match.
          // Ref would return the source there, so it is bypassed.
          const Model expected = (s <= 8 && d <= 8) ? Ref(Read(*src), before) : before;
          LConvertPixelFormat(*dst, *src);
          const Model got = Read(*dst);
          EXPECT_TRUE(got == expected) << s << "->" << d << " " << size[0] << "x" << size[1] << " layout "
                                       << (&l - layouts);
          std::vector<bool> mask = PictureBytes(*dst);
          // Equal layouts are copied as one block, row padding included.
          const bool block = s == d && src->imf.bUpsideDown == dst->imf.bUpsideDown &&
                             src->imf.nWidthBytes == dst->imf.nWidthBytes &&
                             src->imf.nWidthBytesPlanarU == dst->imf.nWidthBytesPlanarU &&
                             src->imf.nWidthBytesPlanarV == dst->imf.nWidthBytesPlanarV;
          if (block) mask.assign(mask.size(), true);
          // Collected in one flag, so a bad converter gives one failure per picture instead of one
          // per byte.
          bool outside = true;
          for (size_t i = 0; i < bytes.size(); ++i)
            if (!mask[i] && bytes[i] != dst->GetData()[i]) outside = false;
          EXPECT_TRUE(outside) << s << "->" << d << ": wrote outside the picture";
          delete src;
          delete dst;
        }
}

TEST(Convert, MismatchedOrEmptyPicturesAreLeftAlone) {
  LImageBuffer* src = Make(PF_B8G8R8, 5, 3, false, 0);
  LImageBuffer* dst = Make(PF_B8G8R8A8, 5, 2, false, 0);
  std::vector<unsigned char> bytes(dst->GetData(), dst->GetData() + dst->imf.CalculateBufferSize());
  LConvertPixelFormat(*dst, *src);
  EXPECT_EQ(std::memcmp(bytes.data(), dst->GetData(), bytes.size()), 0);
  // A stride too short for the width is not walked.
  LImageBuffer* narrow = Make(PF_B8G8R8A8, 5, 3, false, 0);
  // Five 4-byte pixels need 20 bytes in a row. The call has to return without touching memory it
  // should not; no pixels are compared.
  narrow->imf.nWidthBytes = 8;
  LConvertPixelFormat(*narrow, *src);
  LImageBuffer none;
  LConvertPixelFormat(none, *src);
  LConvertPixelFormat(*dst, none);
  delete src;
  delete dst;
  delete narrow;
}

TEST(Convert, KnownSampleValues) {
  struct Case {
    int Y, U, V;
    bool full, fiveBit;
    int r, g, b;
  } cases[] = {
      {16, 128, 128, false, false, 0, 0, 0},   {235, 128, 128, false, false, 255, 255, 255},
      {81, 90, 240, false, false, 254, 0, 0},  {235, 128, 128, false, true, 253, 253, 253},
      {16, 128, 128, false, true, 0, 0, 0},    {81, 90, 240, false, true, 254, 0, 0},
      {255, 128, 128, true, false, 255, 255, 255}, {255, 128, 128, true, true, 255, 255, 255},
      {76, 85, 255, true, false, 254, 0, 0},   {76, 85, 255, true, true, 255, 0, 0},
  };
  for (const Case& c : cases) {
    LImageFormat f;
    f.pf = c.full ? PF_YUVJ420P : PF_YUV420P;
    f.iWidth = f.iHeight = 1;
    f.SetDefaultAlignment();
    LImageBuffer s(f);
    s.GetData()[0] = static_cast<unsigned char>(c.Y);
    s.GetFirstScanLineU()[0] = static_cast<unsigned char>(c.U);
    s.GetFirstScanLineV()[0] = static_cast<unsigned char>(c.V);
    // The destination format selects the formula: 32-bit pixels test the five-bit form, 24-bit
    // ones the ten-bit form. That is why (235, 128, 128) appears twice in the table, with 255 and
    // with 253.
    f.pf = c.fiveBit ? PF_B8G8R8A8 : PF_B8G8R8;
    f.SetDefaultAlignment();
    LImageBuffer d(f);
    LConvertPixelFormat(d, s);
    EXPECT_EQ(d.GetData()[2], c.r) << c.Y << " " << c.U << " " << c.V;
    EXPECT_EQ(d.GetData()[1], c.g) << c.Y << " " << c.U << " " << c.V;
    EXPECT_EQ(d.GetData()[0], c.b) << c.Y << " " << c.U << " " << c.V;
  }
  struct RGBCase {
    int r, g, b;
    bool full;
    int Y, U, V;
  } rgb[] = {{255, 255, 255, false, 235, 128, 128}, {0, 0, 0, false, 16, 128, 128},  {255, 0, 0, false, 81, 90, 240},
             {0, 0, 255, false, 41, 240, 110},      {255, 0, 0, true, 76, 85, 255},    {255, 255, 255, true, 255, 128, 128}};
  for (const RGBCase& c : rgb) {
    LImageFormat f;
    f.pf = PF_B8G8R8A8;
    f.iWidth = f.iHeight = 2;
    f.SetDefaultAlignment();
    LImageBuffer s(f);
    // All four pixels are alike and fill exactly one chroma block, so the average is the colour
    // itself. Limited-range red gives luma (263 * 255 + 16896) >> 10 = 81.
    for (int i = 0; i < 4; ++i) {
      unsigned char* p = s.GetData() + 4 * i;
      p[0] = static_cast<unsigned char>(c.b);
      p[1] = static_cast<unsigned char>(c.g);
      p[2] = static_cast<unsigned char>(c.r);
      p[3] = 0;
    }
    f.pf = c.full ? PF_YUVJ420P : PF_YUV420P;
    f.SetDefaultAlignment();
    LImageBuffer d(f);
    LConvertPixelFormat(d, s);
    EXPECT_EQ(d.GetData()[3], c.Y);
    EXPECT_EQ(d.GetFirstScanLineU()[0], c.U);
    EXPECT_EQ(d.GetFirstScanLineV()[0], c.V);
  }
}

TEST(Convert, RoundTripThroughYUVStaysClose) {
  // Uniform 2 x 2 blocks, so chroma averaging loses nothing.
  const int w = 34, h = 6;
  LImageFormat f;
  f.pf = PF_B8G8R8A8;
  f.iWidth = w;
  f.iHeight = h;
  f.SetDefaultAlignment();
  LImageBuffer rgb(f), back(f), back5(f);
  for (int by = 0; by < h; by += 2)
    for (int bx = 0; bx < w; bx += 2) {
      unsigned char c[4] = {Random(), Random(), Random(), 255};
      // Width and height are even, so the blocks never cross the picture's edge.
      for (int y = by; y < by + 2; ++y)
        for (int x = bx; x < bx + 2; ++x) std::memcpy(rgb.GetData() + y * f.nWidthBytes + 4 * x, c, 4);
    }
  // The limits are wider for 32-bit output because it is computed with only five fractional bits.
  struct Path {
    pixelformat_t yuv, out;
    int tolerance;
  } paths[] = {{PF_YUV420P, PF_B8G8R8, 3}, {PF_YUVJ420P, PF_B8G8R8, 2}, {PF_YUV420P, PF_B8G8R8A8, 8},
               {PF_YUVJ420P, PF_B8G8R8A8, 6}, {PF_YUYV422, PF_B8G8R8, 3}};
  for (const Path& p : paths) {
    // Size is copied, but the strides depend on the format and must be worked out again after
    // changing it.
    LImageFormat fy = f;
    fy.pf = p.yuv;
    fy.SetDefaultAlignment();
    LImageBuffer yuv(fy);
    LImageFormat fo = f;
    fo.pf = p.out;
    fo.SetDefaultAlignment();
    LImageBuffer out(fo);
    LConvertPixelFormat(yuv, rgb);
    LConvertPixelFormat(out, yuv);
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          int a = rgb.GetData()[y * f.nWidthBytes + 4 * x + c];
          int b = out.GetData()[y * fo.nWidthBytes + (p.out == PF_B8G8R8 ? 3 : 4) * x + c];
          // Tracks the largest error over the three colour channels; alpha is left out because not
          // every output has it.
          worst = std::max(worst, std::abs(a - b));
        }
    EXPECT_LE(worst, p.tolerance) << p.yuv << " -> " << p.out;
  }
}

TEST(Convert, BlankPicturesOfEveryFormat) {
  // Channels are 16 bits wide and only the high byte counts. The red of 0x00FF must therefore
  // still be treated as black.
  const LGuiColorAlpha opaqueBlack{{0, 0, 0}, 255}, clearBlack{{0x00FF, 0, 0}, 0};
  const LGuiColorAlpha orange{{0xFF00, 0x8000, 0x1000}, 200};
  for (int pf = -1; pf <= 10; ++pf)
    for (const LGuiColorAlpha& c : {opaqueBlack, clearBlack, orange})
      for (bool up : {false, true}) {
        LImageBuffer* b = Make(pf < 0 ? 0 : pf, 5, 3, up, 4);
        // The buffer is allocated as a 32-bit picture first and loses its format afterwards, so
        // there are real bytes that must stay unchanged.
        if (pf < 0) b->imf.pf = PF_NONE;
        std::vector<unsigned char> before(b->GetData(), b->GetData() + b->imf.CalculateBufferSize());
        LCreateBlankImage(*b, c);
        const int R = c.c.red >> 8, G = c.c.green >> 8, B = c.c.blue >> 8, A = c.uAlpha;
        Model m = Read(*b);
        if (IsRGB(pf)) {
          // The spare bit is taken from the first pixel after the call, so this does not fix its
          // value but requires all pixels to agree on it.
          uint32_t want = RGBPixel(0, pf, uint32_t(B | G << 8 | R << 16) | uint32_t(A) << 24, m.px[0]);
          for (uint32_t v : m.px) EXPECT_EQ(v, want) << pf;
          // Black in the 24-bit format has to clear the whole buffer, row padding included.
          if (pf == PF_B8G8R8 && R + G + B == 0) {
            for (uint32_t i = 0; i < b->imf.CalculateBufferSize(); ++i) EXPECT_EQ(b->GetData()[i], 0);
          }
        } else if (pf >= 6 && pf <= 8) {
          const bool full = pf == PF_YUVJ420P;
          RGBA rgba{R, G, B, A};
          for (int y : m.Y) EXPECT_EQ(y, RY(rgba, full)) << pf;
          // One pixel is enough for a uniform colour, since summing four equal ones and shifting
          // two bits more gives the same result.
          for (int u : m.U) EXPECT_EQ(u, RU(R, G, B, 1, full)) << pf;
          for (int v : m.V) EXPECT_EQ(v, RV(R, G, B, 1, full)) << pf;
        } else {
          EXPECT_EQ(std::memcmp(before.data(), b->GetData(), before.size()), 0) << pf;
        }
        delete b;
      }
  // The black values of each layout.
  LImageBuffer* y = Make(PF_YUV420P, 3, 3, false, 0);
  LCreateBlankImage(*y, opaqueBlack);
  EXPECT_EQ(y->GetData()[0], 16);
  EXPECT_EQ(y->GetFirstScanLineU()[0], 128);
  delete y;
  LImageBuffer* j = Make(PF_YUVJ420P, 3, 3, false, 0);
  LCreateBlankImage(*j, opaqueBlack);
  EXPECT_EQ(j->GetData()[0], 0);
  EXPECT_EQ(j->GetFirstScanLineV()[0], 128);
  delete j;
}

TEST(Convert, RangeConversionSamples) {
  LImageFormat f;
  f.pf = PF_YUVJ420P;
  f.iWidth = 8;
  f.iHeight = 2;
  f.SetDefaultAlignment();
  LImageBuffer j(f);
  f.pf = PF_YUV420P;
  // The strides carry over from the full-range format, as both keep luma and quarter-size chroma
  // planes.
  LImageBuffer v(f);
  const unsigned char luma[4] = {0, 128, 255, 16}, chroma[4] = {0, 16, 128, 255};
  std::memcpy(j.GetData(), luma, 4);
  std::memcpy(j.GetFirstScanLineU(), chroma, 4);
  LConvertPixelFormat(v, j);
  EXPECT_EQ(v.GetData()[0], 16);
  // Here (128 * 879 + 16896) >> 10 = 126, and chroma 16 below gives (14448 + 16000) >> 10 = 29.
  EXPECT_EQ(v.GetData()[1], 126);
  EXPECT_EQ(v.GetData()[2], 235);
  EXPECT_EQ(v.GetFirstScanLineU()[0], 16);
  EXPECT_EQ(v.GetFirstScanLineU()[1], 29);
  EXPECT_EQ(v.GetFirstScanLineU()[2], 128);
  EXPECT_EQ(v.GetFirstScanLineU()[3], 240);
  // Luma 0 lies below limited-range black and must clamp to 0 instead of wrapping. Chroma 16 gives
  // (18576 - 17024) >> 10 = 1, not 0.
  const unsigned char vl[4] = {16, 235, 0, 128}, vc[3] = {16, 128, 240};
  std::memcpy(v.GetData(), vl, 4);
  std::memcpy(v.GetFirstScanLineV(), vc, 3);
  LConvertPixelFormat(j, v);
  EXPECT_EQ(j.GetData()[0], 0);
  EXPECT_EQ(j.GetData()[1], 255);
  EXPECT_EQ(j.GetData()[2], 0);
  EXPECT_EQ(j.GetData()[3], 130);
  EXPECT_EQ(j.GetFirstScanLineV()[0], 1);
  EXPECT_EQ(j.GetFirstScanLineV()[1], 128);
  EXPECT_EQ(j.GetFirstScanLineV()[2], 255);
}

}  // namespace image_convert_test
