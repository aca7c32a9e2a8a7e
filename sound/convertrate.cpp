#include "sound/convertrate.h"

#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

namespace {
int32_t Saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v)); }

// Rounded half away from zero, as the taps are stored.
int32_t RoundTap(long double v) { return static_cast<int32_t>(v < 0 ? v - 0.5L : v + 0.5L); }

// The inner products run on whole vectors, once with AVX2 where the processor
// has it. Buffered samples are at most 32768 in magnitude and taps below
// 65536, so each product fits 32 bits. A 32-tap sum does not (the taps of a
// half add up to 100000 and more), so the sums are 64-bit and cannot wrap.
#define LCR_KERNEL __attribute__((target_clones("avx2", "default")))
#define LCR_INLINE inline __attribute__((always_inline))

template <int N>
LCR_INLINE int64_t Dot(const int32_t* __restrict c, const int32_t* __restrict x) {
  int64_t s = 0;
  for (int k = 0; k < N; ++k) s += static_cast<int64_t>(c[k] * x[k]);
  return s;
}

// The vector helpers are always inlined: no vector crosses a call, so the
// calling convention the compiler warns about never applies.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef int32_t LCRLanes __attribute__((vector_size(32)));
typedef int64_t LCRWide __attribute__((vector_size(64)));
typedef int64_t LCRQuad __attribute__((vector_size(32)));

// Lane-wise 32-bit sums, lane j taking taps j, j + 8, j + 16, j + 24: exact
// for a row whose taps in every lane add up (in magnitude) to less than 65536,
// which most rows do; their lanes are widened only once.
LCR_INLINE LCRLanes DotLanes32(const int32_t* __restrict c, const int32_t* __restrict x) {
  LCRLanes acc = {}, a, b;
  for (int k = 0; k < 32; k += 8) {
    memcpy(&a, c + k, sizeof a);
    memcpy(&b, x + k, sizeof b);
    acc += a * b;
  }
  return acc;
}

// The lanes of one accumulator, added in 64 bits down to four.
LCR_INLINE LCRQuad Widen(LCRLanes a) {
  LCRWide w = __builtin_convertvector(a, LCRWide);
  LCRQuad lo = {w[0], w[1], w[2], w[3]}, hi = {w[4], w[5], w[6], w[7]};
  return lo + hi;
}

// The totals of four accumulators at once.
LCR_INLINE LCRQuad Totals(LCRLanes a, LCRLanes b, LCRLanes c, LCRLanes d) {
  LCRQuad wa = Widen(a), wb = Widen(b), wc = Widen(c), wd = Widen(d);
  LCRQuad ab = __builtin_shuffle(wa, wb, LCRQuad{0, 4, 2, 6}) + __builtin_shuffle(wa, wb, LCRQuad{1, 5, 3, 7});
  LCRQuad cd = __builtin_shuffle(wc, wd, LCRQuad{0, 4, 2, 6}) + __builtin_shuffle(wc, wd, LCRQuad{1, 5, 3, 7});
  return __builtin_shuffle(ab, cd, LCRQuad{0, 1, 4, 5}) + __builtin_shuffle(ab, cd, LCRQuad{2, 3, 6, 7});
}

struct SourceState {
  int32_t ws, phase;
  int32_t fill, L, stepWhole, stepPart;
  int32_t outShift, rounding;
  const int32_t* coef;
  const uint8_t* rowLanesFit;
  const int32_t* rows;
  int channels;
};

LCR_INLINE int32_t SourceOut(int64_t s1, int64_t s2, int32_t outShift, int32_t rounding) {
  int64_t v = (s1 >> 1) + (s2 >> 1);
  v = outShift >= 0 ? (v + rounding) >> outShift : v * (int64_t{1} << -outShift);
  return Saturate(v);
}

