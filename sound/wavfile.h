#pragma once
// A sound source over a RIFF WAV file: PCM of 8, 16 or 24 bits and 32-bit
// float, plain or in the extensible format. The file is read whole.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/soundsource.h"

enum : uint16_t { LWAV_FORMAT_PCM = 1, LWAV_FORMAT_FLOAT = 3, LWAV_FORMAT_EXTENSIBLE = 0xFFFE };

struct LWavInfo {
  uint16_t nFormat = 0;  // LWAV_FORMAT_PCM or LWAV_FORMAT_FLOAT
  uint8_t nChannels = 0;
  int32_t iRate = 0;
  uint16_t nBits = 0;
  uint32_t nBlockAlign = 0;  // bytes per frame
  size_t nDataOffset = 0;
  uint32_t nFrames = 0;
};

// Reads the format and finds the sound data in a whole file's bytes. Every
// size is checked against the bytes there are. False with a message (260
// bytes) when the file is not one this reader can play.
bool LWavParse(uint8_t const* data, size_t size, LWavInfo& info, char* error);

class LWavFileSource : public LSoundSourceBase {
 public:
  // Larger files are refused rather than read into memory.
  static constexpr size_t kMaxFileBytes = 64u << 20;

  LWavInfo info;
  std::vector<uint8_t> bytes;
  int32_t iPosition = 0;
  char szError[260] = {};

  // Status LSOUND_STATUS_NO_SOURCE when the file cannot be read,
  // LSOUND_STATUS_BAD_FORMAT when it is not a WAV file this reader plays.
  explicit LWavFileSource(char const* path);
  LWavFileSource(uint8_t const* data, size_t size);

  void Read(int* buffer, int frames) override;
  int32_t GetPositionSample() const override { return iPosition; }
  int32_t GetEndSample() const override { return static_cast<int32_t>(info.nFrames); }
  void Seek(int32_t frame) override;

 private:
  void Open();
};
