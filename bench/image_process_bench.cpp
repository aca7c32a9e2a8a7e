// Bilinear scaling and colour effects on whole frames, beside libswscale's bilinear
// scaler on the same pictures.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "image/flip.h"
#include "image/imageprocess.h"
#include "image/scalebi.h"

namespace {
LImageBuffer* MakePicture(pixelformat_t pf, int w, int h) {
  LImageFormat f;
  f.pf = pf;
  f.iWidth = w;
  f.iHeight = h;
  f.SetDefaultAlignment();
  auto* b = new LImageBuffer(f);
  uint32_t seed = 7;
  for (uint32_t i = 0; i < f.CalculateBufferSize(); ++i) {
    seed = seed * 1103515245u + 12345u;
    b->GetData()[i] = static_cast<unsigned char>(seed >> 16);
  }
  return b;
}

void Planes(const LImageBuffer& b, uint8_t* data[4], int stride[4]) {
  data[0] = b.GetData();
  stride[0] = static_cast<int>(b.imf.nWidthBytes);
  data[1] = b.imf.pf == PF_YUV420P ? b.GetFirstScanLineU() : nullptr;
  stride[1] = static_cast<int>(b.imf.nWidthBytesPlanarU);
  data[2] = b.imf.pf == PF_YUV420P ? b.GetFirstScanLineV() : nullptr;
  stride[2] = static_cast<int>(b.imf.nWidthBytesPlanarV);
  data[3] = nullptr;
  stride[3] = 0;
}

void Rate(benchmark::State& state, int w, int h) {
  state.counters["Mpixel/s"] =
      benchmark::Counter(w * static_cast<double>(h) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

template <pixelformat_t PF>
void BM_ScaleTavio(benchmark::State& state) {
  const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
  const int dw = static_cast<int>(state.range(2)), dh = static_cast<int>(state.range(3));
  LImageBuffer* src = MakePicture(PF, sw, sh);
  LImageBuffer* dst = MakePicture(PF, dw, dh);
  LImgProScaleBiFast fast;
  LImgProScaleBiYUV420P planar;
  for (auto _ : state) {
    if (PF == PF_B8G8R8A8)
      fast.ScaleBiB8G8R8A8(*dst, *src);
    else
      planar.ScaleBiYUVP(*dst, *src);
    benchmark::DoNotOptimize(dst->GetData());
    benchmark::ClobberMemory();
  }
  Rate(state, dw, dh);
  delete src;
  delete dst;
}

template <pixelformat_t PF>
void BM_ScaleSwscale(benchmark::State& state) {
  const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
  const int dw = static_cast<int>(state.range(2)), dh = static_cast<int>(state.range(3));
  LImageBuffer* src = MakePicture(PF, sw, sh);
  LImageBuffer* dst = MakePicture(PF, dw, dh);
  const AVPixelFormat av = PF == PF_B8G8R8A8 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P;
  SwsContext* sws = sws_getContext(sw, sh, av, dw, dh, av, SWS_BILINEAR, nullptr, nullptr, nullptr);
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
    sws_scale(sws, sd, ss, 0, sh, dd, ds);
    benchmark::DoNotOptimize(dst->GetData());
    benchmark::ClobberMemory();
  }
  Rate(state, dw, dh);
  sws_freeContext(sws);
  delete src;
  delete dst;
}

void ScaleSizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080, 1280, 720})->Args({640, 480, 1920, 1080})->Unit(benchmark::kMicrosecond);
}

template <class T>
void RunEffect(benchmark::State& state, T& proc) {
  LImageBuffer* pic = MakePicture(PF_B8G8R8A8, 1920, 1080);
  for (auto _ : state) {
    LApplyImageProcess(*pic, proc);
    benchmark::DoNotOptimize(pic->GetData());
    benchmark::ClobberMemory();
  }
  Rate(state, 1920, 1080);
  delete pic;
}

void BM_BCG(benchmark::State& state) {
  LImgProBCG p;
  p.UpdateSettings(20, 10, 1.2);
  RunEffect(state, p);
}
void BM_Sepia(benchmark::State& state) {
  LImageProcessSepia p;
  RunEffect(state, p);
}
void BM_BlackAndWhite(benchmark::State& state) {
  LImageProcessBlackAndWhite p;
  RunEffect(state, p);
}
void BM_Negative(benchmark::State& state) {
  LImgProNegative p;
  RunEffect(state, p);
}
void BM_FlipBoth(benchmark::State& state) {
  LImgProFlip p(3);
  RunEffect(state, p);
}
}  // namespace

BENCHMARK(BM_ScaleTavio<PF_B8G8R8A8>)->Name("ScaleBi_BGRA/tavio")->Apply(ScaleSizes);
BENCHMARK(BM_ScaleSwscale<PF_B8G8R8A8>)->Name("ScaleBi_BGRA/swscale")->Apply(ScaleSizes);
BENCHMARK(BM_ScaleTavio<PF_YUV420P>)->Name("ScaleBi_YUV420P/tavio")->Apply(ScaleSizes);
BENCHMARK(BM_ScaleSwscale<PF_YUV420P>)->Name("ScaleBi_YUV420P/swscale")->Apply(ScaleSizes);
BENCHMARK(BM_BCG)->Name("Effect_BCG_1920x1080")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sepia)->Name("Effect_Sepia_1920x1080")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlackAndWhite)->Name("Effect_BlackAndWhite_1920x1080")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Negative)->Name("Effect_Negative_1920x1080")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlipBoth)->Name("Effect_FlipBoth_1920x1080")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
