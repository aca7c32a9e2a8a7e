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
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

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
    std::string cmd = "rm -rf '" + folder + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", folder.c_str());
  }
};

Fixture& GetFixture() {
  static Fixture f;
  return f;
}

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Cost {
  double wall = 0, cpu = 0;
};

Cost ConvertOurs() {
  Fixture& fx = GetFixture();
  LVideoOutputSettings settings(LVIDEO_OUTPUT_MP4, "");
  std::string path = fx.folder + "/ours.mp4";
  LProcessInterfaceVoid process;
  double cpu0 = CpuSeconds(RUSAGE_SELF);
  auto t0 = std::chrono::steady_clock::now();
  {
    LVSPSourceToSink2 job;
    LVideoFile::OpenSource(process, fx.source.c_str(), job.videoSource, job.soundSource, nullptr);
    if (job.videoSource->Error()) abort();
    if (!LVideoConvert::MatchSources(process, job.videoSource, job.soundSource, path.c_str(), job.videoSink,
                                     job.soundSink, settings, nullptr, nullptr, false,
                                     static_cast<LSpeakerLayout>(-1)))
      abort();
    if (Process(process, job, nullptr) != 0) abort();
  }
  Cost c;
  c.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  c.cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
  return c;
}

Cost ConvertFFmpegProgram() {
  Fixture& fx = GetFixture();
  int threads = std::max(1, LFFMPEGManager::iThreadsCount.load());
  char cmd[2048];
  // The encoder settings the writer gives H.264, and AAC at the same rate.
  snprintf(cmd, sizeof cmd,
           "ffmpeg -nostdin -hide_banner -loglevel error -y -i '%s' -sws_flags fast_bilinear -pix_fmt yuv420p "
           "-c:v libx264 -threads %d -crf 28 -coder cabac -refs 3 -motion-est hex -subq 7 -me_range 16 -trellis 1 "
           "-chromaoffset -2 -bf 0 -g 250 -keyint_min 25 -sc_threshold 40 -qcomp 0.6 -qmin 0 -qmax 69 -qdiff 4 "
           "-i_qfactor 0.71428573 -c:a aac -b:a 128k '%s/program.mp4'",
           fx.source.c_str(), threads, fx.folder.c_str());
  double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
  auto t0 = std::chrono::steady_clock::now();
  if (system(cmd) != 0) return Cost{};
  Cost c;
  c.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  c.cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
  return c;
}

void BM_Convert(benchmark::State& state) {
  LFFMPEGManager::SetThreadsCountToProcessors();
  GetFixture();
  Cost ours, program;
  for (auto _ : state) {
    ours = ConvertOurs();
    program = ConvertFFmpegProgram();
    state.SetIterationTime(ours.wall);
  }
  state.counters["rtf"] = kSeconds / ours.wall;
  state.counters["cpu_s_per_s"] = ours.cpu / kSeconds;
  if (program.wall > 0) {
    state.counters["ffmpeg_rtf"] = kSeconds / program.wall;
    state.counters["ffmpeg_cpu_s_per_s"] = program.cpu / kSeconds;
    state.counters["wall_ratio"] = ours.wall / program.wall;
    state.counters["cpu_ratio"] = ours.cpu / program.cpu;
  } else {
    state.SetLabel("the ffmpeg program did not run");
  }
}

BENCHMARK(BM_Convert)->Name("BM_Convert/mkv_mpeg4_aac_to_mp4_h264_aac")->Iterations(1)->UseManualTime()->Unit(
    benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
