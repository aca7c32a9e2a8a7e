// The FFmpeg writer recording 10 s of 1920x1080 at 30 fps with a stereo tone,
// to MP4 (H.264 + AAC) and to MKV, beside the ffmpeg program encoding the same
// raw frames with the same encoder settings in the same run.
//
// Counters: rtf = recorded seconds per wall second; cpu_s_per_s = processor
// seconds per recorded second; the ffmpeg_ counters are the program's, and the
// ratios are ours divided by the program's (below 1: we are faster / cheaper).
// One pass of 30 distinct pictures is written to a temporary raw file that the
// program loops ten times, as the writer cycles through the same pictures.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/image_format.h"
#include "bench/program_compare.h"
#include "encode/ffmpegsinkmanager.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kFps = 30, kSeconds = 10, kPictures = 30;
constexpr int kRate = 48000, kChannels = 2;

struct Fixture {
  std::string folder;
  std::string framesPath, tonePath;
  std::vector<LImageBuffer*> pictures;
  std::vector<int> tone;  // program samples, whole recording

  Fixture() {
    char tmpl[] = "/tmp/ffwbenchXXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) abort();
    folder = d;
    framesPath = folder + "/frames.bgra";
    tonePath = folder + "/tone.s16";
    const LImageFormat f = BenchFormat(PF_B8G8R8A8, kWidth, kHeight);
    FILE* out = fopen(framesPath.c_str(), "wb");
    if (!out) abort();
    // A gradient with a box that moves: some motion, some flat areas.
    for (int i = 0; i < kPictures; ++i) {
      auto* p = new LImageBuffer(f);
      for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = p->GetData() + static_cast<size_t>(y) * f.nWidthBytes;
        for (int x = 0; x < kWidth; ++x) {
          bool box = x >= 200 + i * 40 && x < 600 + i * 40 && y >= 300 + i * 10 && y < 700 + i * 10;
          row[4 * x + 0] = static_cast<uint8_t>(box ? 30 : (x * 255 / kWidth));
          row[4 * x + 1] = static_cast<uint8_t>(box ? 200 : (y * 255 / kHeight));
          row[4 * x + 2] = static_cast<uint8_t>(box ? 90 : ((x + y + i * 8) & 0xFF));
          row[4 * x + 3] = 255;
        }
        fwrite(row, 1, static_cast<size_t>(kWidth) * 4, out);
      }
      pictures.push_back(p);
    }
    fclose(out);
    size_t frames = static_cast<size_t>(kRate) * kSeconds;
    tone.resize(frames * kChannels);
    std::vector<int16_t> s16(frames * kChannels);
    for (size_t i = 0; i < frames; ++i) {
      int v = static_cast<int>(0.3 * (1 << 19) * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / kRate));
      for (int c = 0; c < kChannels; ++c) {
        tone[i * kChannels + c] = v;
        s16[i * kChannels + c] = static_cast<int16_t>(v >> 4);
      }
    }
    out = fopen(tonePath.c_str(), "wb");
    if (!out) abort();
    fwrite(s16.data(), 2, s16.size(), out);
    fclose(out);
  }
  ~Fixture() {
    for (auto* p : pictures) delete p;
    BenchRemoveFolder(folder);
  }
};

Fixture& GetFixture() {
  static Fixture f;
  return f;
}

BenchCost RecordOurs(int type, const char* ext) {
  Fixture& fx = GetFixture();
  LVideoOutputSettings settings(type, "");
  std::string path = fx.folder + "/ours" + ext;
  LImageFormat f = fx.pictures[0]->imf;
  LVideoFormat vf(f, kFps, LAspectRatio());
  return BenchMeasure([&] {
    LCountedPtr<LFFMPEGSinkManager> m(new LFFMPEGSinkManager(settings));
    if (!m->InitFile(path.c_str())) abort();
    LVideoSink video = LFFMPEGSinkManager::GetVideoSink(m, vf, 0, nullptr);
    LSoundSink sound = LFFMPEGSinkManager::GetSoundSink(m, kRate, kChannels);
    if (video->Error() || !sound->IsUsable() || !m->Init()) abort();
    if (video->GetFormat().pf != PF_B8G8R8A8) abort();
    LVideoFrame frame;
    const int perFrame = kRate / kFps;
    for (int i = 0; i < kFps * kSeconds; ++i) {
      LImageBuffer* p = fx.pictures[static_cast<size_t>(i % kPictures)];
      frame.imb.AllocateNewStore(p->imf, new LImageBufferStoreReference(*p->GetStore()));
      frame.iTime = i * 1000 / kFps;
      if (!video->WriteFrame(frame)) abort();
      sound->Write(fx.tone.data() + static_cast<size_t>(i) * perFrame * kChannels, perFrame);
    }
  });
}

BenchCost RecordFFmpegProgram(const char* ext) {
  Fixture& fx = GetFixture();
  int threads = std::max(1, LFFMPEGManager::iThreadsCount.load());
  char cmd[2048];
  snprintf(cmd, sizeof cmd,
           "ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt bgra -s %dx%d -r %d "
           "-stream_loop %d -i '%s' -f s16le -ar %d -ac %d -i '%s' " BENCH_WRITER_X264_ARGS " '%s/program%s'",
           kWidth, kHeight, kFps, kSeconds - 1, fx.framesPath.c_str(), kRate, kChannels, fx.tonePath.c_str(), threads,
           fx.folder.c_str(), ext);
  return BenchRunProgram(cmd);
}

void BM_Write(benchmark::State& state, int type, const char* ext) {
  LFFMPEGManager::SetThreadsCountToProcessors();
  GetFixture();
  BenchCost ours, program;
  for (auto _ : state) {
    ours = RecordOurs(type, ext);
    program = RecordFFmpegProgram(ext);
    state.SetIterationTime(ours.wall);
  }
  BenchReportBesideProgram(state, kSeconds, ours, program);
}

BENCHMARK_CAPTURE(BM_Write, mp4_h264_aac, LVIDEO_OUTPUT_MP4, ".mp4")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Write, mkv_h264_aac, LVIDEO_OUTPUT_MKV, ".mkv")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
