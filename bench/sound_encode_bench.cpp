// LAME and AAC encoding of one minute of 48 kHz stereo; the counter
// "realtime" is seconds of sound encoded per second of work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "encode/soundencoder.h"

namespace {
// Measures how fast two encoders turn one synthetic minute into packets. Minute() builds the
// interleaved samples once, and EncodeMinute fetches them before its timed loop, so the synthesis
// is not timed. Each iteration makes a fresh encoder, feeds it blocks, drains the packets after
// each block, then flushes and drains again; construction and destruction count towards the time.
constexpr int kRate = 48000;
constexpr int kFrames = 60 * kRate;

std::vector<int> const& Minute() {
  static std::vector<int> s = [] {
    std::vector<int> v(2 * static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
      double t = static_cast<double>(i) / kRate;
      v[2 * i] = static_cast<int>(200000 * std::sin(2 * 3.14159265 * 440 * t) + 50000 * std::sin(2 * 3.14159265 * 3000 * t));
      v[2 * i + 1] = static_cast<int>(200000 * std::sin(2 * 3.14159265 * 660 * t));
    }
    return v;
  }();
  return s;
}

void Drain(LSoundEncoder& e, LMediaPacket& p, int64_t& bytes) {
  while (e.GetNextPacket(p)) bytes += p.nSize;
}

template <class Make>
void EncodeMinute(benchmark::State& state, Make make) {
  std::vector<int> const& s = Minute();
  int64_t bytes = 0;
  for (auto _ : state) {
    auto e = make();
    LMediaPacket p;
    for (int at = 0; at < kFrames; at += 2048) {
      // 2880000 frames are not a multiple of 2048: after 1406 full blocks std::min cuts the last
      // one to 512 frames, so the read stays inside the buffer.
      e->Encode(s.data() + 2 * static_cast<size_t>(at), std::min(2048, kFrames - at));
      Drain(*e, p, bytes);
    }
    e->Flush();
    Drain(*e, p, bytes);
  }
  state.counters["realtime"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // bytes runs over all iterations, hence the division by their count: 1200000 bytes per encoded
  // minute give 160 kbit/s.
  state.counters["kbit/s"] = static_cast<double>(bytes) * 8 / 1000 / 60 / static_cast<double>(state.iterations());
}

void BM_LameCBR160(benchmark::State& state) {
  EncodeMinute(state, [] {
    LMp3EncodeSettings settings;
    settings.bConstantBitRate = true;
    settings.nCBRBitRate = 160;
    settings.bHighQuality = true;
    bool failed = false;
    return std::make_unique<LSoundEncoderMP3>(kRate, 2, 160, settings, failed);
  });
}
BENCHMARK(BM_LameCBR160)->Unit(benchmark::kMillisecond);

void BM_AAC128(benchmark::State& state) {
  EncodeMinute(state, [] { return std::make_unique<LSoundEncoderAAC>(kRate, 2, 128, true); });
}
BENCHMARK(BM_AAC128)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
