// The 6 -> 2 channel down-mix beside libswresample's 5.1 -> stereo in the same
// run, on the same one second of 48 kHz sound read in blocks. Counter "rtf":
// seconds of sound produced per second of processing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "sound/multichannelvirtualizer.h"

namespace {
constexpr int kRate = 48000;
constexpr int kBlock = 8192;  // frames per read, as the player reads

// One second of six tones, internal samples, repeated for ever.
std::vector<int> const& SixTones() {
  static std::vector<int> v = [] {
    std::vector<int> t(static_cast<size_t>(kRate) * 6);
    for (int i = 0; i < kRate; ++i)
      for (int c = 0; c < 6; ++c) t[i * 6 + c] = static_cast<int>(300000 * std::sin(2 * M_PI * 220.0 * (c + 1) * i / kRate));
    return t;
  }();
  return v;
}

class LoopSource : public LSoundSourceBase {
 public:
  int32_t iPos = 0;
  LoopSource() : LSoundSourceBase(kRate, 6, LSOUND_FULL_SCALE) {}
  void Read(int* buffer, int frames) override {
    std::vector<int> const& t = SixTones();
    while (frames > 0) {
      const int at = iPos % kRate, n = std::min(frames, kRate - at);
      memcpy(buffer, t.data() + 6 * at, static_cast<size_t>(n) * 6 * sizeof(int));
      buffer += 6 * n;
      frames -= n;
      iPos = (iPos + n) % (1000 * kRate);
    }
  }
  int32_t GetPositionSample() const override { return iPos; }
  int32_t GetEndSample() const override { return INT32_MAX; }
};

void SetRtf(benchmark::State& state) {
  state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The stage reads its input itself; the copy it reads from is part of the cost.
void BM_DownMix(benchmark::State& state) {
  LSoundSource in(new LoopSource);
  LSPMultiChannelVirtualizer mix(in);
  std::vector<int> out(2 * kBlock);
  for (auto _ : state) {
    for (int done = 0; done < kRate; done += kBlock) mix.Read(out.data(), std::min(kBlock, kRate - done));
    benchmark::DoNotOptimize(out.data());
  }
  SetRtf(state);
}

// libswresample from interleaved 5.1 to stereo, 32-bit integer (format 0) or
// float (format 1) on both sides, reading the same blocks.
void BM_SwresampleDownMix(benchmark::State& state) {
  const bool asFloat = state.range(0) == 1;
  const AVSampleFormat format = asFloat ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S32;
  std::vector<int> const& t = SixTones();
  std::vector<int32_t> s32(t.size());
  std::vector<float> flt(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    s32[i] = t[i] * 4096;  // the full 32-bit scale
    flt[i] = static_cast<float>(t[i]) / LSOUND_FULL_SCALE;
  }
  const void* in = asFloat ? static_cast<const void*>(flt.data()) : static_cast<const void*>(s32.data());
  AVChannelLayout from = AV_CHANNEL_LAYOUT_5POINT1, to = AV_CHANNEL_LAYOUT_STEREO;
  SwrContext* swr = nullptr;
  if (swr_alloc_set_opts2(&swr, &to, format, kRate, &from, format, kRate, 0, nullptr) < 0 || swr_init(swr) < 0) {
    state.SkipWithError("libswresample cannot be set up");
    swr_free(&swr);
    return;
  }
  std::vector<int32_t> out(2 * kBlock);
  for (auto _ : state) {
    for (int done = 0; done < kRate; done += kBlock) {
      const int n = std::min(kBlock, kRate - done);
      const uint8_t* inPlanes[1] = {static_cast<const uint8_t*>(in) + static_cast<size_t>(done) * 6 * 4};
      uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
      swr_convert(swr, outPlanes, kBlock, inPlanes, n);
    }
    benchmark::DoNotOptimize(out.data());
  }
  swr_free(&swr);
  SetRtf(state);
}

BENCHMARK(BM_DownMix)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SwresampleDownMix)->ArgName("float")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
