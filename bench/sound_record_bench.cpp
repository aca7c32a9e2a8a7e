// The recorder thread's work per block (levels, voice activation, writing)
// over generated 48 kHz stereo blocks of 20 ms, without a sound server.
#include <benchmark/benchmark.h>

#include <cmath>

#include "sound/pulse/soundrecpulse.h"
#include "sound/soundrecorder.h"

namespace {

class NullSink : public LSoundSinkBase {
 public:
  NullSink() : LSoundSinkBase(48000, 2) {}
  void Write(int const* buffer, int frames) override {
    benchmark::DoNotOptimize(buffer[0]);
    AddPosition(frames);
  }
};

void BM_RecorderBlock(benchmark::State& state) {
  const bool waiting = state.range(0) != 0;
  LSoundRecorderTemplate<LSoundRecLLPA> rec;
  rec.sink = LSoundSink(new NullSink);
  rec.levels.nChannels = 2;
  rec.dbStart = LdB<signed char>(waiting ? 20 : -127);  // waiting: never loud enough
  rec.dbStop = LdB<signed char>(-127);
  rec.tSilence = LSoundTime(216000000);
  rec.iState = waiting ? LSOUNDREC_WAITING : LSOUNDREC_RECORDING;
  rec.bNotifyPosted = true;  // no main thread here
  constexpr int kFrames = 960;
  rec.AllocateBlocks(kFrames);
  int block[kFrames * 2];
  for (int i = 0; i < kFrames; ++i) block[i * 2] = block[i * 2 + 1] = static_cast<int>(131072 * std::sin(i * 0.13));
  for (auto _ : state) {
    std::copy(block, block + kFrames * 2, rec.pCurrent.get());  // stands for the slot read
    rec.ProcessBlock(kFrames);
  }
  // Items are blocks of 20 ms: seconds recorded per second of work is items/s / 50.
  state.SetItemsProcessed(state.iterations());
  state.counters["cpu_s_per_s_recorded"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / 50.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecorderBlock)->Arg(0)->Arg(1);

// The slot read: S32 to internal samples.
void BM_SlotRead(benchmark::State& state) {
  LSoundRecLLPABuffer slot;
  slot.Allocate(2, 960);
  int out[960 * 2];
  for (auto _ : state) {
    slot.nFilled.store(960);
    benchmark::DoNotOptimize(slot.Read(out, 512, false, 2));
  }
  state.counters["cpu_s_per_s_recorded"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / 50.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SlotRead);

}  // namespace

BENCHMARK_MAIN();
