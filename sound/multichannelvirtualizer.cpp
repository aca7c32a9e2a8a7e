/*
 * Mixes interleaved samples of any channel count down to interleaved stereo, by a weighted sum per
 * side. The constructor turns the channel count into a speaker mask, the mask into left and right
 * weights, and scales those to Q20 integers. Read then pulls the input block by block into the
 * scratch buffer and hands each block to a mixer chosen by the channel count. Layouts of 1 to 8
 * channels use a mixer that knows at compile time which channels reach a side; other counts
 * multiply every channel. Both tables of masks and the speaker weights must agree, or a channel
 * that has a weight would not be summed.
 */
#include "sound/multichannelvirtualizer.h"

#include <cmath>
#include <new>
#include <utility>

#include "sound/convchannels.h"


const uint32_t LWavChannelMask[9] = {0, 0x4, 0x3, 0x103, 0x107, 0x10F, 0x60F, 0x70F, 0x63F};

uint32_t LWavChannelMaskForChannels(int channels) {
  // Negative counts also get LWAV_SPEAKER_NONE, so the table is never indexed out of range.
  return channels >= 0 && channels <= 8 ? LWavChannelMask[channels] : LWAV_SPEAKER_NONE;
}

namespace {
constexpr double kMinus3dB = 0.70710678118654752;

// Left and right weight of one speaker.
void SpeakerWeights(uint32_t bit, double& left, double& right) {
  left = right = 0;
  switch (bit) {
    case LWAV_SPEAKER_FRONT_LEFT: left = 1; break;
    case LWAV_SPEAKER_FRONT_RIGHT: right = 1; break;
    case LWAV_SPEAKER_FRONT_CENTER:
    case LWAV_SPEAKER_BACK_CENTER: left = right = kMinus3dB; break;
    case LWAV_SPEAKER_BACK_LEFT:
    case LWAV_SPEAKER_SIDE_LEFT: left = kMinus3dB; break;
    case LWAV_SPEAKER_BACK_RIGHT:
    case LWAV_SPEAKER_SIDE_RIGHT: right = kMinus3dB; break;
    default: break;  // low frequency and unknown speakers are left out
  }
}
// The same values as LWavChannelMask, repeated as constexpr because TapsFor is evaluated at
// compile time. Change both together.
constexpr uint32_t kMasks[9] = {0, 0x4, 0x3, 0x103, 0x107, 0x10F, 0x60F, 0x70F, 0x63F};
// Exactly the speakers to which SpeakerWeights gives a non-zero left weight; a speaker missing
// here would be silent on the left whatever its weight.
constexpr uint32_t kLeftSpeakers = LWAV_SPEAKER_FRONT_LEFT | LWAV_SPEAKER_FRONT_CENTER | LWAV_SPEAKER_BACK_CENTER |
                                   LWAV_SPEAKER_BACK_LEFT | LWAV_SPEAKER_SIDE_LEFT;
constexpr uint32_t kRightSpeakers = LWAV_SPEAKER_FRONT_RIGHT | LWAV_SPEAKER_FRONT_CENTER | LWAV_SPEAKER_BACK_CENTER |
                                    LWAV_SPEAKER_BACK_RIGHT | LWAV_SPEAKER_SIDE_RIGHT;

// The channels of a table layout that reach each side.
struct Taps {
  int nLeft = 0, nRight = 0;
  int left[8] = {}, right[8] = {};
};
// Walks the mask from the lowest bit up, giving each set bit the next channel number. For 6
// channels (0x60F) left becomes {0, 2, 4} and right {1, 2, 5}: the centre, channel 2, is in both,
// and the low-frequency channel 3 is in neither but still uses up its number.
constexpr Taps TapsFor(int channels) {
  Taps t;
  int c = 0;
  for (uint32_t bit = 1; bit != 0 && c < channels; bit <<= 1) {
    if (!(kMasks[channels] & bit)) continue;
    if (bit & kLeftSpeakers) t.left[t.nLeft++] = c;
    if (bit & kRightSpeakers) t.right[t.nRight++] = c;
    ++c;
  }
  return t;
}

// One block of a table layout: only the channels that reach a side are read
// for it, all known at compile time.
template <int C>
void MixTable(int* out, int const* in, int frames, int32_t const* weightLeft, int32_t const* weightRight, int shift) {
  static constexpr Taps t = TapsFor(C);
  int64_t wl[8] = {}, wr[8] = {};  // local, so no store to out can change them
  for (int k = 0; k < t.nLeft; ++k) wl[k] = weightLeft[t.left[k]];
  for (int k = 0; k < t.nRight; ++k) wr[k] = weightRight[t.right[k]];
  for (int i = 0; i < frames; ++i, in += C, out += 2) {
    int64_t l = 0, r = 0;
    // Unrolls into one multiply and add per tap. The weights are 64-bit, so the products are too
    // and cannot overflow an int.
    [&]<size_t... K>(std::index_sequence<K...>) { ((l += in[t.left[K]] * wl[K]), ...); }(std::make_index_sequence<t.nLeft>{});
    [&]<size_t... K>(std::index_sequence<K...>) { ((r += in[t.right[K]] * wr[K]), ...); }(std::make_index_sequence<t.nRight>{});
    // The shift takes the Q20 factor off again. It rounds towards minus infinity, so a small
    // negative sum gives -1 and not 0.
    out[0] = static_cast<int>(l >> shift);
    out[1] = static_cast<int>(r >> shift);
  }
}

// Any other count: every channel on both sides.
void MixAny(int* out, int const* in, int frames, int channels, int32_t const* wl, int32_t const* wr, int shift) {
  for (int i = 0; i < frames; ++i, in += channels, out += 2) {
    int64_t l = 0, r = 0;
    for (int c = 0; c < channels; ++c) {
      l += static_cast<int64_t>(in[c]) * wl[c];
      r += static_cast<int64_t>(in[c]) * wr[c];
    }
    out[0] = static_cast<int>(l >> shift);
    out[1] = static_cast<int>(r >> shift);
  }
}
}  // namespace

