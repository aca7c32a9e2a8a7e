// The picture viewer's repaint of a 4000 x 3000 picture into 1152 x 864 (the
// default fit of a 1920 x 1080 display) beside libswscale's bilinear scale of
// the same picture to the same size.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>

#include "bench/picture_bench.h"
#include "gui/imagepainter.h"
#include "gui/zoomable.h"
#include "image/image.h"

namespace {

constexpr int kSrcW = 4000, kSrcH = 3000, kDstW = 1152, kDstH = 864;

void BM_ViewerRepaint(benchmark::State& state) {
  LImageBuffer* src = BenchMakePicture(PF_B8G8R8A8, kSrcW, kSrcH, 7);
  LPaintControlZoomableImage control(*src);
  LGuiImage target;
  LImagePainter painter(target, kDstW, kDstH);
  for (auto _ : state) {
    control.Paint(painter, LBox{0, 0, kSrcW, kSrcH}, LBox{0, 0, kDstW, kDstH});
    benchmark::ClobberMemory();
  }
  BenchSetPixelRate(state, kDstW, kDstH);
  delete src;
}
BENCHMARK(BM_ViewerRepaint)->Unit(benchmark::kMillisecond);

// The scaling step of the repaint alone.
void BM_ViewerScaleStep(benchmark::State& state) {
  LImageBuffer* src = BenchMakePicture(PF_B8G8R8A8, kSrcW, kSrcH, 7);
  for (auto _ : state) {
    LImageBuffer part;
    LImage::Resize(*src, part, 0, 0, kSrcW, kSrcH, kDstW, kDstH, false, LImage::ResizeBilinear);
    benchmark::DoNotOptimize(part.GetData());
  }
  BenchSetPixelRate(state, kDstW, kDstH);
  delete src;
}
BENCHMARK(BM_ViewerScaleStep)->Unit(benchmark::kMillisecond);

void BM_SwscaleBilinear(benchmark::State& state) {
  LImageBuffer* src = BenchMakePicture(PF_B8G8R8A8, kSrcW, kSrcH, 7);
  LImageBuffer* dst = BenchMakePicture(PF_B8G8R8A8, kDstW, kDstH, 7);
  SwsContext* sws = sws_getContext(kSrcW, kSrcH, AV_PIX_FMT_BGRA, kDstW, kDstH, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
  BenchRunSwscale(state, sws, src, dst);
}
BENCHMARK(BM_SwscaleBilinear)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int qargc = 1;
  static char name[] = "bench_imageviewer";
  static char* qargv[] = {name, nullptr};
  QGuiApplication app(qargc, qargv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
