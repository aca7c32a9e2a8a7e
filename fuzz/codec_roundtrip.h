/*
 * Decodes the input into an image, encodes that into memory and decodes it again, then compares
 * both images pixel by pixel; a rejected input ends the run quietly, while a later failure or
 * difference traps.
 */
#pragma once
// Shared body of the image reader fuzz targets: what a reader accepts is
// written by the same codec and must read back with the same colours.
#include <cstddef>
#include <cstdint>

#include "image/codecframe.h"
#include "image/imageiterator.h"

template <template <class> class Load, template <class> class Save, class... SaveArgs>
int LFuzzCodecRoundTrip(const uint8_t* data, size_t size, const SaveArgs&... args) {
  gLImageDecodeMaxBytes = uint64_t{64} << 20;
  // With size 0 the data pointer may be null, so the stream gets the address of an empty literal.
  LInputStreamBuffer in(size ? static_cast<const void*>(data) : "", size);
  LImageBuffer image;
  LProcessInterfaceVoid pi;
  Load<LInputStreamBuffer> load(in, image);
  LProcessResult r = Process(pi, load);
  if (r != 0 && r != 2) __builtin_trap();
  if (r != 0) return 0;
  if (!image.IsValid()) __builtin_trap();
  LSizedArray<unsigned char> bytes;
  LOutputStreamByteArray out(bytes);
  Save<LOutputStreamByteArray> save(image, args..., out);
  if (Process(pi, save) != 0) __builtin_trap();
  LInputStreamBuffer again(bytes.p, bytes.Size);
  LImageBuffer back;
  Load<LInputStreamBuffer> reload(again, back);
  if (Process(pi, reload) != 0) __builtin_trap();
  const int order = LImageOrderCode('t', 'l', 't', 'r');
  LImageConstIterator a(image, order), b(back, order);
  for (; a.IsInside() && b.IsInside(); a.Advance(), b.Advance()) {
    LPixelColour x = a.Read(), y = b.Read();
    // When the pixel formats differ, alpha is levelled on both sides and only the colours must
    // match.
    if (image.imf.pf != back.imf.pf) x.alpha = y.alpha = 255;
    if (!(x == y)) __builtin_trap();
  }
  // The loop stops with the shorter image, so leftover pixels in either one mean the counts
  // differ.
  if (a.IsInside() || b.IsInside()) __builtin_trap();
  return 0;
}
