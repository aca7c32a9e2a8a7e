// Repaint requests from a worker: the main thread's time until the view is
// painted, merged by the paint control beside the same requests handled one
// by one (each marking its rectangle, Qt joining the marks). And a batch of
// 1000 lines beside 1000 single lines.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "gui/paintcontrol.h"
#include "gui/qt/events.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/window.h"
#include "image/image.h"
#include "image/imagebuffer.h"

namespace {

// Times how long the main thread needs, after a burst of repaint requests from a worker, until the
// next paint, and apart from that how fast batched and single lines are drawn into an image. Both
// repaint benchmarks share one Scene with two panes: one control takes Update calls directly, the
// other gets posted events whose handler marks a rectangle. The worker is joined while the timer
// is paused, so the timed part is only the main thread running events until a paint counter moves.
// The line benchmarks need no window and draw on a Canvas of their own.
constexpr int kRequests = 1000;
constexpr uint32_t kPlainRequest = LFourCC("PaiX");

class Counter : public LPaintControl {
 public:
  std::atomic<int> paints{0};
  void Paint(LPaintContext& ctx) override {
    ++paints;
    FillRect(ctx, LGuiColorRef::FromRGB8(30, 60, 90), 0, 0, iWidth, iHeight);
  }
};

struct Scene {
  LWindow w;
  Counter merged, plain;
  EventHandlerRef plainHandler = nullptr;
  uint64_t plainGuard = 0;

  Scene() {
    w.CreateCarbonWindow(640, 320, kDocumentWindowClass, kWindowNoAttributes, 0);
    for (int i = 0; i < 2; ++i) {
      // The ids tie each pane to a control: i = 0 gives 900 at x 0 and i = 1 gives 901 at x 320,
      // the same ids that Init gets below.
      ControlRef pane = LQtCreateUserPane(w.hRootControl, LQtRect{i * 320, 0, 320, 320});
      LWindow::_SetControlID(pane, 900 + i);
    }
    merged.Init(w, 900);
    plain.Init(w, 901);
    static const LQtEventTypeSpec kType{kEventClassCommand, kPlainRequest};
    EventTargetRef target = LQtGetControlEventTarget(plain.hControl);
    plainHandler = LQtInstallEventHandler(target, PlainProc, 1, &kType, this);
    // Read once here, before a worker exists; the worker posts through this value and not through
    // the target itself.
    plainGuard = LQtGetPostGuard(target);
    LQtShowWindow(w.hwndDlg, true);
    LQtSelectWindow(w.hwndDlg);
    // Up to 50 rounds of at most 10 ms let the paints caused by showing the window pass.
    // WaitPainted ends at the first paint it sees, so a late one would be taken for the answer to
    // the requests.
    for (int i = 0; i < 50; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  ~Scene() {
    LQtRemoveEventHandler(plainHandler);
    merged.DestroyPaintControl();
    plain.DestroyPaintControl();
    w.DestroyCommon();
    QApplication::processEvents();
  }
  static bool PlainProc(LQtEvent& e, void* user) {
    auto* s = static_cast<Scene*>(user);
    int32_t* r = nullptr;
    if (e.Get(kEventParamPaintRect, r) && r) LQtRedrawControlRect(s->plain.hControl, LQtRect{r[0], r[1], r[2], r[3]});
    // The event carries a bare pointer, so the array is freed here whether or not a rectangle was
    // marked; delete[] accepts null.
    delete[] r;
    return true;
  }
  static void Free(const LQtEvent& e) {
    int32_t* r = nullptr;
    if (e.Get(kEventParamPaintRect, r)) delete[] r;
  }
};

Scene& TheScene() {
  // Made on first use and kept until the process ends, so both benchmarks work on the same window.
  // The QApplication must exist before the first call.
  static Scene* scene = new Scene;
  return *scene;
}

// Spreads requests in a repeatable way: i = 9 with span 300 gives 333 % 300 = 33. Results stay in
// 0 to span - 1 for i >= 0, so a 10 x 10 request with span 300 ends at 309 at most, inside the
// 320-wide pane.
int32_t Coord(int i, int span) { return (i * 37) % span; }

// Sleeps in the event loop between events. A repaint must already be pending, or the count does
// not change and the call does not return.
void WaitPainted(std::atomic<int>& paints, int before) {
  while (paints.load() == before) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void BM_RepaintRequestsMerged(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) {
    state.PauseTiming();
    // The join blocks the main thread, so no event is handled before all the requests are in.
    std::thread([&] {
      for (int i = 0; i < kRequests; ++i) s.merged.Update(Coord(i, 300), Coord(i * 7, 300), 10, 10);
    }).join();
    const int before = s.merged.paints;
    state.ResumeTiming();
    WaitPainted(s.merged.paints, before);
  }
  state.counters["requests"] = kRequests;
}
BENCHMARK(BM_RepaintRequestsMerged)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RepaintRequestsOneByOne(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) {
    state.PauseTiming();
    std::thread([&] {
      for (int i = 0; i < kRequests; ++i) {
        LQtEvent e(kEventClassCommand, kPlainRequest);
        // Each request needs its own array, because the handler deletes it after use.
        int32_t* r = new int32_t[4]{Coord(i, 300), Coord(i * 7, 300), 10, 10};
        e.Set(kEventParamPaintRect, r);
        LQtPostEvent(s.plainGuard, e, Scene::Free);
      }
    }).join();
    const int before = s.plain.paints;
    state.ResumeTiming();
    WaitPainted(s.plain.paints, before);
  }
  state.counters["requests"] = kRequests;
}
BENCHMARK(BM_RepaintRequestsOneByOne)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- lines

struct Canvas {
  LImageBuffer buffer;
  Canvas() {
    // The size matches the spans 1280 and 720 given to Coord, so the line ends stay inside the
    // image.
    LImage::New(buffer, 1280, 720, PF_B8G8R8A8);
    buffer.Clear(LPixelColour(255, 255, 255, 255));
  }
};

void BM_LineBatch1000(benchmark::State& state) {
  Canvas c;
  for (auto _ : state) {
    LImageBufferPainterDirect ctx(c.buffer);
    LPaintSurface surface;
    // Made and destroyed in each iteration, so its set-up and destruction count along with the
    // 1000 Adds.
    auto batch = std::make_unique<LDrawMultiLinesTemplate<1000ul>>(surface, ctx, LGuiColorRef::FromRGB8(0, 0, 0));
    for (int i = 0; i < 1000; ++i) batch->Add(Coord(i, 1280), Coord(i * 3, 720), Coord(i * 11, 1280), Coord(i * 5, 720));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LineBatch1000)->Unit(benchmark::kMicrosecond);

void BM_DrawLine1000(benchmark::State& state) {
  Canvas c;
  for (auto _ : state) {
    LImageBufferPainterDirect ctx(c.buffer);
    // The pen is set once per 1000 lines. Colour and coordinates equal those of the batch, which
    // makes the two item rates comparable.
    LPaintSurface::SetPen(ctx, LGuiSolidPen(LGuiColorRef::FromRGB8(0, 0, 0)));
    for (int i = 0; i < 1000; ++i)
      LPaintSurface::DrawLine(ctx, Coord(i, 1280), Coord(i * 3, 720), Coord(i * 11, 1280), Coord(i * 5, 720));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DrawLine1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform already set in the environment. It has to come before the
  // QApplication, which picks its platform when constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
