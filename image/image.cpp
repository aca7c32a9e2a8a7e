/*
 * Connects file names, memory blocks and encodings to the image codecs, and offers copying,
 * scaling and drawing of pictures. A codec is known by its index, which comes from a file
 * extension or an encoding and selects the load or save request in two switch-based dispatchers.
 * The file jobs wrap these with name, veto and open checks, and the LImage functions wrap the jobs
 * for callers who want a plain result. Results are 0 for success, 1 for a stop and 2 for an error.
 * Copy clips against both pictures, and the resize functions share one routine.
 */
#include "image/image.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/gen/file.h"
#include "base/gen/guitypes.h"
#include "base/gen/utf8cut.h"
#include "image/bmp.h"
#include "image/codecframe.h"
#include "image/gif.h"
#include "image/imageiterator.h"
#include "image/imageprocess.h"
#include "image/pcx.h"
#include "image/pnm.h"
#include "image/psd.h"
#include "image/ras.h"
#include "image/scalebi.h"
#include "image/scalene.h"
#include "image/systemcodecs.h"
#include "image/tga.h"
#include "image/wbmp.h"

// The position of a row is the codec index used by the extension table, the encoding table and
// both switches below, so rows cannot be moved or inserted without changing all of them.
const LImageCodecInfo arImageCodecInfo[kLImageCodecCount] = {
    {"BMP", "BMP", "Microsoft Bitmap", 1, 1, 1, 0, -1},
    {"DNG", "DNG", "Digital Negative", 1, 0, 0, 0, -1},
    {"GIF", "GIF", "Graphics Interchange Format", 1, 0, 0, 0, -1},
    {"JPEG", "JPEG", "Joint Photographic Experts Group", 1, 1, 1, 0, -1},
    {"JPEG2000", "JPEG 2000", "JPEG 2000", 1, 1, 1, 0, -1},
    {"PCX", "PCX", "Personal Computer Exchange", 1, 1, 0, 0, -1},
    {"PNG", "PNG", "Portable Network Graphics", 1, 1, 0, 0, -1},
    {"PNM", "PNM", "Portable Anymap", 1, 1, 1, 0, -1},
    {"PSD", "PSD", "Adobe Photoshop Document", 1, 1, 0, 0, -1},
    {"RAS", "RAS", "Sun Raster", 1, 1, 0, 0, -1},
    {"RAW", "RAW", "Raw Digital Photograph", 1, 0, 0, 0, -1},
    {"RawCanon", "Raw Canon", "Canon Digital Photograph", 1, 0, 0, 0, -1},
    {"RawEpson", "Raw Epson", "Epson Digital Photograph", 1, 0, 0, 0, -1},
    {"RawFuji", "Raw Fuji", "Fuji Digital Photograph", 1, 0, 0, 0, -1},
    {"RawKodak", "Raw Kodak", "Kodak Digital Photograph", 1, 0, 0, 0, -1},
    {"RawLeaf", "Raw Leaf", "Leaf Digital Photograph", 1, 0, 0, 0, -1},
    {"RawMinolta", "Raw Minolta", "Minolta Digital Photograph", 1, 0, 0, 0, -1},
    {"RawNikon", "Raw Nikon", "Nikon Digital Photograph", 1, 0, 0, 0, -1},
    {"RawOlympus", "Raw Olympus", "Olympus Digital Photograph", 1, 0, 0, 0, -1},
    {"RawPanasonic", "Raw Panasonic", "Panasonic Digital Photograph", 1, 0, 0, 0, -1},
    {"RawPentax", "Raw Pentax", "Pentax Digital Photograph", 1, 0, 0, 0, -1},
    {"RawSamsung", "Raw Samsung", "Samsung Digital Photograph", 1, 0, 0, 0, -1},
    {"RawSony", "Raw Sony", "Sony Digital Photograph", 1, 0, 0, 0, -1},
    {"TGA", "TGA", "Avid TARGA", 1, 1, 0, 0, -1},
    {"TIFF", "TIFF", "Tagged Image File Format", 1, 1, 0, 1, -1},
    {"WBMP", "WBMP", "Wireless Bitmap", 1, 1, 0, 0, -1},
};

