/*
 * Builds test pictures, reads and writes whole files, and runs the codecs on byte vectors.
 * MakePicture allocates a picture in a chosen layout, FillPattern colours it by position, and
 * Pixels with MaxDiff compares two pictures whatever their strides or row order. LoadBytes and
 * SaveBytes wrap the load and save jobs around memory streams and run them with a RecordingProcess
 * that keeps the reported texts. TortureLoad feeds damaged input through LoadBytes.
 */
#pragma once
// Pictures, byte files and a recording progress interface for the image-file tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/gen/process.h"
#include "image/image.h"
#include "image/imageiterator.h"

namespace imgtest {

// The helpers rely on this order: pixel i is at column i % width and row i / width.
inline int OrderTL() { return LImageOrderCode('t', 'l', 't', 'r'); }

// A picture whose rows may be stored bottom-up or padded, filled in display order.
inline void MakePicture(LImageBuffer& b, pixelformat_t pf, int w, int h, bool upsideDown = false, int pad = 0) {
  LImageFormat f;
  f.pf = pf;
  f.iWidth = w;
  f.iHeight = h;
  f.SetDefaultAlignment();
  // The padding is added after SetDefaultAlignment, which would otherwise overwrite it. It counts
  // bytes per row, not pixels.
  f.nWidthBytes += pad;
  f.bUpsideDown = upsideDown;
  b.AllocateNewBuffer(f);
  // Gives padding and pixels a known value, so that results do not depend on what the memory held
  // before.
  memset(b.GetData(), 0x5A, f.CalculateBufferSize());
}

// Distinct colours per position; alpha 255 unless withAlpha.
inline LPixelColour PatternAt(int x, int y, bool withAlpha) {
  // The product wraps modulo 2^32 and its upper three bytes become the colours. For x = 1, y = 0,
  // v is 0x1DD1B379, which gives 0xB3, 0xD1 and 0x1D.
  uint32_t v = static_cast<uint32_t>(x * 73 + y * 151) * 2654435761u;
  return LPixelColour(static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24),
                      withAlpha ? static_cast<uint8_t>((x * 37 + y * 11) & 255) : 255);
}

// Formats with fewer bits per channel store a rounded colour, so compare those with Pixels of the
// picture and not with PatternAt.
inline void FillPattern(LImageBuffer& b, bool withAlpha = false) {
  LImageIterator it(b, OrderTL());
  for (int i = 0; it.IsInside(); it.Advance(), ++i)
    it.Write(PatternAt(i % b.imf.iWidth, i / b.imf.iWidth, withAlpha));
}

// Pixels in display order as the iterators read them.
inline std::vector<LPixelColour> Pixels(const LImageBuffer& b) {
  std::vector<LPixelColour> out;
  for (LImageConstIterator it(b, OrderTL()); it.IsInside(); it.Advance()) out.push_back(it.Read());
  return out;
}

// Reads without asking IsInside, so x and y must lie within the picture.
inline LPixelColour PixelAt(const LImageBuffer& b, int x, int y) {
  LImageConstIterator it(b, x, y, 1, 1, OrderTL());
  return it.Read();
}

// Largest channel difference; alpha compared only when asked.
inline int MaxDiff(const std::vector<LPixelColour>& a, const std::vector<LPixelColour>& b, bool alpha) {
  // Pictures of different size get a value above any channel difference, at most 255, so every
  // tolerance check fails.
  if (a.size() != b.size()) return 1000;
  int m = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    m = std::max(m, std::abs(a[i].blue - b[i].blue));
    m = std::max(m, std::abs(a[i].green - b[i].green));
    m = std::max(m, std::abs(a[i].red - b[i].red));
    if (alpha) m = std::max(m, std::abs(a[i].alpha - b[i].alpha));
  }
  return m;
}

