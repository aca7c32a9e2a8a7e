// AVI writing speed: 64 MB files of 60 kB H.264-sized video packets at
// 25 fps with 128 kbit/s MP3 sound in 417-byte blocks, indexes and header
// included. Bytes per second are the file's bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/gen/stream.h"
#include "encode/multiplexeravi.h"

namespace {

void WriteFile(benchmark::State& state) {
  const uint32_t videoSize = static_cast<uint32_t>(state.range(0));
  const int frames = static_cast<int>((64u << 20) / (videoSize + 640));
  const char* tmp = getenv("TMPDIR");
  std::string path = std::string(tmp ? tmp : "/tmp") + "/avi_write_bench.avi";
  LMediaPacket video;
  video.SetData(new uint8_t[videoSize](), videoSize);
  LMediaPacket sound;
  sound.SetData(new uint8_t[640](), 640);  // 128 kbit/s over 1/25 s
  sound.iTimeBaseDen = 44100;
  int64_t bytes = 0;
  for (auto _ : state) {
    LOutputStreamFile out;
    if (!out.Open(path.c_str())) {
      state.SkipWithError("cannot open the file");
      return;
    }
    {
      LMultiplexerAVI<LOutputStreamFile> mux(out);
      BITMAPINFOHEADER bih{40, 1280, 720, 1, 12, LFourCC('H', '2', '6', '4'), 1280 * 720 * 4, 0, 0, 0, 0};
      MPEGLAYER3WAVEFORMAT wf{{0x55, 2, 44100, 16000, 1, 0, 12}, 1, 4, 417, 1, 0};
      mux.AddVideoStream(bih, 25.0);
      mux.AddSoundStream(wf.wfx);
      mux.Init();
      for (int i = 0; i < frames; i++) {
        video.iPTS = i;
        video.iTimeBaseDen = 25;
        video.nFlags = i % 250 == 0 ? 3 : 4;
        sound.iPTS = static_cast<int64_t>(i) * 1764;
        mux.WritePacket(video, 0);
        mux.WritePacket(sound, 1);
      }
      bytes += static_cast<int64_t>(mux.uPosition);
    }
  }
  unlink(path.c_str());
  state.SetBytesProcessed(bytes);
}

}  // namespace

BENCHMARK(WriteFile)->Arg(60000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