// Several extensions may share a codec: .cr2 and .crw both give 11. There is no .gif entry, so
// files with that extension are not recognized for loading or saving by path.
const LImageCodecFileExtInfo arImageCodecFileExtInfo[kLImageCodecFileExtCount] = {
    {".bmp", 0},  {".dng", 1},  {".jpg", 3},  {".jpeg", 3}, {".jp2", 4},  {".pcx", 5},  {".png", 6},
    {".pnm", 7},  {".pbm", 7},  {".pgm", 7},  {".ppm", 7},  {".psd", 8},  {".ras", 9},  {".raw", 10},
    {".cr2", 11}, {".crw", 11}, {".erf", 12}, {".raf", 13}, {".dcr", 14}, {".kdc", 14}, {".mos", 15},
    {".mrw", 16}, {".nef", 17}, {".nrw", 17}, {".orf", 18}, {".rw2", 19}, {".pef", 20}, {".ptx", 20},
    {".srw", 21}, {".arw", 22}, {".srf", 22}, {".sr2", 22}, {".tga", 23}, {".tif", 24}, {".tiff", 24},
    {".wbmp", 25},
};

// The unsigned cast turns a negative value into a large one, so one comparison guards both ends of
// the table. A result of -1 means that no codec serves the encoding.
int LImageGetCodecFromEncoding(LImage::Encoding encoding) {
  static const int8_t codecs[11] = {3, 0, -1, 5, 6, 7, 8, 9, 23, 24, 25};
  return static_cast<uint32_t>(encoding) <= 10u ? codecs[encoding] : -1;
}

bool LImageCodec::InitFromFilePath(const char* path) {
  char ext[260];
  LFile::_GetFileExtensionFromPath(ext, path);
  // Only ASCII letters are lowered, which is enough for the table: "A.JPG" is looked up as ".jpg"
  // and gives codec 3.
  for (char* p = ext; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  for (const LImageCodecFileExtInfo& e : arImageCodecFileExtInfo) {
    if (strcmp(e.szExtension, ext) == 0) {
      iCodec = e.iCodec;
      return true;
    }
  }
  // An index left over from an earlier call must not survive a failed lookup; -1 is refused by
  // IsImplemented and by both dispatchers.
  iCodec = -1;
  return false;
}

// The range check comes first because the index is used on the table directly. A type other than
// load or save gives false.
bool LImageCodec::IsImplemented(LImageIOType type) const {
  if (iCodec < 0 || iCodec >= kLImageCodecCount) return false;
  if (type == LImageIOTypeLoad) return arImageCodecInfo[iCodec].bCanLoad != 0;
  if (type == LImageIOTypeSave) return arImageCodecInfo[iCodec].bCanSave != 0;
  return false;
}

LProcessImageLoadFile::LProcessImageLoadFile(const char* path, uint32_t ms, LImageCodecVetoer* vetoer,
                                             LImageBuffer& out)
    : uLockTimeoutMs(ms), pVetoer(vetoer), image(out) {
  // The job has its own fixed-size copy of the path, so the caller's string is not needed after
  // construction.
  LStringCopyCut(szPath, path, sizeof szPath);
}

LProcessImageSaveFile::LProcessImageSaveFile(const LImageBuffer& img, const char* path, const LImageEncodeSettings& s,
                                             uint32_t ms, LImageCodecVetoer* vetoer)
    : image(img), settings(s), uLockTimeoutMs(ms), pVetoer(vetoer) {
  LStringCopyCut(szPath, path, sizeof szPath);
}

// ---- Dispatch

template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessImageLoad<S>& job) {
  // A closed stream, a bad index and the GIF case return 2 without setting an error text; failures
  // of a codec that did run get one below.
  if (!LStreamIsOpen(job.stream)) return 2;
  // Cleared first, so that an early return does not leave the depth of an earlier load.
  job.iBitsPerPixel = 0;
  const int id = job.iCodec;
  if (id < 0 || id >= kLImageCodecCount) return 2;
  LProcessResult r = 2;
  int32_t bpp = 0;
  // Each codec has its own request type, so a generic lambda runs them all. The request is the
  // lambda's own parameter and ends with the call, which is why the depth is copied out here.
  auto run = [&](auto request) {
    r = Process(pi, request);
    bpp = request.iBitsPerPixel;
  };
  switch (id) {
    case 0: run(LProcessBMPLoad<S>(job.stream, job.image)); break;
    // DNG and all the camera formats go through one raw loader.
    case 1:
    case 10: case 11: case 12: case 13: case 14: case 15: case 16:
    case 17: case 18: case 19: case 20: case 21: case 22:
      run(LProcessCamRAWLoad<S>(job.stream, job.image));
      break;
    case 2: return 2;  // no reader
    case 3: run(LProcessJPEGLoad<S>(job.stream, job.image)); break;
    case 4: run(LProcessJPEG2000Load<S>(job.stream, job.image)); break;
    case 5: run(LProcessPCXLoad<S>(job.stream, job.image)); break;
    case 6: run(LProcessPNGLoad<S>(job.stream, job.image)); break;
    case 7: run(LProcessPNMLoad<S>(job.stream, job.image)); break;
    case 8: run(LProcessPSDLoad<S>(job.stream, job.image)); break;
    case 9: run(LProcessRASLoad<S>(job.stream, job.image)); break;
    case 23: run(LProcessTGALoad<S>(job.stream, job.image)); break;
    case 24: run(LProcessTIFFLoad<S>(job.stream, job.image)); break;
    case 25: run(LProcessWBMPLoad<S>(job.stream, job.image)); break;
    default: r = 2; break;
  }
  job.iBitsPerPixel = bpp;
  // A codec that reports success but leaves no valid picture counts as failed. A stop, 1, passes
  // through unchanged and sets no error.
  if (r == 2 || (r == 0 && !job.image.IsValid())) {
    pi.SetError("The image could not be loaded.");
    return 2;
  }
  return r;
}

