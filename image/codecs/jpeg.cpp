/*
 * Converts between JPEG data in memory and pixel rows with libjpeg. The library's fatal error
 * callback must not return, so both directions set a jump point first, and ErrorExit jumps back
 * there to release the library object and return false. Pixels pass one scanline at a time, on
 * decoding straight into the picture's rows.
 */
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "image/codecframe.h"
#include "image/codecs/system.h"

namespace {
// pub must stay the first member: the library knows only that part, and ErrorExit casts its
// pointer back to the whole struct to reach jump.
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void ErrorExit(j_common_ptr c) { longjmp(reinterpret_cast<ErrorManager*>(c->err)->jump, 1); }
void OutputMessage(j_common_ptr) {}

// Unit 1 is dots per inch, unit 2 dots per centimetre; other units give only an aspect ratio and
// become 0. Adding 127 rounds to nearest: 72 per inch gives 720127 / 254 = 2835.
uint32_t PelsPerMeter(int unit, unsigned density) {
  if (unit == 1) return static_cast<uint32_t>((density * 10000u + 127u) / 254u);
  if (unit == 2) return density * 100u;
  return 0;
}
}  // namespace

bool LJPEGDecode(const unsigned char* data, size_t size, LImageBuffer& out, int32_t& bitsPerPixel) {
  if (!data || size == 0 || size > 0xFFFFFFFFu) return false;
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = OutputMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // Larger work areas than a picture may have end the decode instead of growing.
  cinfo.mem->max_memory_to_use = static_cast<long>(gLImageDecodeMaxBytes);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // The library turns YCCK into CMYK but not CMYK into RGB, so the loop below does that last step.
  // Both output spaces take 4 bytes a pixel, which lets every scanline land directly in a B8G8R8A8
  // row.
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  if (!LImageCodecNewBuffer(out, cinfo.image_width, cinfo.image_height, PF_B8G8R8A8)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != static_cast<JDIMENSION>(out.imf.iWidth) ||
      cinfo.output_height != static_cast<JDIMENSION>(out.imf.iHeight) || cinfo.output_components != 4) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.GetData() + static_cast<size_t>(cinfo.output_scanline) * out.imf.nWidthBytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (cmyk) {
      // Inverted CMYK as the common writers store it.
      unsigned char* p = row;
      for (int x = 0; x < out.imf.iWidth; ++x, p += 4) {
        // All four values are read before the pixel is overwritten in place. 255 means no ink: c =
        // 255 with k = 128 gives red 128.
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        p[0] = static_cast<unsigned char>(y * k / 255);
        p[1] = static_cast<unsigned char>(m * k / 255);
        p[2] = static_cast<unsigned char>(c * k / 255);
        p[3] = 255;
      }
    }
  }
  bitsPerPixel = 8 * cinfo.num_components;
  out.imf.HorizontalResolution = PelsPerMeter(cinfo.density_unit, cinfo.X_density);
  out.imf.VerticalResolution = PelsPerMeter(cinfo.density_unit, cinfo.Y_density);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool LJPEGEncode(const LSystemImageRows& rows, int quality, std::vector<unsigned char>& out) {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = OutputMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &length);
  cinfo.image_width = static_cast<JDIMENSION>(rows.iWidth);
  cinfo.image_height = static_cast<JDIMENSION>(rows.iHeight);
  cinfo.input_components = rows.bAlpha ? 4 : 3;
  cinfo.in_color_space = rows.bAlpha ? JCS_EXT_RGBX : JCS_RGB;
  // The defaults depend on in_color_space, so they come after it; quality and density then
  // override them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality < 0 ? 75 : quality, TRUE);
  // Dots per centimetre: the unit closest to the picture's own.
  const uint32_t dx = rows.uXPelsPerMeter / 100, dy = rows.uYPelsPerMeter / 100;
  // If either value is below 1 the default density stays. Whole centimetres lose a little: 2835
  // per metre is stored as 28 and decodes as 2800.
  if (dx >= 1 && dy >= 1) {
    cinfo.density_unit = 2;
    cinfo.X_density = static_cast<UINT16>(dx > 65535 ? 65535 : dx);
    cinfo.Y_density = static_cast<UINT16>(dy > 65535 ? 65535 : dy);
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rows.pData + static_cast<size_t>(cinfo.next_scanline) * rows.nStride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // The library allocated buffer with malloc and leaves it to the caller, hence the copy and the
  // free.
  out.assign(buffer, buffer + length);
  jpeg_destroy_compress(&cinfo);
  free(buffer);
  return true;
}
