// Decoding one minute of 44.1 kHz stereo MP3 (constant 128 kbit/s and
// variable rate, made with the LAME binding) with the program's decoder and
// with libavcodec's mp3float in the same run. The counter "realtime" is
// seconds of sound decoded per second of work.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "base/gen/genutils.h"
#include "sound/mp3source.h"
#include "tests/sound/mp3_fixtures.h"

namespace {

// Times two decoders on the same generated files, so their figures can be set side by side.
// MinuteFile makes a file on the first request, ahead of the timed loop, and each iteration then
// opens, decodes and closes it from the start. Finish turns the iteration count into the shared
// counter. main deletes the files once the benchmarks are done.
constexpr int kRate = 44100;

std::string const& MinuteFile(bool variable) {
  // One slot per kind, indexed by the flag: 0 constant, 1 variable. An empty slot means not made
  // yet or failed, so a failure is tried again on the next call and callers must check for an
  // empty path.
  static std::string paths[2];
  std::string& p = paths[variable];
  if (p.empty()) {
    p = std::string(P_tmpdir) + (variable ? "/tavio_bench_vbr.mp3" : "/tavio_bench_cbr.mp3");
    LMp3EncodeSettings s;
    s.bConstantBitRate = !variable;
    s.nCBRBitRate = 128;
    s.nVBRMinBitRate = 32;
    s.nVBRMaxBitRate = 320;
    s.nVBRQuality = 4;
    s.nChannelMode = 1;
    std::vector<int> pcm = LMp3MakeSignal(LMp3Signal::Tone, kRate, 2, 60 * kRate);
    std::vector<int> noise = LMp3MakeSignal(LMp3Signal::Noise, kRate, 2, 60 * kRate);
    // Half the tone plus a quarter of the noise peaks at three quarters of full scale, so the sum
    // cannot clip.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = pcm[i] / 2 + noise[i] / 4;
    if (!LMp3EncodeFile(p, s, kRate, 2, pcm)) p.clear();
  }
  return p;
}

void Finish(benchmark::State& state) {
  // The 60 must match the length made in MinuteFile. Ten iterations in half a second give 600 /
  // 0.5 = 1200.
  state.counters["realtime"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_OwnDecoder(benchmark::State& state, bool variable, bool sse) {
  std::string const& path = MinuteFile(variable);
  if (path.empty()) return state.SkipWithError("no LAME to make the file");
  // The flag is global, so it is put back after the loop for the benchmarks that follow. The early
  // return above comes before it is touched.
  unsigned char saved = gbOptCPUSupportSSE;
  gbOptCPUSupportSSE = sse ? 1 : 0;
  std::vector<int> buf(2 * 4608);
  for (auto _ : state) {
    LMP3Source src(path.c_str(), false);
    while (src.GetPositionSample() < src.GetEndSample()) src.Read(buf.data(), 4608);
    benchmark::DoNotOptimize(buf.data());
  }
  gbOptCPUSupportSSE = saved;
  Finish(state);
}

void BM_FFmpegMp3Float(benchmark::State& state, bool variable) {
  std::string const& path = MinuteFile(variable);
  if (path.empty()) return state.SkipWithError("no LAME to make the file");
  // Asked for by name, since the default MP3 decoder of a build may be another one.
  const AVCodec* codec = avcodec_find_decoder_by_name("mp3float");
  for (auto _ : state) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return state.SkipWithError("open");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, fmt->streams[0]->codecpar);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
      // One packet may yield no frame or several, so frames are drained until the decoder wants
      // more input.
      if (avcodec_send_packet(ctx, pkt) >= 0)
        while (avcodec_receive_frame(ctx, frame) >= 0) benchmark::DoNotOptimize(frame->data[0]);
      av_packet_unref(pkt);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
  }
  Finish(state);
}

}  // namespace

BENCHMARK_CAPTURE(BM_OwnDecoder, cbr128, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FFmpegMp3Float, cbr128, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OwnDecoder, vbr, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FFmpegMp3Float, vbr, true)->Unit(benchmark::kMillisecond);
// The same constant-rate file with the SSE flag off; the gap to cbr128 is what that flag gains.
BENCHMARK_CAPTURE(BM_OwnDecoder, cbr128_plain, false, false)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (bool v : {false, true})
    if (!MinuteFile(v).empty()) unlink(MinuteFile(v).c_str());
  return 0;
}
