// Drawing on pictures: a caption-sized text beside the ffmpeg program's
// drawtext filter, fills, and pictures drawn beside memcpy and libswscale.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/picture_bench.h"
#include "bench/program_compare.h"
#include "gui/paintsurface.h"
#include "image/image.h"

namespace {

// Measures drawing onto a 1920x1080 BGRA frame in memory, next to reference work of the same size.
// Each benchmark that draws here prepares its frame, font, brush or source picture once, then
// wraps the frame in a new painter inside the timed loop, so the painter's setup and teardown
// count too. The frame is not cleared between iterations. The ffmpeg text benchmark instead runs
// an outside program and reports a time it works out itself. main must create the Qt application
// before any of them run.
constexpr int kW = 1920, kH = 1080;
// About 30 characters, as a caption with the date and time.
constexpr const char* kCaption = "Camera 1 - 2026-12-15 00.51.23";
constexpr const char* kFace = "Liberation Sans";
// The file of the face named in kFace, because drawtext is given a path here. Change both
// together, or the two text benchmarks draw different letters.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

std::unique_ptr<LImageBuffer> Frame() { return std::unique_ptr<LImageBuffer>(BenchMakePicture(PF_B8G8R8A8, kW, kH, 7)); }

// Each draw wraps the frame, lays the text out and draws it, as a caption
// writer does for every frame.
void BM_CaptionText(benchmark::State& state) {
  auto frame = Frame();
  const LGuiFont font(40, false, false, false, kFace, false);
  // The benchmark still runs without the face, but the label warns that its time no longer
  // compares with drawtext.
  if (!font.uFontID) state.SetLabel("the face is not installed: system font");
  for (auto _ : state) {
    LImageBufferPainterDirect ctx(*frame);
    ctx.SetTextColor(LGuiColorRef::FromRGB8(255, 255, 255));
    ctx.SetFont(font);
    LPaintSurface::DrawText(ctx, kCaption, 10, 10, 0, 0, 0, 0, 0, 0);
    // Makes the compiler treat the pixels as read, so the drawing cannot be dropped as unused.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CaptionText)->Unit(benchmark::kMicrosecond);

// The same text with an outline, as captions drawn with one.
void BM_CaptionTextOutlined(benchmark::State& state) {
  auto frame = Frame();
  LGuiFont font(40, false, false, false, kFace, false);
  font.bOutline = true;
  for (auto _ : state) {
    LImageBufferPainterDirect ctx(*frame);
    ctx.SetTextColor(LGuiColorRef::FromRGB8(255, 255, 255));
    ctx.SetFont(font);
    LPaintSurface::DrawText(ctx, kCaption, 10, 10, 0, 0, 0, 0, 0, 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CaptionTextOutlined)->Unit(benchmark::kMicrosecond);

// The ffmpeg program on the same frames: the cost of its drawtext filter per
// frame is the run with the filter less the run without, over the frames.
void BM_FFmpegDrawtext(benchmark::State& state) {
  constexpr int kFrames = 500;
  char with[1024], without[1024];
  // The two placeholders take the frame count and the extra filter. The conversion to bgra stays
  // in both runs, so its cost cancels out in the subtraction, as do program start and the making
  // of the grey frames. Single threads keep the two runs alike.
  const char* common =
      "ffmpeg -hide_banner -loglevel error -nostdin -threads 1 -filter_threads 1 -f lavfi "
      "-i color=c=gray:s=1920x1080:r=25 -frames:v %d -vf \"format=bgra%s\" -f null -";
  char filter[512];
  // The leading comma chains drawtext after the format filter. Single quotes hold the caption
  // together, so a quote in kCaption would end the text early.
  snprintf(filter, sizeof filter, ",drawtext=fontfile=%s:text='%s':fontsize=40:fontcolor=white:x=10:y=10", kFontFile,
           kCaption);
  snprintf(with, sizeof with, common, kFrames, filter);
  snprintf(without, sizeof without, common, kFrames, "");
  double perFrame = 0;
  for (auto _ : state) {
    const BenchCost a = BenchRunProgram(with);
    const BenchCost b = BenchRunProgram(without);
    if (a.wall <= 0 || b.wall <= 0) {
      state.SkipWithError("the ffmpeg program did not run");
      return;
    }
    // With 1.5 s of processor time with the filter and 1.0 s without, 0.5 s over 500 frames is 1
    // ms, shown as 1000 in us_per_frame.
    perFrame = (a.cpu - b.cpu) / kFrames;
    // Noise between the runs can make the difference zero or negative, so the reported time is
    // held at 1 ns or more. The counter keeps the unclamped value of the last iteration.
    state.SetIterationTime(perFrame > 0 ? perFrame : 1e-9);
  }
  state.counters["us_per_frame"] = perFrame * 1e6;
}
// The count is fixed because the library would otherwise repeat until the manual times add up to
// its minimum, while each iteration reports one frame's time but costs two whole program runs.
BENCHMARK(BM_FFmpegDrawtext)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

void BM_FillSolid(benchmark::State& state) {
  auto frame = Frame();
  for (auto _ : state) {
    LImageBufferPainterDirect ctx(*frame);
    LPaintSurface::FillRect(ctx, LGuiColorRef::FromRGB8(20, 40, 60), 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  // One frame is 1920 * 1080 * 4 = 8294400 bytes. The cast comes first so the product is worked
  // out in 64 bits; in 32 bits it would overflow from 259 iterations on.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_FillSolid)->Unit(benchmark::kMicrosecond);

void BM_FillLinearGradient(benchmark::State& state) {
  auto frame = Frame();
  LGuiBrushGradientLinear g(0, 0, 0, kH);
  g.AddStop(LGuiColorAlpha(255, 193, 7, 255), 0);
  g.AddStop(LGuiColorAlpha(38, 50, 56, 255), 1);
  for (auto _ : state) {
    LImageBufferPainterDirect ctx(*frame);
    LPaintSurface::FillRect(ctx, g, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_FillLinearGradient)->Unit(benchmark::kMicrosecond);

void BM_FillRadialGradient(benchmark::State& state) {
  auto frame = Frame();
  // Centred, with radii of half the width and half the height, so the corners lie about 1.41 radii
  // out, past the last stop at 1, and the fill covers that outer area as well.
  LGuiBrushGradientRadial g(kW / 2, kH / 2, kW / 2.f, kH / 2.f);
  g.AddStop(LGuiColorAlpha(38, 50, 56, 255), 0);
  g.AddStop(LGuiColorAlpha(79, 195, 247, 255), 1);
  for (auto _ : state) {
    LImageBufferPainterDirect ctx(*frame);
    LPaintSurface::FillRect(ctx, g, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_FillRadialGradient)->Unit(benchmark::kMicrosecond);

void BM_DrawPictureUnscaled(benchmark::State& state) {
  auto frame = Frame();
  std::unique_ptr<LImageBuffer> src(BenchMakePicture(PF_B8G8R8A8, kW, kH, 9));
  LGuiImage image;
  // Loaded once outside the loop, so only the drawing is timed.
  image.SetFromImageBuffer(*src, true);
  for (auto _ : state) {
    LImageBufferPainterDirect ctx(*frame);
    image.Draw(ctx.painter, 0, 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_DrawPictureUnscaled)->Unit(benchmark::kMicrosecond);

void BM_Memcpy(benchmark::State& state) {
  auto frame = Frame();
  std::unique_ptr<LImageBuffer> src(BenchMakePicture(PF_B8G8R8A8, kW, kH, 9));
  // Copies the picture as one block, which relies on rows of exactly 1920 * 4 = 7680 bytes with no
  // padding in both buffers.
  const size_t n = static_cast<size_t>(kW) * kH * 4;
  for (auto _ : state) {
    memcpy(frame->GetData(), src->GetData(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_DrawPictureScaled720To1080(benchmark::State& state) {
  auto frame = Frame();
  std::unique_ptr<LImageBuffer> src(BenchMakePicture(PF_B8G8R8A8, 1280, 720, 9));
  LGuiImage image;
  image.SetFromImageBuffer(*src, true);
  for (auto _ : state) {
    LImageBufferPainterDirect ctx(*frame);
    // Enlarges 1.5 times each way, so 2.25 pixels are written for each one read. The byte count
    // below is of the pixels written, which keeps it comparable with the unscaled draw.
    image.Draw(ctx.painter, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_DrawPictureScaled720To1080)->Unit(benchmark::kMicrosecond);

void BM_SwsScaleBilinear720To1080(benchmark::State& state) {
  auto frame = Frame();
  std::unique_ptr<LImageBuffer> src(BenchMakePicture(PF_B8G8R8A8, 1280, 720, 9));
  // The context is built once, so its filter setup stays out of the timing.
  SwsContext* sws = sws_getContext(1280, 720, AV_PIX_FMT_BGRA, kW, kH, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
  uint8_t* sd[4];
  int ss[4];
  uint8_t* dd[4];
  int ds[4];
  BenchPlanes(*src, sd, ss);
  BenchPlanes(*frame, dd, ds);
  for (auto _ : state) {
    // Passes all 720 source rows as a single slice.
    sws_scale(sws, sd, ss, 0, 720, dd, ds);
    benchmark::ClobberMemory();
  }
  sws_freeContext(sws);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_SwsScaleBilinear720To1080)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform the caller has already set. This must come before the
  // application object, which reads the variable as it is constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt keeps references to these for the life of the application, so they are static. Having its
  // own arguments also leaves the real command line to the benchmark library.
  static int qargc = 1;
  static char name[] = "bench_paint";
  static char* qargv[] = {name, nullptr};
  QGuiApplication app(qargc, qargv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
