#pragma once
// Sources shared by the conversion tests.
#include <cmath>
#include <vector>

#include "sound/soundsource.h"

// A stored sine per channel (channel c at freq * (c + 1)), silence past the end.
class SineSource : public LSoundSourceBase {
 public:
  double dFreq, dAmplitude;
  int32_t iPos = 0, iLength;
  bool bStreaming = false;
  SineSource(int32_t rate, uint8_t channels, double freq, double amplitude, int32_t length)
      : LSoundSourceBase(rate, channels, LSOUND_PEAK_BOUND), dFreq(freq), dAmplitude(amplitude), iLength(length) {}
  double Value(int64_t frame, int c) const {
    if (frame < 0 || frame >= iLength) return 0;
    return dAmplitude * std::sin(2 * M_PI * dFreq * (c + 1) * static_cast<double>(frame) / iRate);
  }
  void Read(int* buffer, int frames) override {
    for (int f = 0; f < frames; ++f, ++iPos)
      for (int c = 0; c < nChannels; ++c) *buffer++ = static_cast<int>(std::lround(Value(iPos, c)));
  }
  int32_t GetPositionSample() const override { return iPos; }
  int32_t GetEndSample() const override { return iLength; }
  void Seek(int32_t frame) override { iPos = frame; }
  bool IsStreaming() const override { return bStreaming; }
};

// Values given by a function of frame and channel.
template <class F>
class FuncSource : public LSoundSourceBase {
 public:
  F f;
  int32_t iPos = 0, iLength;
  FuncSource(int32_t rate, uint8_t channels, int32_t length, F func)
      : LSoundSourceBase(rate, channels, LSOUND_PEAK_BOUND), f(func), iLength(length) {}
  void Read(int* buffer, int frames) override {
    for (int i = 0; i < frames; ++i, ++iPos)
      for (int c = 0; c < nChannels; ++c) *buffer++ = f(iPos, c);
  }
  int32_t GetPositionSample() const override { return iPos; }
  int32_t GetEndSample() const override { return iLength; }
  void Seek(int32_t frame) override { iPos = frame; }
};

template <class F>
LSoundSource MakeFuncSource(int32_t rate, uint8_t channels, int32_t length, F f) {
  return LSoundSource(new FuncSource<F>(rate, channels, length, f));
}

// Reads frames in blocks whose sizes cycle through the list.
inline std::vector<int> ReadAll(LSoundSource& s, int frames, std::vector<int> const& sizes) {
  std::vector<int> out(static_cast<size_t>(frames) * s->nChannels);
  int done = 0;
  for (size_t i = 0; done < frames; ++i) {
    int n = sizes[i % sizes.size()];
    if (n > frames - done) n = frames - done;
    s->Read(out.data() + static_cast<size_t>(done) * s->nChannels, n);
    done += n;
  }
  return out;
}

// Least-squares fit of a sine of known frequency to one channel over
// [from, to): the amplitude and the largest deviation from the fit.
struct SineFit {
  double amplitude;
  double maxResidual;
};

inline SineFit FitSine(std::vector<int> const& x, int channels, int channel, double freq, double rate, int from, int to) {
  double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
  for (int i = from; i < to; ++i) {
    double w = 2 * M_PI * freq * i / rate, s = std::sin(w), c = std::cos(w), v = x[static_cast<size_t>(i) * channels + channel];
    ss += s * s, cc += c * c, sc += s * c, xs += v * s, xc += v * c;
  }
  double det = ss * cc - sc * sc;
  double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
  double worst = 0;
  for (int i = from; i < to; ++i) {
    double w = 2 * M_PI * freq * i / rate;
    worst = std::max(worst, std::fabs(x[static_cast<size_t>(i) * channels + channel] - (a * std::sin(w) + b * std::cos(w))));
  }
  return {std::hypot(a, b), worst};
}
