#pragma once
// Folds a sound of any channel count into stereo: each input channel goes to
// the side of its speaker, by the speaker masks of the WAV format.
#include <cstdint>
#include <memory>

#include "sound/soundsource.h"

// Speaker bits of the WAV format's channel mask.
enum : uint32_t {
  LWAV_SPEAKER_FRONT_LEFT = 0x1,
  LWAV_SPEAKER_FRONT_RIGHT = 0x2,
  LWAV_SPEAKER_FRONT_CENTER = 0x4,
  LWAV_SPEAKER_LOW_FREQUENCY = 0x8,
  LWAV_SPEAKER_BACK_LEFT = 0x10,
  LWAV_SPEAKER_BACK_RIGHT = 0x20,
  LWAV_SPEAKER_BACK_CENTER = 0x100,
  LWAV_SPEAKER_SIDE_LEFT = 0x200,
  LWAV_SPEAKER_SIDE_RIGHT = 0x400,
  LWAV_SPEAKER_NONE = 0x80000000,  // more channels than the table knows
};

// The speakers of 0 to 8 channels, in channel order from the lowest bit up.
extern const uint32_t LWavChannelMask[9];

// The mask for a channel count; LWAV_SPEAKER_NONE from 9 channels on.
uint32_t LWavChannelMaskForChannels(int channels);

// Stereo from the input's channels. Fronts go to their side, centres to both
// at -3 dB, backs and sides to their side at -3 dB, the low-frequency channel
// is left out; without a mask every channel goes to both alike. The weights
// are scaled so that inputs within full scale give an output within it.
// Silence when the input is not usable.
class LSPMultiChannelVirtualizer : public LSoundProcessBase {
 public:
  static constexpr int kWeightShift = 20;  // weights are Q20

  uint8_t nInputChannels;
  // Q20 weights of each input channel on the left and on the right output.
  int32_t iWeightLeft[256] = {};
  int32_t iWeightRight[256] = {};

  explicit LSPMultiChannelVirtualizer(LSoundSource& input);
  ~LSPMultiChannelVirtualizer() override;

  void Read(int* buffer, int frames) override;

 private:
  std::unique_ptr<int[]> pScratch;  // input channels x 8192 values
};
