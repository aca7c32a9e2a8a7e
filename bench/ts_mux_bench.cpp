// Transport-stream multiplexing speed: 80 s of 1280x720 H.264 at 25 fps (one
// encoded 10 s pass replayed eight times) with 48 kHz stereo 24-bit LPCM, into
// a BDAV M2TS with its clip information, beside the ffmpeg program copying
// the same H.264 into M2TS in the same run. The program takes the raw PCM as
// Blu-ray LPCM (a byte reordering): copied as it is, it would be a data stream.
//
// Counters: MB_per_s = input megabytes (H.264 + PCM) per wall second, ours;
// ffmpeg_MB_per_s the program's for the same input, process start included;
// wall_ratio = our time / the program's (below 1: we are faster).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/image_format.h"
#include "base/gen/stream.h"
#include "bench/program_compare.h"
#include "encode/multiplexerts.h"
#include "encode/soundencoder.h"
#include "encode/videoencoderh264.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFps = 25, kPassFrames = 250, kPasses = 8;
constexpr int kRate = 48000;

struct Packet {
  std::vector<uint8_t> data;
  int64_t pts;
  uint32_t flags;
};

struct Fixture {
  std::string folder, videoPath, soundPath;
  std::vector<Packet> video;  // one pass, time base 1/25
  std::vector<Packet> sound;  // whole recording, time base 1/48000, Blu-ray header first
  int64_t inputBytes = 0;

  Fixture() {
    char tmpl[] = "/tmp/tsbenchXXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) abort();
    folder = d;
    videoPath = folder + "/video.h264";
    soundPath = folder + "/sound.s24be";
    const LImageFormat f = BenchFormat(PF_B8G8R8A8, kWidth, kHeight);
    LVideoFormat vf(f, kFps, LAspectRatio());
    LVideoEncoderQuickTime encoder(vf, LFOURCC_AVC1, false, 512, 0, 25);
    if (encoder.bError) abort();
    LMediaPacket p;
    auto drain = [&] {
      while (encoder.GetNextPacket(p)) video.push_back({std::vector<uint8_t>(p.pData, p.pData + p.nSize), p.iPTS, p.nFlags});
    };
    LVideoFrame frame;
    for (int i = 0; i < kPassFrames; i++) {
      frame.SetFrame(f, i * 1000 / kFps);
      for (int y = 0; y < kHeight; y++) {
        uint8_t* row = frame.imb.GetData() + static_cast<size_t>(y) * f.nWidthBytes;
        for (int x = 0; x < kWidth; x++) {
          uint32_t grain = (static_cast<uint32_t>(x * 7919 + y * 104729 + i * 31337) * 2654435761u) >> 27;
          row[4 * x + 0] = static_cast<uint8_t>(((x + 3 * i) & 0xFF) ^ grain);
          row[4 * x + 1] = static_cast<uint8_t>((y + 2 * i) & 0xFF);
          row[4 * x + 2] = static_cast<uint8_t>(((x ^ y) + i) & 0xFF);
          row[4 * x + 3] = 255;
        }
      }
      encoder.Encode(frame);
      drain();
    }
    encoder.Flush();
    drain();
    FILE* out = fopen(videoPath.c_str(), "wb");
    if (!out) abort();
    for (int pass = 0; pass < kPasses; pass++)
      for (auto const& v : video) {
        fwrite(v.data.data(), 1, v.data.size(), out);
        inputBytes += static_cast<int64_t>(v.data.size());
      }
    fclose(out);
    LSoundEncoderPCM pcm;
    if (!pcm.Init(kRate, 2, 24, true)) abort();
    const int total = kRate * kPassFrames / kFps * kPasses;
    std::vector<int> block(2 * 1920);
    out = fopen(soundPath.c_str(), "wb");
    if (!out) abort();
    for (int at = 0; at < total; at += 1920) {
      for (int k = 0; k < 1920; k++) {
        int v = static_cast<int>(0.3 * (1 << 19) * std::sin(2 * M_PI * 440.0 * (at + k) / kRate));
        block[2 * k] = block[2 * k + 1] = v;
      }
      pcm.Encode(block.data(), 1920);
      while (pcm.GetNextPacket(p)) {
        sound.push_back({std::vector<uint8_t>(p.pData, p.pData + p.nSize), p.iPTS, p.nFlags});
        fwrite(p.pData + 4, 1, p.nSize - 4, out);
        inputBytes += p.nSize - 4;
      }
    }
    fclose(out);
  }
  ~Fixture() { BenchRemoveFolder(folder); }
};