// Mirrors the load dispatcher for writing. Invalid pictures, closed streams and codecs without a
// writer, such as GIF and the camera formats, give 2 without an error text.
template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessImageSave<S>& job) {
  const int id = job.iCodec;
  if (!job.image.IsValid() || !LStreamIsOpen(job.stream) || id < 0 || id >= kLImageCodecCount) return 2;
  LProcessResult r = 2;
  const LImageEncodeSettings& s = job.settings;
  auto run = [&](auto request) { r = Process(pi, request); };
  switch (id) {
    // Only BMP, JPEG, JPEG 2000 and PNM take their part of the settings; the other writers get
    // just the picture and the stream.
    case 0: run(LProcessBMPSave<S>(job.image, s.bmp, job.stream)); break;
    case 3: run(LProcessJPEGSave<S>(job.image, s.jpeg, job.stream)); break;
    case 4: run(LProcessJPEG2000Save<S>(job.image, s.jpeg2000, job.stream)); break;
    case 5: run(LProcessPCXSave<S>(job.image, job.stream)); break;
    case 6: run(LProcessPNGSave<S>(job.image, job.stream)); break;
    case 7: run(LProcessPNMSave<S>(job.image, s.pnm, job.stream)); break;
    case 8: run(LProcessPSDSave<S>(job.image, job.stream)); break;
    case 9: run(LProcessRASSave<S>(job.image, job.stream)); break;
    case 23: run(LProcessTGASave<S>(job.image, job.stream)); break;
    case 24: run(LProcessTIFFSave<S>(job.image, job.stream)); break;
    case 25: run(LProcessWBMPSave<S>(job.image, job.stream)); break;
    default: return 2;  // no writer
  }
  if (r == 2) {
    pi.SetError("The image could not be saved");
    return 2;
  }
  return r;
}

// The template bodies live in this source file, so other source files can link only to the stream
// types listed here. A new stream type needs its own line.
template LProcessResult Process(LProcessInterface&, LProcessImageLoad<LInputStreamFile>&);
template LProcessResult Process(LProcessInterface&, LProcessImageLoad<LInputStreamBuffer>&);
template LProcessResult Process(LProcessInterface&, LProcessImageSave<LOutputStreamFile>&);
template LProcessResult Process(LProcessInterface&, LProcessImageSave<LOutputStreamByteArray>&);

// ---- Files

namespace {
// The format must hold exactly one %s. A name of up to 259 characters plus the short verb fits in
// text, and snprintf cuts anything longer.
void SetStatusWithFileName(LProcessInterface& pi, const char* format, const char* path) {
  char name[260];
  LFile::_GetFileFromPath(name, path);
  char text[300];
  snprintf(text, sizeof text, format, name);
  pi.SetStatus(text, 0);
}
}  // namespace