// Produces output frames until maxFrames are out or the window needs frames
// not yet read; answers the count.
template <int CH>
LCR_INLINE int ProduceBody(int* __restrict out, int maxFrames, SourceState& s) {
  constexpr int kRow = LSRCConvertRate::kHead + LSRCConvertRate::kArea;
  const int channels = CH ? CH : s.channels;
  int32_t ws = s.ws, phase = s.phase;
  int n = 0;
  while (n < maxFrames && ws < s.fill) {
    const int32_t* c = s.coef + static_cast<size_t>(phase) * 64;
    if (s.rowLanesFit[phase]) {
      // Channels in pairs: both halves of both channels reduced together.
      for (int ch = 0; ch < channels; ch += 2) {
        const int32_t* x = s.rows + static_cast<size_t>(ch) * kRow + ws;
        LCRLanes a = DotLanes32(c, x), b = DotLanes32(c + 32, x + 32), d = {}, e = {};
        if (ch + 1 < channels) {
          d = DotLanes32(c, x + kRow);
          e = DotLanes32(c + 32, x + kRow + 32);
        }
        LCRQuad t = Totals(a, b, d, e);
        out[ch] = SourceOut(t[0], t[1], s.outShift, s.rounding);
        if (ch + 1 < channels) out[ch + 1] = SourceOut(t[2], t[3], s.outShift, s.rounding);
      }
    } else {
      for (int ch = 0; ch < channels; ++ch) {
        const int32_t* x = s.rows + static_cast<size_t>(ch) * kRow + ws;
        out[ch] = SourceOut(Dot<32>(c, x), Dot<32>(c + 32, x + 32), s.outShift, s.rounding);
      }
    }
    out += channels;
    ++n;
    ws += s.stepWhole;
    phase += s.stepPart;
    if (phase >= s.L) {
      phase -= s.L;
      ++ws;
    }
  }
  s.ws = ws;
  s.phase = phase;
  return n;
}

LCR_KERNEL int ProduceMono(int* out, int maxFrames, SourceState& s) { return ProduceBody<1>(out, maxFrames, s); }
LCR_KERNEL int ProduceStereo(int* out, int maxFrames, SourceState& s) { return ProduceBody<2>(out, maxFrames, s); }
LCR_KERNEL int ProduceAny(int* out, int maxFrames, SourceState& s) { return ProduceBody<0>(out, maxFrames, s); }

// The sink side holds 16-bit-scale values that headroom can push past 16
// bits, so its products are 64-bit.
LCR_INLINE int32_t SinkOut(const int32_t* __restrict c, const int32_t* __restrict x) {
  int64_t s1 = 0, s2 = 0;
  for (int k = 0; k < 8; ++k) s1 += static_cast<int64_t>(c[k]) * x[k];
  for (int k = 8; k < 16; ++k) s2 += static_cast<int64_t>(c[k]) * x[k];
  return Saturate(((s1 >> 1) + (s2 >> 1) + 1024) >> 11);
}
}  // namespace

LConvertRateBase::LConvertRateBase(int inputRate, int outputRate, int taps, bool narrow, bool approximate)
    : nTaps(taps), nStride((taps + 15) & ~15) {
  if (inputRate < 1 || outputRate < 1) return;  // no table: the owner reports the bad format
  if (!approximate) {
    // The smallest L with (inputRate mod outputRate) * L a multiple of outputRate.
    uint64_t r = static_cast<uint64_t>(inputRate) % static_cast<uint64_t>(outputRate);
    L = static_cast<int32_t>(static_cast<uint64_t>(outputRate) / std::gcd(r, static_cast<uint64_t>(outputRate)));
    M = static_cast<int32_t>((static_cast<int64_t>(L) * inputRate) / outputRate);
  } else {
    long double ratio = static_cast<long double>(inputRate) / outputRate;
    long double best = ratio;
    for (int i = 1; i <= 255; ++i) {
      long double whole = static_cast<long double>(static_cast<uint16_t>(static_cast<int64_t>(ratio * i + 0.5L)));
      long double e = std::fabs(ratio - whole / i);
      if (e < best) {
        L = i;
        best = e;
        if (e < 0.00001L) break;
      }
    }
    long double m = L * ratio + 0.5L;
    M = m >= static_cast<long double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(m);
  }
  if (M == 0) M = 1;
  iStepWhole = M / L;
  iStepPart = M % L;

  long double fc, beta;
  if (inputRate < outputRate) {
    fc = 0.975L;
    beta = 2.12L;
  } else {
    fc = static_cast<long double>(outputRate) / inputRate - (narrow ? 0.09375L : 0.046875L);
    beta = 4.538L;
  }
  const long double pi = 3.14159265358979323846264338327950288L;
  long double a = 65536.0L * fc;
  long double g = a / Izero(beta);
  int half = taps / 2;
  long double edge = static_cast<long double>(half + 1) * (half + 1);

  pCoefficients = new (std::nothrow) int32_t[static_cast<size_t>(L) * nStride]();
  if (!pCoefficients) return;
  for (int p = 0; p < L; ++p) {
    int32_t* row = pCoefficients + static_cast<size_t>(p) * nStride;
    for (int k = 0; k < taps; ++k) {
      long double x = static_cast<long double>(k - half) - static_cast<long double>(p) / L;
      if (x == 0) {
        row[k] = static_cast<int32_t>(a + 0.5L);
        continue;
      }
      long double w = pi * fc * x;
      row[k] = RoundTap(g * std::sin(w) / w * Izero(beta * std::sqrt(1.0L - x * x / edge)));
    }
  }
}

