// libFuzzer target: the PNM reader over memory; what it read is written as raw
// PPM and must read back the same.
#include "fuzz/codec_roundtrip.h"
#include "image/pnm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const LCODEC_PNM_EncodeSettings settings;
  return LFuzzCodecRoundTrip<LProcessPNMLoad, LProcessPNMSave>(data, size, settings);
}
