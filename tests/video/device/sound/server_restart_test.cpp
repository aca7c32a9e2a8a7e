// The sound server stops in the middle of a recording and starts again: the
// recording connects again and goes on with sound in the same track, says
// once that sound was interrupted, and the next recording finds the server.
// The test runs its own private server, so only this process sees it go.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "encode/videofile.h"
#include "sound/soundrecord.h"
#include "tests/common/second_null_sink.h"
#include "tests/common/sound_track.h"
#include "tests/video/device/device_common.h"
#include "tests/video/device/readback.h"
#include "video/screencapture.h"
#include "video/simplecapturethread.h"

extern char** environ;

namespace video_device_sound_server_restart_test {

using namespace tavio_test;

namespace {

constexpr char kMonitor[] = "Monitor of TavioPrivate";

// A private PulseAudio with one null sink, on a socket of the test's folder.
class PrivateServer {
 public:
  explicit PrivateServer(std::string folder) : dir_(std::move(folder)) {
    std::ofstream pa(dir_ + "/default.pa");
    pa << "load-module module-null-sink sink_name=tavio_private sink_properties=device.description=TavioPrivate\n"
       << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << dir_ << "/native\n"
       << "set-default-sink tavio_private\n"
       << "set-default-source tavio_private.monitor\n";
  }
  ~PrivateServer() { Stop(); }

  std::string Address() const { return "unix:" + dir_ + "/native"; }

