// Screen grabs with the pointer, and a recording of the screen into a null
// sink for comparing CPU time with other grabbers (scripts/bench_screen.sh).
// Needs DISPLAY.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/gen/thread.h"
#include "video/screencapture.h"
#include "video/simplecapturethread.h"
#include "video/x11/screengrab.h"

namespace {

// Times X11 grabs with the pointer drawn in, once into a single reused image and once through the
// shared pool, and then measures ten seconds of the capture thread with no encoder behind it. Both
// grabs use the same area and pixel format, so their times can be compared. For the recording,
// NullHelper gives the capture thread a NullSink that counts frames and drops them, which leaves
// the cost of capture and delivery. Each benchmark asks for the display first and skips with an
// error when there is none.
void BM_GrabDisplayWithPointer(benchmark::State& state) {
  LRectangle display;
  if (!LX11GetDisplayRect(display)) {
    state.SkipWithError("no X display");
    return;
  }
  // Limits the area to 1920 x 1080 but never beyond the display: 2560 x 1440 is cut down, 1366 x
  // 768 stays as it is. The label at the end gives the size used.
  LRectangle rect{0, 0, std::min<int32_t>(1920, display.right), std::min<int32_t>(1080, display.bottom)};
  LImageFormat imf;
  imf.pf = PF_B8G8R8A8;
  imf.iWidth = rect.right;
  imf.iHeight = rect.bottom;
  imf.SetDefaultAlignment();
  LImageBuffer image(imf);
  for (auto _ : state) {
    LX11GrabDisplay(image, rect);
    // Drawn after the grab, which would otherwise overwrite the pointer.
    LX11DrawPointer(image, rect, 1.0, 1.0);
    benchmark::DoNotOptimize(image.GetData());
  }
  state.SetLabel(std::to_string(rect.right) + "x" + std::to_string(rect.bottom));
}
BENCHMARK(BM_GrabDisplayWithPointer)->Unit(benchmark::kMillisecond);

// The same grab into a pooled shared segment that the frame keeps.
void BM_GrabDisplayPooledWithPointer(benchmark::State& state) {
  LRectangle display;
  if (!LX11GetDisplayRect(display)) {
    state.SkipWithError("no X display");
    return;
  }
  LRectangle rect{0, 0, std::min<int32_t>(1920, display.right), std::min<int32_t>(1080, display.bottom)};
  LImageFormat imf;
  imf.pf = PF_B8G8R8A8;
  imf.iWidth = rect.right;
  imf.iHeight = rect.bottom;
  imf.SetDefaultAlignment();
  // Starts without a format; each grab is passed imf and supplies the memory.
  LImageBuffer image;
  for (auto _ : state) {
    // A failed grab ends the benchmark, so no time is reported for an image that was not filled.
    if (!LX11GrabDisplayShared(image, rect, imf)) {
      state.SkipWithError("no pooled grab");
      return;
    }
    LX11DrawPointer(image, rect, 1.0, 1.0);
    benchmark::DoNotOptimize(image.GetData());
  }
  state.SetLabel(std::to_string(rect.right) + "x" + std::to_string(rect.bottom));
}
BENCHMARK(BM_GrabDisplayPooledWithPointer)->Unit(benchmark::kMillisecond);

class NullSink : public LVideoSinkBase {
 public:
  int frames = 0;
  // Takes over the capture format unchanged, so the sink asks for no conversion.
  explicit NullSink(LVideoFormat const& format) { vf = format; }
  bool WriteFrame(LVideoFrame const& frame) override {
    ++frames;
    iPosition = frame.iTime;
    return true;
  }
};

class NullHelper : public LVideoCaptureThreadHelper {
 public:
  // A reference of the helper's own keeps the sink alive after the capture thread is deleted, when
  // BM_Record10sAt30 still reads its frame count through the bare pointer.
  LVideoSink hold;
  NullSink* sink = nullptr;
  bool OpenSinks(LProcessInterface&, LVideoFormat const& format, int, unsigned char, LVideoSink& videoSink,
                 LSoundSink&) override {
    sink = new NullSink(format);
    hold = LVideoSink(sink);
    videoSink = hold;
    return true;
  }
  // No display sink, so the recording has no preview adding to its cost.
  LVideoSinkBase* OpenDisplaySink(LVideoSink const&) override { return nullptr; }
};

double CpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One 10 s recording at 30 fps of the whole display with the pointer; the CPU
// time of the process is the figure.
void BM_Record10sAt30(benchmark::State& state) {
  LRectangle display;
  if (!LX11GetDisplayRect(display)) {
    state.SkipWithError("no X display");
    return;
  }
  LScreenCaptureRegister();
  for (auto _ : state) {
    LVideoCaptureDevice device;
    device.SetScreenCaptureDevice(display, 30, 0, nullptr, SIZE{display.right, display.bottom}, false, false, true,
                                  false, 0);
    // Declared before the thread and outliving it, as the thread is deleted within the same
    // iteration.
    NullHelper helper;
    double cpu0 = CpuSeconds();
    LCaptureThreadBase* thread = LSimpleCaptureThread::New(device, "", nullptr, helper, 1, LCAPTURE_SOUND_OFF);
    // The main thread only sleeps here and adds next to no CPU time of its own.
    Sleep(10000);
    // Ask, wait, then delete: the object must not go while its thread still runs. The CPU time is
    // read after this, so it includes starting and stopping.
    thread->StopThreadSoon();
    thread->WaitToStop();
    delete thread;
    double cpu = CpuSeconds() - cpu0;
    state.counters["cpu_s"] = cpu;
    // The sink is null if OpenSinks was not called, which gives 0. At a full 30 fps about 300
    // frames are expected.
    state.counters["frames"] = helper.sink ? helper.sink->frames : 0;
  }
}
BENCHMARK(BM_Record10sAt30)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
