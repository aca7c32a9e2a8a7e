// libFuzzer target: the Sun raster reader over memory; what it read is written and
// must read back the same.
#include "fuzz/codec_roundtrip.h"
#include "image/ras.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return LFuzzCodecRoundTrip<LProcessRASLoad, LProcessRASSave>(data, size);
}
