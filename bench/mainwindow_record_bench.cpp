// Record and Stop in the main window: 10 s of a 1920x1080 screen at 30 fps
// with the sound server's default input to MP4, its processor time and the
// frames missing from the file, beside the ffmpeg program (x11grab + pulse ->
// libx264 and AAC) in the same run. The program gets the x264 settings read
// from the recording's encoder header and an input queue that holds every
// frame; both headers must match or the run fails. Starts its own 1920x1080
// Xvfb with openbox; the sound server and session bus come from the caller:
//   scripts/with-services.sh taskset -c 0,1 build/bin/bench_mainwindow_record
// TAVIO_BENCH_SECONDS (10), TAVIO_BENCH_FPS (30), TAVIO_BENCH_SIZE (1920x1080)
// and TAVIO_BENCH_THREADS (encoder threads; one per processor) change the run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/maindialog.h"
#include "app/settings.h"
#include "base/gen/debuglog.h"
#include "base/gen/settings.h"
#include "bench/program_compare.h"
#include "encode/ffmpeg/ffmpeg.h"
#include "encode/ffmpeg/ffmpegremix.h"
#include "encode/swscalesource.h"
#include "encode/videofile.h"
#include "gui/alert.h"
#include "gui/captionpainter.h"
#include "gui/qt/application.h"
#include "tests/common/private_xserver.h"
#include "video/simplecapturethread.h"
#include "video/videocapturethread.h"

