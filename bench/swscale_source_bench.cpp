// The swscale stage against libswscale called directly: BGRA 1920x1080 to
// YUV420P 1280x720 (stretched, so both do the same work).
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/image_format.h"
#include "encode/swscalesource.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// Compares the scaling stage, driven through the video source interface, with a plain sws_scale
// loop. StillSource is the stage's input: it fills one picture when built, and each ReadFrame
// hands out a reference to that picture's store. It never ends and accepts any seek, so the timed
// loop can ask for as many frames as it needs. Source, stage and scaler context are set up before
// the loops and stay out of the timing.
class StillSource : public LVideoSourceBase {
 public:
  LImageBuffer picture;
  explicit StillSource(LImageFormat const& f) {
    vf = LVideoFormat(f, 25.0, LAspectRatio());
    picture.AllocateNewBuffer(f);
    for (uint32_t i = 0; i < f.CalculateBufferSize(); ++i) picture.GetData()[i] = static_cast<uint8_t>(i * 7);
  }
  // Lends the picture without copying, so only the stage's own work is timed.
  bool ReadFrame(LProcessInterface&, LVideoFrame& frame, unsigned int) override {
    frame.imb.AllocateNewStore(picture.imf, new LImageBufferStoreReference(*picture.GetStore()));
    frame.iTime = 0;
    return true;
  }
  bool Seek(int) override { return true; }
  bool IsEnd() const override { return false; }
};

void BM_SwscaleSource(benchmark::State& state) {
  LVideoSource source(new StillSource(BenchFormat(PF_B8G8R8A8, 1920, 1080)));
  LVideoSource stage(
      new LSwscaleSource(source, LVideoFormat(BenchFormat(PF_YUV420P, 1280, 720), 25.0, LAspectRatio()), true));
  LProcessInterfaceVoid pi;
  LVideoFrame frame;
  for (auto _ : state) {
    if (!stage.ReadFrame(pi, frame, 0)) state.SkipWithError("no frame");
    benchmark::DoNotOptimize(frame.imb.GetData());
  }
}
BENCHMARK(BM_SwscaleSource)->Unit(benchmark::kMillisecond);

void BM_SwscaleDirect(benchmark::State& state) {
  LImageBuffer in(BenchFormat(PF_B8G8R8A8, 1920, 1080));
  // Same byte pattern as in StillSource, so both benchmarks scale the same picture; the cast wraps
  // it, index 37 giving 259 and so 3.
  for (uint32_t i = 0; i < in.imf.CalculateBufferSize(); ++i) in.GetData()[i] = static_cast<uint8_t>(i * 7);
  LImageBuffer out(BenchFormat(PF_YUV420P, 1280, 720));
  SwsContext* c = sws_getContext(1920, 1080, AV_PIX_FMT_BGRA, 1280, 720, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                 nullptr, nullptr);
  const uint8_t* src[4] = {in.GetData(), nullptr, nullptr, nullptr};
  // Strides come from the buffers' own formats, not from width times pixel size, so padding at the
  // end of a row is stepped over. BGRA is packed and needs only the first plane.
  int srcStride[4] = {static_cast<int>(in.imf.nWidthBytes), 0, 0, 0};
  uint8_t* dst[4] = {out.GetData(), out.GetFirstScanLineU(), out.GetFirstScanLineV(), nullptr};
  int dstStride[4] = {static_cast<int>(out.imf.nWidthBytes), static_cast<int>(out.imf.nWidthBytesPlanarU),
                      static_cast<int>(out.imf.nWidthBytesPlanarV), 0};
  for (auto _ : state) {
    // 0 and 1080 pass the whole picture as one slice, so each call produces a complete output
    // frame.
    sws_scale(c, src, srcStride, 0, 1080, dst, dstStride);
    benchmark::DoNotOptimize(out.GetData());
  }
  sws_freeContext(c);
}
BENCHMARK(BM_SwscaleDirect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