// Shared by the tests of a run, so the file names must not clash.
inline std::string TestFolder() {
  const char* home = getenv("HOME");
  return home ? home : "/tmp";
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  // ASSERT_NE needs a function returning void, and on failure it leaves only this function, not
  // the calling test.
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A file that cannot be opened gives an empty vector, just like an empty file.
inline std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::vector<unsigned char> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  unsigned char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

// Builders for hand-made files.
struct Bytes {
  std::vector<unsigned char> v;
  // Keeps the low 8 bits and returns the object, so that calls can be chained.
  Bytes& u8(unsigned x) { v.push_back(static_cast<unsigned char>(x)); return *this; }
  // Low byte first: u16(0x1234) appends 34 12, while b16 below appends 12 34.
  Bytes& u16(unsigned x) { u8(x & 255); return u8((x >> 8) & 255); }
  Bytes& u32(uint32_t x) { u16(x & 0xFFFF); return u16(x >> 16); }
  Bytes& raw(std::initializer_list<unsigned> xs) { for (unsigned x : xs) u8(x); return *this; }
  Bytes& fill(size_t n, unsigned x) { v.insert(v.end(), n, static_cast<unsigned char>(x)); return *this; }
  // Big-endian forms.
  Bytes& b16(unsigned x) { u8((x >> 8) & 255); return u8(x & 255); }
  Bytes& b32(uint32_t x) { b16(x >> 16); return b16(x & 0xFFFF); }
};

// Never blocks, since the waits return 0 at once, and asks a job to stop only after a test sets
// bStop.
class RecordingProcess : public LProcessInterface {
 public:
  std::string error;
  std::vector<std::string> statuses;
  bool bStop = false;
  bool IsToStop() override { return bStop; }
  LProcessResult ProcessWait(unsigned int) override { return 0; }
  LProcessResult ProcessWaitSignal(LSignalObjectRef, unsigned int) override { return 0; }
  LProcessResult ProcessWaitSignalObjectGroup(LSignalObjectGroup&, unsigned int) override { return 0; }
  void SetError(const char* text) override { error = text; }
  void SetStatus(const char* text, int) override { statuses.push_back(text); }
};

// Decodes bytes with the load dispatcher.
inline LProcessResult LoadBytes(const std::vector<unsigned char>& bytes, int codec, LImageBuffer& out,
                                int* bpp = nullptr, RecordingProcess* rec = nullptr) {
  // data() of an empty vector may be null, so a literal with size 0 takes its place.
  LInputStreamBuffer stream(bytes.empty() ? "" : static_cast<const void*>(bytes.data()), bytes.size());
  RecordingProcess local;
  LProcessImageLoad<LInputStreamBuffer> job(stream, codec, out);
  LProcessResult r = Process(rec ? *rec : local, job);
  if (bpp) *bpp = job.iBitsPerPixel;
  return r;
}

inline LProcessResult SaveBytes(const LImageBuffer& image, int codec, std::vector<unsigned char>& bytes,
                                const LImageEncodeSettings& settings = LImageEncodeSettings(),
                                RecordingProcess* rec = nullptr) {
  LSizedArray<unsigned char> array;
  LOutputStreamByteArray stream(array);
  RecordingProcess local;
  LProcessImageSave<LOutputStreamByteArray> job(image, codec, settings, stream);
  LProcessResult r = Process(rec ? *rec : local, job);
  // Copies the bytes out before the array is destroyed. This also happens after a failure, so
  // check the result before using them.
  bytes.assign(array.p, array.p + array.Size);
  return r;
}

// Every cut of a file and a few flipped bytes: each load ends with 0 or 2 and a
// valid picture on 0.
inline void TortureLoad(const std::vector<unsigned char>& good, int codec, size_t step = 1) {
  // step must not be 0, or the loop would never end. The complete file is not among the cuts.
  for (size_t n = 0; n < good.size(); n += step) {
    std::vector<unsigned char> cut(good.begin(), good.begin() + n);
    LImageBuffer b;
    LProcessResult r = LoadBytes(cut, codec, b);
    EXPECT_TRUE(r == 0 || r == 2) << "cut at " << n;
    if (r == 0) {
      EXPECT_TRUE(b.IsValid());
    }
  }
  // A fixed seed makes the same damage in each run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    std::vector<unsigned char> bad = good;
    for (int k = 0; k < 3; ++k) {
      seed = seed * 1103515245u + 12345u;
      // The first step gives seed 3554416254, so byte 13884438 % size becomes 211. The vector must
      // not be empty because of the modulo. Positions may repeat, so a round changes at most three
      // bytes.
      bad[(seed >> 8) % bad.size()] = static_cast<unsigned char>(seed >> 24);
    }
    LImageBuffer b;
    LProcessResult r = LoadBytes(bad, codec, b);
    EXPECT_TRUE(r == 0 || r == 2);
  }
}

}  // namespace imgtest
