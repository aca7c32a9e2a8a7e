// The file reader: decoding 1080p H.264 into BGRA frames through its video
// source (and into its own YUV 4:2:0 without conversion), and the latency of
// random accurate seeks in a 10 s file.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "encode/ffmpegsource.h"
#include "encode/swscalesource.h"
#include "tests/encode/mediafile_maker.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {

// 10 s of 1920x1080 at 30 fps, a key frame every 2 s, made once per run.
const std::string& TestFile() {
  static std::string path;
  if (!path.empty()) return path;
  char dir[] = "/tmp/tavio-decode-bench-XXXXXX";
  if (!mkdtemp(dir)) return path;
  std::string p = std::string(dir) + "/hd.mp4";
  LTestMediaSpec spec;
  spec.container = "mp4";
  spec.videoCodec = AV_CODEC_ID_H264;
  spec.width = 1920;
  spec.height = 1080;
  spec.fps = 30;
  spec.gop = 60;
  spec.frames = 300;
  spec.bitRate = 8000000;
  spec.textured = true;
  std::string error;
  if (!LTestMakeMediaFile(p, spec, &error)) {
    fprintf(stderr, "cannot make the test file: %s\n", error.c_str());
    return path;
  }
  path = p;
  static struct Cleanup {
    std::string file, folder;
    ~Cleanup() {
      unlink(file.c_str());
      rmdir(folder.c_str());
    }
  } cleanup{p, dir};
  return path;
}

struct Reader {
  LFFMPEGSourceManager* m = new LFFMPEGSourceManager;
  LCountedPtr<LFFMPEGSourceManagerVideoBase> vref{m};
  LVideoSource video;
  bool Open(const std::string& path) {
    if (!m->Open(path.c_str())) return false;
    video = m->GetVideoSource(vref);
    return !video->Error() && m->Init();
  }
};

void Decode(benchmark::State& state, bool toBGRA) {
  const std::string& path = TestFile();
  Reader r;
  if (path.empty() || !r.Open(path)) {
    state.SkipWithError("cannot open the test file");
    return;
  }
  LVideoSource source = r.video;
  if (toBGRA) {
    LVideoFormat f = r.video->GetFormat();
    f.pf = PF_B8G8R8A8;
    f.iBufferEncoding = 0;
    f.SetDefaultAlignment();
    source = LVideoSource(new LSwscaleSource(r.video, f, true));
    if (source->Error()) {
      state.SkipWithError("no scaler");
      return;
    }
  }
  LProcessInterfaceVoid pi;
  LVideoFrame frame;
  int64_t frames = 0;
  for (auto _ : state) {
    if (!source.ReadFrame(pi, frame, LFFMPEG_TIMEOUT_UNLIMITED)) {
      state.PauseTiming();
      source.Seek(0);
      state.ResumeTiming();
      continue;
    }
    benchmark::DoNotOptimize(frame.imb.GetData());
    ++frames;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_Decode1080pToBGRA(benchmark::State& state) { Decode(state, true); }
void BM_Decode1080pNative(benchmark::State& state) { Decode(state, false); }

// A seek to a random time and the frame there (decoded from the key frame before it).
void BM_RandomSeek1080p(benchmark::State& state) {
  const std::string& path = TestFile();
  Reader r;
  if (path.empty() || !r.Open(path)) {
    state.SkipWithError("cannot open the test file");
    return;
  }
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> pick(0, 9899);
  LProcessInterfaceVoid pi;
  LVideoFrame frame;
  for (auto _ : state) {
    int ms = pick(rng) / 33 * 33;
    if (!r.video.Seek(ms) || !r.video.ReadFrame(pi, frame, LFFMPEG_TIMEOUT_UNLIMITED)) {
      state.SkipWithError("seek failed");
      return;
    }
    benchmark::DoNotOptimize(frame.iTime);
  }
}

}  // namespace

BENCHMARK(BM_Decode1080pToBGRA)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Decode1080pNative)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_RandomSeek1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK_MAIN();
