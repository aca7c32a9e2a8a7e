#pragma once
// Records what the test sound server's null sink plays, from its monitor
// source, 16-bit stereo at 48 kHz, on a thread of its own. Each block keeps
// the monotonic time at which its end was heard (arrival less latency).
#include <pulse/simple.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "sound/soundrecord.h"

namespace tavio_test {

inline int64_t MonotonicUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

class NullSinkMonitor {
 public:
  static constexpr int kRate = 48000;

  // blockFrames: frames per read, so the time of each block's end is as fine.
  // Returns once 0.2 s are recorded (or 10 s passed), so that what plays next
  // is not folded into the first block.
  explicit NullSinkMonitor(int blockFrames = 480) {
    thread_ = std::thread([this, blockFrames] { Record(blockFrames); });
    while (!ready_) usleep(1000);
    const int64_t start = MonotonicUs();
    while (Frames() < kRate / 5 && MonotonicUs() - start < 10000000) usleep(5000);
  }
  ~NullSinkMonitor() { Finish(); }
  NullSinkMonitor(const NullSinkMonitor&) = delete;
  NullSinkMonitor& operator=(const NullSinkMonitor&) = delete;

  void Finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Interleaved samples, left then right.
  std::vector<int16_t> Take() {
    std::lock_guard<std::mutex> g(lock_);
    return values_;
  }
  size_t Frames() {
    std::lock_guard<std::mutex> g(lock_);
    return values_.size() / 2;
  }
  // Monotonic times of the starts of the loud stretches on the left channel
  // (a stretch ends after a quarter second of quiet). The monitor's clock runs
  // with the sink's, so one offset maps its frames to the monotonic clock: the
  // median of what the blocks say, which the first blocks' settling does not move.
  std::vector<int64_t> BeepStarts(int threshold = 2000) {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<int64_t> out;
    if (ends_.empty()) return out;
    std::vector<int64_t> offsets;
    for (auto const& [end, time] : ends_) offsets.push_back(time - static_cast<int64_t>(end) * 1000000 / kRate);
    std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
    const int64_t t0 = offsets[offsets.size() / 2];
    size_t quietSince = 0;
    bool heard = false;
    for (size_t i = 0; i < values_.size() / 2; ++i) {
      if (std::abs(values_[i * 2]) < threshold) continue;
      if (!heard || i - quietSince > kRate / 4) out.push_back(t0 + static_cast<int64_t>(i) * 1000000 / kRate);
      quietSince = i;
      heard = true;
    }
    return out;
  }

 private:
  void Record(int blockFrames) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
    const uint32_t any = static_cast<uint32_t>(-1);
    pa_buffer_attr attr{any, any, any, any, static_cast<uint32_t>(blockFrames * 4)};
    int err = 0;
    pa_simple* s = pa_simple_new(nullptr, "tavio-test", PA_STREAM_RECORD, "tavio_null.monitor", "monitor", &spec,
                                 nullptr, &attr, &err);
    ready_ = true;
    if (!s) return;
    std::vector<int16_t> block(static_cast<size_t>(blockFrames) * 2);
    while (!stop_) {
      if (pa_simple_read(s, block.data(), block.size() * 2, &err) < 0) break;
      const int64_t now = MonotonicUs();
      const pa_usec_t latency = pa_simple_get_latency(s, &err);
      std::lock_guard<std::mutex> g(lock_);
      values_.insert(values_.end(), block.begin(), block.end());
      ends_.push_back({values_.size() / 2, now - static_cast<int64_t>(latency)});
    }
    pa_simple_free(s);
  }

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ready_{false};
  std::mutex lock_;
  std::vector<int16_t> values_;
  std::vector<std::pair<size_t, int64_t>> ends_;  // frame count, time heard
};

// The null sink's monitor as the sound input list names it; empty when absent.
inline std::string NullSinkMonitorInputName() {
  LList<LSoundRecordDeviceListItem> list;
  LSoundRecordDevice::GetSoundRecordDeviceList(list);
  for (LListIterator<LSoundRecordDeviceListItem> it(list.pFirst); !it.IsEnd(); it.Next())
    if (std::string(it.Get()->szServerName) == "tavio_null.monitor") return it.Get()->name;
  return std::string();
}

// Plays a sine tone, 16-bit stereo at 44.1 kHz at half scale, into the default
// sink from its own thread until it ends; with onMs under 1000, only the first
// onMs of each second sound (a beep a second), silence between.
class TonePlayer {
 public:
  static constexpr int kRate = 44100;

  explicit TonePlayer(double hz = 1000.0, int onMs = 1000) {
    thread_ = std::thread([this, hz, onMs] {
      pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
      int err = 0;
      pa_simple* s =
          pa_simple_new(nullptr, "tavio-test", PA_STREAM_PLAYBACK, nullptr, "tone", &spec, nullptr, nullptr, &err);
      if (!s) return;
      std::vector<int16_t> block(441 * 2);
      long phase = 0;
      while (!stop_) {
        for (int i = 0; i < 441; ++i, ++phase) {
          const bool on = phase % kRate < static_cast<long>(kRate) * onMs / 1000;
          const auto v =
              on ? static_cast<int16_t>(std::lround(16384 * std::sin(2 * M_PI * hz * phase / kRate))) : int16_t{0};
          block[i * 2] = block[i * 2 + 1] = v;
        }
        if (pa_simple_write(s, block.data(), block.size() * 2, &err) < 0) break;
        playing = true;
      }
      pa_simple_free(s);
    });
  }
  ~TonePlayer() {
    stop_ = true;
    thread_.join();
  }
  TonePlayer(const TonePlayer&) = delete;
  TonePlayer& operator=(const TonePlayer&) = delete;

  std::atomic<bool> playing{false};

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace tavio_test
