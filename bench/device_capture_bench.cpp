// A capture device recorded by the two device threads into a sink that
// discards: a fake 1920 x 1080 camera at 30 fps over the capture library. It
// reports the frame copies made after the library's for each frame that
// reaches the sink, and the CPU time per frame of the capture thread and of
// the sink thread.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/gen/component.h"
#include "base/gen/thread.h"
#include "video/capturedevicesource.h"
#include "video/cpwrbind.h"
#include "video/videocapturethread.h"

namespace {

constexpr char kCamera[] = "Fake Camera";

class NullSink : public LVideoSinkBase {
 public:
  std::atomic<uint64_t>* pFrames;
  NullSink(LVideoFormat const& format, std::atomic<uint64_t>* frames) : pFrames(frames) { vf = format; }
  bool WriteFrame(LVideoFrame const& frame) override {
    iPosition = frame.iTime;
    ++*pFrames;
    return true;
  }
};

class NullHelper : public LVideoCaptureThreadHelper {
 public:
  std::atomic<uint64_t> frames{0};
  bool OpenSinks(LProcessInterface&, LVideoFormat const& format, int, unsigned char, LVideoSink& videoSink,
                 LSoundSink& soundSink) override {
    videoSink = LVideoSink(new NullSink(format, &frames));
    soundSink = LSoundSink();
    return true;
  }
  LVideoSinkBase* OpenDisplaySink(LVideoSink const&) override { return nullptr; }
};

double ThreadCpuMs(pthread_t thread) {
  clockid_t id;
  timespec ts{};
  if (!thread || pthread_getcpuclockid(thread, &id) != 0 || clock_gettime(id, &ts) != 0) return 0;
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

std::string gLibrary;

}  // namespace

static void BM_DeviceThreadsIntoNullSink(benchmark::State& state) {
  const unsigned int seconds = 5;
  for (auto _ : state) {
    NullHelper helper;
    LVideoCaptureThread thread(LVideoCaptureDevice(kCamera, 0, LAspectRatio()), "", nullptr, helper, 1,
                               LCAPTURE_SOUND_OFF);
    // Measured after the start-up, over whole seconds of steady delivery.
    Sleep(1000);
    LQTCaptureDevice* device = LQTCaptureManager::GetSharedDevice();
    if (!thread.IsActive() || !thread.pSinkThread || !device) {
      state.SkipWithError("the device did not start");
      break;
    }
    const uint64_t read0 = thread.nFramesRead, written0 = helper.frames, slot0 = device->nSlotCopies;
    const double cap0 = ThreadCpuMs(thread.tThread), sink0 = ThreadCpuMs(thread.pSinkThread->tThread);
    Sleep(seconds * 1000);
    const uint64_t read = thread.nFramesRead - read0, written = helper.frames - written0,
                   slot = device->nSlotCopies - slot0;
    const double cap = ThreadCpuMs(thread.tThread) - cap0, sink = ThreadCpuMs(thread.pSinkThread->tThread) - sink0;
    const int32_t dropped = thread.iDroppedFrames;
    thread.StopThreadSoon();
    thread.WaitToStop();
    if (written == 0) {
      state.SkipWithError("no frame reached the sink");
      break;
    }
    // After the library's conversion: the callback's copy into the slot, the
    // capture thread's copy out of it, and the copy into the frame buffer.
    state.counters["copies_per_frame"] = static_cast<double>(slot + 2 * read) / static_cast<double>(written);
    state.counters["fps_delivered"] = static_cast<double>(written) / seconds;
    state.counters["capture_cpu_ms_per_frame"] = cap / static_cast<double>(read ? read : 1);
    state.counters["sink_cpu_ms_per_frame"] = sink / static_cast<double>(written);
    state.counters["dropped"] = dropped;
  }
}
BENCHMARK(BM_DeviceThreadsIntoNullSink)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // A private home: the library is installed as a component there, never in
  // the user's.
  char home[] = "/tmp/tavio-bench-XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("HOME", home, 1);
  for (char const* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) unsetenv(v);
  int result = 1;
  char folder[260];
  std::error_code ec;
  if (LComponentGetFolder(folder)) {
    gLibrary = (std::filesystem::path(folder) / "capwrap6").string();
    std::filesystem::copy_file(CAPWRAP_BENCH_FAKE_PATH, gLibrary, ec);
  }
  // The size and rate are set before the library first lists the device.
  void* image = ec || gLibrary.empty() ? nullptr : dlopen(gLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto setSize = image ? reinterpret_cast<bool (*)(char const*, uint32_t, uint32_t)>(
                             dlsym(image, "CPWRFakeSetFrameSize"))
                       : nullptr;
  auto setRate = image ? reinterpret_cast<bool (*)(char const*, double)>(dlsym(image, "CPWRFakeSetFrameRate"))
                       : nullptr;
  if (setSize && setRate && setSize(kCamera, 1920, 1080) && setRate(kCamera, 30) && CPWRInit()) {
    LVideoCaptureDeviceRegister();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    result = 0;
  }
  std::filesystem::remove_all(home, ec);
  return result;
}
