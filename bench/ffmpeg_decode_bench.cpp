// The file reader: decoding 1080p H.264 into BGRA frames through its video
// source (and into its own YUV 4:2:0 without conversion), and the latency of
// random accurate seeks in a 10 s file.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "bench/seek_file.h"
#include "encode/swscalesource.h"

namespace {

void Decode(benchmark::State& state, bool toBGRA) {
  const std::string& path = SeekBenchFile();
  SeekBenchReader r;
  if (path.empty() || !r.Open(path)) {
    state.SkipWithError("cannot open the test file");
    return;
  }
  LVideoSource source = r.video;
  if (toBGRA) {
    LVideoFormat f = r.video->GetFormat();
    f.pf = PF_B8G8R8A8;
    f.iBufferEncoding = 0;
    f.SetDefaultAlignment();
    source = LVideoSource(new LSwscaleSource(r.video, f, true));
    if (source->Error()) {
      state.SkipWithError("no scaler");
      return;
    }
  }
  LProcessInterfaceVoid pi;
  LVideoFrame frame;
  int64_t frames = 0;
  for (auto _ : state) {
    if (!source.ReadFrame(pi, frame, LFFMPEG_TIMEOUT_UNLIMITED)) {
      state.PauseTiming();
      source.Seek(0);
      state.ResumeTiming();
      continue;
    }
    benchmark::DoNotOptimize(frame.imb.GetData());
    ++frames;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_Decode1080pToBGRA(benchmark::State& state) { Decode(state, true); }
void BM_Decode1080pNative(benchmark::State& state) { Decode(state, false); }

// A seek to a random time and the frame there (decoded from the key frame before it).
void BM_RandomSeek1080p(benchmark::State& state) {
  const std::string& path = SeekBenchFile();
  SeekBenchReader r;
  if (path.empty() || !r.Open(path)) {
    state.SkipWithError("cannot open the test file");
    return;
  }
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> pick(0, 9899);
  LVideoFrame frame;
  for (auto _ : state) {
    int ms = pick(rng) / 33 * 33;
    if (!r.SeekAndRead(ms, frame)) {
      state.SkipWithError("seek failed");
      return;
    }
    benchmark::DoNotOptimize(frame.iTime);
  }
}

}  // namespace

BENCHMARK(BM_Decode1080pToBGRA)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Decode1080pNative)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_RandomSeek1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK_MAIN();
