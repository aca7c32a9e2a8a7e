// The picture viewer's repaint of a 4000 x 3000 picture into 1152 x 864 (the
// default fit of a 1920 x 1080 display, and three zooms) beside libswscale's
// bilinear scale of the same block to the same size.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>
#include <string>

#include "bench/picture_bench.h"
#include "gui/imagepainter.h"
#include "gui/zoomable.h"
#include "image/image.h"

namespace {

constexpr int kSrcW = 4000, kSrcH = 3000, kDstW = 1152, kDstH = 864;

// The part of the picture the viewer shows in 1152 x 864: the whole picture, and at
// 33 %, 50 % and 200 % the middle of it (the scaler then works on a block inside the source).
struct View {
  const char* name;
  LBox content;
};
constexpr View kViews[] = {
    {"fit", LBox{0, 0, kSrcW, kSrcH}},
    {"zoom33", LBox{272, 204, 272 + 3 * kDstW, 204 + 3 * kDstH}},
    {"zoom50", LBox{848, 636, 848 + 2 * kDstW, 636 + 2 * kDstH}},
    {"zoom200", LBox{1712, 1284, 1712 + kDstW / 2, 1284 + kDstH / 2}},
};

void BM_ViewerRepaint(benchmark::State& state) {
  const View& v = kViews[state.range(0)];
  LImageBuffer* src = BenchMakePicture(PF_B8G8R8A8, kSrcW, kSrcH, 7);
  LPaintControlZoomableImage control(*src);
  LGuiImage target;
  LImagePainter painter(target, kDstW, kDstH);
  for (auto _ : state) {
    control.Paint(painter, v.content, LBox{0, 0, kDstW, kDstH});
    benchmark::ClobberMemory();
  }
  state.SetLabel(v.name);
  BenchSetPixelRate(state, kDstW, kDstH);
  delete src;
}
BENCHMARK(BM_ViewerRepaint)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The scaling step of the repaint alone.
void BM_ViewerScaleStep(benchmark::State& state) {
  const View& v = kViews[state.range(0)];
  LImageBuffer* src = BenchMakePicture(PF_B8G8R8A8, kSrcW, kSrcH, 7);
  for (auto _ : state) {
    LImageBuffer part;
    LImage::Resize(*src, part, v.content.left, v.content.top, v.content.right - v.content.left,
                   v.content.bottom - v.content.top, kDstW, kDstH, false, LImage::ResizeBilinear);
    benchmark::DoNotOptimize(part.GetData());
  }
  state.SetLabel(v.name);
  BenchSetPixelRate(state, kDstW, kDstH);
  delete src;
}
BENCHMARK(BM_ViewerScaleStep)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// libswscale on the same block into a destination made once. SWS_BILINEAR widens its
// filter to the reduction's footprint; SWS_FAST_BILINEAR is its cheaper form.
void BM_Swscale(benchmark::State& state) {
  const View& v = kViews[state.range(0)];
  const int flags = state.range(1) ? SWS_FAST_BILINEAR : SWS_BILINEAR;
  const int w = static_cast<int>(v.content.right - v.content.left), h = static_cast<int>(v.content.bottom - v.content.top);
  LImageBuffer* src = BenchMakePicture(PF_B8G8R8A8, kSrcW, kSrcH, 7);
  LImageBuffer* dst = BenchMakePicture(PF_B8G8R8A8, kDstW, kDstH, 7);
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_BGRA, kDstW, kDstH, AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
  if (sws) {
    const int stride = static_cast<int>(src->imf.nWidthBytes);
    const uint8_t* sd[4] = {src->GetData() + static_cast<ptrdiff_t>(v.content.top) * stride + 4 * v.content.left,
                            nullptr, nullptr, nullptr};
    const int ss[4] = {stride, 0, 0, 0};
    uint8_t* dd[4] = {dst->GetData(), nullptr, nullptr, nullptr};
    const int ds[4] = {static_cast<int>(dst->imf.nWidthBytes), 0, 0, 0};
    for (auto _ : state) {
      sws_scale(sws, sd, ss, 0, h, dd, ds);
      benchmark::DoNotOptimize(dst->GetData());
      benchmark::ClobberMemory();
    }
    sws_freeContext(sws);
  } else {
    state.SkipWithError("no swscale context");
  }
  state.SetLabel(std::string(v.name) + (state.range(1) ? " fast_bilinear" : " bilinear"));
  BenchSetPixelRate(state, kDstW, kDstH);
  delete src;
  delete dst;
}
BENCHMARK(BM_Swscale)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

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