// The checks run from the cheapest to the actual opening, each with its own message, so the user
// learns whether the file is missing, unknown, refused or locked away. The codec is chosen by the
// extension and not by the content.
LProcessResult Process(LProcessInterface& pi, LProcessImageLoadFile& job) {
  SetStatusWithFileName(pi, "Loading %s", job.szPath);
  if (!LFile::TestFileExists(job.szPath)) {
    pi.SetError("The file could not be found.");
    return 2;
  }
  LImageCodec codec;
  if (!codec.InitFromFilePath(job.szPath)) {
    pi.SetError("The file type is not recognized.");
    return 2;
  }
  // Without a vetoer every recognized codec is allowed.
  if (job.pVetoer && !job.pVetoer->AllowCodec(codec.iCodec, LImageIOTypeLoad)) {
    pi.SetError("The file format is not supported.");
    return 2;
  }
  LInputStreamFile stream;
  if (!stream.Open(job.szPath, job.uLockTimeoutMs)) {
    pi.SetError("The file could not be opened.");
    return 2;
  }
  LProcessImageLoad<LInputStreamFile> load(stream, codec.iCodec, job.image);
  LProcessInterfaceSubProcess sub(pi, 0.0, 1.0);
  LProcessResult r = Process(sub, load);
  // Copied whatever the result, so callers must look at the result before they use the depth.
  job.iBitsPerPixel = load.iBitsPerPixel;
  stream.Close();
  return r;
}

// Writes to a temporary file and moves it over the target at the end. Until that move an existing
// file at the path keeps its old content, whether the codec fails or the user stops.
LProcessResult Process(LProcessInterface& pi, LProcessImageSaveFile& job) {
  SetStatusWithFileName(pi, "Saving %s", job.szPath);
  LImageCodec codec;
  if (!codec.InitFromFilePath(job.szPath)) {
    pi.SetError("The file type is not recognized.");
    return 2;
  }
  if (job.pVetoer && !job.pVetoer->AllowCodec(codec.iCodec, LImageIOTypeSave)) {
    pi.SetError("The file format is not supported.");
    return 2;
  }
  // Beside the target, so that the rename never crosses file systems.
  char folder[260];
  char temp[260];
  LFile::_GetFolderFromPath(folder, job.szPath);
  LOutputStreamFile stream;
  if (!LFile::GetTempFilePath(folder, temp, "") || !stream.Open(temp, job.uLockTimeoutMs)) {
    if (temp[0]) unlink(temp);
    pi.SetError("The file could not be opened.");
    return 2;
  }
  LProcessImageSave<LOutputStreamFile> save(job.image, codec.iCodec, job.settings, stream);
  LProcessInterfaceSubProcess sub(pi, 0.0, 1.0);
  LProcessResult r = Process(sub, save);
  stream.Close();
  // Just r == 0 leads to the move. A failed move becomes an error, and then, as after a stop or a
  // codec error, the temporary file is removed below.
  if (r == 0 && !LFile::MoveFile(temp, job.szPath)) {
    pi.SetError("File could not be written.");
    r = 2;
  }
  if (r != 0) unlink(temp);
  return r;
}

// ---- LImage

int LImage::Load(LImageBuffer& out, const char* path, unsigned int lockTimeoutMs) {
  // The interface is local, so error texts are lost to the caller. The result is the bits per
  // pixel, with 0 standing for any failure or stop.
  LProcessInterfaceVoid pi;
  LProcessImageLoadFile job(path, lockTimeoutMs, nullptr, out);
  return Process(pi, job) == 0 ? job.iBitsPerPixel : 0;
}

// True means that the file is in place under its final name; a stop counts as false.
bool LImage::Save(const LImageBuffer& image, const char* path, const LImageEncodeSettings& settings,
                  unsigned int lockTimeoutMs) {
  LProcessInterfaceVoid pi;
  LProcessImageSaveFile job(image, path, settings, lockTimeoutMs, nullptr);
  return Process(pi, job) == 0;
}

// The caller must name the encoding, as the data is not examined to find it. An encoding without a
// codec returns 0 and leaves out untouched.
int LImage::Load(LImageBuffer& out, const void* data, unsigned long size, Encoding encoding) {
  int codec = LImageGetCodecFromEncoding(encoding);
  if (codec < 0) return 0;
  LInputStreamBuffer stream(data, size);
  LProcessInterfaceVoid pi;
  LProcessImageLoad<LInputStreamBuffer> job(stream, codec, out);
  return Process(pi, job) == 0 ? job.iBitsPerPixel : 0;
}

