// The live preview on an X server (scripts/bench_preview.sh starts a private
// one): 1080p frames written from a worker at 30 fps into a 960 x 540 control
// for 10 s, per renderer; and the ring copy beside memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "bench/image_format.h"
#include "base/gen/settings.h"
#include "base/gen/thread.h"
#include "base/linux/eventloop.h"
#include "base/linux/mainthread.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/widgets/videorender.h"
#include "gui/window.h"

namespace {

// Sends 1080p frames from a worker through the render sink into a real window to find the rate
// shown and the CPU cost, and compares the ring's frame copy with a plain memcpy. Writer opens the
// sink on its own thread and paces the frames, Handler creates the control in the window, and the
// main thread runs the Qt event loop meanwhile. The order in the preview matters: wait for the
// control, measure for ten seconds, stop the writer with events still running, and only then
// destroy the window.
LVideoFormat Fmt(int w, int h) {
  const LImageFormat f = BenchFormat(PF_B8G8R8A8, w, h);
  return LVideoFormat(f, 30, LAspectRatio());
}

void Fill(LVideoFrame& f, int time) {
  f.SetFrame(Fmt(1920, 1080), time);
  const uint32_t stride = f.imb.imf.nWidthBytes;
  // Gives each row one grey value that depends on the time: row 300 at time 0 gets 300 & 0xFF =
  // 44. The next time moves the pattern up by a row, so successive frames differ.
  for (int y = 0; y < 1080; ++y) memset(f.imb.GetData() + y * stride, (y + time) & 0xFF, stride);
}

void BM_RingCopy(benchmark::State& state) {
  LVideoRenderFrame ring;
  ring.InitFrame(Fmt(1920, 1080));
  LVideoFrame f;
  Fill(f, 0);
  for (auto _ : state) {
    ring.CopyFrom(f);
    benchmark::DoNotOptimize(ring.frame.imb.GetData());
  }
  // Counts the whole buffer, as BM_Memcpy does, so the two byte rates can be set side by side.
  state.SetBytesProcessed(state.iterations() * f.imb.imf.CalculateBufferSize());
}
BENCHMARK(BM_RingCopy);

void BM_Memcpy(benchmark::State& state) {
  LVideoFrame src, dst;
  Fill(src, 0);
  // Writing the target beforehand keeps the first touch of its memory out of the timing.
  Fill(dst, 1);
  const size_t n = src.imb.imf.CalculateBufferSize();
  for (auto _ : state) {
    memcpy(dst.imb.GetData(), src.imb.GetData(), n);
    benchmark::DoNotOptimize(dst.imb.GetData());
  }
  state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_Memcpy);

struct Handler : LVideoRenderOpenGLControlHandler {
  LWindow& window;
  explicit Handler(LWindow& w) : window(w) {}
  void EvControlCreate(LVideoDisplaySinkCallbackInterWins const& ids, LVideoFormat const& format) override {
    // The id 500 must be the one given to the pane in BM_Preview and to the sink in Writer.
    LVideoRenderControlCreate(*this, window, 500, ids, format);
  }
};

class Writer : public LThread {
 public:
  Handler& handler;
  explicit Writer(Handler& h) : handler(h) {}
  void ThreadFunction() override {
    LVideoSink sink =
        LVideoOpenRenderSink(handler, handler.window, 500, Fmt(1920, 1080), LVideoDisplaySinkCallbackInterWins(), {});
    LVideoFrame f;
    const unsigned int start = LGetTickCountMS();
    for (int i = 0; !IsToStop(); ++i) {
      Fill(f, i);
      sink->WriteFrame(f);
      // Frames are due at times counted from the start, 33, 66 and 100 ms for the first three, so
      // rounding does not add up. A late frame gives due <= 0 and the next follows without a wait.
      const int due = (i + 1) * 1000 / 30 - static_cast<int>(LGetTickCountMS() - start);
      if (due > 0 && ProcessWait(static_cast<unsigned int>(due)) == 1) break;
    }
  }
};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // User and system time of all threads in the process, so the writer's filling of frames is
  // included.
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for ms, sleeping while there is nothing to do: a
// polling loop would add CPU of its own to what is measured.
void RunEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Frames shown per second and CPU ms per shown frame, as counters.
void BM_Preview(benchmark::State& state) {
  const int renderer = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // Has to be set before the writer opens its sink, so that the control is made with the chosen
    // renderer.
    LUserSettingSet<int>("Settings", "VideoRenderer", renderer);
    LWindow w;
    w.CreateCarbonWindow(960, 540, kDocumentWindowClass, kWindowCloseBoxAttribute, 0);
    LQtRequestWindowGLSurface(w.hwndDlg);
    ControlRef pane = LQtCreateUserPane(w.hRootControl, LQtRect{0, 0, 960, 540});
    LWindow::_SetControlID(pane, 500);
    w.ShowWindow(true);
    QApplication::processEvents();
    Handler handler(w);
    Writer writer(handler);
    const double cpu0 = CpuSeconds();
    writer.Start(20);
    while (!handler.HasControl()) RunEventsFor(5);
    auto* control = dynamic_cast<LVideoRenderTemplate*>(handler.controlSink.Get());
    // When GL was asked for but the paint control came instead, the run is marked as an error, so
    // its figures cannot pass for those of GL.
    if (renderer && dynamic_cast<LVideoRenderPaintControl*>(control)) state.SkipWithError("no GL on this server");
    RunEventsFor(10000);
    // Taken before the writer is stopped, to match the ten seconds: 300 frames shown give 30.0 per
    // second.
    const uint32_t shown = control ? control->nShown.load() : 0;
    // This only asks the thread to stop. Events go on until bActive drops, because the thread uses
    // handler and w, which are locals of this iteration.
    writer.StopThreadSoon();
    while (writer.bActive) RunEventsFor(5);
    const double cpu = CpuSeconds() - cpu0;
    state.counters["shown_fps"] = shown / 10.0;
    // For example, 6 s of CPU over 300 shown frames is 20 ms each; with none shown the result is 0
    // instead of a division by zero.
    state.counters["cpu_ms_per_shown"] = shown ? cpu * 1000.0 / shown : 0;
    w.DestroyCommon();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_Preview)->Arg(0)->Arg(1)->ArgName("gl")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // QApplication keeps references to its argument count and array, so they must live as long as it
  // does. Separate ones leave the real arguments to the benchmark library.
  static int qargc = 1;
  static char name[] = "bench_preview";
  static char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  LThreadRunOnMainThread::Init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  LThreadRunOnMainThread::Destroy();
  return 0;
}
