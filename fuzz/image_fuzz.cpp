// libFuzzer target: the facade's load dispatcher over memory; the first byte
// names the codec, the rest is the file, so every reader (own and system) is fed.
#include <cstddef>
#include <cstdint>

#include "image/codecframe.h"
#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  gLImageDecodeMaxBytes = uint64_t{64} << 20;
  const int codec = data[0] % kLImageCodecCount;
  LInputStreamBuffer in(data + 1, size - 1);
  LImageBuffer image;
  LProcessInterfaceVoid pi;
  LProcessImageLoad<LInputStreamBuffer> load(in, codec, image);
  LProcessResult r = Process(pi, load);
  if (r != 0 && r != 2) __builtin_trap();
  if (r == 0 && !image.IsValid()) __builtin_trap();
  return 0;
}
