#pragma once
// A second null sink on the test sound server, loaded with pactl for the
// life of the object and unloaded after by its module number; and a tone
// played into a sink of a given name.
#include <fcntl.h>
#include <pulse/simple.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tavio_test {

// Runs pactl with the arguments; its standard output, empty on failure.
inline std::string RunPactl(std::vector<std::string> const& args, bool* ok = nullptr) {
  if (ok) *ok = false;
  int fds[2];
  if (pipe(fds) != 0) return std::string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("pactl"));
  for (auto const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int err = posix_spawnp(&pid, "pactl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; err == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (err == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok) *ok = true;
  return out;
}

class SecondNullSink {
 public:
  static constexpr char kSink[] = "tavio_second";
  static constexpr char kSource[] = "tavio_second.monitor";
  // The monitor as the server describes it, which is what the program shows.
  static constexpr char kMonitorName[] = "Monitor of TavioSecond";

  SecondNullSink() {
    bool ok = false;
    const std::string out = RunPactl(
        {"load-module", "module-null-sink", std::string("sink_name=") + kSink,
         "sink_properties=device.description=TavioSecond"},
        &ok);
    if (ok) module_ = std::atoi(out.c_str());
    loaded = ok && !out.empty();
  }
  ~SecondNullSink() { Unload(); }
  SecondNullSink(const SecondNullSink&) = delete;
  SecondNullSink& operator=(const SecondNullSink&) = delete;

  void Unload() {
    if (!loaded) return;
    RunPactl({"unload-module", std::to_string(module_)});
    loaded = false;
  }

  bool loaded = false;

 private:
  int module_ = -1;
};

// A sine tone, 16-bit stereo at 44.1 kHz at half scale, into the named sink
// (null: the default one) from a thread of its own.
class SinkTonePlayer {
 public:
  static constexpr int kRate = 44100;

  SinkTonePlayer(char const* sink, double hz) {
    const std::string device = sink ? sink : "";
    thread_ = std::thread([this, device, hz] {
      pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
      int err = 0;
      pa_simple* s = pa_simple_new(nullptr, "tavio-test", PA_STREAM_PLAYBACK, device.empty() ? nullptr : device.c_str(),
                                   "tone", &spec, nullptr, nullptr, &err);
      if (!s) return;
      std::vector<int16_t> block(441 * 2);
      long phase = 0;
      while (!stop_) {
        for (int i = 0; i < 441; ++i, ++phase) {
          const auto v = static_cast<int16_t>(std::lround(16384 * std::sin(2 * M_PI * hz * phase / kRate)));
          block[i * 2] = block[i * 2 + 1] = v;
        }
        if (pa_simple_write(s, block.data(), block.size() * 2, &err) < 0) break;
        playing = true;
      }
      pa_simple_free(s);
    });
  }
  ~SinkTonePlayer() {
    stop_ = true;
    thread_.join();
  }
  SinkTonePlayer(const SinkTonePlayer&) = delete;
  SinkTonePlayer& operator=(const SinkTonePlayer&) = delete;

  std::atomic<bool> playing{false};

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace tavio_test
