// Seek latency of the recordings player: 50 seeks to random times in 10 s of
// 1080p30 H.264 with a key frame every 2 s, from the seek to the frame handed
// to the display sink (converted for the display), beside the reader's own
// seek and read, and beside "ffmpeg -ss" decoding one frame (a process each).
// Counters: median and 95th percentile in ms of each, and "ratio_median"
// (player over reader).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/linux/mainthread.h"
#include "bench/seek_file.h"
#include "video/sourcetosink.h"

namespace {

// Sends one list of positions in turn through the player, a bare reader and an ffmpeg process per
// position, and keeps the milliseconds of each route in its own list. Display takes the place of
// the screen: it hands the player a CountingSink, and a change in that sink's frame count marks
// the end of a seek. Player and reader each open the file in a scope of their own, so the player
// is gone before the reader is timed. At the end the lists are reduced to counters.
constexpr int kSeeks = 50;

std::vector<int> Positions() {
  // The fixed seed repeats the same positions from run to run, so results can be compared.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(0, 9899);
  std::vector<int> out;
  // Rounds down to a multiple of 33 ms, about one frame at 30 fps: 1000 becomes 30 * 33 = 990. The
  // largest pick, 9899, becomes 9867, still inside the 10 s file.
  for (int i = 0; i < kSeeks; ++i) out.push_back(pick(rng) / 33 * 33);
  return out;
}

double Ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Takes a copy because it sorts. With 50 values the median is v[25], the upper of the two middle
// ones, and p95 is v[47]; an empty list gives 0 for both.
void Stats(std::vector<double> v, double& median, double& p95) {
  std::sort(v.begin(), v.end());
  median = v.empty() ? 0 : v[v.size() / 2];
  p95 = v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

struct CountingSink : LVideoSinkBase {
  std::atomic<int> frames{0};
  explicit CountingSink(LVideoFormat const& f) {
    vf = f;
    // Asks for this format whatever the source has, which brings the conversion for display into
    // the measured time. The alignment is set afterwards, since the row size depends on the pixel
    // format.
    vf.pf = PF_B8G8R8A8;
    vf.iBufferEncoding = 0;
    vf.SetDefaultAlignment();
  }
  bool WriteFrame(LVideoFrame const& frame) override {
    benchmark::DoNotOptimize(frame.imb.GetData());
    ++frames;
    return true;
  }
};

struct Display : LVideoRecorderDisplay {
  // Null until OpenRenderSink has run. It is a bare pointer for reading the count, while the
  // LVideoSink returned there is what the player holds.
  CountingSink* sink = nullptr;
  LVideoSink OpenRenderSink(LVideoRenderOpenGLControlHandler&, int, LVideoFormat const& format,
                            LVideoDisplaySinkCallbackInterWins const&, LGuiColor) override {
    sink = new CountingSink(format);
    return LVideoSink(sink);
  }
  LVideoSinkBase* NewDisplayFileSplit(LVideoSink const&, LVideoRenderOpenGLControlHandler&, int, LVideoRecorderHelper&,
                                      LVideoDisplaySinkCallbackInterWins const&) override {
    return nullptr;
  }
  void ControlCreate(LVideoRenderOpenGLControlHandler& h, int, LVideoDisplaySinkCallbackInterWins const&,
                     LVideoFormat const&) override {
    // No real control exists, so its creation is reported at once, and likewise its destruction
    // below.
    h.ControlCreated();
  }
  void ControlDestroy(LVideoRenderOpenGLControlHandler& h) override { h.ControlDestroyed(); }
};

void BM_PlayerSeek1080p(benchmark::State& state) {
  const std::string& path = SeekBenchFile();
  if (path.empty()) {
    state.SkipWithError("no test file");
    return;
  }
  const std::vector<int> positions = Positions();
  std::vector<double> player, reader, tool;
  for (auto _ : state) {
    {
      SeekBenchReader r;
      if (!r.Open(path)) {
        state.SkipWithError("cannot open");
        return;
      }
      Display display;
      LVideoSoundPlayer p(display, 3000, true);
      LSoundSource none;
      if (!p.Start(r.video, none, true, true)) {
        state.SkipWithError("player did not start");
        return;
      }
      for (int ms : positions) {
        // Read before the seek, so that a frame arriving at once still counts as a change. The
        // loop below checks every 200 microseconds and gives up after 5 s, in which case the
        // sample is about 5000 ms.
        const int before = display.sink->frames.load();
        const auto t0 = std::chrono::steady_clock::now();
        p.Seek(ms, false);
        while (display.sink->frames.load() == before && Ms(t0) < 5000) usleep(200);
        player.push_back(Ms(t0));
      }
      // Stopped while the display and the reader still exist; p is declared after both and so is
      // also destroyed before them.
      p.Stop();
    }
    {
      SeekBenchReader r;
      if (!r.Open(path)) return;
      LVideoFrame frame;
      for (int ms : positions) {
        const auto t0 = std::chrono::steady_clock::now();
        r.SeekAndRead(ms, frame);
        reader.push_back(Ms(t0));
      }
    }
    for (int ms : positions) {
      char command[600];
      // The %03d keeps leading zeros: 66 ms becomes 0.066, where a plain %d would give 0.66.
      // Standard input comes from /dev/null so that ffmpeg cannot read from the terminal.
      snprintf(command, sizeof command, "ffmpeg -v quiet -ss %d.%03d -i '%s' -frames:v 1 -f null - </dev/null", ms / 1000,
               ms % 1000, path.c_str());
      const auto t0 = std::chrono::steady_clock::now();
      // The first failure ends this route. Without ffmpeg the list stays empty and its counters
      // show 0.
      if (std::system(command) != 0) break;
      tool.push_back(Ms(t0));
    }
  }
  double m = 0, p95 = 0;
  Stats(player, m, p95);
  state.counters["player_median_ms"] = m;
  state.counters["player_p95_ms"] = p95;
  // Saved because the next Stats call overwrites m, and the ratio needs both medians.
  const double playerMedian = m;
  Stats(reader, m, p95);
  state.counters["reader_median_ms"] = m;
  state.counters["reader_p95_ms"] = p95;
  state.counters["ratio_median"] = m > 0 ? playerMedian / m : 0;
  Stats(tool, m, p95);
  state.counters["ffmpeg_ss_median_ms"] = m;
  state.counters["ffmpeg_ss_p95_ms"] = p95;
}
// One iteration is enough, since it already holds 50 timed seeks per route; the counters are the
// result, not the iteration time.
BENCHMARK(BM_PlayerSeek1080p)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  LThreadRunOnMainThread::Init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  LThreadRunOnMainThread::Destroy();
  return 0;
}