  // Starts the server and waits until it lists its monitor.
  bool Start() {
    Stop();
    const std::string home = "HOME=" + dir_, runtime = "XDG_RUNTIME_DIR=" + dir_, config = "XDG_CONFIG_HOME=" + dir_;
    const std::string file = dir_ + "/default.pa", log = "--log-target=file:" + dir_ + "/log";
    std::vector<char*> env{const_cast<char*>(home.c_str()), const_cast<char*>(runtime.c_str()),
                           const_cast<char*>(config.c_str())};
    for (char** e = environ; *e; ++e)
      if (strncmp(*e, "HOME=", 5) != 0 && strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 &&
          strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0 && strncmp(*e, "PULSE_SERVER=", 13) != 0)
        env.push_back(*e);
    env.push_back(nullptr);
    char const* argv[] = {"pulseaudio",  "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
                          "-F",          file.c_str(),     log.c_str(),           nullptr};
    if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, const_cast<char* const*>(argv), env.data()) != 0) {
      pid_ = -1;
      return false;
    }
    return WaitFor(
        [] {
          LList<LSoundRecordDeviceListItem> list;
          LSoundRecordDevice::GetSoundRecordDeviceList(list);
          for (auto* e = list.pFirst; e; e = e->pNext)
            if (strcmp(e->name, kMonitor) == 0) return true;
          return false;
        },
        20000);
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

struct Notices {
  std::mutex lock;
  std::vector<std::string> texts;
  static void Take(void* self, char const* text) {
    auto* n = static_cast<Notices*>(self);
    std::lock_guard<std::mutex> hold(n->lock);
    n->texts.emplace_back(text);
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> hold(lock);
    return texts;
  }
};

using tavio_test::ReadSoundTrack;

LVideoCaptureDevice Screen() {
  LVideoCaptureDevice screen;
  screen.SetScreenCaptureDevice(LRectangle{0, 0, 160, 120}, 10.0, 0, nullptr, SIZE{160, 120}, false, false, false,
                                false, 0);
  return screen;
}

// The tone in a stretch of the track (seconds from, to).
void ExpectToneIn(std::vector<float> const& sound, int rate, double from, double to, char const* what) {
  const size_t a = static_cast<size_t>(from * rate), b = static_cast<size_t>(to * rate);
  ASSERT_LT(a, b) << what;
  ASSERT_LE(b, sound.size()) << what;
  std::vector<float> part(sound.begin() + static_cast<ptrdiff_t>(a), sound.begin() + static_cast<ptrdiff_t>(b));
  double hz = 0, peak = 0;
  MeasureTone(part, rate, hz, peak);
  EXPECT_NEAR(hz, 1000.0, 10) << what;
  EXPECT_NEAR(peak, 0.5, 0.1) << what;
}

}  // namespace

// Points this process at another sound server, and back at the end.
class ServerAddress {
 public:
  explicit ServerAddress(std::string const& address) {
    if (char const* old = getenv("PULSE_SERVER")) {
      had_ = true;
      old_ = old;
    }
    setenv("PULSE_SERVER", address.c_str(), 1);
  }
  ~ServerAddress() {
    if (had_) setenv("PULSE_SERVER", old_.c_str(), 1); else unsetenv("PULSE_SERVER");
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(SoundServerRestart, TheRecordingGoesOnWithSoundAndTheNextFindsTheServer) {
  InitMainThread();
  const std::string folder = TempFolder("restart");
  ASSERT_FALSE(folder.empty());
  // The server's socket path must stay short: a folder of its own in /tmp.
  char pattern[] = "/tmp/tavio-pulse-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string serverFolder = pattern;
  PrivateServer server(serverFolder);
  ServerAddress address(server.Address());
  ASSERT_TRUE(server.Start()) << "a private sound server starts";
  LScreenCaptureRegister();
  LVideoCaptureDeviceRegister();
  Notices notices;
  LSoundInputSetNoticeReceiver(&Notices::Take, &notices);

  const std::string first = folder + "/first.mp4";
  double restartedAt = 0;  // s of the track when the server was back
  {
    NoteCollector notes;
    FileHelper helper;
    helper.path = first;
    LVideoRecorder rec;
    rec.pNotifyHandler = &notes;
    rec.pHelper = &helper;
    rec.SetDevices(Screen(), LSoundCaptureDevice(kMonitor));
    {
      SinkTonePlayer tone(nullptr, 1000.0);
      ASSERT_TRUE(WaitFor([&] { return tone.playing.load(); }, 10000));
      rec.StartCapture(false, 3, LCAPTURE_SOUND_ON);
      ASSERT_TRUE(WaitFor([&] { return helper.soundFrames >= 44100 || notes.Count(LVRN_THREAD_FINISHED) > 0; }));
      ASSERT_EQ(notes.Count(LVRN_THREAD_FINISHED), 0u);
      server.Stop();
    }
    EXPECT_TRUE(WaitFor([&] { return !notices.Get().empty(); }, 20000)) << "the interruption is said";
    ServeFor(500);
    ASSERT_TRUE(server.Start()) << "the server starts again";
    SinkTonePlayer tone(nullptr, 1000.0);
    ASSERT_TRUE(WaitFor([&] { return tone.playing.load(); }, 10000));
    restartedAt = static_cast<double>(helper.soundFrames.load()) / 44100.0;
    // Six seconds of track after the server came back: the input is opened
    // again within them however loaded the machine is.
    ASSERT_TRUE(WaitFor([&] {
      return helper.soundFrames >= static_cast<int64_t>((restartedAt + 6.0) * 44100) ||
             notes.Count(LVRN_THREAD_FINISHED) > 0;
    }));
    EXPECT_EQ(notes.Count(LVRN_THREAD_FINISHED), 0u) << "the recording goes on";
    rec.Stop();
    EXPECT_EQ(notes.Count(LVRN_SOURCE_FAILED), 0u);
  }
  DrainMainThread();
  const std::vector<std::string> said = notices.Get();
  ASSERT_EQ(said.size(), 1u) << "said once";
  EXPECT_EQ(said[0],
            "Sound was interrupted: the sound server stopped. The recording goes on and has sound again once the "
            "server is back.");
  int rate = 0;
  std::vector<float> sound = ReadSoundTrack(first, rate);
  ASSERT_EQ(rate, 44100);
  const double length = static_cast<double>(sound.size()) / rate;
  ASSERT_GT(length, restartedAt + 5.5);
  // The tone again in the same track after the restart: a second ending half
  // a second before the end, which the track's closing silence may reach.
  ExpectToneIn(sound, rate, length - 1.5, length - 0.5, "after the restart");

  // The next recording finds the server: its track has the tone.
  const std::string second = folder + "/second.mp4";
  {
    SinkTonePlayer tone(nullptr, 1000.0);
    ASSERT_TRUE(WaitFor([&] { return tone.playing.load(); }, 10000));
    NoteCollector notes;
    FileHelper helper;
    helper.path = second;
    LVideoRecorder rec;
    rec.pNotifyHandler = &notes;
    rec.pHelper = &helper;
    rec.SetDevices(Screen(), LSoundCaptureDevice(kMonitor));
    rec.StartCapture(false, 4, LCAPTURE_SOUND_ON);
    ASSERT_TRUE(WaitFor([&] { return helper.soundFrames >= 4 * 44100 || notes.Count(LVRN_THREAD_FINISHED) > 0; }));
    rec.Stop();
  }
  DrainMainThread();
  sound = ReadSoundTrack(second, rate);
  ASSERT_EQ(rate, 44100) << "the next recording has a sound track";
  ASSERT_GT(sound.size(), static_cast<size_t>(rate));
  ExpectToneIn(sound, rate, static_cast<double>(sound.size()) / rate - 1.5,
               static_cast<double>(sound.size()) / rate - 0.5, "next recording");
  EXPECT_EQ(notices.Get().size(), 1u);
  LSoundInputSetNoticeReceiver(nullptr, nullptr);
  server.Stop();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::remove_all(serverFolder, ec);
}

}  // namespace video_device_sound_server_restart_test
