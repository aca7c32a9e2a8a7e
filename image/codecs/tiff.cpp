/*
 * Decodes and encodes TIFF in memory with libtiff, which reaches the data through callbacks on a
 * MemoryFile. Decoding has two paths: simple 8-bit RGB rows are copied sample by sample, and other
 * layouts go through the library's RGBA reader and a correction pass. Encoding writes uncompressed
 * rows with straight alpha, a form the simple path can read back. The MemoryFile must outlive the
 * open TIFF handle.
 */
#include <cstring>

#include <tiffio.h>

#include "image/codecframe.h"
#include "image/codecs/system.h"

namespace {
// A TIFF file in memory: read from a fixed block or written into a growing one.
struct MemoryFile {
  // Reading sets pRead and uSize. Writing sets pWrite alone, and the vector's own size then
  // counts.
  const unsigned char* pRead = nullptr;
  std::vector<unsigned char>* pWrite = nullptr;
  uint64_t uSize = 0;
  uint64_t uPosition = 0;
};

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  if (n < 0) return 0;
  uint64_t size = f->pWrite ? f->pWrite->size() : f->uSize;
  // The library may read back what it has written, so in write mode the bytes come from the
  // vector. The pointer is fetched on every call because growth can move them.
  const unsigned char* data = f->pWrite ? f->pWrite->data() : f->pRead;
  // A position at or past the end reads 0 bytes.
  if (f->uPosition >= size) return 0;
  uint64_t k = size - f->uPosition;
  if (static_cast<uint64_t>(n) < k) k = static_cast<uint64_t>(n);
  memcpy(buffer, data + f->uPosition, k);
  f->uPosition += k;
  return static_cast<tmsize_t>(k);
}

tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  if (!f->pWrite || n < 0) return -1;
  uint64_t end = f->uPosition + static_cast<uint64_t>(n);
  if (end > 0xFFFFFFF0u) return -1;
  // Only a write that passes the end grows the vector: 8 bytes at position 96 of 100 make it 104.
  // Earlier places are overwritten, and a gap left by a seek is filled with zeros.
  if (end > f->pWrite->size()) f->pWrite->resize(end);
  memcpy(f->pWrite->data() + f->uPosition, buffer, static_cast<size_t>(n));
  f->uPosition = end;
  return n;
}

toff_t SeekProc(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  uint64_t size = f->pWrite ? f->pWrite->size() : f->uSize;
  int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(f->uPosition) : (whence == SEEK_END ? static_cast<int64_t>(size) : 0);
  // The offset type is unsigned; the cast brings back negative moves, so -8 from the end of 100
  // bytes gives 92. A target before the start fails, one past the end is allowed.
  int64_t to = base + static_cast<int64_t>(off);
  if (to < 0) return static_cast<toff_t>(-1);
  f->uPosition = static_cast<uint64_t>(to);
  return static_cast<toff_t>(to);
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) {
  auto* f = static_cast<MemoryFile*>(h);
  return f->pWrite ? f->pWrite->size() : f->uSize;
}
// Returning 0 says that mapping is not available, which leaves ReadProc as the way to the data.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// A nonzero result marks the message as handled, so the library's global handlers do not print it.
int QuietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* Open(MemoryFile& f, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, QuietHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, QuietHandler, nullptr);
  // A strip or tile that claims more than a picture may hold is refused.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(gLImageDecodeMaxBytes));
  TIFF* tif = TIFFClientOpenExt("memory", mode, &f, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                UnmapProc, options);
  // The library takes over the settings while opening, so the options can go at once, whether or
  // not the opening succeeded.
  TIFFOpenOptionsFree(options);
  return tif;
}

uint32_t PelsPerMeter(float res, uint16_t unit) {
  // Written as a negated comparison so that NaN is refused too. The upper bound keeps the
  // conversion within 32 bits: 1e7 per centimetre gives 1e9 per metre.
  if (!(res > 0.0f) || res > 1e7f) return 0;
  if (unit == RESUNIT_INCH) return static_cast<uint32_t>(res * 10000.0f / 254.0f + 0.5f);
  if (unit == RESUNIT_CENTIMETER) return static_cast<uint32_t>(res * 100.0f + 0.5f);
  return 0;
}

// The library's RGBA reader gives R, G, B, A bytes with the alpha multiplied
// in; a file that stored straight alpha gets it back as well as it can.
void SwapAndStraighten(LImageBuffer& out, uint32_t width, uint32_t height, bool unassociated) {
  // Walks the picture as one run of pixels, which needs rows without padding; LTIFFDecode checks
  // that before calling.
  unsigned char* p = out.GetData();
  const size_t n = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < n; ++i, p += 4) {
    unsigned char r = p[0], a = p[3];
    p[0] = p[2];
    p[2] = r;
    // At alpha 0 the colour is lost, and at 255 nothing was changed, so both are left alone.
    if (unassociated && a != 0 && a != 255)
      for (int c = 0; c < 3; ++c) {
        // Divides the alpha out with rounding: 64 at alpha 128 gives (16320 + 64) / 128 = 128. A
        // colour larger than its alpha would pass 255 and is cut there.
        unsigned v = (p[c] * 255u + a / 2) / a;
        p[c] = static_cast<unsigned char>(v > 255 ? 255 : v);
      }
  }
}
}  // namespace

