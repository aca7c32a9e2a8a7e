// H.264 encoding of captured screen-like pictures (BGRA in, colour
// conversion included) at 720p and 1080p, with the encoder threads the
// program sets up (one per configured processor). The counter "fps" is
// frames encoded per second of wall time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "encode/ffmpeg/ffmpeg.h"
#include "encode/videoencoderh264.h"

namespace {

LVideoFormat Format(int w, int h) {
  LImageFormat imf;
  imf.pf = PF_B8G8R8A8;
  imf.iWidth = w;
  imf.iHeight = h;
  imf.SetDefaultAlignment();
  return LVideoFormat(imf, 25.0, LAspectRatio());
}

// Windows, text-like stripes and a moving block: what a screen recording sees.
void Paint(LVideoFrame& f, LVideoFormat const& vf, int n) {
  f.SetFrame(vf, 0);
  for (int y = 0; y < vf.iHeight; y++) {
    uint8_t* row = f.imb.GetData() + static_cast<size_t>(y) * vf.nWidthBytes;
    for (int x = 0; x < vf.iWidth; x++) {
      bool text = ((y / 3) % 7 != 0) && (((x * 7 + y * 3) >> 4) & 1);
      bool block = x > n * 8 && x < n * 8 + 200 && y > 100 && y < 300;
      uint8_t v = block ? 40 : (text ? 30 : 235);
      row[4 * x] = v;
      row[4 * x + 1] = static_cast<uint8_t>(v - (x * 20) / vf.iWidth);
      row[4 * x + 2] = static_cast<uint8_t>(v - (y * 20) / vf.iHeight);
      row[4 * x + 3] = 255;
    }
  }
}

void Encode(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  LFFMPEGManager::SetThreadsCountToProcessors();
  LVideoFormat vf = Format(w, h);
  std::vector<std::unique_ptr<LVideoFrame>> frames;
  for (int i = 0; i < 16; i++) {
    frames.push_back(std::make_unique<LVideoFrame>());
    Paint(*frames.back(), vf, i);
  }
  LVideoEncoderQuickTime enc(vf, LFOURCC_AVC1, false, 512, 0, 250);
  if (enc.bError) {
    state.SkipWithError("no H.264 encoder");
    return;
  }
  LMediaPacket p;
  int64_t n = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    LVideoFrame& f = *frames[n % frames.size()];
    f.iTime = static_cast<int32_t>(n * 40);
    enc.Encode(f);
    while (enc.GetNextPacket(p)) bytes += p.nSize;
    n++;
  }
  enc.Flush();
  while (enc.GetNextPacket(p)) bytes += p.nSize;
  state.counters["fps"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
  state.counters["threads"] = LFFMPEGManager::iThreadsCount.load();
  state.counters["kB_per_frame"] = n ? static_cast<double>(bytes) / n / 1000.0 : 0;
}

}  // namespace

BENCHMARK(Encode)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

BENCHMARK_MAIN();