// Nothing is returned, so the caller has to judge by the array. A GIF failure leaves its size at
// 0, while an encoding without a codec leaves the array as it was.
void LImage::Save(const LImageBuffer& image, LSizedArray<unsigned char>& out, Encoding encoding,
                  const LImageEncodeSettings& settings) {
  // GIF has no codec behind it: the animated-GIF writer gets its pictures here.
  if (encoding == GIF) {
    LGIFEncodePicture(image, out);
    return;
  }
  int codec = LImageGetCodecFromEncoding(encoding);
  if (codec < 0) return;
  LOutputStreamByteArray stream(out);
  LProcessInterfaceVoid pi;
  LProcessImageSave<LOutputStreamByteArray> job(image, codec, settings, stream);
  Process(pi, job);
}

void LImage::Save(const LImageBuffer& image, LSizedArray<unsigned char>& out, Encoding encoding) {
  LImageEncodeSettings settings;
  Save(image, out, encoding, settings);
}

// The word serves as both subfolder and extension: PNG with id 12 is looked for as
// resources/png/12.png below the bundle's folder. Other encodings than the three listed give 0.
int LImage::LoadResource(LImageBuffer& out, int id, Encoding encoding) {
  const char* word;
  switch (encoding) {
    case JPEG: word = "jpg"; break;
    case BMP: word = "bmp"; break;
    case PNG: word = "png"; break;
    default: return 0;
  }
  char folder[260];
  LGetBundleResourcesFolder(folder, sizeof folder);
  char path[260];
  // Large enough for the longest folder plus the rest, so the path is put together whole before it
  // is cut to the 260 bytes of path.
  char full[600];
  snprintf(full, sizeof full, "%s/resources/%s/%d.%s", folder, word, id, word);
  LStringCopyCut(path, full, sizeof path);
  if (!LFile::TestFileExists(path)) return 0;
  uint64_t size = LFile::GetFileSizeBytes64(path);
  // Empty and oversized files are turned away before memory is taken for them.
  if (size == 0 || size > kLSystemImageMaxFileBytes) return 0;
  unsigned char* block = LMemoryLargeArrayNew<unsigned char>(static_cast<uint32_t>(size));
  if (!block) return 0;
  int bpp = 0;
  // If reading fails, bpp stays 0 and the block is still released below. The block can go as soon
  // as the load has returned.
  if (LFile::LoadFile(path, block, static_cast<uint32_t>(size))) bpp = Load(out, block, size, encoding);
  delete[] block;
  return bpp;
}

// Judges by the extension alone; the file need not exist and is not opened.
bool LImage::IsLoadableImageName(const char* name) {
  LImageCodec codec;
  return codec.InitFromFilePath(name) && codec.IsImplemented(LImageIOTypeLoad);
}

// Returns nothing, so callers must test the buffer with IsValid afterwards to notice a failed
// allocation.
void LImage::New(LImageBuffer& buffer, int width, int height, pixelformat_t pf) {
  LImageFormat f;
  f.pf = pf;
  f.iWidth = width;
  f.iHeight = height;
  f.SetDefaultAlignment();
  buffer.AllocateNewBuffer(f);
}

