// libFuzzer target: the PCX reader over memory; what it read is written and
// must read back the same.
#include "fuzz/codec_roundtrip.h"
#include "image/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return LFuzzCodecRoundTrip<LProcessPCXLoad, LProcessPCXSave>(data, size);
}
