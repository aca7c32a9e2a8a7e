#pragma once
// One picture as a complete single-image GIF stream: at most 256 colours
// chosen by median cut, one global colour table, LZW image data.
#include <cstdint>
#include <vector>

#include "base/gen/array.h"
#include "image/imagebuffer.h"

// False (out empty) when the picture has no pixels or cannot be converted.
bool LGIFEncodePicture(LImageBuffer const& picture, LSizedArray<unsigned char>& out);

// The palette (up to 256 BGR triples as R, G, B bytes) and one index per
// pixel, rows top first.
struct LGIFIndexedPicture {
  int32_t iWidth = 0;
  int32_t iHeight = 0;
  std::vector<uint8_t> palette;  // 3 bytes per colour: red, green, blue
  std::vector<uint8_t> indexes;
};
bool LGIFQuantize(LImageBuffer const& picture, LGIFIndexedPicture& out);

// GIF's variable-width LZW of the indexes, cut into sub-blocks of at most
// 255 bytes and ended by a zero-length block; minCodeSize 2..8.
void LGIFCompress(uint8_t const* indexes, size_t count, int minCodeSize, std::vector<uint8_t>& out);
