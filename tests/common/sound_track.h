#pragma once
// A recorded file's sound read back through the program's reader.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "encode/videofile.h"

namespace tavio_test {

// The first channel of the file's sound track as fractions of full scale;
// empty, with rate 0, when the file has no usable track.
inline std::vector<float> ReadSoundTrack(std::string const& path, int& rate) {
  std::vector<float> out;
  rate = 0;
  LProcessInterfaceVoid none;
  LSoundSource track = LVideoFile::OpenSoundSource(none, path.c_str());
  if (!track->IsUsable() || track->iRate <= 0) return out;
  rate = track->iRate;
  const int channels = track->nChannels;
  std::vector<int> block(static_cast<size_t>(4096) * channels);
  for (int32_t left; (left = track->GetEndSample() - track->GetPositionSample()) > 0;) {
    const int n = std::min(left, 4096);
    track->Read(block.data(), n);
    for (int i = 0; i < n; ++i) out.push_back(static_cast<float>(block[static_cast<size_t>(i) * channels] / 524288.0));
  }
  return out;
}

}  // namespace tavio_test
