// Rate conversion of stereo sound beside libswresample doing the same in the
// same run, the peak limiter, and the surround remix on libswresample. Each counter "rtf" is the real-time factor:
// seconds of sound produced per second of processing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "sound/convchannels.h"
#include "sound/convertrate.h"

namespace {
constexpr int kBlock = 2048;  // frames per read, as the capture path reads

// One second of a stereo tone at a rate, repeated for ever.
class LoopSource : public LSoundSourceBase {
 public:
  std::vector<int> tone;
  int32_t iPos = 0;
  LoopSource(int rate, double amplitude) : LSoundSourceBase(rate, 2, LSOUND_PEAK_BOUND), tone(2 * rate) {
    for (int i = 0; i < rate; ++i) {
      tone[2 * i] = static_cast<int>(amplitude * std::sin(2 * M_PI * 1000.0 * i / rate));
      tone[2 * i + 1] = static_cast<int>(amplitude * std::sin(2 * M_PI * 1500.0 * i / rate));
    }
  }
  void Read(int* buffer, int frames) override {
    while (frames > 0) {
      int at = iPos % iRate, n = std::min(frames, iRate - at);
      memcpy(buffer, tone.data() + 2 * at, static_cast<size_t>(n) * 2 * sizeof(int));
      buffer += 2 * n;
      frames -= n;
      iPos += n;
      if (iPos >= 1000 * iRate) iPos -= 1000 * iRate;
    }
  }
  int32_t GetPositionSample() const override { return iPos; }
  int32_t GetEndSample() const override { return INT32_MAX; }
};

void SetRtf(benchmark::State& state, double secondsPerIteration) {
  state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * secondsPerIteration,
                                             benchmark::Counter::kIsRate);
}

// One second of output per iteration, read in blocks.
void BM_ConvertRate(benchmark::State& state) {
  int from = static_cast<int>(state.range(0)), to = static_cast<int>(state.range(1));
  LSoundSource src(new LoopSource(from, 300000));
  LSPConvertRate process(to, false);
  LSoundSource conv = process.OpenSource(src);
  std::vector<int> out(2 * kBlock);
  for (auto _ : state) {
    for (int done = 0; done < to; done += kBlock) conv->Read(out.data(), std::min(kBlock, to - done));
    benchmark::DoNotOptimize(out.data());
  }
  SetRtf(state, 1.0);
}

// libswresample with its default filter on the same interleaved 32-bit
// stereo: one second of input per iteration, in blocks of the same size.
void BM_Swresample(benchmark::State& state) {
  int from = static_cast<int>(state.range(0)), to = static_cast<int>(state.range(1));
  LoopSource src(from, 300000);
  std::vector<int> in(2 * from);
  src.Read(in.data(), from);
  for (int& v : in) v *= 4096;  // the full 32-bit scale that libswresample expects
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  SwrContext* swr = nullptr;
  if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S32, to, &stereo, AV_SAMPLE_FMT_S32, from, 0, nullptr) < 0 ||
      swr_init(swr) < 0) {
    state.SkipWithError("libswresample cannot be set up");
    swr_free(&swr);
    return;
  }
  int outCapacity = static_cast<int>(static_cast<int64_t>(kBlock) * to / from) + 256;
  std::vector<int> out(2 * outCapacity);
  for (auto _ : state) {
    for (int done = 0; done < from; done += kBlock) {
      int n = std::min(kBlock, from - done);
      const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(in.data() + 2 * done)};
      uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
      swr_convert(swr, outPlanes, outCapacity, inPlanes, n);
    }
    benchmark::DoNotOptimize(out.data());
  }
  swr_free(&swr);
  SetRtf(state, 1.0);
}

// One second of 48 kHz stereo per iteration. An overdriven tone keeps the
// gain below unity all the time; a quiet one takes the copying path.
void BM_PeakLimit(benchmark::State& state) {
  double amplitude = state.range(0) ? 4.0 * LSOUND_FULL_SCALE : 0.5 * LSOUND_FULL_SCALE;
  LSoundSource src(new LoopSource(48000, amplitude));
  LSPPeakLimit process(524272);
  LSoundSource limited = process.OpenSource(src);
  std::vector<int> out(2 * kBlock);
  for (auto _ : state) {
    for (int done = 0; done < 48000; done += kBlock) limited->Read(out.data(), std::min(kBlock, 48000 - done));
    benchmark::DoNotOptimize(out.data());
  }
  SetRtf(state, 1.0);
}

// The remix table as the FFmpeg binding fills it, here on libswresample
// linked directly.
void* SwrCreate(uint64_t outMask, uint64_t inMask, int rate) {
  AVChannelLayout in, out;
  if (av_channel_layout_from_mask(&in, inMask) < 0 || av_channel_layout_from_mask(&out, outMask) < 0) return nullptr;
  SwrContext* swr = nullptr;
  if (swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLT, rate, &in, AV_SAMPLE_FMT_FLT, rate, 0, nullptr) < 0 ||
      swr_init(swr) < 0) {
    swr_free(&swr);
    return nullptr;
  }
  return swr;
}
int SwrConvert(void* context, float* out, int outFrames, float const* in, int inFrames) {
  uint8_t* o[1] = {reinterpret_cast<uint8_t*>(out)};
  const uint8_t* i[1] = {reinterpret_cast<const uint8_t*>(in)};
  return swr_convert(static_cast<SwrContext*>(context), o, outFrames, i, inFrames);
}
void SwrFree(void* context) {
  SwrContext* swr = static_cast<SwrContext*>(context);
  swr_free(&swr);
}
const LSoundRemixFunctions kSwrRemix = {SwrCreate, SwrConvert, SwrFree};

// Six channels at 48 kHz, one second per iteration, remixed to stereo.
class SixChannels : public LSoundSourceBase {
 public:
  SixChannels() : LSoundSourceBase(48000, 6, LSOUND_PEAK_BOUND) {}
  void Read(int* buffer, int frames) override {
    for (int i = 0; i < frames * 6; ++i) buffer[i] = (i * 7919) % 600000 - 300000;
  }
  int32_t GetPositionSample() const override { return 0; }
  int32_t GetEndSample() const override { return INT32_MAX; }
};

void BM_SurroundMix(benchmark::State& state) {
  LSoundRemixRegister(&kSwrRemix);
  LSoundSource src(new SixChannels);
  LSoundSource mix = LPRSurroundSoundMix(LSpeakerLayout5Point1, LSpeakerLayoutStereo).OpenSource(src);
  if (!static_cast<LPRSurroundSoundMixBase*>(mix.Get())->bReady) state.SkipWithError("remix not ready");
  std::vector<int> out(2 * kBlock);
  for (auto _ : state) {
    for (int done = 0; done < 48000; done += kBlock) mix->Read(out.data(), std::min(kBlock, 48000 - done));
    benchmark::DoNotOptimize(out.data());
  }
  LSoundRemixRegister(nullptr);
  SetRtf(state, 1.0);
}

#define RATE_PAIRS ->Args({48000, 44100})->Args({44100, 48000})->Args({192000, 44100})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ConvertRate) RATE_PAIRS;
BENCHMARK(BM_Swresample) RATE_PAIRS;
BENCHMARK(BM_SurroundMix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakLimit)->ArgName("overdriven")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