Fixture& Get() {
  static Fixture f;
  return f;
}

// Video and sound in the order a recording gives them: each frame, then its sound.
void Mux(Fixture const& f, std::string const& path) {
  LOutputStreamFile out;
  if (!out.Open(path.c_str())) return;
  LVideoOutputSettings s(LVIDEO_OUTPUT_M2TS, "");
  s.m2ts.bBDAV = true;
  s.m2ts.szPath[0] = 0;
  LMultiplexerTS<LOutputStreamFile> mux(out, s, path.c_str());
  mux.Init();
  LMediaPacket p;
  size_t next = 0;
  const int64_t passTicks = kPassFrames;
  for (int pass = 0; pass < kPasses; pass++) {
    for (auto const& v : f.video) {
      p.SetData(new uint8_t[v.data.size()], static_cast<uint32_t>(v.data.size()));
      memcpy(p.pData, v.data.data(), v.data.size());
      p.iPTS = p.iDTS = v.pts + pass * passTicks;
      p.iTimeBaseNum = 1;
      p.iTimeBaseDen = kFps;
      p.nFlags = v.flags;
      mux.WritePacket(p, 1);
      const int64_t until = (p.iPTS + 1) * kRate / kFps;
      while (next < f.sound.size() && f.sound[next].pts < until) {
        Packet const& a = f.sound[next++];
        p.SetData(new uint8_t[a.data.size()], static_cast<uint32_t>(a.data.size()));
        memcpy(p.pData, a.data.data(), a.data.size());
        p.iPTS = a.pts;
        p.iDTS = LMEDIAPACKET_NOTIME;
        p.iTimeBaseDen = kRate;
        p.nFlags = 1;
        mux.WritePacket(p, 2);
      }
    }
  }
}

void MuxBesideProgram(benchmark::State& state) {
  Fixture& f = Get();
  const std::string ours = f.folder + "/ours.m2ts", theirs = f.folder + "/theirs.m2ts";
  char command[2048];
  snprintf(command, sizeof command,
           "ffmpeg -v error -y -framerate %d -f h264 -i '%s' -f s24be -ar %d -ac 2 -i '%s' -c:v copy -c:a pcm_bluray "
           "-f mpegts -mpegts_m2ts_mode 1 '%s'",
           kFps, f.videoPath.c_str(), kRate, f.soundPath.c_str(), theirs.c_str());
  BenchCost mine{}, program{};
  for (auto _ : state) {
    BenchCost c = BenchMeasure([&] { Mux(f, ours); });
    mine.wall += c.wall;
    mine.cpu += c.cpu;
    BenchCost q = BenchRunProgram(command);
    program.wall += q.wall;
    program.cpu += q.cpu;
  }
  const double mb = static_cast<double>(f.inputBytes) * state.iterations() / 1e6;
  state.counters["MB_per_s"] = mb / mine.wall;
  if (program.wall > 0) {
    state.counters["ffmpeg_MB_per_s"] = mb / program.wall;
    state.counters["wall_ratio"] = mine.wall / program.wall;
    state.counters["cpu_ratio"] = mine.cpu / program.cpu;
  } else {
    state.SetLabel("the ffmpeg program did not run");
  }
  state.SetBytesProcessed(static_cast<int64_t>(f.inputBytes) * state.iterations());
}

}  // namespace

BENCHMARK(MuxBesideProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