LConvertRateBase::~LConvertRateBase() { delete[] pCoefficients; }

long double LConvertRateBase::Izero(long double x) {
  long double t = x * x;
  return 1.0L + t / 4.0L + t * t / 64.0L + t * t * t / 2304.0L + t * t * t * t / 147456.0L +
         t * t * t * t * t / 14745600.0L + t * t * t * t * t * t / 2123366400.0L;
}

int32_t LConvertRateBase::InputToOutput(int64_t frame) const {
  return Saturate((frame / M) * L + ((frame % M) * L) / M);
}

// ---------------------------------------------------------------------------

LSRCConvertRate::LSRCConvertRate(LSoundSource& source, int outputRate, bool narrow, bool approximate)
    : LSoundProcessBase(source),
      LConvertRateBase(source->iRate, outputRate < 1 ? 44100 : outputRate, kTaps, narrow, approximate) {
  iRate = outputRate < 1 ? 44100 : outputRate;
  if (outputRate < 1) nStatus = LSOUND_STATUS_BAD_FORMAT;
  if (input->iPeakBound <= 1048576) iPeakBound = input->iPeakBound * 2;
  size_t values = static_cast<size_t>(nChannels) * (kHead + kArea);
  pBuffer = new (std::nothrow) int32_t[values]();
  pScratch = new (std::nothrow) int[static_cast<size_t>(nChannels) * kMaxRead];
  pRowLanesFit = new (std::nothrow) uint8_t[L];
  if (!pBuffer || !pScratch || !pCoefficients || !pRowLanesFit) {
    nStatus = LSOUND_STATUS_BAD_FORMAT;
    return;
  }
  // Buffered samples are at most 32768 in magnitude, so a lane whose taps
  // add up to 65535 or less stays inside 32 bits.
  for (int p = 0; p < L; ++p) {
    const int32_t* row = pCoefficients + static_cast<size_t>(p) * nStride;
    bool fits = true;
    for (int h = 0; h < 64; h += 32)
      for (int j = 0; j < 8; ++j) {
        int64_t sum = 0;
        for (int k = h + j; k < h + 32; k += 8) sum += row[k] < 0 ? -static_cast<int64_t>(row[k]) : row[k];
        fits = fits && sum <= 65535;
      }
    pRowLanesFit[p] = fits;
  }
}

LSRCConvertRate::~LSRCConvertRate() {
  delete[] pRowLanesFit;
  delete[] pBuffer;
  delete[] pScratch;
}

void LSRCConvertRate::ReadBuffer() {
  if (iFill > kArea - 257) {
    for (int ch = 0; ch < nChannels; ++ch) memmove(Row(ch), Row(ch) + iFill, kHead * sizeof(int32_t));
    iWindowStart -= iFill;
    iFill = 0;
  }
  // The head is the 63 frames before the new ones; frames further back are
  // never read again, so every window sees one scale.
  if (nShift)
    for (int ch = 0; ch < nChannels; ++ch) {
      int32_t* h = Row(ch) + iFill;
      for (int i = 0; i < kHead; ++i) h[i] = static_cast<int32_t>(static_cast<uint32_t>(h[i]) << nShift);
    }

  int count = kArea - iFill;
  if (input->IsStreaming()) {
    int64_t available = static_cast<int64_t>(input->GetEndSample()) - input->GetPositionSample();
    if (available < 1) available = 64;
    if (available < count) count = static_cast<int>(available);
  }
  if (count > kMaxRead) count = kMaxRead;
  int zeros = iPendingZeros < count ? iPendingZeros : count;
  iPendingZeros -= zeros;
  ClearAudioBuffer(pScratch, zeros, nChannels);
  if (count > zeros) input->Read(pScratch + static_cast<size_t>(zeros) * nChannels, count - zeros);

  uint32_t peak = 0;
  for (int ch = 0; ch < nChannels; ++ch) {
    int32_t* row = Row(ch) + iFill;
    const int* from = pScratch + ch;
    for (int i = 0; i < count; ++i) row[kHead + i] = from[static_cast<size_t>(i) * nChannels];
    for (int i = 0; i < kHead + count; ++i) {
      uint32_t m = row[i] < 0 ? 0u - static_cast<uint32_t>(row[i]) : static_cast<uint32_t>(row[i]);
      peak = m > peak ? m : peak;
    }
  }
  uint8_t s = 0;
  while ((peak >> s) > 32767) ++s;
  nShift = s;
  iOutputShift = 15 - s;
  iRounding = iOutputShift > 0 ? (1 << iOutputShift) >> 1 : 0;
  if (s)
    for (int ch = 0; ch < nChannels; ++ch) {
      int32_t* row = Row(ch) + iFill;
      int64_t half = (int64_t{1} << s) >> 1;
      for (int i = 0; i < kHead + count; ++i) row[i] = static_cast<int32_t>((row[i] + half) >> s);
    }
  iFill += count;
}