LSPMultiChannelVirtualizer::LSPMultiChannelVirtualizer(LSoundSource& source)
    : LSoundProcessBase(source), nInputChannels(source->nChannels) {
  nChannels = 2;
  double left[256] = {}, right[256] = {};
  const uint32_t mask = LWavChannelMaskForChannels(nInputChannels);
  if (mask == LWAV_SPEAKER_NONE) {
    // With no known layout both sides get the plain average after scaling: 10 channels weigh
    // 104857 each, a tenth of 2^20 rounded down.
    for (int c = 0; c < nInputChannels; ++c) left[c] = right[c] = 1;
  } else {
    // The channels take the mask's speakers from the lowest bit up.
    int c = 0;
    for (uint32_t bit = 1; bit != 0 && c < nInputChannels; bit <<= 1)
      if (mask & bit) SpeakerWeights(bit, left[c], right[c]), ++c;
  }
  double sumLeft = 0, sumRight = 0;
  for (int c = 0; c < nInputChannels; ++c) sumLeft += left[c], sumRight += right[c];
  const double most = sumLeft > sumRight ? sumLeft : sumRight;
  // One scale for both sides keeps their balance, and it only ever lowers. For 6 channels a side
  // sums to 1 + 0.7071 + 0.7071 = 2.4142, so a front weighs 434334 and a centre or side 307120,
  // together 1048574 of 1048576. Mono sums to 0.7071 and stays as it is.
  const double scale = most > 1 ? 1 / most : 1;
  // Rounded down, so the weights of a side never add up to more than unity.
  for (int c = 0; c < nInputChannels; ++c) {
    iWeightLeft[c] = static_cast<int32_t>(std::floor(left[c] * scale * (1 << kWeightShift)));
    iWeightRight[c] = static_cast<int32_t>(std::floor(right[c] * scale * (1 << kWeightShift)));
  }
  pScratch.reset(new (std::nothrow) int[static_cast<size_t>(nInputChannels) * LSOUND_CONVERT_BLOCK]);
  // An error status that is already set is kept; Read checks the pointer as well as the status.
  if (!pScratch && nStatus == LSOUND_STATUS_OK) nStatus = LSOUND_STATUS_BAD_FORMAT;
}

LSPMultiChannelVirtualizer::~LSPMultiChannelVirtualizer() = default;

void LSPMultiChannelVirtualizer::Read(int* buffer, int frames) {
  if (frames <= 0) return;
  if (nStatus != LSOUND_STATUS_OK || !pScratch) {
    ClearAudioBuffer(buffer, frames, 2);
    return;
  }
  const int channels = nInputChannels;
  while (frames > 0) {
    // The scratch buffer holds LSOUND_CONVERT_BLOCK frames, so longer requests are split.
    const int n = frames < LSOUND_CONVERT_BLOCK ? frames : LSOUND_CONVERT_BLOCK;
    input->Read(pScratch.get(), n);
    int32_t const* wl = iWeightLeft;
    int32_t const* wr = iWeightRight;
    switch (channels) {
      case 1: MixTable<1>(buffer, pScratch.get(), n, wl, wr, kWeightShift); break;
      case 2: MixTable<2>(buffer, pScratch.get(), n, wl, wr, kWeightShift); break;
      case 3: MixTable<3>(buffer, pScratch.get(), n, wl, wr, kWeightShift); break;
      case 4: MixTable<4>(buffer, pScratch.get(), n, wl, wr, kWeightShift); break;
      case 5: MixTable<5>(buffer, pScratch.get(), n, wl, wr, kWeightShift); break;
      case 6: MixTable<6>(buffer, pScratch.get(), n, wl, wr, kWeightShift); break;
      case 7: MixTable<7>(buffer, pScratch.get(), n, wl, wr, kWeightShift); break;
      case 8: MixTable<8>(buffer, pScratch.get(), n, wl, wr, kWeightShift); break;
      default: MixAny(buffer, pScratch.get(), n, channels, wl, wr, kWeightShift); break;
    }
    buffer += 2 * n;
    frames -= n;
  }
}
