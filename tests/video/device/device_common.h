#pragma once
// What the device recording tests share: the capture library loaded over a
// backend by path, a notification collector served on the main thread, and a
// recorder helper that writes real files through the program's openers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/gen/component.h"
#include "base/gen/rational.h"
#include "base/gen/thread.h"
#include "base/linux/eventloop.h"
#include "base/linux/mainthread.h"
#include "encode/videoconvert.h"
#include "encode/videooutputsettings.h"
#include "tests/common/test_env.h"
#include "video/cpwrbind.h"
#include "video/videocapturethread.h"
#include "video/videoformat.h"
#include "video/videorecorder.h"

namespace tavio_test {

struct Note {
  uint32_t id;
  size_t value;
  std::vector<uint8_t> data;
};

class NoteCollector : public LQueuedNotifyDataHandler {
 public:
  std::vector<Note> notes;
  ~NoteCollector() override { QueuedNotifyDataHandlerDestroy(); }
  void EvQueuedNotifyData(uint32_t id, void const* data, size_t size) override {
    Note n{id, size, {}};
    if (data) n.data.assign(static_cast<uint8_t const*>(data), static_cast<uint8_t const*>(data) + size);
    notes.push_back(std::move(n));
  }
  size_t Count(uint32_t id) const {
    size_t k = 0;
    for (auto const& n : notes) k += n.id == id;
    return k;
  }
  std::vector<size_t> Values(uint32_t id) const {
    std::vector<size_t> v;
    for (auto const& n : notes) {
      if (n.id == id) v.push_back(n.value);
    }
    return v;
  }
  // The ids without the frequent ones (time, rate, levels).
  std::vector<uint32_t> Events() const {
    std::vector<uint32_t> v;
    for (auto const& n : notes) {
      if (n.id != LVRN_RECORD_TIME && n.id != LVRN_FRAME_RATE && n.id != LVRN_SOUND_LEVELS &&
          n.id != LVRN_FRAME_DROPPED)
        v.push_back(n.id);
    }
    return v;
  }
};

// Serves the main thread's queue until fn holds or the time passes; the
// time only bounds a failing test: the waits here are for seconds of frames,
// encoded under the sanitizers on a loaded machine.
inline bool WaitFor(std::function<bool()> fn, unsigned int maxMs = 60000) {
  const uint32_t start = LGetTickCountMS();
  struct Until : LProcessEventsHandler {
    std::function<bool()> f;
    uint32_t start = 0;
    unsigned int maxMs = 0;
    bool IsProcessEventHandlerToStop() const override { return f() || LGetTickCountMS() - start > maxMs; }
  } until;
  until.f = fn;
  until.start = start;
  until.maxMs = maxMs;
  until.ProcessWaitForeverAndProcessEvents();
  return fn();
}

inline void ServeFor(unsigned int ms) {
  const uint32_t start = LGetTickCountMS();
  WaitFor([&] { return LGetTickCountMS() - start >= ms; }, ms + 1000);
}

// Counts the frames that reach the writer, and slows it when asked.
class CountingSink : public LVideoProcessSinkBase {
 public:
  std::atomic<int>* pCount;
  std::atomic<int>* pDelayMs;
  std::vector<int32_t>* pTimes;
  CountingSink(LVideoSink const& sink, std::atomic<int>* count, std::atomic<int>* delay, std::vector<int32_t>* times)
      : LVideoProcessSinkBase(sink), pCount(count), pDelayMs(delay), pTimes(times) {
    vf = sink->vf;
  }
  bool WriteFrame(LVideoFrame const& frame) override {
    if (pDelayMs && *pDelayMs > 0) Sleep(static_cast<unsigned int>(pDelayMs->load()));
    const bool ok = LVideoProcessSinkBase::WriteFrame(frame);
    if (ok) {
      ++*pCount;
      if (pTimes) pTimes->push_back(frame.iTime);
    }
    iPosition = frame.iTime;
    return ok;
  }
};

// Counts the sound frames that reach the writer.
class CountingSoundSink : public LSoundSinkBase {
 public:
  LSoundSink inner;
  std::atomic<int64_t>* pCount;
  CountingSoundSink(LSoundSink const& sink, std::atomic<int64_t>* count)
      : LSoundSinkBase(sink->iRate, sink->nChannels), inner(sink), pCount(count) {
    nErrorFlags = sink->nErrorFlags;
  }
  void Write(int const* buffer, int frames) override {
    inner->Write(buffer, frames);
    iPosition = inner->iPosition;
    *pCount += frames;
  }
  void Seek(int32_t frame) override {
    inner->Seek(frame);
    iPosition = inner->iPosition;
  }
};

class FileHelper : public LVideoRecorderHelper {
 public:
  std::string path;
  int type = LVIDEO_OUTPUT_MP4;
  std::atomic<int> frames{0};
  std::atomic<int> delayMs{0};
  std::atomic<int> opened{0};
  std::atomic<int64_t> soundFrames{0};
  std::vector<int32_t> times;  // written on the sink thread, read after stop
  int soundRate = -1;
  int soundChannels = -1;
  LVideoFormat format;

