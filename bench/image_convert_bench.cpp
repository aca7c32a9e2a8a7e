// Pixel-format conversion of whole frames, beside libswscale doing the same
// conversion on the same pictures.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "image/convert.h"

namespace {
LImageBuffer* MakePicture(pixelformat_t pf, int w, int h) {
  LImageFormat f;
  f.pf = pf;
  f.iWidth = w;
  f.iHeight = h;
  f.SetDefaultAlignment();
  auto* b = new LImageBuffer(f);
  uint32_t seed = 1;
  for (uint32_t i = 0; i < f.CalculateBufferSize(); ++i) {
    seed = seed * 1103515245u + 12345u;
    b->GetData()[i] = static_cast<unsigned char>(seed >> 16);
  }
  return b;
}

AVPixelFormat AvFormat(pixelformat_t pf) {
  switch (pf) {
    case PF_B8G8R8A8: return AV_PIX_FMT_BGRA;
    case PF_B8G8R8: return AV_PIX_FMT_BGR24;
    case PF_YUYV422: return AV_PIX_FMT_YUYV422;
    default: return AV_PIX_FMT_YUV420P;
  }
}

void Planes(const LImageBuffer& b, uint8_t* data[4], int stride[4]) {
  data[0] = b.GetData();
  stride[0] = static_cast<int>(b.imf.nWidthBytes);
  data[1] = b.GetFirstScanLineU();
  stride[1] = static_cast<int>(b.imf.nWidthBytesPlanarU);
  data[2] = b.GetFirstScanLineV();
  stride[2] = static_cast<int>(b.imf.nWidthBytesPlanarV);
  data[3] = nullptr;
  stride[3] = 0;
  if (b.imf.pf != PF_YUV420P) data[1] = data[2] = nullptr;
}

void SetCounters(benchmark::State& state, int w, int h) {
  state.counters["Mpixel/s"] =
      benchmark::Counter(w * static_cast<double>(h) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

template <pixelformat_t S, pixelformat_t D>
void BM_Tavio(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  LImageBuffer* src = MakePicture(S, w, h);
  LImageBuffer* dst = MakePicture(D, w, h);
  for (auto _ : state) {
    LConvertPixelFormat(*dst, *src);
    benchmark::DoNotOptimize(dst->GetData());
    benchmark::ClobberMemory();
  }
  SetCounters(state, w, h);
  delete src;
  delete dst;
}

template <pixelformat_t S, pixelformat_t D>
void BM_Swscale(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  LImageBuffer* src = MakePicture(S, w, h);
  LImageBuffer* dst = MakePicture(D, w, h);
  SwsContext* sws = sws_getContext(w, h, AvFormat(S), w, h, AvFormat(D), SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws) {
    state.SkipWithError("no swscale context");
    return;
  }
  uint8_t* sd[4];
  uint8_t* dd[4];
  int ss[4], ds[4];
  Planes(*src, sd, ss);
  Planes(*dst, dd, ds);
  for (auto _ : state) {
    sws_scale(sws, sd, ss, 0, h, dd, ds);
    benchmark::DoNotOptimize(dst->GetData());
    benchmark::ClobberMemory();
  }
  SetCounters(state, w, h);
  sws_freeContext(sws);
  delete src;
  delete dst;
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({640, 480})->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
}
}  // namespace

BENCHMARK(BM_Tavio<PF_B8G8R8A8, PF_YUV420P>)->Name("BGRA_to_YUV420P/tavio")->Apply(Sizes);
BENCHMARK(BM_Swscale<PF_B8G8R8A8, PF_YUV420P>)->Name("BGRA_to_YUV420P/swscale")->Apply(Sizes);
BENCHMARK(BM_Tavio<PF_YUV420P, PF_B8G8R8A8>)->Name("YUV420P_to_BGRA/tavio")->Apply(Sizes);
BENCHMARK(BM_Swscale<PF_YUV420P, PF_B8G8R8A8>)->Name("YUV420P_to_BGRA/swscale")->Apply(Sizes);
BENCHMARK(BM_Tavio<PF_YUYV422, PF_B8G8R8A8>)->Name("YUYV422_to_BGRA/tavio")->Apply(Sizes);
BENCHMARK(BM_Swscale<PF_YUYV422, PF_B8G8R8A8>)->Name("YUYV422_to_BGRA/swscale")->Apply(Sizes);
BENCHMARK(BM_Tavio<PF_B8G8R8A8, PF_B8G8R8>)->Name("BGRA_to_B8G8R8/tavio")->Apply(Sizes);
BENCHMARK(BM_Swscale<PF_B8G8R8A8, PF_B8G8R8>)->Name("BGRA_to_B8G8R8/swscale")->Apply(Sizes);

BENCHMARK_MAIN();
