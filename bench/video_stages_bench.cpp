// The pixel-format stage and the deinterlacer on the sizes they see in a recording.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/image_format.h"
#include "image/deinterlace.h"
#include "video/convertformat.h"
#include "video/framerate.h"

namespace {

// Times the BGRA to YUV420P stage on full HD pictures, and the program's deinterlacer beside a
// plain version of the row filter on 720x576. Fill() gives the pictures a repeatable pattern whose
// offset shifts every 512 bytes. LendingSource feeds the stage without copying, while both
// deinterlacing loops keep working on one picture, so later iterations do not see the fresh
// pattern. SetRate() reports all three in the same unit.
void Fill(LImageBuffer& b) {
  uint8_t* p = b.GetData();
  const uint32_t n = b.imf.CalculateBufferSize();
  for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
}

// Lends the same picture as every frame, so only the stage's own work is measured.
class LendingSource : public LVideoSourceBase {
 public:
  LImageBuffer picture;
  int nNext = 0;
  explicit LendingSource(LImageFormat const& f) {
    vf = LVideoFormat(f, 30.0, LAspectRatio());
    picture.AllocateNewBuffer(f);
    Fill(picture);
  }
  bool ReadFrame(LProcessInterface&, LVideoFrame& frame, unsigned int) override {
    frame.imb.AllocateNewStore(picture.imf, new LImageBufferStoreReference(*picture.GetStore()));
    // Times advance 0, 33, 66, close to the 30 fps declared in vf, although the picture stays the
    // same.
    frame.iTime = 33 * nNext++;
    return true;
  }
  bool Seek(int) override { return true; }
  bool IsEnd() const override { return false; }
};

void SetRate(benchmark::State& state, int w, int h) {
  // The value is for one iteration, as this flag multiplies it by the iteration count before
  // dividing by time: 1920x1080 passes 2.0736. Chroma samples are not counted.
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(w) * h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PixelFormatStage(benchmark::State& state) {
  const int w = 1920, h = 1080;
  LVideoSource s = LVPConvertPixelFormat::OpenSource(LVideoSource(new LendingSource(BenchFormat(PF_B8G8R8A8, w, h))),
                                                     PF_YUV420P);
  LProcessInterfaceVoid pi;
  LVideoFrame frame;
  for (auto _ : state) {
    s.ReadFrame(pi, frame, 0);
    benchmark::DoNotOptimize(frame.imb.GetData());
  }
  SetRate(state, w, h);
}

void BM_Deinterlace(benchmark::State& state) {
  const int w = 720, h = 576;
  LVideoFrame frame;
  frame.SetFrame(BenchFormat(PF_YUV420P, w, h), 0);
  Fill(frame.imb);
  for (auto _ : state) {
    DeinterlaceFrame(frame);
    benchmark::DoNotOptimize(frame.imb.GetData());
  }
  SetRate(state, w, h);
}

// The row filter written plainly from a copy of the plane, as the FFmpeg adapter had it,
// for comparison (FFmpeg itself no longer has the routine).
void PlainPlane(uint8_t* plane, int stride, int width, int height, std::vector<uint8_t>& copy) {
  // The filter for row y needs the unfiltered row y - 2, which the loop has already overwritten in
  // the plane, so it reads from this copy. The copy is packed to width, without the plane's
  // padding, and its storage is reused between calls.
  copy.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) memcpy(&copy[static_cast<size_t>(y) * width], plane + y * stride, width);
  // Rows outside the plane repeat the nearest edge row: for y = 1 the row at -1 becomes row 0, and
  // for the last row of an even height p1 and p2 are that row itself.
  auto r = [&](int y) { return &copy[static_cast<size_t>(std::clamp(y, 0, height - 1)) * width]; };
  for (int y = 1; y < height; y += 2) {
    const uint8_t *m2 = r(y - 2), *m1 = r(y - 1), *c = r(y), *p1 = r(y + 1), *p2 = r(y + 2);
    uint8_t* d = plane + y * stride;
    for (int x = 0; x < width; ++x) {
      // The weights -1, 4, 2, 4, -1 add up to 8, so adding 4 and shifting by 3 gives a rounded
      // average: five values of 100 give 804 >> 3 = 100. The negative weights can overshoot, hence
      // the clamp: 0, 255, 255, 255, 0 gives 319 and is stored as 255.
      int sum = -m2[x] + (m1[x] << 2) + (c[x] << 1) + (p1[x] << 2) - p2[x];
      sum = (sum + 4) >> 3;
      d[x] = static_cast<uint8_t>(sum < 0 ? 0 : sum > 255 ? 255 : sum);
    }
  }
}

void BM_DeinterlacePlain(benchmark::State& state) {
  const int w = 720, h = 576;
  LImageBuffer b(BenchFormat(PF_YUV420P, w, h));
  Fill(b);
  std::vector<uint8_t> copy;
  for (auto _ : state) {
    PlainPlane(b.GetData(), static_cast<int>(b.imf.nWidthBytes), w, h, copy);
    // Chroma planes have half the width and height, 360x288 here, and each has its own stride.
    PlainPlane(b.GetFirstScanLineU(), static_cast<int>(b.imf.nWidthBytesPlanarU), w / 2, h / 2, copy);
    PlainPlane(b.GetFirstScanLineV(), static_cast<int>(b.imf.nWidthBytesPlanarV), w / 2, h / 2, copy);
    benchmark::DoNotOptimize(b.GetData());
  }
  SetRate(state, w, h);
}

}  // namespace

BENCHMARK(BM_PixelFormatStage)->Name("PixelFormatStage/BGRA_to_YUV420P/1920x1080");
BENCHMARK(BM_Deinterlace)->Name("Deinterlace/YUV420P/720x576");
BENCHMARK(BM_DeinterlacePlain)->Name("Deinterlace/YUV420P/720x576/plain");
BENCHMARK_MAIN();