  bool OpenSinks(LProcessInterface& process, LVideoFormat const& f, int rate, unsigned char channels,
                 LVideoSink& videoSink, LSoundSink& soundSink) override {
    ++opened;
    format = f;
    soundRate = rate;
    soundChannels = channels;
    LVideoOutputSettings settings(type, "");
    if (type == LVIDEO_OUTPUT_AVI) settings.avi.ffmpeg.iType = 0;
    if (!LVideoConvert::MatchSinks(process, f, rate, channels, path.c_str(), videoSink, soundSink, settings, false))
      return false;
    videoSink = LVideoSink(new CountingSink(videoSink, &frames, &delayMs, &times));
    if (soundSink.Get() && soundSink->IsUsable()) soundSink = LSoundSink(new CountingSoundSink(soundSink, &soundFrames));
    return true;
  }
};

// Installs a capture library as the component the program loads, and binds
// it; once per test program.
// The installed copy's path is kept for looking up the backend's controls.
inline std::string& LoadedCaptureLibraryPath() {
  static std::string path;
  return path;
}
inline bool LoadCaptureLibrary(char const* libraryPath) {
  if (CPWRIsLoaded()) return true;
  char folder[260];
  if (!LComponentGetFolder(folder)) return false;
  std::error_code ec;
  const std::filesystem::path installed = std::filesystem::path(folder) / "capwrap6";
  std::filesystem::copy_file(libraryPath, installed, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return false;
  LoadedCaptureLibraryPath() = installed.string();
  return CPWRInit();
}

// A Qt application for the main thread's queue, and its hand-over.
void InitMainThread();

inline void DrainMainThread() {
  while (LProcessClearEventQueue()) {
  }
  LThreadRunOnMainThread::Destroy();
}

// The H.264 writers' time line for frames handed over at these times (ms),
// in units of the frame rate's time base. The rate limit in front of the
// writer passes the first frame of each frame slot (LGetVideoTimeStamp). The
// writer puts a late first frame also at 0, each frame at its time
// rounded to a unit (one in the unit of the frame before is left out), and
// the last picture again every 100 ms through a longer gap.
struct TimeLineEntry {
  int64_t unit;
  bool repeat;  // the picture before it again
};
// The hand-over times that pass the rate limit.
inline std::vector<int32_t> PassRateLimit(std::vector<int32_t> const& timesMs, double fps) {
  std::vector<int32_t> passed;
  int64_t nextSlot = 0;
  for (int32_t ms : timesMs) {
    const int64_t slot = LGetVideoTimeStamp(ms, fps);
    if (slot < nextSlot) continue;
    nextSlot = slot + 1;
    passed.push_back(ms);
  }
  return passed;
}
inline std::vector<TimeLineEntry> ExpectedH264TimeLine(std::vector<int32_t> const& timesMs, double fps) {
  const LRational base = LConvertFPStoTimebase(fps);
  const int64_t step = LRescaleRational(100, LRational{1, 1000}, base, LROUND_NEAREST);
  std::vector<int32_t> handed = PassRateLimit(timesMs, fps);
  if (!handed.empty() && handed.front() > 0) handed.insert(handed.begin(), 0);
  std::vector<TimeLineEntry> line;
  int64_t last = -1;
  for (int32_t ms : handed) {
    const int64_t t = LRescaleRational(ms, LRational{1, 1000}, base, LROUND_NEAREST);
    if (t <= last) continue;
    if (last >= 0 && step > 0)
      for (int64_t r = last + step; r < t; r += step) line.push_back({r, true});
    line.push_back({t, false});
    last = t;
  }
  return line;
}

// Checks a file's frames (times in s, mean luma) against that time line;
// answers the luma of the handed frames, without repeats and the copy at 0.
inline std::vector<double> CheckH264TimeLine(std::vector<double> const& frameTimes, std::vector<double> const& luma,
                                             std::vector<int32_t> const& timesMs, double fps) {
  const LRational base = LConvertFPStoTimebase(fps);
  const std::vector<TimeLineEntry> line = ExpectedH264TimeLine(timesMs, fps);
  std::vector<int64_t> want, got;
  for (TimeLineEntry const& e : line) want.push_back(e.unit);
  for (double t : frameTimes) got.push_back(std::llround(t * base.den / base.num));
  auto text = [](auto const& v) {
    std::string t;
    for (auto x : v) t += " " + std::to_string(x);
    return t;
  };
  EXPECT_TRUE(got == want) << "frame units in the file:" << text(got) << "\nexpected:" << text(want)
                           << "\nhanded at (ms):" << text(timesMs);
  std::vector<double> own;
  if (got != want || luma.size() != line.size()) return own;
  // The copy at 0 is an entry of its own when the first frame's unit is later.
  const bool copyAtZero = line.size() > 1 && timesMs.front() > 0 &&
                          LRescaleRational(timesMs.front(), LRational{1, 1000}, base, LROUND_NEAREST) > 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i].repeat || (i == 0 && copyAtZero)) {
      // A repeat shows the picture before it; the copy at 0 the first frame
      // after the copy's own repeats.
      size_t same = i == 0 ? 1 : i - 1;
      while (i == 0 && same + 1 < line.size() && line[same].repeat) ++same;
      EXPECT_NEAR(luma[i], luma[same], 1.0) << "frame " << i;
    } else {
      own.push_back(luma[i]);
    }
  }
  return own;
}

inline std::string TempFolder(char const* stem) {
  std::string t = HomeFolder() + "/" + stem + "XXXXXX";
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back(0);
  const char* d = mkdtemp(buf.data());
  return d ? std::string(d) : std::string();
}

}  // namespace tavio_test
