#pragma once
// Channel-count conversion, a look-ahead peak limiter that bounds every sample
// without clipping, and the speaker-layout remix done by a resampler that the
// FFmpeg binding registers at start-up (sound sits below it and cannot
// include it).
#include <cstdint>
#include <memory>

#include "sound/soundsource.h"

// Frames held by the scratch buffers of the converters and the remix; longer
// reads are served in pieces of this size.
constexpr int LSOUND_CONVERT_BLOCK = 8192;

class LSRCConvChannels : public LSoundProcessBase {
 public:
  // 0 channels become 1 with status 3.
  LSRCConvChannels(LSoundSource& input, uint8_t channels);
  ~LSRCConvChannels() override;

  void Read(int* buffer, int frames) override;

 protected:
  std::unique_ptr<int[]> pScratch;  // input channels x LSOUND_CONVERT_BLOCK values
  uint8_t nInputChannels;

  virtual void Convert(int* out, int const* in, int frames) = 0;
};

class LSRCConvStereoMono : public LSRCConvChannels {
 public:
  explicit LSRCConvStereoMono(LSoundSource& input) : LSRCConvChannels(input, 1) {}

 protected:
  void Convert(int* out, int const* in, int frames) override;
};

class LSRCConvMonoStereo : public LSRCConvChannels {
 public:
  explicit LSRCConvMonoStereo(LSoundSource& input) : LSRCConvChannels(input, 2) {}

 protected:
  void Convert(int* out, int const* in, int frames) override;
};

// Output channel c is input channel c mod the input's count.
class LSRCConvChannelsN : public LSRCConvChannels {
 public:
  LSRCConvChannelsN(LSoundSource& input, uint8_t channels);

 protected:
  uint8_t map[256];
  void Convert(int* out, int const* in, int frames) override;
};

class LSPConvChannels : public LSoundProcess {
 public:
  uint8_t nChannels;

  explicit LSPConvChannels(uint8_t channels) : nChannels(channels) {}
  LSoundSource OpenSource(LSoundSource& input) override;
};

// Reads three blocks ahead and lowers the gain smoothly before a block whose
// peak is above the ceiling, so no sample leaves above it.
class LSRCPeakLimit : public LSoundProcessBase {
 public:
  static constexpr int32_t kUnity = 16777216;  // gains are Q24
  static constexpr int32_t kMaxCeiling = 4194303;

  int32_t iCeiling;
  int32_t iBlock;      // frames per block
  int32_t iLookAhead;  // 3 blocks
  int32_t iReadIndex;  // frame of the current block to output next
  int* pBlocks[3] = {};  // current, next, after next
  int32_t iGains[4] = {kUnity, kUnity, kUnity, kUnity};  // previous, current, next, after next
  int32_t iGain = kUnity;
  int32_t iGainStep = 0;

  LSRCPeakLimit(LSoundSource& input, int32_t limit);
  ~LSRCPeakLimit() override;

  void Read(int* buffer, int frames) override;
  int32_t GetPositionSample() const override;
  int32_t GetEndSample() const override;
  void Seek(int32_t frame) override;
  bool ControlMessage(int message, long* value) override;

  // The Q24 gain that brings peak down to the ceiling; unity when it is below.
  int32_t ConvMaxtoLev(int32_t peak) const;

 private:
  void ReadBlock(int slot);
  void Restart();
  void CalcCLev();
};

class LSPPeakLimit : public LSoundProcess {
 public:
  int32_t iLimit;

  explicit LSPPeakLimit(int32_t limit) : iLimit(limit) {}
  LSoundSource OpenSource(LSoundSource& input) override;
};

// FFmpeg's predefined channel layouts, in FFmpeg's order.
enum LSpeakerLayout : int {
  LSpeakerLayoutMono = 0,
  LSpeakerLayoutStereo,
  LSpeakerLayout2Point1,
  LSpeakerLayout2_1,
  LSpeakerLayoutSurround,
  LSpeakerLayout3Point1,
  LSpeakerLayout4Point0,
  LSpeakerLayout4Point1,
  LSpeakerLayout2_2,
  LSpeakerLayoutQuad,
  LSpeakerLayout5Point0,
  LSpeakerLayout5Point1,
  LSpeakerLayout5Point0Back,
  LSpeakerLayout5Point1Back,
  LSpeakerLayout6Point0,
  LSpeakerLayout6Point0Front,
  LSpeakerLayoutHexagonal,
  LSpeakerLayout6Point1,
  LSpeakerLayout6Point1Back,
  LSpeakerLayout6Point1Front,
  LSpeakerLayout7Point0,
  LSpeakerLayout7Point0Front,
  LSpeakerLayout7Point1,
  LSpeakerLayout7Point1Wide,
  LSpeakerLayout7Point1WideBack,
  LSpeakerLayoutOctagonal,
  LSpeakerLayoutStereoDownmix,
};

// FFmpeg's channel mask of a layout; 0 for values outside the table.
uint64_t LSpeakerLayoutGetMask(int layout);
// Speakers in a mask.
uint8_t LSpeakerMaskGetChannels(uint64_t mask);

// The resampler behind the remix, filled by the FFmpeg binding at start-up.
// Frames are interleaved 32-bit float at one rate on both sides.
struct LSoundRemixFunctions {
  // A context that remixes from inMask to outMask; null when it cannot be made.
  void* (*Create)(uint64_t outMask, uint64_t inMask, int rate);
  // Answers the frames written to out, negative on failure.
  int (*Convert)(void* context, float* out, int outFrames, float const* in, int inFrames);
  void (*Free)(void* context);
};

// The table must stay valid while stages made with it live; null removes it.
void LSoundRemixRegister(LSoundRemixFunctions const* functions);
LSoundRemixFunctions const* LSoundRemixGetFunctions();

class LPRSurroundSoundMixBase : public LSoundProcessBase {
 public:
  uint8_t nInputChannels = 0;
  uint8_t nOutputChannels = 0;
  bool bReady = false;

  LPRSurroundSoundMixBase(LSoundSource& input, LSpeakerLayout source, LSpeakerLayout target);
  ~LPRSurroundSoundMixBase() override;

  // Silence when the remix is not ready.
  void Read(int* buffer, int frames) override;

 private:
  LSoundRemixFunctions const* pFunctions = nullptr;
  void* pContext = nullptr;
  int* pBuffer = nullptr;      // input channels x LSOUND_CONVERT_BLOCK
  LSFF32* pFloatIn = nullptr;   // the same as float, made once
  LSFF32* pFloatOut = nullptr;  // output channels x LSOUND_CONVERT_BLOCK
};

class LPRSurroundSoundMix : public LSoundProcess {
 public:
  LSpeakerLayout eSource;
  LSpeakerLayout eTarget;

  LPRSurroundSoundMix(LSpeakerLayout source, LSpeakerLayout target) : eSource(source), eTarget(target) {}
  LSoundSource OpenSource(LSoundSource& input) override;
};

// Splits count interleaved stereo values into the left half and the right
// half of the buffer, through scratch (at least bytes long). False, with the
// buffer untouched, when bytes do not cover the values.
bool LConvertToPlanar(int* buffer, int* scratch, unsigned long bytes, int count);
