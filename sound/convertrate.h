#pragma once
// Sample-rate conversion by polyphase FIR interpolation: a source stage that
// pulls through a 63-tap filter with block floating point, and a sink that
// pushes through a 15-tap filter at a fixed 16-bit scale. Only making the
// coefficients uses floating point.
#include <cstdint>
#include <memory>

#include "sound/soundsource.h"

class LConvertRateBase {
 public:
  int32_t L = 1;  // filter phases (up factor)
  int32_t M = 1;  // phases per output frame (down factor)
  // L rows of nStride Q16 values (65536 is unity); each row holds the taps of
  // one phase, padded with zeros to a whole number of vectors.
  int32_t* pCoefficients = nullptr;
  int32_t nTaps;
  int32_t nStride;

  LConvertRateBase(int inputRate, int outputRate, int taps, bool narrow, bool approximate);
  ~LConvertRateBase();
  LConvertRateBase(const LConvertRateBase&) = delete;
  LConvertRateBase& operator=(const LConvertRateBase&) = delete;

  // I0 by its power series up to k = 6.
  static long double Izero(long double x);

  // Output frame at input frame f: (f / M) * L + ((f mod M) * L) / M, without overflow.
  int32_t InputToOutput(int64_t frame) const;

 protected:
  int32_t iStepWhole = 0;  // M / L and M mod L, so the steps need no division
  int32_t iStepPart = 0;
};

// A source at another rate. Output frame j lies at input frame j * M / L.
class LSRCConvertRate : public LSoundProcessBase, public LConvertRateBase {
 public:
  static constexpr int kTaps = 63;
  static constexpr int kHead = 63;        // frames kept from the previous block
  static constexpr int kArea = 32768;     // frames of input held after the head
  static constexpr int kMaxRead = 8192;   // largest single read from the input

  int32_t iWindowStart = 32;  // buffer frame where the next output's window begins
  int32_t iPhase = 0;
  int32_t iFill = 0;          // frames read after the head
  uint8_t nShift = 0;         // block floating point: right shift of the buffered frames
  int32_t iOutputShift = 15;
  int32_t iRounding = 1 << 14;
  int32_t iPendingZeros = 0;  // silence before the input's start still to be read

  // An outputRate below 1 gives 44100 Hz with status 3.
  LSRCConvertRate(LSoundSource& input, int outputRate, bool narrow, bool approximate);
  ~LSRCConvertRate() override;

  void Read(int* buffer, int frames) override;
  int32_t GetPositionSample() const override;
  int32_t GetEndSample() const override;
  void Seek(int32_t frame) override;
  bool ControlMessage(int message, long* value) override;

 private:
  // One row of kHead + kArea frames per channel: the filter runs on planar rows.
  std::unique_ptr<int32_t[]> pBuffer;
  std::unique_ptr<int[]> pScratch;  // interleaved frames as the input delivers them
  // Per phase, the row with its centre taps 31 and 32 set to 0, and whether
  // the rest of each half sums in 32 bits.
  std::unique_ptr<int32_t[]> pSplitCoefficients;
  std::unique_ptr<uint8_t[]> pRowFits;
  // Where the processor has AVX-512: the rows and the split rows in 16 bits,
  // the rows valid while bRows16 holds, and per phase taps 31, 32, 31, 32.
  std::unique_ptr<int16_t[]> pBuffer16;
  int16_t* pSplit16 = nullptr;  // in pSplit16Store, on a 64-byte boundary
  std::unique_ptr<int16_t[]> pSplit16Store;
  std::unique_ptr<int32_t[]> pCentreTaps;
  bool bRows16 = false;

  int32_t* Row(int channel) const { return pBuffer.get() + static_cast<size_t>(channel) * (kHead + kArea); }
  void ReadBuffer();
};

// Inserts LSRCConvertRate, in two stages when the rate falls by more than 4.
class LSPConvertRate : public LSoundProcess {
 public:
  int32_t iRate;
  bool bApproximate;

  LSPConvertRate(int rate, bool approximate) : iRate(rate), bApproximate(approximate) {}
  // May replace the caller's input handle with the first of two stages.
  LSoundSource OpenSource(LSoundSource& input) override;
};

// A sink written at one rate that writes its target at the target's rate.
class LSinkConvertRateBase : public LSoundSinkBase, public LConvertRateBase {
 public:
  static constexpr int kTaps = 15;
  static constexpr int kStore = 32828;   // input frames held
  static constexpr int kOutput = 8192;   // output frames gathered per target write

  LSoundSink target;
  int32_t iInputFill = 0;  // frames waiting in the input store
  int32_t iPhase = 0;

  LSinkConvertRateBase(LSoundSink& target, int inputRate, bool approximate);
  ~LSinkConvertRateBase() override;

  // Writes of any length; the input store is filled in pieces.
  void Write(int const* buffer, int frames) override;
  void Seek(int32_t frame) override;

 private:
  std::unique_ptr<int32_t[]> pInput;  // planar rows of kStore frames, 16-bit scale
  std::unique_ptr<int[]> pOutput;     // interleaved
  int32_t iOutputFill = 0;
  int32_t iSkip = 0;  // input frames the last output step already passed

  int32_t* Row(int channel) const { return pInput.get() + static_cast<size_t>(channel) * kStore; }
  void _Init();
  void _WriteBuffer();
  void _Flush();
};

// Opens a rate-converting sink in front of a target when the rates differ.
class LSinkConvertRate {
 public:
  int32_t iRate;

  explicit LSinkConvertRate(int rate) : iRate(rate) {}
  LSoundSink OpenSink(LSoundSink& target, bool approximate) const;
};