void LSRCConvertRate::Read(int* buffer, int frames) {
  if (frames < 1) return;
  if (!pBuffer || !pScratch || !pCoefficients || !pRowLanesFit) {
    ClearAudioBuffer(buffer, frames, nChannels);
    return;
  }
  SourceState s{iWindowStart, iPhase, iFill, L, iStepWhole, iStepPart, iOutputShift, iRounding,
                pCoefficients, pRowLanesFit, pBuffer, nChannels};
  while (frames > 0) {
    while (s.phase >= L) {  // only right after a seek
      s.phase -= L;
      ++s.ws;
    }
    iWindowStart = s.ws;
    while (iWindowStart >= iFill) ReadBuffer();
    s.ws = iWindowStart;
    s.fill = iFill;
    s.outShift = iOutputShift;
    s.rounding = iRounding;
    int n = nChannels == 1   ? ProduceMono(buffer, frames, s)
            : nChannels == 2 ? ProduceStereo(buffer, frames, s)
                             : ProduceAny(buffer, frames, s);
    buffer += static_cast<size_t>(n) * nChannels;
    frames -= n;
  }
  iWindowStart = s.ws;
  iPhase = s.phase;
}

int32_t LSRCConvertRate::GetPositionSample() const {
  int64_t c = static_cast<int64_t>(iWindowStart) - iFill + input->GetPositionSample() - iPendingZeros - 32;
  return Saturate((c / M) * L + ((c % M) * L + iPhase) / M);
}

int32_t LSRCConvertRate::GetEndSample() const {
  int64_t e = input->GetEndSample();
  bool streaming = input->IsStreaming();
  if (streaming) e -= 33;
  return Saturate(static_cast<int64_t>(InputToOutput(e)) - (streaming ? 1 : 0));
}

void LSRCConvertRate::Seek(int32_t frame) {
  int64_t q = frame / L, r = frame % L;
  int64_t a = (r * M) / L;
  iPhase = static_cast<int32_t>((r * M) % L);
  int64_t start = q * M + a - 31;
  if (start < 0) {
    start = q * M + a - 32;
    iPhase += L;
  }
  iWindowStart = 32;
  iFill = 0;
  nShift = 0;
  iOutputShift = 15;
  iRounding = 1 << 14;
  if (!pBuffer || !pScratch) return;
  // Frames before the input's start are silence made here: the input is not
  // asked to seek before 0. Those that do not fit the first 31 come first in
  // the next block.
  int64_t zeros = start < 0 ? -start : 0;
  int lead = static_cast<int>(zeros < 31 ? zeros : 31);
  iPendingZeros = static_cast<int32_t>(zeros - lead > INT32_MAX ? INT32_MAX : zeros - lead);
  input->Seek(start < 0 ? 0 : static_cast<int32_t>(start > INT32_MAX ? INT32_MAX : start));
  if (lead < 31) input->Read(pScratch, 31 - lead);
  for (int ch = 0; ch < nChannels; ++ch) {
    int32_t* row = Row(ch);
    memset(row, 0, (32 + lead) * sizeof(int32_t));
    for (int i = 0; i < 31 - lead; ++i) row[32 + lead + i] = pScratch[static_cast<size_t>(i) * nChannels + ch];
  }
}

bool LSRCConvertRate::ControlMessage(int message, long* value) {
  if (!value) return false;
  if (message == 2) {
    *value = input->GetPositionSample();
    return true;
  }
  if (message == 3) {
    long v = *value;
    input->Seek(static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v)));
    return true;
  }
  return input->ControlMessage(message, value);
}

