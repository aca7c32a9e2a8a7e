// libFuzzer target: the WAV reader over bytes: parse, read to the end in
// blocks, seek and read again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/wavfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LWavFileSource wav(data, size);
  std::vector<int> buf(static_cast<size_t>(wav.nChannels) * 1024);
  for (int i = 0; i < 64 && wav.GetPositionSample() < wav.GetEndSample(); ++i) wav.Read(buf.data(), 1024);
  wav.Seek(wav.GetEndSample() / 2);
  wav.Read(buf.data(), 1024);
  wav.Seek(-5);
  wav.Read(buf.data(), 3);
  return 0;
}
