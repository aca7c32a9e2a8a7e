// Converting a 60 s 1280x720 file (MPEG-4 part 2 + AAC in Matroska, made in
// the set-up) to MP4 with H.264 + AAC through the opener, the source-side
// set-up and the conversion loop, beside the ffmpeg program doing the same
// conversion with the writer's encoder settings in the same run.
//
// Counters: rtf = file seconds converted per wall second; cpu_s_per_s =
// processor seconds per file second; the ffmpeg_ counters are the program's,
// and the ratios are ours divided by the program's (below 1: we are faster /
// cheaper).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "bench/program_compare.h"
#include "encode/convertloop.h"
#include "encode/ffmpegsinkmanager.h"
#include "encode/videoconvert.h"
#include "encode/videofile.h"
#include "tests/encode/mediafile_maker.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFps = 25, kSeconds = 60;

struct Fixture {
  std::string folder;
  std::string source;

  Fixture() {
    char tmpl[] = "/tmp/convbenchXXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) abort();
    folder = d;
    source = folder + "/source.mkv";
    LTestMediaSpec spec;
    spec.videoCodec = AV_CODEC_ID_MPEG4;
    spec.soundCodec = AV_CODEC_ID_AAC;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.fps = kFps;
    spec.gop = 50;
    spec.frames = kFps * kSeconds;
    spec.soundMs = kSeconds * 1000;
    spec.sampleRate = 48000;
    spec.bitRate = 4000000;
    spec.textured = true;
    std::string error;
    if (!LTestMakeMediaFile(source, spec, &error)) {
      fprintf(stderr, "source: %s\n", error.c_str());
      abort();
    }
  }
  ~Fixture() {
    BenchRemoveFolder(folder);
  }
};

Fixture& GetFixture() {
  static Fixture f;
  return f;
}

BenchCost ConvertOurs() {
  Fixture& fx = GetFixture();
  LVideoOutputSettings settings(LVIDEO_OUTPUT_MP4, "");
  std::string path = fx.folder + "/ours.mp4";
  LProcessInterfaceVoid process;
  return BenchMeasure([&] {
    LVSPSourceToSink2 job;
    LVideoFile::OpenSource(process, fx.source.c_str(), job.videoSource, job.soundSource, nullptr);
    if (job.videoSource->Error()) abort();
    if (!LVideoConvert::MatchSources(process, job.videoSource, job.soundSource, path.c_str(), job.videoSink,
                                     job.soundSink, settings, nullptr, nullptr, false,
                                     static_cast<LSpeakerLayout>(-1)))
      abort();
    if (Process(process, job, nullptr) != 0) abort();
  });
}

BenchCost ConvertFFmpegProgram() {
  Fixture& fx = GetFixture();
  int threads = std::max(1, LFFMPEGManager::iThreadsCount.load());
  char cmd[2048];
  snprintf(cmd, sizeof cmd,
           "ffmpeg -nostdin -hide_banner -loglevel error -y -i '%s' " BENCH_WRITER_X264_ARGS " '%s/program.mp4'",
           fx.source.c_str(), threads, fx.folder.c_str());
  return BenchRunProgram(cmd);
}

void BM_Convert(benchmark::State& state) {
  LFFMPEGManager::SetThreadsCountToProcessors();
  GetFixture();
  BenchCost ours, program;
  for (auto _ : state) {
    ours = ConvertOurs();
    program = ConvertFFmpegProgram();
    state.SetIterationTime(ours.wall);
  }
  BenchReportBesideProgram(state, kSeconds, ours, program);
}

BENCHMARK(BM_Convert)->Name("BM_Convert/mkv_mpeg4_aac_to_mp4_h264_aac")->Iterations(1)->UseManualTime()->Unit(
    benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
