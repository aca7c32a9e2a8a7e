// Hand-over of work items from worker threads to the main thread's event loop.
#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <memory>
#include <vector>

#include "base/gen/thread.h"
#include "base/linux/mainthread.h"

namespace {

class CountItem : public LThreadRunOnMainThreadData {
 public:
  std::atomic<int64_t>& ran;
  explicit CountItem(std::atomic<int64_t>& r) : ran(r) {}
  void MainThreadFunction() override { ran.fetch_add(1, std::memory_order_relaxed); }
};

void TurnLoopUntil(const std::atomic<int64_t>& ran, int64_t target) {
  QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
  while (ran.load(std::memory_order_relaxed) < target) d->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// A worker that posts `count` items each time it is triggered.
class Poster : public LThread {
 public:
  LSignalObject trigger;
  LThreadRunOnMainThread& carrier;
  std::atomic<int64_t>& ran;
  int count;
  Poster(LThreadRunOnMainThread& c, std::atomic<int64_t>& r, int n) : carrier(c), ran(r), count(n) {}
  ~Poster() override { StopThreadNow(); }

 protected:
  void ThreadFunction() override {
    while (ProcessWaitSignal(trigger, LWaitForever) == 0) {
      trigger.Reset();
      for (int i = 0; i < count; ++i) carrier.RunOnMainThread(new CountItem(ran));
    }
  }
};

// One item from a worker to the main thread and run there: the round trip of
// waking the worker, posting, waking the main loop and dispatching.
void BM_PostLatency(benchmark::State& state) {
  LThreadRunOnMainThread carrier;
  std::atomic<int64_t> ran{0};
  Poster poster(carrier, ran, 1);
  poster.Start(20);
  int64_t target = 0;
  for (auto _ : state) {
    poster.trigger.Signal();
    TurnLoopUntil(ran, ++target);
  }
  poster.StopThreadNow();
}
BENCHMARK(BM_PostLatency)->UseRealTime();

// Items per second delivered from 4 workers posting at once.
void BM_PostThroughput4Workers(benchmark::State& state) {
  constexpr int kWorkers = 4;
  const int perWorker = static_cast<int>(state.range(0));
  LThreadRunOnMainThread carrier;
  std::atomic<int64_t> ran{0};
  std::vector<std::unique_ptr<Poster>> posters;
  for (int w = 0; w < kWorkers; ++w) {
    posters.push_back(std::make_unique<Poster>(carrier, ran, perWorker));
    posters.back()->Start(20);
  }
  int64_t target = 0;
  for (auto _ : state) {
    target += int64_t{kWorkers} * perWorker;
    for (auto& p : posters) p->trigger.Signal();
    TurnLoopUntil(ran, target);
  }
  for (auto& p : posters) p->StopThreadNow();
  state.SetItemsProcessed(target);
}
BENCHMARK(BM_PostThroughput4Workers)->Arg(1000)->Arg(10000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  LThreadRunOnMainThread::Init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  LThreadRunOnMainThread::Destroy();
  return 0;
}
