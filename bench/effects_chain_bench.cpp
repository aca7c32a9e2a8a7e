// The five colour and flip stages on full-HD BGRA frames, neutral and all on,
// beside the ffmpeg program running lutrgb (the same curve), colorchannelmixer
// (sepia), hflip and vflip over the same frames into the null muxer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/image_format.h"
#include "bench/program_compare.h"
#include "video/imgprosimplesource.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kProgramFrames = 300;
// Brightness 20, contrast 20, gamma 1.2: the processor's curve written out.
constexpr int kBrightness = 20, kContrast = 20;
constexpr double kGamma = 1.2;

// Lends the same picture (the ffmpeg colour source's 0x204060) as every frame.
class LendingSource : public LVideoSourceBase {
 public:
  LImageBuffer picture;
  int nNext = 0;
  LendingSource() {
    picture.AllocateNewBuffer(BenchFormat(PF_B8G8R8A8, kWidth, kHeight));
    picture.Clear(LPixelColour(0x60, 0x40, 0x20, 255));
    vf = LVideoFormat(picture.imf, 30.0, LAspectRatio());
    iEnd = 2147483647;
  }
  bool ReadFrame(LProcessInterface&, LVideoFrame& frame, unsigned int) override {
    frame.imb.AllocateNewStore(picture.imf, new LImageBufferStoreReference(*picture.GetStore()));
    frame.iTime = nNext++ * 33;
    return true;
  }
  bool Seek(int) override { return true; }
  bool IsEnd() const override { return false; }
};

// Processor milliseconds per frame of the filters in the ffmpeg program: the
// run with them less the same run without.
double ProgramMsPerFrame(std::string const& filter) {
  char base[512];
  snprintf(base, sizeof base,
           "ffmpeg -nostdin -loglevel error -threads 1 -filter_threads 1 -f lavfi "
           "-i color=c=0x204060:s=%dx%d:r=30,format=bgra -frames:v %d",
           kWidth, kHeight, kProgramFrames);
  const std::string plain = std::string(base) + " -f null -";
  const std::string with = std::string(base) + " -vf \"" + filter + "\" -f null -";
  const BenchCost a = BenchRunProgram(plain.c_str());
  const BenchCost b = BenchRunProgram(with.c_str());
  if (a.wall <= 0 || b.wall <= 0) return 0;
  return (b.cpu - a.cpu) * 1000.0 / kProgramFrames;
}

std::string Curve() {
  const double c = (kContrast + 100) / 100.0;
  char expr[400];
  snprintf(expr, sizeof expr, "clip(pow(clip((clip(val+%d\\,0\\,255)/255-0.5)*%.6f+0.5\\,0\\,1)\\,%.6f)*255+0.5\\,0\\,255)",
           kBrightness, c * c, 1.0 / kGamma);
  return std::string("lutrgb=r='") + expr + "':g='" + expr + "':b='" + expr + "'";
}

const char* const kSepia = "colorchannelmixer=.393:.769:.189:0:.349:.686:.168:0:.272:.534:.131";

struct Stages {
  int filter = 0;  // 0 none, 1 black and white, 2 negative, 3 sepia
  bool bcg = false;
  int flip = 0;
};

// The panel's chain: every stage present, switched on only when it works.
void BM_Chain(benchmark::State& state, Stages s, std::string filter) {
  auto* bw = new LImgProSimpleSource<LImageProcessBlackAndWhite>(LVideoSource(new LendingSource));
  LVideoSource a(bw);
  auto* neg = new LImgProSimpleSource<LImgProNegative>(a);
  LVideoSource b(neg);
  auto* sepia = new LImgProSimpleSource<LImageProcessSepia>(b);
  LVideoSource c(sepia);
  auto* bcg = new LImgProSimpleSource<LImgProBCG>(c);
  LVideoSource d(bcg);
  auto* flip = new LImgProSimpleSource<LImgProFlip>(d);
  LVideoSource chain(flip);
  bw->bEnabled = s.filter == 1;
  neg->bEnabled = s.filter == 2;
  sepia->bEnabled = s.filter == 3;
  if (s.bcg) bcg->processor.UpdateSettings(kBrightness, kContrast, kGamma);
  flip->processor.iMode = s.flip;
  flip->bEnabled = s.flip != 0;
  LProcessInterfaceVoid pi;
  LVideoFrame frame;
  int64_t frames = 0;
  const double cpu0 = BenchCpuSeconds(RUSAGE_SELF);
  for (auto _ : state) {
    chain.ReadFrame(pi, frame, 0);
    ++frames;
  }
  const double ours = (BenchCpuSeconds(RUSAGE_SELF) - cpu0) * 1000.0 / static_cast<double>(frames);
  state.counters["ms_per_frame"] = ours;
  if (filter.empty()) return;
  const double program = ProgramMsPerFrame(filter);
  if (program > 0) {
    state.counters["ffmpeg_ms_per_frame"] = program;
    state.counters["ratio"] = ours / program;
  } else {
    state.SetLabel("the ffmpeg program did not run");
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Chain, neutral, Stages{}, std::string())->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Chain, all_on, Stages{3, true, 3},
                  std::string(kSepia) + "," + Curve() + ",hflip,vflip")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Chain, curve, Stages{0, true, 0}, Curve())->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Chain, sepia, Stages{3, false, 0}, std::string(kSepia))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Chain, hflip, Stages{0, false, 1}, std::string("hflip"))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Chain, vflip, Stages{0, false, 2}, std::string("vflip"))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

BENCHMARK_MAIN();
