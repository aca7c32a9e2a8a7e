#pragma once
// Measuring the program's writers beside the ffmpeg program doing the same work.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

// The options that give the ffmpeg program the encoder settings the FFmpeg
// sink manager gives H.264 (CRF 28, no B-frames, GOP 250 ...), and AAC at 128 kbit/s.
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

// The x264 settings a file was written with: the "options:" text of the
// encoder's SEI message, as key=value pairs. Empty when the file has none.
inline std::map<std::string, std::string> BenchX264Options(std::string const& path) {
  std::map<std::string, std::string> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  static const std::string kMark = "x264 - core";
  std::string window, text;
  char buf[1 << 16];
  size_t n;
  bool found = false;
  while (!found && (n = fread(buf, 1, sizeof buf, f)) > 0) {
    window.append(buf, n);
    const size_t at = window.find(kMark);
    if (at == std::string::npos) {
      window.erase(0, window.size() > kMark.size() ? window.size() - kMark.size() : 0);
      continue;
    }
    // The text ends at its terminating zero, within the next few kilobytes.
    window.erase(0, at);
    while (window.find('\0') == std::string::npos && (n = fread(buf, 1, sizeof buf, f)) > 0) window.append(buf, n);
    text = window.substr(0, window.find('\0'));
    found = true;
  }
  fclose(f);
  const size_t options = text.find("options: ");
  if (options == std::string::npos) return out;
  size_t at = options + 9;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(at, end - at);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos) out[pair.substr(0, eq)] = pair.substr(eq + 1);
    at = end + 1;
  }
  return out;
}

// The settings in which two x264 headers differ ("" when they match); a
// missing header is a difference.
inline std::string BenchX264Differences(std::map<std::string, std::string> const& a,
                                        std::map<std::string, std::string> const& b) {
  if (a.empty() || b.empty()) return "no x264 settings in the file";
  std::string diff;
  for (auto const& [k, v] : a) {
    auto it = b.find(k);
    const std::string other = it == b.end() ? "(none)" : it->second;
    if (other != v) diff += k + "=" + v + "/" + other + " ";
  }
  for (auto const& [k, v] : b)
    if (!a.count(k)) diff += k + "=(none)/" + v + " ";
  return diff;
}

// ffmpeg program options that make libx264 write what the header says: the
// veryfast preset with the header's rate control, B-frames and key-frame
// interval. Whether the result matches is checked by reading the peer's
// header back.
inline std::string BenchX264ArgsFor(std::map<std::string, std::string> const& o, int threads) {
  auto get = [&](const char* k, const char* fallback) {
    auto it = o.find(k);
    return it == o.end() ? std::string(fallback) : it->second;
  };
  std::string args = "-pix_fmt yuv420p -c:v libx264 -preset veryfast -forced-idr 1 -threads " + std::to_string(threads);
  if (get("rc", "crf") == "abr")
    args += " -b:v " + get("bitrate", "3072") + "k";
  else
    args += " -crf " + get("crf", "23");
  args += " -bf " + get("bframes", "0") + " -g " + get("keyint", "250") + " -keyint_min " + get("keyint_min", "25");
  return args;
}

// Largest resident size of this process or of the largest child so far, in MB.
inline double BenchPeakMB(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}
