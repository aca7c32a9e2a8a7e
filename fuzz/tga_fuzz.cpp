// libFuzzer target: the TGA reader over memory; what it read is written and
// must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/tga.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gLImageDecodeMaxBytes = uint64_t{64} << 20;
  LInputStreamBuffer in(size ? static_cast<const void*>(data) : "", size);
  LImageBuffer image;
  LProcessInterfaceVoid pi;
  LProcessTGALoad<LInputStreamBuffer> load(in, image);
  LProcessResult r = Process(pi, load);
  if (r != 0 && r != 2) __builtin_trap();
  if (r != 0) return 0;
  if (!image.IsValid()) __builtin_trap();
  LSizedArray<unsigned char> bytes;
  LOutputStreamByteArray out(bytes);
  LProcessTGASave<LOutputStreamByteArray> save(image, out);
  if (Process(pi, save) != 0) __builtin_trap();
  LInputStreamBuffer again(bytes.p, bytes.Size);
  LImageBuffer back;
  LProcessTGALoad<LInputStreamBuffer> reload(again, back);
  if (Process(pi, reload) != 0) __builtin_trap();
  const int order = LImageOrderCode('t', 'l', 't', 'r');
  LImageConstIterator a(image, order), b(back, order);
  for (; a.IsInside() && b.IsInside(); a.Advance(), b.Advance()) {
    LPixelColour x = a.Read(), y = b.Read();
    if (image.imf.pf != back.imf.pf) x.alpha = y.alpha = 255;
    if (!(x == y)) __builtin_trap();
  }
  if (a.IsInside() || b.IsInside()) __builtin_trap();
  return 0;
}