namespace {

int gWidth = 1920, gHeight = 1080, gFps = 30, gSeconds = 10, gThreads = 0;

int EnvInt(const char* name, int fallback) {
  const char* v = getenv(name);
  return v && atoi(v) > 0 ? atoi(v) : fallback;
}

std::string gFolder;

// Frames the full encoder queue dropped, as its log lines tell.
std::atomic<int> gQueueDrops{0};
void CountQueueDrops(LDebugLogLevel, const char* line) {
  if (strstr(line, "video queue full")) ++gQueueDrops;
}

// Frames of the file and the length its reader gives.
struct FileCount {
  int frames = 0;
  unsigned long long durationMs = 0;
  bool sound = false;
  double soundSeconds = 0;
  int holes = 0;  // frame slots of the picture's time line that hold no frame
  long largestGapMs = 0;  // between neighbouring frames' times
  int firstSecondFrames = 0;
  long firstMs = -1;              // the first frame's time
  long firstSecondLargestGapMs = 0;  // between neighbours within the first second
};

FileCount CountFrames(const std::string& path) {
  FileCount c;
  LProcessInterfaceVoid none;
  LVideoSource video;
  LSoundSource sound;
  LVideoFile::OpenFFMPEGSource(none, path.c_str(), video, sound, c.durationMs);
  if (video->Error()) return c;
  c.sound = sound->IsUsable();
  // Each track from a reader of its own: one of both holds back the pictures
  // once the sound nobody reads has filled its buffer.
  LSoundSource track = LVideoFile::OpenSoundSource(none, path.c_str());
  if (track->IsUsable() && track->iRate > 0) {
    std::vector<int> block(static_cast<size_t>(4096) * track->nChannels);
    int64_t frames = 0;
    for (int32_t left; (left = track->GetEndSample() - track->GetPositionSample()) > 0;) {
      const int n = std::min(left, 4096);
      track->Read(block.data(), n);
      frames += n;
    }
    c.soundSeconds = static_cast<double>(frames) / track->iRate;
  }
  video = LVideoFile::OpenFFMPEGSource(none, path.c_str(), nullptr);
  if (video->Error()) return c;
  LVideoFrame frame;
  long previous = -1;
  long previousMs = -1, firstMs = -1;
  while (!video.IsEnd() && video.ReadFrame(none, frame, 2000)) {
    ++c.frames;
    const long slot = std::lround(frame.iTime * gFps / 1000.0);
    c.holes += static_cast<int>(std::max(0L, slot - previous - 1));
    previous = slot;
    const long ms = static_cast<long>(frame.iTime);
    if (firstMs < 0) firstMs = ms;
    if (ms - firstMs < 1000) ++c.firstSecondFrames;
    if (previousMs >= 0) c.largestGapMs = std::max(c.largestGapMs, ms - previousMs);
    if (previousMs >= 0 && ms - firstMs < 1000)
      c.firstSecondLargestGapMs = std::max(c.firstSecondLargestGapMs, ms - previousMs);
    previousMs = ms;
  }
  c.firstMs = firstMs;
  return c;
}

MainDialog* RunningMainDialog() {
  WindowRef bottom = LApplication::GetModalWindowCount() > 0 ? LApplication::GetFrontMostModalWindow() : nullptr;
  return bottom ? dynamic_cast<MainDialog*>(LWindow::GetThisProperty(bottom)) : nullptr;
}

void WhenReady(const std::function<bool()>& ready, const std::function<void()>& action) {
  QTimer::singleShot(10, QCoreApplication::instance(), [=] {
    if (ready())
      action();
    else
      WhenReady(ready, action);
  });
}

struct Run {
  BenchCost cost;
  std::string file;
  bool recorded = false;
  int recordMsAtStop = 0;  // the window's record clock when Stop is sent
  double startCpu = 0;     // processor time from Record to the first record time
  double stopCpu = 0;      // ... to Stop
};

// The main window records from its Record command to its Stop command, as
// the user's clicks post them.
int RecordInMainWindow(void* context) {
  auto* run = static_cast<Run*>(context);
  WhenReady(
      // Record is clicked once the preview has shown half a second, as a user
      // would click it, so the window's first GL drawing is not counted.
      [] {
        MainDialog* d = RunningMainDialog();
        return d && d->bStarted && !d->IsRecordingOrPaused() && d->iRecordTimeMs >= 500;
      },
      [run] {
        MainDialog* d = RunningMainDialog();
        // The window set its own count when it opened; the encoder takes it at Record.
        if (gThreads > 0) LFFMPEGManager::iThreadsCount = gThreads;
        const double cpu0 = BenchCpuSeconds(RUSAGE_SELF);
        const auto t0 = std::chrono::steady_clock::now();
        d->SendCommand(kIdRecord);
        WhenReady([d] { return d->iRecordTimeMs > 0; },
                  [run, cpu0] { run->startCpu = BenchCpuSeconds(RUSAGE_SELF) - cpu0; });
        run->recorded = d->IsRecording();
        run->file = d->szFileName;
        WhenReady([d] { return d->iRecordTimeMs >= gSeconds * 1000 || !d->IsRecordingOrPaused(); },
                  [run, d, cpu0, t0] {
                    run->recordMsAtStop = d->iRecordTimeMs;
                    run->stopCpu = BenchCpuSeconds(RUSAGE_SELF) - cpu0;
                    d->SendCommand(kIdStop);
                    WhenReady([d] { return d->iGuiState == kGuiIdle; }, [run, d, cpu0, t0] {
                      run->cost.cpu = BenchCpuSeconds(RUSAGE_SELF) - cpu0;
                      run->cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                      // Quits once the preview after Stop runs (or 10 s passed):
                      // a stop while it is still starting can end in an alert
                      // that waits for a click.
                      const auto idle = std::chrono::steady_clock::now();
                      const int stopMs = run->recordMsAtStop;
                      WhenReady(
                          [d, idle, stopMs] {
                            return (d->iRecordTimeMs >= 500 && d->iRecordTimeMs < stopMs) ||
                                   std::chrono::steady_clock::now() - idle > std::chrono::seconds(10);
                          },
                          [d] { d->CmExit(); });
                    });
                  });
      });
  return MainDialog::RunApplication(nullptr);
}

void Settings() {
  LUserSettingSet<int>("Settings", "Thanks", 1);
  LUserSettingSet<bool>("Hotkey", "Enabled", false);
  LUserSettingSet<int>("Settings", "FirstRun", 2);
  LUserSettingSet<int>("Settings", "CaptureMode", 0);
  LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", 0);
  LUserSettingSet<int>("Settings", "ScreenCaptureFPS", gFps);
  LSettings::SetTargetHWND(nullptr);
  LSettings::SetScreenCaptureRectangle(LRectangle{0, 0, gWidth, gHeight});
  LSettings::SetVideoFormat(".mp4");
  LSettings::SetVideoFolderPath(gFolder.c_str());
  LUserSettingSetString("Settings", "FileNameFormat", "Recording %autonumber%");
  LUserSettingSet<bool>("Settings", "CaptureSoundFromMic", true);
  // Questions a user answers once; the window is minimised meanwhile.
  LUserSettingSet<bool>("Settings", "WarnMinimizingTavio", false);
  LUserSettingSet<bool>("Settings", "WarnGameCapture", false);
  LUserSettingSet<bool>("Settings", "WarnHighResolution1", false);
  LUserSettingSet<bool>("Settings", "WarnHighResolution2", false);
  LUserSettingSet<bool>("Settings", "StoppedTone", false);
  LUserSettingSet<bool>("Settings", "RecordTone", false);
  LUserSettingSet<bool>("Settings", "OpenFinderOnStop", false);
}

// The program with the recording's x264 settings, its sound rate and channels;
// input queues large enough that no frame waits out.
BenchCost RunProgram(const std::string& out, std::string& stats, std::string const& x264Args, int rate,
                     int channels) {
  const std::string log = gFolder + "/ffmpeg.log";
  char cmd[4096];
  snprintf(cmd, sizeof cmd,
           "ffmpeg -nostdin -hide_banner -loglevel info -y -thread_queue_size 1024 -f x11grab -framerate %d "
           "-video_size %dx%d -i '%s' -thread_queue_size 1024 -f pulse -i default -t %d %s -c:a aac -b:a 128k "
           "-ar %d -ac %d -r %d '%s' 2>'%s'",
           gFps, gWidth, gHeight, getenv("DISPLAY"), gSeconds, x264Args.c_str(), rate, channels, gFps, out.c_str(),
           log.c_str());
  const BenchCost cost = BenchRunProgram(cmd);
  // The last progress line: its duplicated and dropped frames.
  if (FILE* f = fopen(log.c_str(), "rb")) {
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    const size_t at = text.rfind("frame=");
    if (at != std::string::npos) stats = text.substr(at, text.find_first_of("\r\n", at) - at);
  }
  return cost;
}

int Counted(const std::string& stats, const char* key) {
  const size_t at = stats.find(key);
  return at == std::string::npos ? 0 : atoi(stats.c_str() + at + strlen(key));
}

// Sample rate and channels of a file's sound.
void SoundOf(const std::string& path, int& rate, int& channels) {
  LProcessInterfaceVoid none;
  LSoundSource track = LVideoFile::OpenSoundSource(none, path.c_str());
  rate = track->IsUsable() && track->iRate > 0 ? track->iRate : 44100;
  channels = track->IsUsable() && track->nChannels > 0 ? track->nChannels : 2;
}

void BM_MainWindowRecordBesideFfmpeg(benchmark::State& state) {
  LFFMPEGManager::SetThreadsCountToProcessors();
  LDebugLogSetFunctionForTesting(CountQueueDrops);
  Run run;
  BenchCost program;
  std::string stats, differences;
  int threads = 0;
  double programPeakMB = 0;
  for (auto _ : state) {
    static char name[] = "bench_mainwindow_record";
    static char* argv[] = {name, nullptr};
    LApplicationRun(1, argv, RecordInMainWindow, &run);
    if (!run.recorded) break;
    const auto options = BenchX264Options(run.file);
    // The encoder threads of the recording, as its header gives them.
    threads = options.count("threads") ? std::max(1, atoi(options.at("threads").c_str())) : 1;
    int rate = 0, channels = 0;
    SoundOf(run.file, rate, channels);
    program = RunProgram(gFolder + "/program.mp4", stats, BenchX264ArgsFor(options, threads), rate, channels);
    programPeakMB = BenchPeakMB(RUSAGE_CHILDREN);
    differences = BenchX264Differences(options, BenchX264Options(gFolder + "/program.mp4"));
  }
  if (!run.recorded || run.cost.wall <= 0) {
    state.SkipWithError("the main window did not record");
    return;
  }
  if (!differences.empty()) {
    state.SkipWithError(("the program's x264 settings differ (ours/program's): " + differences).c_str());
    return;
  }
  const FileCount ours = CountFrames(run.file), theirs = CountFrames(gFolder + "/program.mp4");
  const double seconds = static_cast<double>(ours.durationMs) / 1000.0;
  BenchReportBesideProgram(state, seconds, run.cost, program);
  state.counters["seconds"] = seconds;
  state.counters["frames"] = ours.frames;
  state.counters["dropped"] = ours.holes;
  state.counters["queue_dropped"] = gQueueDrops.load();
  state.counters["sound"] = ours.sound ? 1 : 0;
  state.counters["sound_seconds"] = ours.soundSeconds;
  state.counters["record_clock_s"] = run.recordMsAtStop / 1000.0;
  state.counters["start_cpu_s"] = run.startCpu;
  state.counters["stop_cpu_s"] = run.cost.cpu - run.stopCpu;
  if (run.recordMsAtStop > 0)
    state.counters["recording_cpu_s_per_s"] = (run.stopCpu - run.startCpu) / (run.recordMsAtStop / 1000.0);
  state.counters["threads"] = threads;
  state.counters["fps"] = seconds > 0 ? ours.frames / seconds : 0;
  state.counters["largest_gap_ms"] = static_cast<double>(ours.largestGapMs);
  state.counters["first_second_frames"] = ours.firstSecondFrames;
  state.counters["first_frame_ms"] = static_cast<double>(ours.firstMs);
  state.counters["first_second_largest_gap_ms"] = static_cast<double>(ours.firstSecondLargestGapMs);
  state.counters["ffmpeg_first_second_largest_gap_ms"] = static_cast<double>(theirs.firstSecondLargestGapMs);
  state.counters["peak_mb"] = BenchPeakMB(RUSAGE_SELF);
  state.counters["ffmpeg_peak_mb"] = programPeakMB;
  state.counters["ffmpeg_frames"] = theirs.frames;
  state.counters["ffmpeg_largest_gap_ms"] = static_cast<double>(theirs.largestGapMs);
  state.counters["ffmpeg_dropped"] = Counted(stats, "drop=") + Counted(stats, "dup=");
  // Processor seconds per recorded second, ours against the program's.
  if (program.cpu > 0 && theirs.durationMs > 0)
    state.counters["cpu_per_s_ratio"] =
        (run.cost.cpu / seconds) / (program.cpu / (static_cast<double>(theirs.durationMs) / 1000.0));
}
BENCHMARK(BM_MainWindowRecordBesideFfmpeg)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/tavio-bench-record-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  gFolder = pattern;
  gSeconds = EnvInt("TAVIO_BENCH_SECONDS", gSeconds);
  gFps = EnvInt("TAVIO_BENCH_FPS", gFps);
  gThreads = EnvInt("TAVIO_BENCH_THREADS", 0);
  if (const char* size = getenv("TAVIO_BENCH_SIZE")) {
    int w = 0, h = 0;
    if (sscanf(size, "%dx%d", &w, &h) == 2 && w >= 16 && h >= 16 && w <= 1920 && h <= 1080) {
      gWidth = w;
      gHeight = h;
    }
  }
  // Settings and recordings stay in the run's folder.
  for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
    setenv(var, gFolder.c_str(), 1);
  tavio_test::PrivateXServer server;
  if (!server.Start("1920x1080x24")) {
    fprintf(stderr, "Xvfb did not start\n");
    BenchRemoveFolder(gFolder);
    return 1;
  }
  // Minimising needs a window manager: without one the window stays on the
  // recorded screen and keeps drawing its preview.
  if (!server.StartWindowManager()) {
    fprintf(stderr, "openbox did not start\n");
    BenchRemoveFolder(gFolder);
    return 1;
  }
  setenv("DISPLAY", server.Name().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("QT_QPA_PLATFORM");
  // As the program's entry registers them.
  LSwscaleSourceRegister();
  LCaptionPainterRegister();
  LFFMPEGRegisterSoundRemix();
  LAlertRegisterWithBaseLibrary();
  LScreenCaptureRegister();
  LVideoCaptureDeviceRegister();
  Settings();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  server.Stop();
  if (!getenv("TAVIO_BENCH_KEEP")) BenchRemoveFolder(gFolder);
  return 0;
}