bool LTIFFDecode(const unsigned char* data, size_t size, LImageBuffer& out, int32_t& bitsPerPixel) {
  MemoryFile f;
  f.pRead = data;
  f.uSize = size;
  TIFF* tif = Open(f, "rm");
  if (!tif) return false;
  uint32_t width = 0, height = 0;
  uint16_t samples = 1, bits = 1, extraCount = 0;
  uint16_t* extra = nullptr;
  // A missing size tag leaves 0 here, which LImageCodecNewBuffer refuses later.
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  // The defaulted calls supply the standard's value when a tag is absent.
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  const bool unassociated = extraCount > 0 && extra && extra[0] == EXTRASAMPLE_UNASSALPHA;
  uint16_t photometric = 0, planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  // 8-bit RGB rows stored top row first are read as they are, so straight
  // alpha stays exact; everything else goes through the library's RGBA reader.
  const bool plain = photometric == PHOTOMETRIC_RGB && bits == 8 && (samples == 3 || samples == 4) &&
                     planar == PLANARCONFIG_CONTIG && orientation == ORIENTATION_TOPLEFT && !TIFFIsTiled(tif) &&
                     TIFFScanlineSize64(tif) == static_cast<uint64_t>(width) * samples;
  // TIFFRGBAImageOK writes its reason for a refusal here and expects room for 1024 characters; the
  // text is not used.
  char message[1024];
  // Rows must be exactly 4 bytes a pixel because the RGBA reader fills the picture as one block.
  bool ok = LImageCodecNewBuffer(out, width, height, PF_B8G8R8A8) &&
            out.imf.nWidthBytes == static_cast<uint64_t>(width) * 4;
  if (ok && plain) {
    std::vector<unsigned char> row(static_cast<size_t>(width) * samples);
    for (uint32_t y = 0; ok && y < height; ++y) {
      // A row that cannot be read ends both loops and fails the decode.
      ok = TIFFReadScanline(tif, row.data(), y, 0) == 1;
      unsigned char* p = out.GetData() + static_cast<size_t>(y) * out.imf.nWidthBytes;
      for (uint32_t x = 0; ok && x < width; ++x, p += 4) {
        const unsigned char* q = row.data() + static_cast<size_t>(x) * samples;
        p[0] = q[2];
        p[1] = q[1];
        p[2] = q[0];
        p[3] = samples == 4 ? q[3] : 255;
      }
    }
  } else if (ok) {
    // The orientation is named because the library's plain RGBA call puts the bottom row first.
    ok = TIFFRGBAImageOK(tif, message) &&
         TIFFReadRGBAImageOriented(tif, width, height, reinterpret_cast<uint32_t*>(out.GetData()),
                                   ORIENTATION_TOPLEFT, 0);
    if (ok) SwapAndStraighten(out, width, height, unassociated);
  }
  if (ok) {
    float rx = 0, ry = 0;
    // Inches apply when the file names no unit. If either resolution is missing, both stay at the
    // 0 of the new buffer.
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &rx) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &ry)) {
      out.imf.HorizontalResolution = PelsPerMeter(rx, unit);
      out.imf.VerticalResolution = PelsPerMeter(ry, unit);
    }
    // Describes the file, not the 32-bit result: three samples of 8 bits give 24.
    bitsPerPixel = samples * bits;
  }
  TIFFClose(tif);
  return ok;
}

bool LTIFFEncode(const LSystemImageRows& rows, std::vector<unsigned char>& out) {
  // WriteProc never shortens the vector, so old contents could remain behind the new file.
  out.clear();
  MemoryFile f;
  f.pWrite = &out;
  TIFF* tif = Open(f, "w");
  if (!tif) return false;
  const uint16_t samples = rows.bAlpha ? 4 : 3;
  // The first field refused ends the chain. The strip size comes last because TIFFDefaultStripSize
  // works from the width, samples and bits set before it.
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(rows.iWidth)) &&
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows.iHeight)) &&
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples) && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  // The fourth sample has to be declared as straight alpha; LTIFFDecode looks for this same value.
  if (ok && rows.bAlpha) {
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  // Stored per centimetre as a fraction, so 2835 per metre becomes 28.35 and reads back as 2835.
  if (ok && rows.uXPelsPerMeter && rows.uYPelsPerMeter) {
    ok = TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER) &&
         TIFFSetField(tif, TIFFTAG_XRESOLUTION, rows.uXPelsPerMeter / 100.0f) &&
         TIFFSetField(tif, TIFFTAG_YRESOLUTION, rows.uYPelsPerMeter / 100.0f);
  }
  for (int32_t y = 0; ok && y < rows.iHeight; ++y)
    ok = TIFFWriteScanline(tif, const_cast<unsigned char*>(rows.pData + static_cast<size_t>(y) * rows.nStride),
                           static_cast<uint32_t>(y), 0) == 1;
  // Written explicitly because TIFFClose returns nothing, so a failure there could not reach the
  // result.
  if (ok) ok = TIFFWriteDirectory(tif) == 1;
  TIFFClose(tif);
  return ok;
}