LSoundSource LSPConvertRate::OpenSource(LSoundSource& input) {
  if (input->nStatus != LSOUND_STATUS_OK || input->iRate == iRate) return input;
  if ((input->iRate >> 2) > iRate) input = LSoundSource(new LSRCConvertRate(input, 2 * iRate, false, bApproximate));
  return LSoundSource(new LSRCConvertRate(input, iRate, false, bApproximate));
}

// ---------------------------------------------------------------------------

LSinkConvertRateBase::LSinkConvertRateBase(LSoundSink& sink, int inputRate, bool approximate)
    : LSoundSinkBase(inputRate, sink->nChannels),
      LConvertRateBase(inputRate, sink->iRate, kTaps, false, approximate),
      target(sink) {
  LSoundTime t;
  t.SetSamples(target->iPosition, target->iRate);
  iPosition = inputRate > 0 ? t.GetSamples(inputRate) : 0;
  pInput = new (std::nothrow) int32_t[static_cast<size_t>(nChannels) * kStore]();
  pOutput = new (std::nothrow) int[static_cast<size_t>(nChannels) * kOutput];
  if (!pInput || !pOutput || !pCoefficients || !target->IsUsable()) nErrorFlags |= LSOUND_SINK_UNUSABLE;
  _Init();
}

LSinkConvertRateBase::~LSinkConvertRateBase() {
  _Flush();
  delete[] pInput;
  delete[] pOutput;
}

void LSinkConvertRateBase::_Init() {
  iPhase = 0;
  iSkip = 0;
  iInputFill = 7;
  if (pInput)
    for (int ch = 0; ch < nChannels; ++ch) memset(Row(ch), 0, 7 * sizeof(int32_t));
}

void LSinkConvertRateBase::_WriteBuffer() {
  int32_t available = iInputFill - kTaps;
  int32_t n = 0;
  while (n < available) {
    if (iOutputFill == kOutput) {
      target->Write(pOutput, iOutputFill);
      iOutputFill = 0;
    }
    const int32_t* c = pCoefficients + static_cast<size_t>(iPhase) * nStride;
    int* out = pOutput + static_cast<size_t>(iOutputFill) * nChannels;
    for (int ch = 0; ch < nChannels; ++ch) out[ch] = SinkOut(c, Row(ch) + n);
    ++iOutputFill;
    n += iStepWhole;
    iPhase += iStepPart;
    if (iPhase >= L) {
      iPhase -= L;
      ++n;
    }
  }
  if (iOutputFill) {
    target->Write(pOutput, iOutputFill);
    iOutputFill = 0;
  }
  int32_t keep = iInputFill - n;
  if (keep < 0) {
    // A large down step went past the stored frames: drop that many of the next.
    iSkip = -keep;
    keep = 0;
  }
  if (n > 0)
    for (int ch = 0; ch < nChannels; ++ch) memmove(Row(ch), Row(ch) + n, keep * sizeof(int32_t));
  iInputFill = keep;
}

void LSinkConvertRateBase::Write(int const* buffer, int frames) {
  if (!IsUsable() || frames < 1) return;
  AddPosition(frames);
  if (iSkip) {
    int skip = iSkip < frames ? iSkip : frames;
    iSkip -= skip;
    buffer += static_cast<size_t>(skip) * nChannels;
    frames -= skip;
  }
  while (frames > 0) {
    int piece = kStore - iInputFill;
    if (piece > frames) piece = frames;
    for (int ch = 0; ch < nChannels; ++ch) {
      int32_t* row = Row(ch) + iInputFill;
      const int* from = buffer + ch;
      for (int i = 0; i < piece; ++i) row[i] = from[static_cast<size_t>(i) * nChannels] >> 4;
    }
    iInputFill += piece;
    buffer += static_cast<size_t>(piece) * nChannels;
    frames -= piece;
    _WriteBuffer();
  }
}

void LSinkConvertRateBase::_Flush() {
  if (!IsUsable()) return;
  int zeros = 8 - (iSkip < 8 ? iSkip : 8);
  iSkip -= 8 - zeros;
  for (int ch = 0; ch < nChannels; ++ch) memset(Row(ch) + iInputFill, 0, zeros * sizeof(int32_t));
  iInputFill += zeros;
  _WriteBuffer();
}

void LSinkConvertRateBase::Seek(int32_t frame) {
  _Flush();
  iPosition = frame;
  target->Seek(InputToOutput(frame));
  _Init();
}

LSoundSink LSinkConvertRate::OpenSink(LSoundSink& target, bool approximate) const {
  if (target->iRate == iRate) return target;
  return LSoundSink(new LSinkConvertRateBase(target, iRate, approximate));
}
