// libFuzzer target: the BMP reader over memory, and the writer over what it read.
#include <cstddef>
#include <cstdint>

#include "image/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Large pictures are legal but slow to fill; the limit itself is what is tested.
  gLImageDecodeMaxBytes = uint64_t{64} << 20;
  LInputStreamBuffer in(size ? static_cast<const void*>(data) : "", size);
  LImageBuffer image;
  LProcessInterfaceVoid pi;
  LProcessBMPLoad<LInputStreamBuffer> load(in, image);
  LProcessResult r = Process(pi, load);
  if (r != 0 && r != 2) __builtin_trap();
  if (r == 0) {
    if (!image.IsValid()) __builtin_trap();
    LSizedArray<unsigned char> bytes;
    LOutputStreamByteArray out(bytes);
    LCODEC_BMP_EncodeSettings settings;
    LProcessBMPSave<LOutputStreamByteArray> save(image, settings, out);
    if (Process(pi, save) != 0) __builtin_trap();
  }
  return 0;
}
