/*
 * Develops a camera raw file held in memory with LibRaw and copies the 8-bit result into a
 * B8G8R8A8 picture. The steps depend on each other: open, unpack, process, then make the memory
 * image. A failure leaves ok false and still reaches the release at the end.
 */
#include <cstring>

#include <libraw.h>

#include "image/codecframe.h"
#include "image/codecs/system.h"

bool LCamRAWDecode(const unsigned char* data, size_t size, LImageBuffer& out, int32_t& bitsPerPixel) {
  if (!data || size == 0) return false;
  LibRaw* raw = new LibRaw(LIBRAW_OPTIONS_NONE);
  bool ok = false;
  raw->imgdata.params.output_bps = 8;
  raw->imgdata.params.use_camera_wb = 1;
  if (raw->open_buffer(const_cast<unsigned char*>(data), size) == LIBRAW_SUCCESS) {
    const int64_t w = raw->imgdata.sizes.width, h = raw->imgdata.sizes.height;
    // Work areas of several times the picture: bound them before unpacking.
    bool sane = w >= 1 && h >= 1 && w <= kLImageMaxDimension && h <= kLImageMaxDimension &&
                static_cast<uint64_t>(w * h) * 8 <= gLImageDecodeMaxBytes;
    int err = 0;
    libraw_processed_image_t* img = nullptr;
    if (sane && raw->unpack() == LIBRAW_SUCCESS && raw->dcraw_process() == LIBRAW_SUCCESS)
      img = raw->dcraw_make_mem_image(&err);
    // Size and colour count come from the finished image, because processing may turn the picture:
    // 6000 x 4000 can arrive as 4000 x 6000.
    if (img && img->type == LIBRAW_IMAGE_BITMAP && img->bits == 8 && (img->colors == 3 || img->colors == 1) &&
        static_cast<uint64_t>(img->width) * img->height * img->colors <= img->data_size &&
        LImageCodecNewBuffer(out, img->width, img->height, PF_B8G8R8A8)) {
      // The source rows have no padding, so s runs on while p restarts at each row's nWidthBytes.
      const unsigned char* s = img->data;
      for (int y = 0; y < img->height; ++y) {
        unsigned char* p = out.GetData() + static_cast<size_t>(y) * out.imf.nWidthBytes;
        for (int x = 0; x < img->width; ++x, p += 4, s += img->colors) {
          p[2] = s[0];
          p[1] = img->colors == 3 ? s[1] : s[0];
          p[0] = img->colors == 3 ? s[2] : s[0];
          p[3] = 255;
        }
      }
      bitsPerPixel = img->colors * img->bits;
      ok = true;
    }
    if (img) LibRaw::dcraw_clear_mem(img);
  }
  delete raw;
  return ok;
}
