// Frame delivery of the capture library: a YUYV camera frame turned into the
// BGRA picture that the caller asked for, at 1920 x 1080.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "capwrap/capwrapconvert.h"

static void BM_DeliverYUYVToBGRA(benchmark::State& state) {
  const uint32_t w = 1920, h = 1080, stride = w * 2;
  std::vector<uint8_t> yuyv(size_t(stride) * h);
  for (size_t i = 0; i < yuyv.size(); ++i) yuyv[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  CPWRBackendFrame in;
  in.pData = yuyv.data();
  in.uSize = static_cast<uint32_t>(yuyv.size());
  in.uFormat = CPWRPixelFormatYuvs;
  in.uWidth = w;
  in.uHeight = h;
  in.uBytesPerRow = stride;
  CPWRFrameConverter converter;
  for (auto _ : state) {
    CPWRConvertedFrame out;
    bool ok = converter.Convert(in, CPWRPixelFormatBGRA, w, h, out);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(out.pData);
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
}
BENCHMARK(BM_DeliverYUYVToBGRA)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame scaled down on the way, as when the caller asks for a smaller size.
static void BM_DeliverYUYVToBGRAScaled(benchmark::State& state) {
  const uint32_t w = 1920, h = 1080, stride = w * 2;
  std::vector<uint8_t> yuyv(size_t(stride) * h, 128);
  CPWRBackendFrame in;
  in.pData = yuyv.data();
  in.uSize = static_cast<uint32_t>(yuyv.size());
  in.uFormat = CPWRPixelFormatYuvs;
  in.uWidth = w;
  in.uHeight = h;
  in.uBytesPerRow = stride;
  CPWRFrameConverter converter;
  for (auto _ : state) {
    CPWRConvertedFrame out;
    bool ok = converter.Convert(in, CPWRPixelFormatBGRA, 1280, 720, out);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeliverYUYVToBGRAScaled)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
