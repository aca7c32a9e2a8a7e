// Sample-format conversions and level measurements on one second of 48 kHz
// stereo, counted in samples (single values) per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "sound/decibel.h"
#include "sound/soundsample.h"

namespace {
// Times sample conversion in both directions, level measurement and gain on one shared test
// signal. Tone() builds that signal on its first call and returns the same const vector
// afterwards, so the benchmarks start from identical values. Those for input conversion prepare
// their external-format data before the timed loop, which leaves only the decoding in the
// measurement. Count() finally turns iterations into a sample rate.
constexpr int kFrames = 48000;
constexpr int kValues = kFrames * 2;

// A 1 kHz tone peaking a little over full scale, so the saturating paths run.
const std::vector<int>& Tone() {
  static const std::vector<int> tone = [] {
    std::vector<int> b(kValues);
    for (int i = 0; i < kFrames; ++i) {
      // The period is 48 frames: i = 12 gives about 560000 on the left and -560000 on the right,
      // so each peak reaches beyond both limits.
      int v = static_cast<int>(560000.0 * std::sin(2 * M_PI * 1000.0 * i / 48000.0));
      b[2 * i] = v;
      b[2 * i + 1] = -v;
    }
    return b;
  }();
  return tone;
}

void Count(benchmark::State& state) {
  // kValues is 96000, both channels together, so 1000 iterations in one second show as 96 million
  // samples/s.
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kValues, benchmark::Counter::kIsRate);
}

template <class T>
void BM_Out(benchmark::State& state) {
  std::vector<T> out(kValues);
  const int* in = Tone().data();
  for (auto _ : state) {
    ConvertSamplesOut(out.data(), in, kValues);
    benchmark::DoNotOptimize(out.data());
    // DoNotOptimize lets the buffer's address escape and ClobberMemory makes the compiler assume
    // its contents are read; without the pair the stores could be dropped as unused.
    benchmark::ClobberMemory();
  }
  Count(state);
}

template <class T>
void BM_In(benchmark::State& state) {
  std::vector<T> ext(kValues);
  ConvertSamplesOut(ext.data(), Tone().data(), kValues);
  std::vector<int> out(kValues);
  for (auto _ : state) {
    ConvertSamplesIn(out.data(), ext.data(), kValues);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Count(state);
}

void BM_InS8(benchmark::State& state) {
  std::vector<LSFS8> ext(kValues);
  for (int i = 0; i < kValues; ++i) ext[i].v = static_cast<int8_t>(Tone()[i] >> 12);
  std::vector<int> out(kValues);
  for (auto _ : state) {
    ConvertSamplesIn(out.data(), ext.data(), kValues);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Count(state);
}

void BM_InBE32(benchmark::State& state) {
  std::vector<LSFBE32> ext(kValues);
  for (int i = 0; i < kValues; ++i) {
    // Shifting as unsigned keeps negative values well defined. The bytes go in highest first: a
    // sample of 1 becomes 0x00001000 and is stored as 00 00 10 00.
    uint32_t u = static_cast<uint32_t>(Tone()[i]) << 12;
    ext[i] = {{static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
               static_cast<uint8_t>(u)}};
  }
  std::vector<int> out(kValues);
  for (auto _ : state) {
    ConvertSamplesIn(out.data(), ext.data(), kValues);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Count(state);
}

void BM_Peak(benchmark::State& state) {
  // The loop only reads the tone, so keeping the returned level alive is enough and no
  // ClobberMemory is needed.
  for (auto _ : state) benchmark::DoNotOptimize(GetBufferPeak(Tone().data(), kFrames, 2));
  Count(state);
}

void BM_PeakDBChan(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GetBufferPeakDBChan(1, Tone().data(), kFrames, 2));
  Count(state);
}

void BM_MeanSquare(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GetBufferMeanSquare(Tone().data(), kFrames, 2));
  Count(state);
}

void BM_RMSDBChan(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GetBufferRMSDBChan(1, Tone().data(), kFrames, 2));
  Count(state);
}

void BM_Gain(benchmark::State& state) {
  // A private copy, since the tone is const and shared. The gain works in place, so each iteration
  // starts from what the previous one left.
  std::vector<int> b(Tone());
  for (auto _ : state) {
    GainAudioBufferQuick(512, b.data(), kValues);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  Count(state);
}
}  // namespace

BENCHMARK(BM_Out<LSF16>)->Name("ConvertOut/S16");
BENCHMARK(BM_Out<LSFBE16>)->Name("ConvertOut/BE16");
BENCHMARK(BM_Out<LSFU8>)->Name("ConvertOut/U8");
BENCHMARK(BM_Out<LSFBE24>)->Name("ConvertOut/BE24");
BENCHMARK(BM_Out<LSF32>)->Name("ConvertOut/S32");
BENCHMARK(BM_Out<LSFF32>)->Name("ConvertOut/F32");
BENCHMARK(BM_In<LSF16>)->Name("ConvertIn/S16");
BENCHMARK(BM_InS8)->Name("ConvertIn/S8");
BENCHMARK(BM_In<LSFU8>)->Name("ConvertIn/U8");
BENCHMARK(BM_In<LSFF32>)->Name("ConvertIn/F32");
BENCHMARK(BM_In<LSF32>)->Name("ConvertIn/S32");
BENCHMARK(BM_InBE32)->Name("ConvertIn/BE32");
BENCHMARK(BM_Peak)->Name("Level/Peak");
BENCHMARK(BM_PeakDBChan)->Name("Level/PeakDBChan");
BENCHMARK(BM_MeanSquare)->Name("Level/MeanSquare");
BENCHMARK(BM_RMSDBChan)->Name("Level/RMSDBChan");
BENCHMARK(BM_Gain)->Name("Gain/Quick");

BENCHMARK_MAIN();
