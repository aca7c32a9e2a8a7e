#pragma once
// Measuring the program's writers beside the ffmpeg program doing the same work.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

// The options that give the ffmpeg program the encoder settings our writer
// gives H.264 (CRF 28, no B-frames, GOP 250 ...), and AAC at 128 kbit/s.
#define BENCH_WRITER_X264_ARGS                                                                                 \
  "-sws_flags fast_bilinear -pix_fmt yuv420p -c:v libx264 -threads %d -crf 28 -coder cabac -refs 3 "           \
  "-motion-est hex -subq 7 -me_range 16 -trellis 1 -chromaoffset -2 -bf 0 -g 250 -keyint_min 25 "              \
  "-sc_threshold 40 -qcomp 0.6 -qmin 0 -qmax 69 -qdiff 4 -i_qfactor 0.71428573 -c:a aac -b:a 128k"

struct BenchCost {
  double wall = 0, cpu = 0;
};

inline double BenchCpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Wall and processor time of work done in this process.
template <class F>
BenchCost BenchMeasure(F&& work) {
  const double cpu0 = BenchCpuSeconds(RUSAGE_SELF);
  const auto t0 = std::chrono::steady_clock::now();
  work();
  BenchCost c;
  c.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  c.cpu = BenchCpuSeconds(RUSAGE_SELF) - cpu0;
  return c;
}

// The same for a command; zero cost when it failed.
inline BenchCost BenchRunProgram(const char* command) {
  const double cpu0 = BenchCpuSeconds(RUSAGE_CHILDREN);
  const auto t0 = std::chrono::steady_clock::now();
  if (system(command) != 0) return BenchCost{};
  BenchCost c;
  c.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  c.cpu = BenchCpuSeconds(RUSAGE_CHILDREN) - cpu0;
  return c;
}

// Real-time factors, processor seconds per media second and the ratios.
inline void BenchReportBesideProgram(benchmark::State& state, double mediaSeconds, BenchCost ours,
                                     BenchCost program) {
  state.counters["rtf"] = mediaSeconds / ours.wall;
  state.counters["cpu_s_per_s"] = ours.cpu / mediaSeconds;
  if (program.wall > 0) {
    state.counters["ffmpeg_rtf"] = mediaSeconds / program.wall;
    state.counters["ffmpeg_cpu_s_per_s"] = program.cpu / mediaSeconds;
    state.counters["wall_ratio"] = ours.wall / program.wall;
    state.counters["cpu_ratio"] = ours.cpu / program.cpu;
  } else {
    state.SetLabel("the ffmpeg program did not run");
  }
}

inline void BenchRemoveFolder(std::string const& folder) {
  std::string cmd = "rm -rf '" + folder + "'";
  if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", folder.c_str());
}
