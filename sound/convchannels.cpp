/*
 * Wraps a sound source in another that changes its channels or its level. The OpenSource methods
 * decide whether a wrapper is needed or the input can be passed on as it is. A wrapper's Read
 * pulls interleaved int frames from its input block by block, converts them and fills the caller's
 * whole buffer, with silence when its setup left it unable to work. The limiter also reads ahead,
 * so its position, seek and control methods must account for frames it has fetched but not yet
 * delivered.
 */
#include "sound/convchannels.h"

#include <atomic>
#include <cstring>
#include <new>

#include "sound/cpuclones.h"
#include "sound/decibel.h"

#define LCC_KERNEL LSOUND_CPU_CLONES("avx2", "default")

// ---------------------------------------------------------------------------
// Channel conversion

LSRCConvChannels::LSRCConvChannels(LSoundSource& source, uint8_t channels)
    : LSoundProcessBase(source), nInputChannels(source->nChannels) {
  // One channel stands in for none, so that the frame size used by Read is never zero; the status
  // reports the bad request.
  if (channels == 0) {
    channels = 1;
    nStatus = LSOUND_STATUS_BAD_FORMAT;
  }
  nChannels = channels;
  // Room for one block in the input's channel count, which may be larger or smaller than the
  // output's. A failed allocation becomes a status instead of an exception.
  pScratch.reset(new (std::nothrow) int[static_cast<size_t>(nInputChannels) * LSOUND_CONVERT_BLOCK]);
  if (!pScratch) nStatus = LSOUND_STATUS_BAD_FORMAT;
}

LSRCConvChannels::~LSRCConvChannels() = default;

// Works in pieces no larger than the scratch block. The subclass's Convert does the actual change,
// and the buffer moves on by output channels, not input channels.
void LSRCConvChannels::Read(int* buffer, int frames) {
  if (!pScratch) {
    ClearAudioBuffer(buffer, frames, nChannels);
    return;
  }
  while (frames > 0) {
    int n = frames < LSOUND_CONVERT_BLOCK ? frames : LSOUND_CONVERT_BLOCK;
    input->Read(pScratch.get(), n);
    Convert(buffer, pScratch.get(), n);
    buffer += static_cast<size_t>(n) * nChannels;
    frames -= n;
  }
}