namespace {
// Edges are 64-bit because a position plus a size, both int, can pass the int range. Right and
// bottom are exclusive.
typedef LBoundingBox2T<int64_t> Box;

// Boxes that merely touch give a box of zero width or height, and separate ones give all zeros;
// both end up as nothing to copy.
Box Intersect(const Box& a, const Box& b) {
  if (a.right >= b.left && a.left <= b.right && a.bottom >= b.top && a.top <= b.bottom)
    return Box{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
               a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
  return Box{0, 0, 0, 0};
}

// Counts y from the top: in an upside-down picture of height 10, y = 0 is stored row 9.
unsigned char* DisplayRow(const LImageBuffer& b, int64_t y) {
  const LImageFormat& f = b.imf;
  return b.GetData() + static_cast<size_t>(f.bUpsideDown ? f.iHeight - 1 - y : y) * f.nWidthBytes;
}

// Relies on the order of the pixel format values: the range from PF_B8G8R8A8 to PF_R8G8B8A8 must
// hold the plain layouts and no others.
bool IsPacked(const LImageBuffer& b) {
  return b.IsValid() && b.imf.iBufferEncoding == 0 && b.imf.pf >= PF_B8G8R8A8 && b.imf.pf <= PF_R8G8B8A8;
}
}  // namespace

// Clips the block to both pictures and copies what is left. Having nothing to copy is no error, so
// the result is 0 on every path; the unnamed interface is not asked for a stop.
LProcessResult LImage::Copy(LProcessInterface&, const LImageBuffer& src, LImageBuffer& dst, int dstX, int dstY,
                            int srcX, int srcY, int width, int height) {
  if (!src.IsValid() || !dst.IsValid()) return 0;
  const int64_t sw = src.imf.iWidth, sh = src.imf.iHeight, dw = dst.imf.iWidth, dh = dst.imf.iHeight;
  Box s{srcX, srcY, int64_t{srcX} + width, int64_t{srcY} + height};
  if (s.right < 0 || srcX > sw || s.bottom < 0 || srcY > sh) return 0;
  s = Intersect(s, Box{0, 0, sw, sh});
  // Moves the target's limits into source coordinates. With dstX = -10, srcX = 0 and width 30, the
  // source part becomes columns 10 to 30 and the target part below 0 to 20, so source column 10
  // lands in target column 0.
  s = Intersect(s, Box{int64_t{srcX} - dstX, int64_t{srcY} - dstY, dw + srcX - dstX, dh + srcY - dstY});
  Box d{dstX, dstY, int64_t{dstX} + width, int64_t{dstY} + height};
  if (d.right < 0 || dstX > dw || d.bottom < 0 || dstY > dh) return 0;
  d = Intersect(d, Box{0, 0, dw, dh});
  d = Intersect(d, Box{int64_t{dstX} - srcX, int64_t{dstY} - srcY, sw + dstX - srcX, sh + dstY - srcY});
  // Takes the smaller of the two clipped sizes, so neither picture is passed.
  int64_t w = s.right - s.left, h = s.bottom - s.top;
  if (d.right - d.left < w) w = d.right - d.left;
  if (d.bottom - d.top < h) h = d.bottom - d.top;
  if (w < 1 || h < 1) return 0;
  // Equal 32-bit formats need no conversion, so whole rows of 4 bytes per pixel are moved. memmove
  // allows source and target to overlap within a row.
  if (src.imf.pf == PF_B8G8R8A8 && dst.imf.pf == PF_B8G8R8A8 && IsPacked(src) && IsPacked(dst)) {
    // Row by row in display order: strides and row orders may differ.
    for (int64_t y = 0; y < h; ++y)
      memmove(DisplayRow(dst, d.top + y) + 4 * d.left, DisplayRow(src, s.top + y) + 4 * s.left,
              static_cast<size_t>(w) * 4);
    return 0;
  }
  // Other formats go pixel by pixel through a common colour value. Both iterators must use the
  // same order, or pixels would land in the wrong places.
  const int order = LImageOrderCode('t', 'l', 't', 'r');
  LImageConstIterator in(src, static_cast<int>(s.left), static_cast<int>(s.top), static_cast<int>(w),
                         static_cast<int>(h), order);
  LImageIterator out(dst, static_cast<int>(d.left), static_cast<int>(d.top), static_cast<int>(w), static_cast<int>(h),
                     order);
  for (; in.IsInside() && out.IsInside(); in.Advance(), out.Advance()) out.Write(in.Read());
  return 0;
}

LProcessResult LImage::Copy(const LImageBuffer& src, LImageBuffer& dst, int dstX, int dstY, int srcX, int srcY,
                            int width, int height) {
  LProcessInterfaceVoid pi;
  return Copy(pi, src, dst, dstX, dstY, srcX, srcY, width, height);
}

namespace {
// Converting a double beyond the int range is undefined in C++, so large values stop at the
// highest int.
int ClampToInt(double v) { return v >= 2147483647.0 ? 2147483647 : static_cast<int>(v); }

// Shared by all resize functions. A null block stands for the whole source; otherwise it holds the
// left and top of the part to scale. It settles the target size, allocates dst, and then scales
// either from the source directly or from a copied part.
LProcessResult ResizeCommon(LProcessInterface& pi, const LImageBuffer& src, LImageBuffer& dst, const int* block,
                            int srcWidth, int srcHeight, int dstWidth, int dstHeight, bool keepAspect,
                            LImage::ResizeFilter filter) {
  int width = dstWidth, height = dstHeight;
  if (keepAspect) {
    // Guards the divisions below. The result is an empty dst, reported as success.
    if (srcWidth <= 0 || srcHeight <= 0) {
      dst.Destroy();
      return 0;
    }
    // The smaller ratio keeps both sides within the asked size: 400x300 into 200x200 has ratios
    // 0.5 and 0.67, so the result is 200x150.
    double rw = static_cast<double>(dstWidth) / srcWidth, rh = static_cast<double>(dstHeight) / srcHeight;
    double r = rw < rh ? rw : rh;
    width = ClampToInt(srcWidth * r);
    height = ClampToInt(r * srcHeight);
    // A side that rounds down to 0 becomes 1, and the other side then follows from the source
    // ratio instead of the asked size: 10x1000 into 50x50 gives 1x100.
    if (width == 0) {
      width = 1;
      height = srcHeight / srcWidth;
      if (height == 0) {
        height = 1;
        width = srcWidth / srcHeight;
      }
    } else if (height == 0) {
      height = 1;
      width = srcWidth / srcHeight;
    }
  }
  // A target without area empties dst and returns 0, so success alone does not promise a valid
  // picture.
  if (width <= 0 || height <= 0) {
    dst.Destroy();
    return 0;
  }
  // dst gets its buffer before the source is read, so source and target must be different objects.
  LImage::New(dst, width, height, src.imf.pf);
  if (pi.IsToStop()) return 1;
  if (!dst.IsValid()) return 2;
  // New sets just format and size, so the resolution has to be carried over by hand.
  dst.imf.HorizontalResolution = src.imf.HorizontalResolution;
  dst.imf.VerticalResolution = src.imf.VerticalResolution;
  // With any other filter the call ends here with 0: dst has its size and format, but nothing has
  // been scaled into it.
  if (filter != LImage::ResizeNearest && filter != LImage::ResizeBilinear) return 0;

  const LImageBuffer* from = &src;
  // Declared at this level because from may point to it until the scaling is done.
  LImageBuffer part;
  // A block that is the whole source is scaled from the source itself.
  if (block && block[0] == 0 && block[1] == 0 && srcWidth == src.imf.iWidth && srcHeight == src.imf.iHeight)
    block = nullptr;
  // A block inside the source is scaled where it lies: copying it first costs more than the scaling.
  if (block && filter == LImage::ResizeBilinear && src.IsValid() && srcWidth > 0 && srcHeight > 0 && block[0] >= 0 &&
      block[1] >= 0 && block[0] <= src.imf.iWidth - srcWidth && block[1] <= src.imf.iHeight - srcHeight) {
    // The bounds test above subtracts the block size from the source size instead of adding it to
    // the position, which keeps large positions from overflowing.
    LImgProScaleBi scaler;
    scaler.iSrcLeft = block[0];
    scaler.iSrcTop = block[1];
    scaler.iSrcWidth = srcWidth;
    scaler.iSrcHeight = srcHeight;
    return LApplyImageProcess<LImgProScaleBi>(dst, src, scaler, pi);
  }
  // Reached by blocks that stick out of the source and, with the nearest filter, by any block that
  // is not the whole source.
  if (block) {
    const int srcX = block[0], srcY = block[1];
    int pw = srcWidth, ph = srcHeight;
    if (filter == LImage::ResizeBilinear && src.imf.pf == PF_B8G8R8A8) {
      // The 32-bit path scales the part of the block that lies in the source.
      if (srcX >= src.imf.iWidth || srcY >= src.imf.iHeight) return 0;
      // With a source 100 wide, srcX = 90 and width 20, the part shrinks to 10 columns, and these
      // fill the whole target width. The 64-bit subtraction allows for a negative srcX.
      if (int64_t{src.imf.iWidth} - srcX < pw) pw = src.imf.iWidth - srcX;
      if (int64_t{src.imf.iHeight} - srcY < ph) ph = src.imf.iHeight - srcY;
    }
    LImage::New(part, pw, ph, src.imf.pf);
    if (!part.IsValid()) return 2;
    // What the block takes from outside the source is black, not old memory.
    if (IsPacked(part)) memset(part.GetData(), 0, part.imf.CalculateBufferSize());
    // The copy does its own clipping and keeps positions: with srcX = -5, source column 0 lands in
    // column 5 of the part.
    LImage::Copy(pi, src, part, 0, 0, srcX, srcY, pw, ph);
    from = &part;
  }
  if (filter == LImage::ResizeNearest) {
    LImgProScaleNe scaler;
    return LApplyImageProcess<LImgProScaleNe>(dst, *from, scaler, pi);
  }
  LImgProScaleBi scaler;
  return LApplyImageProcess<LImgProScaleBi>(dst, *from, scaler, pi);
}
}  // namespace

LProcessResult LImage::Resize(LProcessInterface& pi, const LImageBuffer& src, LImageBuffer& dst, int srcX, int srcY,
                              int srcWidth, int srcHeight, int dstWidth, int dstHeight, bool keepAspect,
                              ResizeFilter filter) {
  // Even a block at 0, 0 is passed on, since its size may differ from that of the source; the
  // shared routine detects the case where it is the whole picture.
  const int block[2] = {srcX, srcY};
  return ResizeCommon(pi, src, dst, block, srcWidth, srcHeight, dstWidth, dstHeight, keepAspect, filter);
}

LProcessResult LImage::Resize(const LImageBuffer& src, LImageBuffer& dst, int srcX, int srcY, int srcWidth,
                              int srcHeight, int dstWidth, int dstHeight, bool keepAspect, ResizeFilter filter) {
  LProcessInterfaceVoid pi;
  return Resize(pi, src, dst, srcX, srcY, srcWidth, srcHeight, dstWidth, dstHeight, keepAspect, filter);
}

// The null block selects the whole source, so no part is cut out or copied.
LProcessResult LImage::Resize(LProcessInterface& pi, const LImageBuffer& src, LImageBuffer& dst, int dstWidth,
                              int dstHeight, bool keepAspect, ResizeFilter filter) {
  return ResizeCommon(pi, src, dst, nullptr, src.imf.iWidth, src.imf.iHeight, dstWidth, dstHeight, keepAspect,
                      filter);
}

LProcessResult LImage::Resize(const LImageBuffer& src, LImageBuffer& dst, int dstWidth, int dstHeight, bool keepAspect,
                              ResizeFilter filter) {
  LProcessInterfaceVoid pi;
  return Resize(pi, src, dst, dstWidth, dstHeight, keepAspect, filter);
}

// Makes a 32-bit copy for drawing. Three source formats are accepted; for others out is emptied,
// so an old picture cannot be drawn by mistake.
bool LImageMakeUprightImage(const LImageBuffer& image, bool opaque, LImageBuffer& out) {
  const int pf = image.imf.pf;
  if (!image.IsValid() || (pf != PF_B8G8R8A8 && pf != PF_B8G8R8 && pf != PF_B5G5R5X1)) {
    out.Destroy();
    return false;
  }
  LImage::New(out, image.imf.iWidth, image.imf.iHeight, PF_B8G8R8A8);
  if (!out.IsValid()) return false;
  // Alpha is kept only from a 32-bit source and only if the caller did not ask for an opaque copy.
  // Everything else gets 255, as the other two formats bring no alpha of their own.
  const bool keepAlpha = pf == PF_B8G8R8A8 && !opaque;
  const int order = LImageOrderCode('t', 'l', 't', 'r');
  // The iterators deal with row order and pixel format, so an upside-down source needs no special
  // case.
  LImageConstIterator in(image, order);
  LImageIterator to(out, order);
  for (; in.IsInside() && to.IsInside(); in.Advance(), to.Advance()) {
    LPixelColour c = in.Read();
    if (!keepAlpha) c.alpha = 255;
    to.Write(c);
  }
  return true;
}

// Draws without transparency: a 32-bit picture has its alpha replaced by 255, and the other
// formats get 255 anyway. A null context or an unsupported format draws nothing.
void LImage::Draw(LImageDrawContext* context, const LImageBuffer& image, int x, int y) {
  if (!context) return;
  LImageBuffer upright;
  const bool opaque = image.imf.pf == PF_B8G8R8A8;
  if (LImageMakeUprightImage(image, opaque, upright)) context->DrawImage(upright, x, y, true, 1.0f);
}

// Keeps the alpha of each pixel in 32-bit pictures and passes one more value for the whole
// picture. For the formats without alpha the context is told that the picture is opaque, which
// matches the 255 written into the copy.
void LImage::AlphaDraw(LImageDrawContext* context, const LImageBuffer& image, int x, int y, double alpha) {
  if (!context) return;
  LImageBuffer upright;
  if (LImageMakeUprightImage(image, false, upright))
    context->DrawImage(upright, x, y, image.imf.pf != PF_B8G8R8A8, static_cast<float>(alpha));
}
