#pragma once
// The system image libraries behind the codec frame: libjpeg-turbo, libpng,
// libtiff, OpenJPEG and LibRaw (reading only). Only the files of this folder
// include their headers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/gen/process.h"
#include "image/imagebuffer.h"

// Formats of the writers.
enum : int32_t {
  kLSystemImageJPEG = 1,
  kLSystemImageJPEG2000 = 2,
  kLSystemImagePNG = 3,
  kLSystemImageTIFF = 4,
};

// Decodes a whole file held in memory into a B8G8R8A8 picture with straight
// alpha, top row first; the format is recognised from the data (camera raw
// first when preferRaw). bitsPerPixel is the source's. 0 done, 1 stopped, 2 failed.
LProcessResult LSystemImageDecode(LProcessInterface& pi, const unsigned char* data, size_t size, bool preferRaw,
                                  LImageBuffer& out, int32_t& bitsPerPixel);

// Encodes a picture of format 0, 1 or 4 (others fail); B8G8R8A8 keeps its
// alpha unless opaque. quality 0..100, or -1 for the library's default.
// The buffer's pixels per metre become the file's resolution.
LProcessResult LSystemImageEncode(LProcessInterface& pi, const LImageBuffer& image, int32_t format, int32_t quality,
                                  std::vector<unsigned char>& out);

// The single decoders and encoders. Decoders fail on pictures above the
// decoding limits; encoders take rows of R, G, B (and A when alpha) bytes.
struct LSystemImageRows {
  const unsigned char* pData = nullptr;
  int32_t iWidth = 0;
  int32_t iHeight = 0;
  uint32_t nStride = 0;
  bool bAlpha = false;  // 4 bytes per pixel, else 3
  uint32_t uXPelsPerMeter = 0;
  uint32_t uYPelsPerMeter = 0;
};
bool LJPEGDecode(const unsigned char* data, size_t size, LImageBuffer& out, int32_t& bitsPerPixel);
bool LPNGDecode(const unsigned char* data, size_t size, LImageBuffer& out, int32_t& bitsPerPixel);
bool LTIFFDecode(const unsigned char* data, size_t size, LImageBuffer& out, int32_t& bitsPerPixel);
bool LJPEG2000Decode(const unsigned char* data, size_t size, LImageBuffer& out, int32_t& bitsPerPixel);
bool LCamRAWDecode(const unsigned char* data, size_t size, LImageBuffer& out, int32_t& bitsPerPixel);
bool LJPEGEncode(const LSystemImageRows& rows, int quality, std::vector<unsigned char>& out);
bool LPNGEncode(const LSystemImageRows& rows, std::vector<unsigned char>& out);
bool LTIFFEncode(const LSystemImageRows& rows, std::vector<unsigned char>& out);
bool LJPEG2000Encode(const LSystemImageRows& rows, int quality, std::vector<unsigned char>& out);