namespace {
// Adds in 64 bits, since two loud samples can exceed an int. The division rounds towards zero: -3
// and 0 give -1.
LCC_KERNEL void StereoToMono(int* __restrict out, int const* __restrict in, int frames) {
  for (int i = 0; i < frames; ++i) out[i] = static_cast<int>((static_cast<int64_t>(in[2 * i]) + in[2 * i + 1]) / 2);
}

LCC_KERNEL void MonoToStereo(int* __restrict out, int const* __restrict in, int frames) {
  for (int i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = in[i];
}
}  // namespace

void LSRCConvStereoMono::Convert(int* out, int const* in, int frames) { StereoToMono(out, in, frames); }

void LSRCConvMonoStereo::Convert(int* out, int const* in, int frames) { MonoToStereo(out, in, frames); }

LSRCConvChannelsN::LSRCConvChannelsN(LSoundSource& source, uint8_t channels) : LSRCConvChannels(source, channels) {
  // Outputs beyond the input's count start over: 2 to 6 channels gives 0, 1, 0, 1, 0, 1. Going
  // from 6 to 2 keeps the first two and drops the others unmixed.
  for (int c = 0; c < nChannels; ++c) map[c] = static_cast<uint8_t>(c % nInputChannels);
}

void LSRCConvChannelsN::Convert(int* out, int const* in, int frames) {
  const int outCh = nChannels, inCh = nInputChannels;
  for (int i = 0; i < frames; ++i, out += outCh, in += inCh)
    for (int c = 0; c < outCh; ++c) out[c] = in[map[c]];
}

// Returns the input itself if it has failed, if no target count is set or if the counts agree.
// Stereo to mono needs its own class because the general one would keep the first channel instead
// of averaging.
LSoundSource LSPConvChannels::OpenSource(LSoundSource& input) {
  uint8_t from = input->nChannels;
  if (input->nStatus != LSOUND_STATUS_OK || nChannels == 0 || from == nChannels) return input;
  if (from == 2 && nChannels == 1) return LSoundSource(new LSRCConvStereoMono(input));
  if (from == 1 && nChannels == 2) return LSoundSource(new LSRCConvMonoStereo(input));
  return LSoundSource(new LSRCConvChannelsN(input, nChannels));
}

// ---------------------------------------------------------------------------
// Peak limiter

namespace {
// x * g / 2^24 by three 32-bit products (the low-by-low term is left out).
// With 0 <= g <= 2^24 no product leaves 32 bits.
inline __attribute__((always_inline)) int32_t Gain(int32_t x, int32_t g) {
  // Splits both factors into a high part and 12 low bits; the shift keeps the sign in xh. For x =
  // 10000 and g = 2^23, xh is 2, xl 1808 and gh 2048, giving 4096 + 904 = 5000.
  int32_t xh = x >> 12, xl = x & 0xFFF, gh = g >> 12, gl = g & 0xFFF;
  return xh * gh + ((gh * xl) >> 12) + ((xh * gl) >> 12);
}

// Works out each gain from the index, so no pass of the loop depends on the one before.
LCC_KERNEL void GainRampMono(int* __restrict out, int const* __restrict in, int frames, int32_t gain, int32_t step) {
  for (int i = 0; i < frames; ++i) out[i] = Gain(in[i], gain + i * step);
}

LCC_KERNEL void GainRampStereo(int* __restrict out, int const* __restrict in, int frames, int32_t gain, int32_t step) {
  for (int i = 0; i < frames; ++i) {
    int32_t g = gain + i * step;
    out[2 * i] = Gain(in[2 * i], g);
    out[2 * i + 1] = Gain(in[2 * i + 1], g);
  }
}

// Handles any channel count. The gain advances once per frame, so all channels of a frame get the
// same level.
void GainRamp(int* out, int const* in, int frames, int channels, int32_t gain, int32_t step) {
  for (int i = 0; i < frames; ++i, gain += step)
    for (int c = 0; c < channels; ++c) *out++ = Gain(*in++, gain);
}
}  // namespace

LSRCPeakLimit::LSRCPeakLimit(LSoundSource& source, int32_t limit) : LSoundProcessBase(source) {
  // A negative ceiling would invert the sound; 0 silences it.
  iCeiling = limit > kMaxCeiling ? kMaxCeiling : (limit < 0 ? 0 : limit);
  iPeakBound = iCeiling;
  // A block is 1/70 second for streaming input and 1/35 otherwise: 630 or 1260 frames at 44100 Hz,
  // kept within 16 to 8192.
  int32_t block = input->IsStreaming() ? iRate / 70 : iRate / 35;
  iBlock = block > 8192 ? 8192 : (block < 16 ? 16 : block);
  iLookAhead = 3 * iBlock;
  // An index equal to the look-ahead means that nothing is buffered, which makes the first Read
  // call Restart.
  iReadIndex = iLookAhead;
  for (int i = 0; i < 3; ++i) {
    pBlocks[i] = new (std::nothrow) int[static_cast<size_t>(nChannels) * iBlock];
    if (!pBlocks[i]) nStatus = LSOUND_STATUS_BAD_FORMAT;
  }
}

LSRCPeakLimit::~LSRCPeakLimit() {
  for (int* b : pBlocks) delete[] b;
}

// Gives the factor that brings a peak down to the ceiling, in units of 2^24. The +64 makes the
// divisor larger than peak / 64, so the result errs towards quiet, and it cannot be zero. Ceiling
// 1000 and peak 2000: 2064 >> 6 is 32, 512000 / 32 is 16000, times 512 is 8192000, just under
// half.
int32_t LSRCPeakLimit::ConvMaxtoLev(int32_t peak) const {
  if (iCeiling >= peak) return kUnity;
  int32_t scaled = static_cast<int32_t>((static_cast<int64_t>(peak) + 64) >> 6);
  return ((iCeiling * 512) / scaled) * 512;
}

// Gains sit one place after their blocks, because iGains[0] belongs to the block already played.
void LSRCPeakLimit::ReadBlock(int slot) {
  input->Read(pBlocks[slot], iBlock);
  iGains[slot + 1] = ConvMaxtoLev(GetBufferPeak(pBlocks[slot], iBlock, nChannels));
}

void LSRCPeakLimit::CalcCLev() {
  int32_t average = (iGains[0] + iGains[1] + iGains[2] + iGains[3]) / 4;
  int32_t low = iGains[1] < iGains[2] ? iGains[1] : iGains[2];
  // The average smooths the level over four blocks, but the goal never exceeds what the current or
  // the next block needs.
  int32_t goal = average < low ? average : low;
  int32_t delta = goal - iGain;
  iGainStep = delta / iBlock;
  // The remainder goes in at once so the ramp lands exactly on the goal. A delta of -1000 over 630
  // frames gives step -1 and -370 now; the steps add the other -630.
  iGain += delta % iBlock;
}

// Refills all three blocks and takes the first one's gain as the starting level, so nothing from
// before a seek shapes the sound.
void LSRCPeakLimit::Restart() {
  for (int slot = 0; slot < 3; ++slot) ReadBlock(slot);
  iGains[0] = iGains[1];
  iGain = iGains[1];
  CalcCLev();
  iReadIndex = 0;
}

void LSRCPeakLimit::Read(int* buffer, int frames) {
  if (nStatus != LSOUND_STATUS_OK) {
    ClearAudioBuffer(buffer, frames, nChannels);
    return;
  }
  while (frames > 0) {
    if (iReadIndex >= iBlock) {
      // The current block is used up but two more are waiting. The pointers rotate, the oldest
      // memory is refilled as the last block, and the gains shift along with them.
      if (iReadIndex < iLookAhead) {
        int* oldCurrent = pBlocks[0];
        pBlocks[0] = pBlocks[1];
        pBlocks[1] = pBlocks[2];
        pBlocks[2] = oldCurrent;
        iGains[0] = iGains[1];
        iGains[1] = iGains[2];
        iGains[2] = iGains[3];
        ReadBlock(2);
        CalcCLev();
        iReadIndex = 0;
      } else {
        Restart();
      }
    }
    int n = iBlock - iReadIndex;
    if (n > frames) n = frames;
    int const* from = pBlocks[0] + static_cast<size_t>(iReadIndex) * nChannels;
    // Plain copying is right only when the gain is full and no ramp is under way.
    if (iGain >= kUnity && iGainStep == 0)
      memcpy(buffer, from, static_cast<size_t>(n) * nChannels * sizeof(int));
    else if (nChannels == 1)
      GainRampMono(buffer, from, n, iGain, iGainStep);
    else if (nChannels == 2)
      GainRampStereo(buffer, from, n, iGain, iGainStep);
    else
      GainRamp(buffer, from, n, nChannels, iGain, iGainStep);
    // The gain is carried on from here, so a block split over several small reads gets the same
    // ramp as one read whole.
    iGain += n * iGainStep;
    iReadIndex += n;
    buffer += static_cast<size_t>(n) * nChannels;
    frames -= n;
  }
}

int32_t LSRCPeakLimit::GetPositionSample() const {
  // Minus the number of frames fetched but not delivered: with blocks of 630 and index 100 it is
  // 100 - 1890 = -1790. The input gets it by address in message 6 before it is used.
  long d = iReadIndex - iLookAhead;
  input->ControlMessage(6, &d);
  int32_t p = LSoundAddFrames(input->GetPositionSample(), static_cast<int32_t>(d));
  return p < 0 ? 0 : p;
}

int32_t LSRCPeakLimit::GetEndSample() const {
  int32_t end = input->GetEndSample();
  return input->IsStreaming() ? LSoundAddFrames(end, -iLookAhead) : end;
}

void LSRCPeakLimit::Seek(int32_t frame) {
  input->Seek(frame);
  // After a failed setup a block may be missing, and Restart would read into it.
  if (nStatus == LSOUND_STATUS_OK) Restart();
}

// Message 1 has the undelivered frames added to its value, d being negative, before it goes on to
// the input. Message 4 is answered here with their count. Anything else, or a null value, is
// passed straight on.
bool LSRCPeakLimit::ControlMessage(int message, long* value) {
  if (value && message == 1) {
    long d = iReadIndex - iLookAhead;
    input->ControlMessage(6, &d);
    *value -= d;
    input->ControlMessage(1, value);
    return true;
  }
  if (value && message == 4) {
    *value = iLookAhead - iReadIndex;
    return true;
  }
  return input->ControlMessage(message, value);
}

// A source that already promises peaks within the limit needs no limiter and gains no delay.
LSoundSource LSPPeakLimit::OpenSource(LSoundSource& input) {
  if (input->iPeakBound <= iLimit) return input;
  return LSoundSource(new LSRCPeakLimit(input, iLimit));
}

// ---------------------------------------------------------------------------
// Surround remix

namespace {
const uint64_t kLayoutMasks[] = {
    0x4,   0x3,   0xB,   0x103, 0x7,   0xF,   0x107, 0x10F, 0x603, 0x33,  0x607, 0x60F, 0x37, 0x3F,
    0x707, 0x6C3, 0x137, 0x70F, 0x13F, 0x6CB, 0x637, 0x6C7, 0x63F, 0x6CF, 0xFF,  0x737, 0x60000000,
};
// LSpeakerLayoutGetMask accepts layouts 0 to 26, so the table must keep exactly 27 entries, in
// layout order.
static_assert(sizeof(kLayoutMasks) / sizeof(kLayoutMasks[0]) == 27);

std::atomic<LSoundRemixFunctions const*> gRemixFunctions{nullptr};
}  // namespace

uint64_t LSpeakerLayoutGetMask(int layout) { return layout >= 0 && layout <= 26 ? kLayoutMasks[layout] : 0; }

// Each set bit is one speaker: 0x3F gives 6. The mask 0 of an unknown layout gives 0, which the
// remixer's constructor checks for.
uint8_t LSpeakerMaskGetChannels(uint64_t mask) { return static_cast<uint8_t>(__builtin_popcountll(mask)); }

// Stores the pointer without copying the table, so the table must outlive every mixer that uses
// it.
void LSoundRemixRegister(LSoundRemixFunctions const* functions) { gRemixFunctions.store(functions); }

LSoundRemixFunctions const* LSoundRemixGetFunctions() { return gRemixFunctions.load(); }

LPRSurroundSoundMixBase::LPRSurroundSoundMixBase(LSoundSource& source, LSpeakerLayout from, LSpeakerLayout to)
    : LSoundProcessBase(source) {
  iPeakBound = LSOUND_PEAK_BOUND;
  uint64_t inMask = LSpeakerLayoutGetMask(from), outMask = LSpeakerLayoutGetMask(to);
  nInputChannels = LSpeakerMaskGetChannels(inMask);
  nOutputChannels = LSpeakerMaskGetChannels(outMask);
  nChannels = nOutputChannels;
  if (nChannels == 0) {
    nChannels = 1;
    nStatus = LSOUND_STATUS_BAD_FORMAT;
  }
  // The input is read into a block sized for the source layout: an input of
  // another channel count would not fit it.
  if (!inMask || !outMask || input->nChannels != nInputChannels) return;
  // Fetched once per mixer; registering another table later does not affect this one. Without a
  // table the status is left alone and Read gives silence.
  pFunctions = LSoundRemixGetFunctions();
  if (!pFunctions) return;
  pBuffer = new (std::nothrow) int[static_cast<size_t>(nInputChannels) * LSOUND_CONVERT_BLOCK];
  pFloatIn = new (std::nothrow) LSFF32[static_cast<size_t>(nInputChannels) * LSOUND_CONVERT_BLOCK];
  pFloatOut = new (std::nothrow) LSFF32[static_cast<size_t>(nOutputChannels) * LSOUND_CONVERT_BLOCK];
  if (!pBuffer || !pFloatIn || !pFloatOut) return;
  pContext = pFunctions->Create(outMask, inMask, iRate);
  bReady = pContext != nullptr;
}

LPRSurroundSoundMixBase::~LPRSurroundSoundMixBase() {
  // A context exists only if the function table was found, so the pointer needs no check of its
  // own.
  if (pContext) pFunctions->Free(pContext);
  delete[] pBuffer;
  delete[] pFloatIn;
  delete[] pFloatOut;
}

void LPRSurroundSoundMixBase::Read(int* buffer, int frames) {
  if (nStatus != LSOUND_STATUS_OK || !bReady) {
    ClearAudioBuffer(buffer, frames, nChannels);
    return;
  }
  while (frames > 0) {
    int n = frames < LSOUND_CONVERT_BLOCK ? frames : LSOUND_CONVERT_BLOCK;
    input->Read(pBuffer, n);
    ConvertSamplesOut<LSFF32>(pFloatIn, pBuffer, n * nInputChannels);
    int got = pFunctions->Convert(pContext, &pFloatOut->v, n, &pFloatIn->v, n);
    // The converter may report an error or fewer frames than asked. The count is held within 0 to
    // n and the rest of the piece is silenced, so output keeps step with the input already
    // consumed.
    if (got < 0) got = 0;
    if (got > n) got = n;
    ConvertSamplesIn<LSFF32>(buffer, pFloatOut, got * nOutputChannels);
    ClearAudioBuffer(buffer + static_cast<size_t>(got) * nChannels, n - got, nChannels);
    buffer += static_cast<size_t>(n) * nChannels;
    frames -= n;
  }
}

LSoundSource LPRSurroundSoundMix::OpenSource(LSoundSource& input) {
  if (input->nStatus != LSOUND_STATUS_OK) return input;
  return LSoundSource(new LPRSurroundSoundMixBase(input, eSource, eTarget));
}

// Turns L0 R0 L1 R1 into L0 L1 R0 R1 in place, by way of scratch. Count is the number of samples,
// not frames, and an odd last one is not moved. Both buffers must hold the given bytes, as all of
// them are copied. Fewer than two samples succeed untouched.
bool LConvertToPlanar(int* buffer, int* scratch, unsigned long bytes, int count) {
  int half = count / 2;
  if (half < 1) return true;
  if (bytes < static_cast<unsigned long>(half) * 2 * sizeof(int)) return false;
  memcpy(scratch, buffer, bytes);
  for (int i = 0; i < half; ++i) {
    buffer[i] = scratch[2 * i];
    buffer[half + i] = scratch[2 * i + 1];
  }
  return true;
}
