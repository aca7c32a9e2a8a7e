#pragma once
// The main window recording a screen of its own Xvfb with openbox, as the
// user's Record and Stop clicks would: what the main-window benchmarks share.
// Settings and recordings stay in a folder of the run. The sound server and
// session bus come from the caller (scripts/with-services.sh).
// TAVIO_BENCH_SECONDS (10), TAVIO_BENCH_FPS (30), TAVIO_BENCH_SIZE (1920x1080)
// and TAVIO_BENCH_THREADS (encoder threads; one per processor) change the run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "app/maindialog.h"
#include "app/settings.h"
#include "base/gen/settings.h"
#include "bench/program_compare.h"
#include "encode/ffmpeg/ffmpeg.h"
#include "encode/ffmpeg/ffmpegremix.h"
#include "encode/swscalesource.h"
#include "gui/alert.h"
#include "gui/widgets/captionpainter.h"
#include "gui/qt/application.h"
#include "tests/common/private_xserver.h"
#include "video/screencapture.h"
#include "video/videocapturethread.h"

namespace bench_mainwindow {

inline int gWidth = 1920, gHeight = 1080, gFps = 30, gSeconds = 10, gThreads = 0;
inline std::string gFolder;

inline int EnvInt(const char* name, int fallback) {
  const char* v = getenv(name);
  return v && atoi(v) > 0 ? atoi(v) : fallback;
}

inline MainDialog* RunningMainDialog() {
  WindowRef bottom = LApplication::GetModalWindowCount() > 0 ? LApplication::GetFrontMostModalWindow() : nullptr;
  return bottom ? dynamic_cast<MainDialog*>(LWindow::GetThisProperty(bottom)) : nullptr;
}

// Checks every periodMs: the long waits poll seldom, so the harness adds
// little to the main thread it measures.
inline void WhenReady(const std::function<bool()>& ready, const std::function<void()>& action, int periodMs = 10) {
  QTimer::singleShot(periodMs, QCoreApplication::instance(), [=] {
    if (ready())
      action();
    else
      WhenReady(ready, action, periodMs);
  });
}

struct Run {
  BenchCost cost;
  std::string file;
  bool recorded = false;
  int recordMsAtStop = 0;  // the window's record clock when Stop is sent
  double startCpu = 0;     // processor time from Record to the first record time
  double stopCpu = 0;      // ... to Stop
  std::function<void()> onRecord;  // called right after Record is sent
  std::function<void()> onStop;    // called right before Stop is sent
};

// The main window records from its Record command to its Stop command, as
// the user's clicks post them.
inline int RecordInMainWindow(void* context) {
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
        if (run->onRecord) run->onRecord();
        // The recorder's own clock: a minimised window is told the time less often.
        WhenReady([d] { return d->recorder.CurrentRecordTime(d->iRecordTimeMs) > 0; },
                  [run, cpu0] { run->startCpu = BenchCpuSeconds(RUSAGE_SELF) - cpu0; });
        run->recorded = d->IsRecording();
        run->file = d->szFileName;
        WhenReady(
            [d] {
              return d->recorder.CurrentRecordTime(d->iRecordTimeMs) >= gSeconds * 1000 || !d->IsRecordingOrPaused();
            },
            [run, d, cpu0, t0] {
              run->recordMsAtStop = d->recorder.CurrentRecordTime(d->iRecordTimeMs);
              run->stopCpu = BenchCpuSeconds(RUSAGE_SELF) - cpu0;
              if (run->onStop) run->onStop();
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
            },
            100);
      });
  return MainDialog::RunApplication(nullptr);
}

inline void Settings() {
  LUserSettingSet<int>("Settings", "Thanks", 1);
  LUserSettingSet<bool>("Hotkey", "Enabled", false);
  LUserSettingSet<int>("Settings", "FirstRun", 2);
  LUserSettingSet<int>("Settings", "CaptureMode", 0);
  LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", 0);
  LUserSettingSet<int>("Settings", "ScreenCaptureFPS", gFps);
  LSettings::SetTargetHWND(nullptr);
  LSettings::SetScreenCaptureRectangle(LRectangle{0, 0, gWidth, gHeight});
  // The size the window keeps of the area, as a run before left it.
  LSettings::SetScreenSelectionSize(gWidth, gHeight);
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
  // Past the run that asks for a rating as the window closes: each run of
  // the window is one more.
  LUserSettingSet<int>("Settings", "Runs", 100);
}

// As the program's entry registers them.
inline void RegisterAsTheProgram() {
  LSwscaleSourceRegister();
  LCaptionPainterRegister();
  LFFMPEGRegisterSoundRemix();
  LAlertRegisterWithBaseLibrary();
  LScreenCaptureRegister();
  LVideoCaptureDeviceRegister();
}

// The run's size, rate, length and encoder threads from the environment.
inline void ReadEnvironment() {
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
}

// The program's windows on the private server, and on no other display.
inline void UseDisplay(const tavio_test::PrivateXServer& server) {
  setenv("DISPLAY", server.Name().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("QT_QPA_PLATFORM");
}

// Runs the benchmarks, then stops the server and removes the run's folder
// (kept with TAVIO_BENCH_KEEP).
inline int RunBenchmarks(int argc, char** argv, tavio_test::PrivateXServer& server, const std::string& folder) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  server.Stop();
  if (!getenv("TAVIO_BENCH_KEEP")) BenchRemoveFolder(folder);
  return 0;
}

// The run's folder, settings, 1920x1080 Xvfb and window manager, then the
// benchmarks; folderPattern is a mkdtemp pattern.
inline int Main(int argc, char** argv, std::string folderPattern) {
  if (!mkdtemp(folderPattern.data())) return 1;
  gFolder = folderPattern;
  ReadEnvironment();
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
  UseDisplay(server);
  RegisterAsTheProgram();
  Settings();
  return RunBenchmarks(argc, argv, server, gFolder);
}

}  // namespace bench_mainwindow
