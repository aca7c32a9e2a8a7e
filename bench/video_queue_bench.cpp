// What the capture thread spends to hand a frame to the encoder thread: a
// copy of the grabbed BGRA picture into the queue's buffer, beside converting
// it to YUV420P with the program's own converter (the other way to hand it
// over: a smaller buffer, the conversion then on the capture thread).
#include <benchmark/benchmark.h>

#include "bench/picture_bench.h"
#include "image/convert.h"
#include "video/queuesink.h"

namespace {

// Takes every frame and keeps nothing.
class NullSink : public LVideoSinkBase {
 public:
  explicit NullSink(LVideoFormat const& format) { vf = format; }
  bool WriteFrame(LVideoFrame const& frame) override {
    iPosition = frame.iTime;
    return true;
  }
};

LVideoFormat Bgra(int w, int h) {
  LImageFormat f;
  f.pf = PF_B8G8R8A8;
  f.iWidth = w;
  f.iHeight = h;
  f.SetDefaultAlignment();
  return LVideoFormat(f, 30.0, LAspectRatio());
}

void BM_QueueCopyBGRA(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  LVideoSink output(new NullSink(Bgra(w, h)));
  auto* queue = new LVideoQueueSink(output, LVideoQueueSink::SlotsFor(Bgra(w, h)));
  LVideoSink sink(queue);
  LVideoFrame frame;
  frame.SetFrame(Bgra(w, h), 0);
  LImageBuffer* picture = BenchMakePicture(PF_B8G8R8A8, w, h, 1);
  LImageBufferCopy(frame.imb, *picture);
  int32_t t = 0;
  for (auto _ : state) {
    frame.iTime = t += 33;
    sink->WriteFrame(frame);
  }
  queue->Finish();
  state.counters["dropped"] = queue->GetDroppedCount();
  BenchSetPixelRate(state, w, h);
  delete picture;
}

void BM_ConvertToYUV420P(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  LImageBuffer* src = BenchMakePicture(PF_B8G8R8A8, w, h, 1);
  LImageBuffer* dst = BenchMakePicture(PF_YUV420P, w, h, 1);
  for (auto _ : state) {
    LConvertPixelFormat(*dst, *src);
    benchmark::DoNotOptimize(dst->GetData());
    benchmark::ClobberMemory();
  }
  BenchSetPixelRate(state, w, h);
  delete src;
  delete dst;
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_QueueCopyBGRA)->Name("HandOff/copy_BGRA")->Apply(Sizes);
BENCHMARK(BM_ConvertToYUV420P)->Name("HandOff/convert_YUV420P")->Apply(Sizes);
BENCHMARK_MAIN();
