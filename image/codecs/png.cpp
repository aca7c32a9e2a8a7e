/*
 * Decodes and encodes PNG in memory with libpng, whose input comes from a bounded pointer and
 * whose output is appended to a vector. An error leaves the failing library call by a long jump,
 * so each function sets a return point that frees the library's structures and returns false.
 * Decoding reads the header, requests the conversions, allocates the picture, and only then reads
 * pixels into it.
 */
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "image/codecframe.h"
#include "image/codecs/system.h"

namespace {
struct MemoryReader {
  const unsigned char* p;
  size_t left;
};

void ReadData(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // png_error does not return, so the copy below runs only when enough bytes are left.
  if (n > r->left) png_error(png, "short file");
  memcpy(out, r->p, n);
  r->p += n;
  r->left -= n;
}

void WriteData(png_structp png, png_bytep data, png_size_t n) {
  auto* v = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
  // Bytes go behind whatever the vector already holds; LPNGEncode does not clear it.
  v->insert(v->end(), data, data + n);
}
void FlushData(png_structp) {}

void ErrorFn(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void WarningFn(png_structp, png_const_charp) {}
}  // namespace

bool LPNGDecode(const unsigned char* data, size_t size, LImageBuffer& out, int32_t& bitsPerPixel) {
  MemoryReader reader{data, size};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorFn, WarningFn);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  std::vector<png_bytep> rowPointers;
  png_uint_32 width = 0, height = 0;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, ReadData);
  png_set_user_limits(png, kLImageMaxDimension, kLImageMaxDimension);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  // Taken before the conversions are requested, so it describes the file: 16-bit RGB gives 48, a
  // 4-bit palette picture 4.
  bitsPerPixel = png_get_channels(png, info) * png_get_bit_depth(png, info);
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  // Without a metre unit the values give only an aspect ratio and are dropped.
  if (!png_get_pHYs(png, info, &resX, &resY, &unit) || unit != PNG_RESOLUTION_METER) resX = resY = 0;
  // Every kind of PNG arrives as 8-bit B, G, R, A.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  // Adds an opaque alpha only where the row has none; stored alpha stays.
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Brings info up to date with the conversions, so the row size tested next is that of the
  // converted rows.
  png_read_update_info(png, info);
  // The library writes directly into the picture's rows, so they must be exactly 4 bytes a pixel.
  // The error jumps to the return point above.
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) png_error(png, "layout");
  if (!LImageCodecNewBuffer(out, width, height, PF_B8G8R8A8)) png_error(png, "size");
  // The pointers are made between two jumps, so a failure never finds them half-made.
  rowPointers.resize(height);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // An interlaced picture visits its rows in several passes, so all row pointers must be ready at
  // once.
  for (png_uint_32 y = 0; y < height; ++y) rowPointers[y] = out.GetData() + static_cast<size_t>(y) * out.imf.nWidthBytes;
  png_read_image(png, rowPointers.data());
  png_read_end(png, nullptr);
  out.imf.HorizontalResolution = resX;
  out.imf.VerticalResolution = resY;
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool LPNGEncode(const LSystemImageRows& rows, std::vector<unsigned char>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorFn, WarningFn);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, WriteData, FlushData);
  png_set_IHDR(png, info, static_cast<png_uint_32>(rows.iWidth), static_cast<png_uint_32>(rows.iHeight), 8,
               rows.bAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Resolution is written only when both values are known, and before png_write_info, which puts
  // out the header chunks.
  if (rows.uXPelsPerMeter && rows.uYPelsPerMeter)
    png_set_pHYs(png, info, rows.uXPelsPerMeter, rows.uYPelsPerMeter, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (int32_t y = 0; y < rows.iHeight; ++y)
    png_write_row(png, const_cast<png_bytep>(rows.pData + static_cast<size_t>(y) * rows.nStride));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}
