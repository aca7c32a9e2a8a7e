// libFuzzer target: the TGA reader over memory; what it read is written and
// must read back the same.
#include <cstddef>
#include <cstdint>

#include "fuzz/codec_roundtrip.h"
#include "image/tga.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return LFuzzCodecRoundTrip<LProcessTGALoad, LProcessTGASave>(data, size);
}
