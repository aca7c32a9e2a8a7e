// The real program twice: the second start hands its command line to the
// first through argmate. A private X server shows the first's main window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/options/scheduledlg.h"
#include "app/settings.h"
#include "base/gen/debug.h"
#include "base/gen/file.h"
#include "base/gen/scheduletask.h"
#include "base/gen/settings.h"
#include "base/gen/thread.h"
#include "base/linux/loginitem.h"
#include "encode/videofile.h"
#include "helpers/xpckeys.h"
#include "tests/common/private_xserver.h"
#include "tests/common/xtest_input.h"
#include "tests/helpers/dbus/helper_process.h"

extern char** environ;

namespace app_relay_endtoend_test {

namespace fs = std::filesystem;
using namespace tavio_test;

namespace {

// Xvfb of this test alone, so no window here meets another test's display;
// one connection for the whole test, also kept as a client of the server.
struct PrivateDisplay {
  PrivateXServer server;
  std::string name;
  xcb_connection_t* x = nullptr;

  bool Start() {
    if (!server.Start("1280x800x24")) return false;
    name = server.Name();
    x = xcb_connect(name.c_str(), nullptr);
    return !xcb_connection_has_error(x);
  }
  ~PrivateDisplay() {
    if (x) xcb_disconnect(x);
  }
};

// Each top-level window of the display that has a title, with it.
template <class F>
void ForEachTopWindow(xcb_connection_t* c, F each) {
  if (!c || xcb_connection_has_error(c)) return;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      xcb_get_property_reply_t* name = xcb_get_property_reply(
          c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256), nullptr);
      if (!name) continue;
      const std::string text(static_cast<const char*>(xcb_get_property_value(name)),
                             static_cast<size_t>(xcb_get_property_value_length(name)));
      free(name);
      each(children[i], text);
    }
    free(tree);
  }
}

// Top-level windows of the display whose title is the text; with viewable,
// only those shown.
int WindowsTitled(xcb_connection_t* c, const char* title, bool viewable = false) {
  int found = 0;
  ForEachTopWindow(c, [&](xcb_window_t w, const std::string& text) {
    if (text != title) return;
    if (viewable) {
      xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
      const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
      free(a);
      if (!shown) return;
    }
    ++found;
  });
  return found;
}

bool HasWindowTitled(xcb_connection_t* c, const char* title) { return WindowsTitled(c, title) > 0; }

struct Program {
  pid_t pid = -1;
  int err = -1;
  int out = -1;
  std::string errors;
  std::string output;

  bool Start(const std::string& display, const std::string& log, const std::vector<std::string>& args) {
    int fds[2], outs[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    if (pipe2(outs, O_CLOEXEC) != 0) {
      close(fds[0]);
      close(fds[1]);
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_adddup2(&actions, outs[1], 1);
    std::vector<std::string> envStore = {"DISPLAY=" + display, "TAVIO_TEST_RELAY_LOG=" + log};
    for (char** e = environ; *e; ++e)
      if (strncmp(*e, "DISPLAY=", 8) != 0 && strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 &&
          strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
        envStore.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& e : envStore) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> argStore = {TAVIO_PROGRAM_PATH};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    const bool ok = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    close(outs[1]);
    err = fds[0];
    out = outs[0];
    fcntl(err, F_SETFL, O_NONBLOCK);
    fcntl(out, F_SETFL, O_NONBLOCK);
    return ok;
  }
  void ReadErrors() {
    char buf[512];
    ssize_t n;
    while ((n = read(err, buf, sizeof buf)) > 0) errors.append(buf, static_cast<size_t>(n));
    while ((n = read(out, buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
  }
  // The exit code, 1000 + the signal, or -1 when it did not end in time.
  int WaitEnd(int ms) {
    if (pid <= 0) return -1;
    for (int waited = 0; waited <= ms; waited += 50) {
      ReadErrors();
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ReadErrors();
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      }
      usleep(50 * 1000);
    }
    return -1;
  }
  ~Program() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
    }
    if (err >= 0) close(err);
    if (out >= 0) close(out);
  }
};

struct Outcome {
  int code;
  std::string output, errors;
};

bool OwnedBy(const char* name, pid_t pid) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  const QDBusReply<uint> owner = bus.interface()->servicePid(QString::fromLatin1(name));
  return owner.isValid() && static_cast<pid_t>(owner.value()) == pid;
}

// A sanitized start of the program, with the helpers it starts, on a loaded
// machine.
constexpr int kStartMs = 60000;
constexpr int kRelayMs = 60000;

class EndToEnd : public ::testing::Test {
 protected:
  PrivateDisplay display;
  std::string log = HomeFolder() + "/relay.log";

  void SetUp() override {
    // The programs these tests start draw their preview without GL: the GL
    // driver that Xvfb's GLX loads is unloaded at exit with allocations the
    // leak checker can then no longer place.
    setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs the session bus of the test script";
    TestApp();
    ASSERT_FALSE(NameHasOwner(LXPC_MAIN_APP_BUS_NAME));
    // Helpers a program of an earlier test left behind end first.
    ASSERT_TRUE(EndHelpers());
    ASSERT_TRUE(display.Start());
  }
  // The program also starts skedmate and bootmate as login items; a copy
  // killed on purpose leaves them, and later tests need their names free.
  void TearDown() override { EndHelpers(); }

  static bool EndHelpers() {
    const std::pair<const char*, const char*> helpers[] = {
        {LXPC_ARGMATE_SERVICE, ARGMATE_PATH},
        {LXPC_SKEDMATE_SERVICE, SKEDMATE_PATH},
        {LXPC_BOOTMATE_SERVICE, BOOTMATE_PATH}};
    bool ended = true;
    for (const auto& h : helpers) {
      LLoginItemSetEnabled(h.first, h.second, false);
      const char* name = h.first;
      ended = SpinUntil([name] { return !NameHasOwner(name); }, 10000) && ended;
    }
    return ended;
  }

  // Starts a first copy and waits for its main window.
  void StartFirst(Program& first) {
    ASSERT_TRUE(first.Start(display.name, log, {}));
    ASSERT_TRUE(SpinUntil([&] { return HasWindowTitled(display.x, "Tavio") || first.pid <= 0 || first.WaitEnd(0) >= 0; }, kStartMs));
    ASSERT_GT(first.pid, 0) << "the first copy ended: " << first.errors;
    ASSERT_TRUE(HasWindowTitled(display.x, "Tavio"));
    ASSERT_TRUE(SpinUntil([&] { return OwnedBy(LXPC_MAIN_APP_BUS_NAME, first.pid); }, kStartMs));
  }

  // A second start with the arguments: its exit code.
  int Relay(const std::vector<std::string>& args, std::string* errors = nullptr) {
    Program second;
    if (!second.Start(display.name, log, args)) return -2;
    const int code = second.WaitEnd(kRelayMs);
    if (errors) *errors = second.errors;
    return code;
  }

  // A second start with the arguments: its exit code, standard output and error.
  Outcome RelayAll(const std::vector<std::string>& args) {
    Program second;
    if (!second.Start(display.name, log, args)) return {-2, "", ""};
    const int code = second.WaitEnd(kRelayMs);
    return {code, second.output, second.errors};
  }

  // Many second starts at once, each with its arguments: their outcomes in order.
  std::vector<Outcome> RelayTogether(const std::vector<std::vector<std::string>>& lists) {
    std::vector<std::unique_ptr<Program>> copies;
    for (const auto& args : lists) {
      copies.push_back(std::make_unique<Program>());
      if (!copies.back()->Start(display.name, log, args)) copies.back()->pid = -1;
    }
    std::vector<Outcome> outcomes;
    for (auto& c : copies) {
      const int code = c->pid > 0 ? c->WaitEnd(kRelayMs * 2) : -2;
      outcomes.push_back({code, c->output, c->errors});
    }
    return outcomes;
  }

  void PrepareSettings() {
    LUserSettingSet<int>("Settings", "Thanks", 1);
    LUserSettingSet<bool>("Hotkey", "Enabled", false);
    LUserSettingSet<bool>("Settings", "MinimizeOnScreenCapture", false);
    LUserSettingSet<bool>("Settings", "WarnGameCapture", false);
  }

  bool LogShows(const std::string& line) {
    return SpinUntil([&] { return ReadText(log).find(line + "\n") != std::string::npos; }, kRelayMs);
  }
};

}  // namespace

TEST_F(EndToEnd, ASecondStartHandsItsCommandLineToTheFirst) {
  char entry[1024];
  ASSERT_TRUE(LLoginItemEntryPath(LXPC_ARGMATE_SERVICE, entry, sizeof entry));
  {
    Program first;
    StartFirst(first);
    std::string errors;
    EXPECT_EQ(Relay({"-version"}, &errors), 0) << errors;
    EXPECT_TRUE(LogShows("[-version] -> 2.14")) << ReadText(log);
    const std::string odd = R"(two words, "quotes", back\ slash\)";
    EXPECT_EQ(Relay({"-testapi", odd}), 0);
    EXPECT_TRUE(LogShows("[-testapi] [" + odd + "] -> API Test OK [" + odd + "].")) << ReadText(log);
    EXPECT_TRUE(fs::exists(entry));

    // SIGTERM: the first unregisters and, alone, stops argmate.
    kill(first.pid, SIGTERM);
    EXPECT_EQ(first.WaitEnd(kStartMs), 0) << first.errors;
    EXPECT_TRUE(SpinUntil([] { return !NameHasOwner(LXPC_ARGMATE_SERVICE); }, 20000));
    EXPECT_FALSE(fs::exists(entry));
  }
  fs::remove(log);
  {
    // The next start is first again and receives forwards.
    Program first;
    StartFirst(first);
    EXPECT_EQ(Relay({"-version"}), 0);
    EXPECT_TRUE(LogShows("[-version] -> 2.14")) << ReadText(log);
    kill(first.pid, SIGKILL);
    EXPECT_EQ(first.WaitEnd(kStartMs), 1000 + SIGKILL);
    // The killed copy's run-lock file would have the next start ask about an
    // abnormal end, and command lines wait for that question: the relay is
    // what is tried here.
    char runLock[260];
    LDebugGetRunLockPath(runLock);
    unlink(runLock);
  }
  fs::remove(log);
  {
    // After a SIGKILL argmate runs on with a registration of a gone
    // connection; the next start is first and receives forwards.
    Program first;
    StartFirst(first);
    EXPECT_EQ(Relay({"-testapi", "after kill"}), 0);
    EXPECT_TRUE(LogShows("[-testapi] [after kill] -> API Test OK [after kill].")) << ReadText(log);
    kill(first.pid, SIGTERM);
    EXPECT_EQ(first.WaitEnd(kStartMs), 0);
    EXPECT_TRUE(SpinUntil([] { return !NameHasOwner(LXPC_ARGMATE_SERVICE); }, 20000));
  }
}

TEST_F(EndToEnd, RecordFromASecondStartStartsARecording) {
  const std::string videos = HomeFolder() + "/videos", snaps = HomeFolder() + "/snaps";
  fs::create_directories(videos);
  fs::create_directories(snaps);
  LSettings::SetVideoFolderPath(videos.c_str());
  LSettings::SetSnapshotFolderPath(snaps.c_str());
  LUserSettingSet<int>("Settings", "Thanks", 1);
  LUserSettingSet<bool>("Hotkey", "Enabled", false);
  LUserSettingSet<bool>("Settings", "MinimizeOnScreenCapture", false);
  // The start's question about demanding applications is answered once, before.
  LUserSettingSet<bool>("Settings", "WarnGameCapture", false);
  Program first;
  StartFirst(first);
  std::string errors;
  EXPECT_EQ(Relay({"-format", "mp4", "-record"}, &errors), 0) << errors;
  EXPECT_TRUE(LogShows("[-format] [mp4] [-record] -> OK")) << ReadText(log);
  const auto recordDone = std::chrono::steady_clock::now();
  // About five seconds of recording from the moment its file is opened (on a
  // loaded machine the recording starts seconds after the reply); the file is
  // held to the time between the two commands.
  ASSERT_TRUE(SpinUntil([&] {
    for (const auto& e : fs::directory_iterator(videos))
      if (e.path().extension() == ".mp4") return true;
    return false;
  }, kRelayMs)) << "no recording opened in " << videos;
  // Five seconds recorded, as the file being written shows them: the time of
  // its last picture so far, read with the program's own reader.
  const auto recordedMs = [&] {
    int last = -1;
    for (const auto& e : fs::directory_iterator(videos)) {
      if (e.path().extension() != ".mp4") continue;
      LProcessInterfaceVoid none;
      LVideoSource partial = LVideoFile::OpenFFMPEGSource(none, e.path().c_str(), nullptr);
      LVideoFrame frame;
      while (!partial->Error() && !partial.IsEnd() && partial.ReadFrame(none, frame, 2000)) last = frame.iTime;
    }
    return last;
  };
  int seenMs = -1;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRelayMs);
       (seenMs = recordedMs()) < 5000 && std::chrono::steady_clock::now() < until;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    usleep(250 * 1000);
  }
  ASSERT_GE(seenMs, 5000) << "the recording did not reach five seconds";
  EXPECT_EQ(Relay({"-stop"}, &errors), 0) << errors;
  EXPECT_TRUE(LogShows("[-stop] -> OK")) << ReadText(log);
  const double spanMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - recordDone).count();
  std::string film;
  ASSERT_TRUE(SpinUntil([&] {
    for (const auto& e : fs::directory_iterator(videos))
      if (e.path().extension() == ".mp4" && fs::file_size(e.path()) > 0) film = e.path().string();
    return !film.empty();
  }, kRelayMs)) << "no recording in " << videos;
  EXPECT_EQ(Relay({"-snapshot"}, &errors), 0) << errors;
  EXPECT_TRUE(SpinUntil([&] {
    for (const auto& e : fs::directory_iterator(snaps))
      if (e.path().extension() == ".png" && fs::file_size(e.path()) > 0) return true;
    return false;
  }, kRelayMs)) << "no snapshot in " << snaps;
  kill(first.pid, SIGTERM);
  EXPECT_EQ(first.WaitEnd(kStartMs), 0) << first.errors;

  // Read back with the program's own reader: the recorded time, at most 30
  // frames a second with the frames in step with the length (how many the
  // machine grabbed is not asserted), and a sound track.
  LProcessInterfaceVoid none;
  LVideoSource video;
  LSoundSource sound;
  unsigned long long durationMs = 0;
  LVideoFile::OpenFFMPEGSource(none, film.c_str(), video, sound, durationMs);
  ASSERT_FALSE(video->Error()) << film;
  // At least what it held before the stop.
  EXPECT_GE(durationMs, static_cast<unsigned long long>(seenMs));
  // The span also holds the recording's own start (inputs and writer opened
  // after the reply), seconds on a loaded machine: the file is never longer.
  EXPECT_LE(static_cast<double>(durationMs), spanMs + 1000.0);
  EXPECT_LE(video->vf.fps, 30.01);
  // The pictures from a reader of the pictures alone: one of both holds
  // back the pictures once the sound nobody reads has filled its buffer.
  video.Close();
  video = LVideoFile::OpenFFMPEGSource(none, film.c_str(), nullptr);
  ASSERT_FALSE(video->Error()) << film;
  int frames = 0, lastFrameMs = 0;
  LVideoFrame frame;
  while (!video.IsEnd() && video.ReadFrame(none, frame, 2000)) {
    ++frames;
    lastFrameMs = frame.iTime;
  }
  EXPECT_GE(frames, 10);
  EXPECT_LE(frames, durationMs * 30.0 / 1000.0 + 2);
  EXPECT_NEAR(lastFrameMs, static_cast<double>(durationMs), 500.0);
  ASSERT_TRUE(sound->IsUsable()) << "no sound track in " << film;
  // The sound track, read to its end, is as long as the video: a sound input
  // that starts late is placed at its time, with silence before it.
  LSoundSource track = LVideoFile::OpenSoundSource(none, film.c_str());
  ASSERT_TRUE(track->IsUsable()) << film;
  ASSERT_GT(track->iRate, 0);
  std::vector<int> block(static_cast<size_t>(4096) * track->nChannels);
  int64_t soundFrames = 0;
  for (int32_t left; (left = track->GetEndSample() - track->GetPositionSample()) > 0;) {
    const int n = std::min(left, 4096);
    track->Read(block.data(), n);
    soundFrames += n;
  }
  const double soundMs = 1000.0 * static_cast<double>(soundFrames) / track->iRate;
  EXPECT_NEAR(soundMs, static_cast<double>(durationMs), 200.0);
}

namespace {

std::vector<std::string> FilesIn(const std::string& folder, const std::string& extension) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == extension) found.push_back(e.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(EndToEnd, ASecondStartShowsTheAnswerAndManyAtOnceEachRunOnce) {
  const std::string videos = HomeFolder() + "/videos", snaps = HomeFolder() + "/snaps";
  fs::create_directories(videos);
  fs::create_directories(snaps);
  LSettings::SetVideoFolderPath(videos.c_str());
  LSettings::SetSnapshotFolderPath(snaps.c_str());
  LUserSettingSet<int>("Settings", "SnapshotFormat", 1);
  PrepareSettings();
  Program first;
  StartFirst(first);

  // The answer shows where the command was typed; an error answer ends non-zero.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string output;
  };
  const Case cases[] = {
      {{"-version"}, 0, "2.14\n"},
      {{"-testapi", "two words"}, 0, "API Test OK [two words].\n"},
      {{"-format", "xyz"}, 2, "Unknown Format: xyz\n"},
      {{"-testapi"}, 2, "API Test Fail (No data).\n"},
      {{"-nonsense", "-show"}, 2, "Unknown Command: -nonsense\n"},
      {{"-show"}, 0, "OK\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = RelayAll(c.args);
    EXPECT_EQ(o.code, c.code) << c.args[0] << ": " << o.errors;
    EXPECT_EQ(o.output, c.output) << c.args[0] << ": " << o.errors;
  }

  // Ten snapshots at once: ten pictures, each command answered once.
  std::vector<std::vector<std::string>> lists(10, std::vector<std::string>{"-snapshot"});
  for (const Outcome& o : RelayTogether(lists)) {
    EXPECT_EQ(o.code, 0) << o.errors;
    EXPECT_EQ(o.output, "OK\n") << o.errors;
  }
  EXPECT_TRUE(SpinUntil([&] { return FilesIn(snaps, ".png").size() >= 10; }, kRelayMs)) << FilesIn(snaps, ".png").size();
  // Commands run in turn and pictures are saved in turn: once a named one
  // that came after them is there, none of theirs is still to come.
  const auto pictures = [&](const std::string& other) {
    std::vector<std::string> all = FilesIn(snaps, ".png");
    if (!other.empty() && fs::exists(other)) {
      const std::vector<std::string> more = FilesIn(other, ".png");
      all.insert(all.end(), more.begin(), more.end());
    }
    return all;
  };
  const auto afterAll = [&](const std::string& name, const std::string& other) {
    EXPECT_EQ(RelayAll({"-file", name, "-snapshot"}).code, 0);
    EXPECT_TRUE(SpinUntil([&] {
      const std::vector<std::string> all = pictures(other);
      return std::count(all.begin(), all.end(), name + ".png") == 1;
    }, kRelayMs)) << name;
  };
  EXPECT_EQ(Count(ReadText(log), "[-snapshot] -> OK\n"), 10) << ReadText(log);
  afterAll("after ten", "");
  EXPECT_EQ(FilesIn(snaps, ".png").size(), 11u);

  // Commands of their own kinds at once keep their own arguments and replies.
  const std::string other = HomeFolder() + "/other";
  fs::create_directories(other);
  const std::vector<std::vector<std::string>> mixed = {
      {"-format", "xyz"},
      {"-file", "named", "-snapshot"},
      {"-snapshotdir", other},
      {"-testapi", "mine"},
      {"-format", "mkv", "-show"},
      {"-snapshot"},
      {"-version"},
      {"-bogus"},
  };
  const std::vector<Outcome> outcomes = RelayTogether(mixed);
  const std::vector<std::pair<int, std::string>> expected = {
      {2, "Unknown Format: xyz\n"}, {0, "OK\n"}, {0, "OK\n"},   {0, "API Test OK [mine].\n"},
      {0, "OK\n"},                  {0, "OK\n"}, {0, "2.14\n"}, {2, "Unknown Command: -bogus\n"}};
  ASSERT_EQ(outcomes.size(), expected.size());
  for (size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_EQ(outcomes[i].code, expected[i].first) << mixed[i][0] << ": " << outcomes[i].errors;
    EXPECT_EQ(outcomes[i].output, expected[i].second) << mixed[i][0] << ": " << outcomes[i].errors;
  }
  const std::string text = ReadText(log);
  EXPECT_EQ(Count(text, "[-format] [xyz] -> Unknown Format: xyz\n"), 2) << text;
  EXPECT_EQ(Count(text, "[-file] [named] [-snapshot] -> OK\n"), 1) << text;
  EXPECT_EQ(Count(text, "[-snapshotdir] [" + other + "] -> OK\n"), 1) << text;
  EXPECT_EQ(Count(text, "[-testapi] [mine] -> API Test OK [mine].\n"), 1) << text;
  EXPECT_EQ(Count(text, "[-format] [mkv] [-show] -> OK\n"), 1) << text;
  EXPECT_EQ(Count(text, "[-bogus] -> Unknown Command: -bogus\n"), 1) << text;
  // The named picture, once, in whichever folder was current; no other picture took its name.
  afterAll("after mixed", other);
  const std::vector<std::string> inSnaps = FilesIn(snaps, ".png"), inOther = FilesIn(other, ".png");
  EXPECT_EQ(inSnaps.size() + inOther.size(), 14u);
  EXPECT_EQ(std::count(inSnaps.begin(), inSnaps.end(), "named.png") +
                std::count(inOther.begin(), inOther.end(), "named.png"),
            1);
  // A name given alone names nothing after it: the next picture, once there,
  // has a name of its own.
  EXPECT_EQ(RelayAll({"-file", "alone"}).code, 0);
  EXPECT_EQ(RelayAll({"-snapshot"}).code, 0);
  EXPECT_TRUE(SpinUntil([&] { return pictures(other).size() == 15; }, kRelayMs)) << pictures(other).size();
  EXPECT_FALSE(fs::exists(other + "/alone.png"));
  EXPECT_FALSE(fs::exists(snaps + "/alone.png"));
  kill(first.pid, SIGTERM);
  EXPECT_EQ(first.WaitEnd(kStartMs), 0) << first.errors;
}

TEST_F(EndToEnd, CommandsWaitForAPromptAndASignalEndsTheProgramUnderIt) {
  const std::string videos = HomeFolder() + "/videos", snaps = HomeFolder() + "/snaps";
  fs::create_directories(videos);
  fs::create_directories(snaps);
  LSettings::SetVideoFolderPath(videos.c_str());
  LSettings::SetSnapshotFolderPath(snaps.c_str());
  LUserSettingSet<int>("Settings", "SnapshotFormat", 1);
  LUserSettingSet<bool>("Settings", "PromptForName", true);
  PrepareSettings();
  Program first;
  StartFirst(first);

  // The recording asks for a name; the answer came before the question.
  Outcome asked = RelayAll({"-record"});
  EXPECT_EQ(asked.code, 0) << asked.errors;
  EXPECT_EQ(asked.output, "OK\n");
  ASSERT_TRUE(SpinUntil([&] { return HasWindowTitled(display.x, "Enter File Name"); }, kRelayMs));
  // Meanwhile commands wait, each with its own arguments: no answer yet;
  // the end is refused at once.
  const std::string other = HomeFolder() + "/other";
  fs::create_directories(other);
  const std::vector<Outcome> waiting =
      RelayTogether({{"-format", "mp4", "-videodir", other}, {"-exit"}, {"-testapi", "later"}});
  for (size_t i : {0u, 2u}) {
    EXPECT_EQ(waiting[i].code, 1);
    EXPECT_EQ(waiting[i].output, "");
    EXPECT_NE(waiting[i].errors.find("has not answered"), std::string::npos) << waiting[i].errors;
  }
  EXPECT_EQ(waiting[1].code, 2) << waiting[1].errors;
  EXPECT_EQ(waiting[1].output, "Cannot Exit: a dialog is open.\n");
  const std::string before = ReadText(log);
  EXPECT_NE(before.find("[-exit] -> Cannot Exit: a dialog is open.\n"), std::string::npos) << before;
  EXPECT_EQ(before.find("[-videodir]"), std::string::npos) << before;
  char folder[260];
  LSettings::GetVideoFolderPath(folder);
  EXPECT_EQ(std::string(folder), videos);

  // A signal ends the program cleanly, the question with it.
  kill(first.pid, SIGTERM);
  EXPECT_EQ(first.WaitEnd(kStartMs), 0) << first.errors;
  EXPECT_TRUE(fs::is_empty(videos));
  // The waiting commands did not run; each was answered so.
  const std::string after = ReadText(log);
  EXPECT_EQ(Count(after, " -> Not Run: Tavio is quitting.\n"), 2) << after;
  EXPECT_EQ(Count(after, "[-testapi] [later] -> Not Run: Tavio is quitting.\n"), 1) << after;
  LSettings::GetVideoFolderPath(folder);
  EXPECT_EQ(std::string(folder), videos);
}

// The warning before a screen recording hides the window is a window of its
// own; a signal under it ends the program, and nothing is recorded.
TEST_F(EndToEnd, ASignalEndsTheProgramUnderTheWarningBeforeHiding) {
  const std::string videos = HomeFolder() + "/videos";
  fs::create_directories(videos);
  LSettings::SetVideoFolderPath(videos.c_str());
  PrepareSettings();
  LUserSettingSet<bool>("Settings", "MinimizeOnScreenCapture", true);
  LUserSettingSet<bool>("Settings", "WarnMinimizingTavio", true);
  Program first;
  StartFirst(first);
  // The warning is the only window shown whose title is the program's name.
  EXPECT_EQ(WindowsTitled(display.x, "Tavio", true), 0);
  Program second;
  ASSERT_TRUE(second.Start(display.name, log, {"-record"}));
  ASSERT_TRUE(SpinUntil([&] { return WindowsTitled(display.x, "Tavio", true) == 1; }, kRelayMs)) << first.errors;
  kill(first.pid, SIGTERM);
  EXPECT_EQ(first.WaitEnd(kStartMs), 0) << first.errors;
  EXPECT_TRUE(fs::is_empty(videos));
  EXPECT_GE(second.WaitEnd(kRelayMs), 0) << second.errors;
}

}  // namespace app_relay_endtoend_test

// ---- dialogs and the ways out, driven through the X server as a user would

namespace app_relay_endtoend_test {

namespace {

// Key codes of the X server's default keyboard.
enum : uint8_t {
  kKeyEscape = 9, kKeyQ = 24, kKeyReturn = 36, kKeyControl = 37, kKeyComma = 59, kKeySlash = 61,
};

constexpr char kMainTitle[] = "Tavio by QOR Software";

// The shown top-level windows with their titles.
std::vector<std::pair<xcb_window_t, std::string>> ShownWindows(xcb_connection_t* c) {
  std::vector<std::pair<xcb_window_t, std::string>> shown;
  ForEachTopWindow(c, [&](xcb_window_t w, const std::string& title) {
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    if (a && a->map_state == XCB_MAP_STATE_VIEWABLE) shown.emplace_back(w, title);
    free(a);
  });
  return shown;
}

// The shown top-level window of that title, none when there is none.
xcb_window_t ShownWindow(xcb_connection_t* c, const char* title) {
  for (const auto& [w, text] : ShownWindows(c))
    if (text == title) return w;
  return XCB_NONE;
}

// The titles of the shown top-level windows, for a failure's message.
std::string ShownTitles(xcb_connection_t* c) {
  std::string titles;
  for (const auto& shown : ShownWindows(c)) titles += "[" + shown.second + "]";
  return titles;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : XCB_NONE;
  free(r);
  return atom;
}

// The window's close box, as a window manager reports its click.
void CloseBox(xcb_connection_t* c, xcb_window_t w) {
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = w;
  e.type = Atom(c, "WM_PROTOCOLS");
  e.data.data32[0] = Atom(c, "WM_DELETE_WINDOW");
  e.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
  xcb_flush(c);
}

// The window's place and size on the screen.
bool Place(xcb_connection_t* c, xcb_window_t w, int& x, int& y, int& width, int& height) {
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
  if (!g) return false;
  const xcb_window_t root = g->root;
  width = g->width;
  height = g->height;
  free(g);
  xcb_translate_coordinates_reply_t* t =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
  if (!t) return false;
  x = t->dst_x;
  y = t->dst_y;
  free(t);
  return true;
}

enum class Way { kOk, kCancel, kEscape, kCloseBox };
const char* WayName(Way w) {
  switch (w) {
    case Way::kOk: return "OK";
    case Way::kCancel: return "Cancel";
    case Way::kEscape: return "Esc";
    case Way::kCloseBox: return "close box";
  }
  return "";
}

// An "xdg-open" that finds no browser, first on the program's PATH.
std::string NoBrowserFolder() {
  const std::string folder = HomeFolder() + "/nobrowser";
  fs::create_directories(folder);
  std::ofstream(folder + "/xdg-open") << "#!/bin/sh\nexit 3\n";
  fs::permissions(folder + "/xdg-open", fs::perms::owner_all);
  return folder;
}

// Frames of the recording as our reader sees them; -1 when it does not open.
int FramesIn(const std::string& path, unsigned long long& durationMs) {
  LProcessInterfaceVoid none;
  {
    LVideoSource withSound;
    LSoundSource sound;
    LVideoFile::OpenFFMPEGSource(none, path.c_str(), withSound, sound, durationMs);
  }
  LVideoSource video = LVideoFile::OpenFFMPEGSource(none, path.c_str(), nullptr);
  if (video->Error()) return -1;
  int frames = 0;
  LVideoFrame frame;
  while (!video.IsEnd() && video.ReadFrame(none, frame, 2000)) ++frames;
  return frames;
}

class Dialogs : public EndToEnd {
 protected:
  std::string videos = HomeFolder() + "/videos";
  std::string snaps = HomeFolder() + "/dialogsnaps";
  std::unique_ptr<XTestInput> input;
  std::vector<std::unique_ptr<Program>> waiting;

  void SetUp() override {
    EndToEnd::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(videos);
    LSettings::SetVideoFolderPath(videos.c_str());
    fs::create_directories(snaps);
    LSettings::SetSnapshotFolderPath(snaps.c_str());
    PrepareSettings();
    setenv("DISPLAY", display.name.c_str(), 1);
    setenv("PATH", (NoBrowserFolder() + ":" + (getenv("PATH") ? getenv("PATH") : "")).c_str(), 1);
    unsetenv("BROWSER");
    input = std::make_unique<XTestInput>();
    ASSERT_TRUE(input->Ok());
  }

  bool Shown(const char* title, int ms = kRelayMs) {
    return SpinUntil([&] { return ShownWindow(display.x, title) != XCB_NONE; }, ms);
  }
  bool Gone(const char* title) {
    return SpinUntil([&] { return ShownWindow(display.x, title) == XCB_NONE; }, kRelayMs);
  }
  // The keys go to the window, as after a click on it.
  void Keys(const char* title, std::vector<uint8_t> modifiers, uint8_t key) {
    ASSERT_TRUE(Shown(title)) << title;
    const xcb_window_t w = ShownWindow(display.x, title);
    ASSERT_NE(w, XCB_NONE) << title;
    xcb_set_input_focus(input->c, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME);
    input->Sync();
    input->Chord(modifiers, key);
    input->Sync();
  }
  // A window that has just come up again may take the first input for its
  // activation: the input is given again while nothing opened.
  void Open(const char* title, const std::function<void()>& how) {
    for (int tries = 0; tries < 3 && ShownWindow(display.x, title) == XCB_NONE; ++tries) {
      how();
      Shown(title, 10000);
    }
  }
  // A click at a place of the window's content counted from its top-left or top-right.
  void ClickAtTop(const char* title, int fromLeft, int fromRight, int fromTop) {
    ASSERT_TRUE(Shown(title)) << title;
    const xcb_window_t w = ShownWindow(display.x, title);
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(Place(display.x, w, x, y, width, height)) << title;
    input->Click(fromLeft >= 0 ? x + fromLeft : x + width - fromRight, y + fromTop);
  }
  // A click at a place of the window's content counted from its bottom-left or bottom-right.
  void ClickAt(const char* title, int fromLeft, int fromRight, int fromBottom) {
    const xcb_window_t w = ShownWindow(display.x, title);
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(w != XCB_NONE && Place(display.x, w, x, y, width, height)) << title;
    input->Click(fromLeft >= 0 ? x + fromLeft : x + width - fromRight, y + height - fromBottom);
  }
  // The shown notice: the program's only top-level window of its size.
  xcb_window_t Notice() {
    for (const auto& [w, text] : ShownWindows(display.x)) {
      int x = 0, y = 0, width = 0, height = 0;
      if (Place(display.x, w, x, y, width, height) && width == 350 && height == 130) return w;
    }
    return XCB_NONE;
  }
  // A snapshot, then a click on the middle of its "Snapshot Taken" notice,
  // which opens the picture.
  void ClickTheNotice() {
    ASSERT_EQ(RelayAll({"-snapshot"}).output, "OK\n");
    xcb_window_t notice = XCB_NONE;
    ASSERT_TRUE(SpinUntil([&] { return (notice = Notice()) != XCB_NONE; }, kRelayMs)) << ShownTitles(display.x);
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(Place(display.x, notice, x, y, width, height));
    input->Click(x + width / 2, y + height / 2);
  }
  // The notice has gone, so later clicks meet the window under it.
  bool NoticeGone() {
    return SpinUntil([&] { return Notice() == XCB_NONE; }, kRelayMs);
  }
  void CloseBy(const char* title, Way way) {
    switch (way) {
      case Way::kOk: Keys(title, {}, kKeyReturn); break;
      case Way::kEscape: Keys(title, {}, kKeyEscape); break;
      case Way::kCloseBox: CloseBox(display.x, ShownWindow(display.x, title)); break;
      // The preferences' Cancel, left of OK in the button row.
      case Way::kCancel: ClickAt(title, -1, 177, 27); break;
    }
  }
  // The second starts of waiting commands end (each was answered or gave up)
  // before another first copy starts.
  void EndWaiting() {
    for (auto& p : waiting) EXPECT_GE(p->WaitEnd(kRelayMs), 0);
    waiting.clear();
  }
  // A command that waits: its second start is not waited for, only its
  // arrival at the first copy, so that what is sent next comes after it.
  void SendWaiting(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "[" : " [") + a + "]";
    line += "\n";
    const int before = Count(ReadText(log + ".arrived"), line);
    waiting.push_back(std::make_unique<Program>());
    ASSERT_TRUE(waiting.back()->Start(display.name, log, args));
    ASSERT_TRUE(SpinUntil([&] { return Count(ReadText(log + ".arrived"), line) > before; }, kRelayMs)) << line;
  }
  int Answers(const std::string& line) { return Count(ReadText(log), line + "\n"); }
  // The stop sent under an open dialog waits; the end is refused at once.
  int StopWaits(const char* title) {
    const int stopsBefore = Answers("[-stop] -> OK");
    // The stop has arrived and waits; the end, sent after it, is answered at once.
    SendWaiting({"-stop"});
    const Outcome exit = RelayAll({"-exit"});
    EXPECT_EQ(exit.code, 2) << exit.errors;
    EXPECT_EQ(exit.output, "Cannot Exit: a dialog is open.\n") << ShownTitles(display.x);
    EXPECT_EQ(Answers("[-stop] -> OK"), stopsBefore);
    EXPECT_NE(ShownWindow(display.x, title), XCB_NONE) << ShownTitles(display.x);
    return stopsBefore;
  }
  // The end is refused at once while a dialog is open, a stop waits for it;
  // once it has closed the stop is answered, and the window is still there.
  void HoldsCommandsUntilClosed(const std::string& row, const char* title, Way way, Program& first) {
    SCOPED_TRACE(row + ", closed by " + WayName(way));
    const int stopsBefore = StopWaits(title);
    CloseBy(title, way);
    EXPECT_TRUE(Gone(title)) << ShownTitles(display.x);
    EXPECT_TRUE(SpinUntil([&] { return Answers("[-stop] -> OK") == stopsBefore + 1; }, kRelayMs))
        << ShownTitles(display.x) << "\n" << ReadText(log);
    EXPECT_GT(first.pid, 0);
    EXPECT_LT(first.WaitEnd(0), 0) << first.errors;
    EXPECT_GT(WindowsTitled(display.x, kMainTitle), 0);
  }
  // The program ends within 5 seconds of being told.
  void EndsWithinFiveSeconds(Program& first) {
    const auto told = std::chrono::steady_clock::now();
    const int code = first.WaitEnd(kStartMs);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - told);
    EXPECT_EQ(code, 0) << first.errors;
    EXPECT_LE(ms.count(), 5000);
  }
  std::string StartRecording() {
    const size_t before = FilesIn(videos, ".mp4").size();
    EXPECT_EQ(RelayAll({"-format", "mp4", "-record"}).code, 0);
    std::string film;
    EXPECT_TRUE(SpinUntil([&] {
      const auto files = FilesIn(videos, ".mp4");
      if (files.size() <= before) return false;
      for (const auto& f : files)
        if (fs::file_size(videos + "/" + f) > 4096) film = videos + "/" + f;
      return !film.empty() && FilesIn(videos, ".mp4").size() > before;
    }, kRelayMs));
    return film;
  }
  void ExpectWhole(const std::string& film) {
    SCOPED_TRACE(film);
    unsigned long long durationMs = 0;
    const int frames = FramesIn(film, durationMs);
    EXPECT_GT(frames, 0);
    EXPECT_GT(durationMs, 0u);
  }
};

}  // namespace

// Every dialog of the window holds command lines until it closes, by any way,
// and closes alone; the end is refused under it; -exit then ends the program.
TEST_F(Dialogs, EachDialogHoldsCommandsAndClosesAloneByEveryWay) {
  Program first;
  StartFirst(first);
  // Each opened by its tool-bar button (place from the window's top-left, or
  // top-right for Help) or by its key.
  struct Row {
    const char* name;
    const char* title;
    int fromLeft, fromRight;
    std::vector<uint8_t> modifiers;
    uint8_t key;
    std::vector<Way> ways;
  };
  const Row rows[] = {
      {"Cannot Open Page from Help", "Cannot Open Page", -1, 28, {}, 0, {Way::kOk, Way::kEscape, Way::kCloseBox}},
      {"Cannot Open Page from its key", "Cannot Open Page", -1, -1, {kKeyControl}, kKeySlash, {Way::kOk}},
      {"Preferences", "Tavio Preferences", 402, -1, {}, 0, {Way::kOk, Way::kCancel, Way::kEscape, Way::kCloseBox}},
      {"Preferences from its key", "Tavio Preferences", -1, -1, {kKeyControl}, kKeyComma, {Way::kEscape}},
      {"recordings finder", "Find and Play", 309, -1, {}, 0, {Way::kEscape, Way::kCloseBox}},
      {"Scheduler", "Scheduler", 230, -1, {}, 0, {Way::kEscape, Way::kCloseBox}},
  };
  for (const Row& row : rows)
    for (Way way : row.ways) {
      Open(row.title, [&] {
        if (row.key)
          Keys(kMainTitle, row.modifiers, row.key);
        else
          ClickAtTop(kMainTitle, row.fromLeft, row.fromRight, 30);
      });
      ASSERT_TRUE(Shown(row.title)) << row.name << " " << ShownTitles(display.x);
      HoldsCommandsUntilClosed(row.name, row.title, way, first);
    }

  // The "Snapshot Taken" notice opens the picture; with nothing to open it,
  // "Cannot Open File" comes, and closes alone.
  for (Way way : {Way::kOk, Way::kEscape, Way::kCloseBox}) {
    Open("Cannot Open File", [&] { ClickTheNotice(); });
    ASSERT_TRUE(Shown("Cannot Open File")) << ShownTitles(display.x);
    HoldsCommandsUntilClosed("Cannot Open File from the notice", "Cannot Open File", way, first);
  }
  EXPECT_FALSE(fs::is_empty(snaps));
  ASSERT_TRUE(NoticeGone()) << ShownTitles(display.x);

  // The help icon of Preferences: its alert closes alone, Preferences stays.
  Open("Tavio Preferences", [&] { ClickAtTop(kMainTitle, 402, -1, 30); });
  ASSERT_TRUE(Shown("Tavio Preferences"));
  Open("Cannot Open Page", [&] { ClickAt("Tavio Preferences", 26, -1, 26); });
  ASSERT_TRUE(Shown("Cannot Open Page"));
  Keys("Cannot Open Page", {}, kKeyReturn);
  EXPECT_TRUE(Gone("Cannot Open Page"));
  EXPECT_NE(ShownWindow(display.x, "Tavio Preferences"), XCB_NONE);
  HoldsCommandsUntilClosed("Preferences after its help alert", "Tavio Preferences", Way::kEscape, first);

  const Outcome exit = RelayAll({"-exit"});
  EXPECT_EQ(exit.output, "OK\n");
  EndsWithinFiveSeconds(first);
}

// A signal under a dialog or question ends the program within 5 seconds, the
// recording finished; so does the first quit of a new profile, whose
// thank-you page shows no alert when no browser opens it.
TEST_F(Dialogs, SignalsAndTheFirstQuitEndTheProgramUnderDialogs) {
  {
    SCOPED_TRACE("SIGTERM under the Preferences question while recording");
    Program first;
    StartFirst(first);
    const std::string film = StartRecording();
    Keys(kMainTitle, {kKeyControl}, kKeyComma);
    ASSERT_TRUE(Shown("Preferences"));
    SendWaiting({"-stop"});
    // Answered at once, after the stop that went first.
    EXPECT_EQ(RelayAll({"-exit"}).output, "Cannot Exit: a dialog is open.\n");
    kill(first.pid, SIGTERM);
    EndsWithinFiveSeconds(first);
    ExpectWhole(film);
    EXPECT_TRUE(SpinUntil([&] { return Answers("[-stop] -> Not Run: Tavio is quitting.") == 1; }, kRelayMs));
    EndWaiting();
  }
  {
    SCOPED_TRACE("SIGTERM under Cannot Open File from the notice while recording");
    Program first;
    StartFirst(first);
    const std::string film = StartRecording();
    Open("Cannot Open File", [&] { ClickTheNotice(); });
    ASSERT_TRUE(Shown("Cannot Open File")) << ShownTitles(display.x);
    kill(first.pid, SIGTERM);
    EndsWithinFiveSeconds(first);
    ExpectWhole(film);
  }
  {
    SCOPED_TRACE("SIGINT under Cannot Open Page");
    Program first;
    StartFirst(first);
    Keys(kMainTitle, {kKeyControl}, kKeySlash);
    ASSERT_TRUE(Shown("Cannot Open Page"));
    kill(first.pid, SIGINT);
    EndsWithinFiveSeconds(first);
  }
  {
    SCOPED_TRACE("the first quit of a new profile");
    LUserSettingSet<int>("Settings", "Thanks", 0);
    Program first;
    StartFirst(first);
    Keys(kMainTitle, {kKeyControl}, kKeyQ);
    EndsWithinFiveSeconds(first);
    EXPECT_EQ(WindowsTitled(display.x, "Cannot Open Page"), 0);
    EXPECT_EQ(LUserSettingGet<int>("Settings", "Thanks", 0), 1);
  }
}

}  // namespace app_relay_endtoend_test

// ---- the same dialogs opened while a recording runs

namespace app_relay_endtoend_test {

namespace {

// The length the recordings log gave the file when its recording stopped, in
// milliseconds; -1 when the log has no entry for it.
long LoggedMs(const std::string& film) {
  char folder[260];
  LFile::GetUserDataFolderApp(folder);
  const std::string text = ReadText(std::string(folder) + "/recordings.log");
  const size_t at = text.find("<FileName>" + film + "</FileName>");
  const size_t duration = at == std::string::npos ? at : text.find("<Duration>", at);
  int h = 0, m = 0, s = 0, ms = 0;
  if (duration == std::string::npos ||
      sscanf(text.c_str() + duration, "<Duration>%d:%d:%d:%d", &h, &m, &s, &ms) != 4)
    return -1;
  return ((h * 60L + m) * 60 + s) * 1000 + ms;
}

// The time of the last picture the file being written holds so far.
int RecordedMs(const std::string& film) {
  LProcessInterfaceVoid none;
  LVideoSource partial = LVideoFile::OpenFFMPEGSource(none, film.c_str(), nullptr);
  LVideoFrame frame;
  int last = -1;
  while (!partial->Error() && !partial.IsEnd() && partial.ReadFrame(none, frame, 2000)) last = frame.iTime;
  return last;
}

class DialogsWhileRecording : public Dialogs {
 protected:
  // Starts a recording with the arguments and waits until its file holds
  // more than a second of pictures (a shorter one is warned about at its
  // stop): the file.
  std::string Record(std::vector<std::string> args = {}) {
    const std::vector<std::string> before = FilesIn(videos, ".mp4");
    args.insert(args.end(), {"-format", "mp4", "-record"});
    EXPECT_EQ(RelayAll(args).output, "OK\n");
    std::string film;
    EXPECT_TRUE(SpinUntil([&] {
      for (const std::string& f : FilesIn(videos, ".mp4"))
        if (std::find(before.begin(), before.end(), f) == before.end()) film = videos + "/" + f;
      return !film.empty() && RecordedMs(film) >= 1200;
    }, kRelayMs)) << "no recording in " << videos << ": " << ShownTitles(display.x);
    return film;
  }
  // The file plays to its end, and is as long as the recording's own time
  // that the recordings log gave it.
  void ExpectWholeAsLogged(const std::string& film) {
    SCOPED_TRACE(film);
    ASSERT_FALSE(film.empty());
    EXPECT_TRUE(SpinUntil([&] { return LoggedMs(film) > 0; }, kRelayMs)) << "not in the recordings log";
    unsigned long long durationMs = 0;
    const int frames = FramesIn(film, durationMs);
    const long logged = LoggedMs(film);
    EXPECT_GE(frames, 10);
    EXPECT_LE(frames, durationMs * 30.0 / 1000.0 + 2);
    EXPECT_GE(logged, 1200);
    EXPECT_NEAR(static_cast<double>(durationMs), static_cast<double>(logged), 1000.0);
  }
  // The window of that title shown other than the one given.
  bool ShownOther(const char* title, xcb_window_t not_this) {
    return SpinUntil([&] {
      for (const auto& [w, text] : ShownWindows(display.x))
        if (text == title && w != not_this) return true;
      return false;
    }, kRelayMs);
  }
  // Once the last dialog has closed the stop is answered, and the window is still there.
  void StopAnswered(int stopsBefore, Program& first) {
    EXPECT_TRUE(SpinUntil([&] { return Answers("[-stop] -> OK") == stopsBefore + 1; }, kRelayMs))
        << ShownTitles(display.x) << "\n" << ReadText(log);
    EXPECT_LT(first.WaitEnd(0), 0) << first.errors;
    EXPECT_NE(ShownWindow(display.x, kMainTitle), XCB_NONE) << ShownTitles(display.x);
    EndWaiting();
  }
  // The question before a dialog that stops the recording: Return continues,
  // the recording stops and the dialog opens with the stop still waiting.
  void Continue(const char* question, const char* dialog) {
    const xcb_window_t asked = ShownWindow(display.x, question);
    ASSERT_NE(asked, XCB_NONE) << ShownTitles(display.x);
    Keys(question, {}, kKeyReturn);
    ASSERT_TRUE(SpinUntil([&] {
      for (const auto& [w, text] : ShownWindows(display.x))
        if (w == asked) return false;
      return true;
    }, kRelayMs)) << ShownTitles(display.x);
    ASSERT_TRUE(ShownOther(dialog, asked)) << ShownTitles(display.x);
  }
  void ToolBar(int fromLeft, int fromRight) { ClickAtTop(kMainTitle, fromLeft, fromRight, 30); }
  // A dialog over a recording: opened, a stop waits under it and the end is
  // refused; closed by the way, the stop ends the recording, which is whole.
  // inside runs once the dialog is up.
  void OverARecording(Program& first, const char* title, const std::function<void()>& open, Way way,
                      const std::vector<std::string>& args = {}, const std::function<void()>& inside = nullptr) {
    const std::string film = Record(args);
    Open(title, open);
    if (inside) inside();
    const int stops = StopWaits(title);
    CloseBy(title, way);
    EXPECT_TRUE(Gone(title)) << ShownTitles(display.x);
    StopAnswered(stops, first);
    ExpectWholeAsLogged(film);
  }
  // The program ends within 5 seconds of being told, the caption text a
  // command line gave saved.
  void EndsWithTheCaptionSaved(Program& first, const char* caption) {
    EndsWithinFiveSeconds(first);
    char text[260] = "";
    _LUserSettingGetString("VideoEffects", "Text", "", text);
    EXPECT_STREQ(text, caption);
  }
};

}  // namespace

// Each dialog the window can show opened during a recording holds a stop and
// refuses the end; closed by any way, it leaves the window, the stop then
// ends the recording, whose file is whole; -exit ends the program.
TEST_F(DialogsWhileRecording, EachDialogHoldsTheStopAndTheFileIsWhole) {
  Program first;
  StartFirst(first);
  {
    SCOPED_TRACE("Cannot Open Page from Help, OK");
    OverARecording(first, "Cannot Open Page", [&] { ToolBar(-1, 28); }, Way::kOk, {"-text", "caption one"});
  }
  {
    SCOPED_TRACE("Cannot Open File from the notice, close box");
    OverARecording(first, "Cannot Open File", [&] { ClickTheNotice(); }, Way::kCloseBox);
    ASSERT_TRUE(NoticeGone()) << ShownTitles(display.x);
  }
  {
    SCOPED_TRACE("the Preferences question, Esc: the recording goes on");
    OverARecording(first, "Preferences", [&] { ToolBar(402, -1); }, Way::kEscape);
    EXPECT_EQ(ShownWindow(display.x, "Tavio Preferences"), XCB_NONE);
  }
  {
    SCOPED_TRACE("Preferences from its key after the question, its help alert, Cancel");
    const std::string film = Record();
    Open("Preferences", [&] { Keys(kMainTitle, {kKeyControl}, kKeyComma); });
    const int stops = StopWaits("Preferences");
    Continue("Preferences", "Tavio Preferences");
    // The recording has stopped; the stop waits on.
    ExpectWholeAsLogged(film);
    EXPECT_EQ(Answers("[-stop] -> OK"), stops);
    Open("Cannot Open Page", [&] { ClickAt("Tavio Preferences", 26, -1, 26); });
    StopWaits("Cannot Open Page");
    CloseBy("Cannot Open Page", Way::kOk);
    EXPECT_TRUE(Gone("Cannot Open Page"));
    EXPECT_NE(ShownWindow(display.x, "Tavio Preferences"), XCB_NONE) << ShownTitles(display.x);
    EXPECT_EQ(Answers("[-stop] -> OK"), stops);
    CloseBy("Tavio Preferences", Way::kCancel);
    EXPECT_TRUE(Gone("Tavio Preferences"));
    // Both stops, the one sent under the alert too.
    StopAnswered(stops + 1, first);
    EXPECT_EQ(FilesIn(videos, ".mp4").size(), 4u);
  }
  const Outcome exit = RelayAll({"-exit"});
  EXPECT_EQ(exit.output, "OK\n");
  EndsWithTheCaptionSaved(first, "caption one");
}

// The Scheduler (Return leaves it open and opens no task: it has no default
// button), the finder's question, the finder and the player of -play, each
// during a recording; a signal then ends the program under a recording,
// which is whole.
TEST_F(DialogsWhileRecording, SchedulerFinderAndPlayerHoldTheStopAndASignalEndsTheRecording) {
  {
    // A past task: the Scheduler opens with its row selected.
    LFileStoreDataStoreAppFolder store;
    LScheduleRecordList list(store, "ScheduleTasks");
    LScheduleRecord r;
    list.CreateNewRecord(r, "Past");
    r.SetString("Title", "Past");
    r.SetRecurrence(kScheduleOnce);
    const int64_t now = static_cast<int64_t>(time(nullptr));
    r.SetStartDateTime(LDateTime(now - 7200));
    r.SetEndDateTime(LDateTime(now - 3600));
    r.SetString("Active", "0");
    ASSERT_TRUE(r.Flush());
  }
  Program first;
  StartFirst(first);
  {
    SCOPED_TRACE("Scheduler, Return, then its close box");
    OverARecording(first, "Scheduler", [&] { ToolBar(230, -1); }, Way::kCloseBox, {"-text", "caption two"}, [&] {
      const xcb_window_t scheduler = ShownWindow(display.x, "Scheduler");
      Keys("Scheduler", {}, kKeyReturn);
      // The end, refused at once, comes after Return.
      EXPECT_EQ(RelayAll({"-exit"}).output, "Cannot Exit: a dialog is open.\n");
      EXPECT_EQ(ShownWindow(display.x, "Scheduler"), scheduler);
      EXPECT_EQ(ShownWindow(display.x, "Scheduled Recording"), XCB_NONE) << ShownTitles(display.x);
    });
  }
  {
    SCOPED_TRACE("the finder's question, its close box: the recording goes on");
    OverARecording(first, "Find and Play", [&] { ToolBar(309, -1); }, Way::kCloseBox);
  }
  {
    SCOPED_TRACE("the finder after its question, Esc");
    const std::string film = Record();
    Open("Find and Play", [&] { ToolBar(309, -1); });
    const int stops = StopWaits("Find and Play");
    Continue("Find and Play", "Find and Play");
    ExpectWholeAsLogged(film);
    EXPECT_EQ(Answers("[-stop] -> OK"), stops);
    CloseBy("Find and Play", Way::kEscape);
    EXPECT_TRUE(Gone("Find and Play"));
    StopAnswered(stops, first);
  }
  {
    SCOPED_TRACE("the player of -play after its question, Esc");
    const std::string film = Record();
    EXPECT_EQ(RelayAll({"-play"}).output, "OK\n");
    ASSERT_TRUE(Shown("Find and Play")) << ShownTitles(display.x);
    const int stops = StopWaits("Find and Play");
    Continue("Find and Play", film.c_str());
    ExpectWholeAsLogged(film);
    StopWaits(film.c_str());
    EXPECT_EQ(Answers("[-stop] -> OK"), stops);
    CloseBy(film.c_str(), Way::kEscape);
    EXPECT_TRUE(Gone(film.c_str()));
    StopAnswered(stops + 1, first);
  }
  // SIGTERM during a recording: it is finished and logged.
  const std::string film = Record();
  kill(first.pid, SIGTERM);
  EndsWithTheCaptionSaved(first, "caption two");
  ExpectWholeAsLogged(film);
}

// The window's own way out during a recording: Ctrl+Q asks first, and that
// question holds a stop and refuses the end too; Quit, its default button,
// ends the program, the recording whole.
TEST_F(DialogsWhileRecording, CtrlQAsksDuringARecordingAndQuitEndsTheProgram) {
  Program first;
  StartFirst(first);
  const std::string film = Record({"-text", "caption three"});
  Open("Recording In Progress", [&] { Keys(kMainTitle, {kKeyControl}, kKeyQ); });
  StopWaits("Recording In Progress");
  Keys("Recording In Progress", {}, kKeyReturn);
  EndsWithTheCaptionSaved(first, "caption three");
  ExpectWholeAsLogged(film);
  EXPECT_TRUE(SpinUntil([&] { return Answers("[-stop] -> Not Run: Tavio is quitting.") == 1; }, kRelayMs));
  EndWaiting();
}

}  // namespace app_relay_endtoend_test

// ---- the questions a first start asks before its own command line runs

namespace app_relay_endtoend_test {

namespace {

// The run-lock file a run leaves when it ends abnormally, written as if that
// run had ended a moment ago: the next start asks about it.
void LeaveAbnormalEndMarker() {
  char runLock[260];
  LDebugGetRunLockPath(runLock);
  const uint32_t seconds = static_cast<uint32_t>(time(nullptr)), tick = LGetTickCountMS();
  unsigned char bytes[8];
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<unsigned char>(seconds >> (8 * i));
    bytes[4 + i] = static_cast<unsigned char>(tick >> (8 * i));
  }
  std::ofstream(runLock, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Where a recording goes when the chosen folder is missing.
std::string DefaultRecordingFolder() {
  char videos[260];
  LFile::GetUserVideoFolderNonSandboxed(videos);
  return std::string(videos) + "/Tavio/Recordings";
}

}  // namespace

// A first start that records: the question about an abnormal end comes before
// the window and holds the recording and a stop, which then runs right behind
// the recording's start; the warning that the recording folder is missing
// comes while the recording runs and holds a stop, and -exit or a signal ends
// the program. Every file is whole.
TEST_F(Dialogs, StartUpQuestionsHoldTheFirstStartsCommands) {
  const auto expectOneWholeRecording = [&](const std::string& folder) {
    const std::vector<std::string> films = fs::exists(folder) ? FilesIn(folder, ".mp4") : std::vector<std::string>();
    ASSERT_EQ(films.size(), 1u) << folder;
    ExpectWhole(folder + "/" + films[0]);
  };
  {
    SCOPED_TRACE("the abnormal end question, then SIGTERM");
    LeaveAbnormalEndMarker();
    Program first;
    ASSERT_TRUE(first.Start(display.name, log, {"-format", "mp4", "-record"}));
    ASSERT_TRUE(Shown("Abnormal Termination Detected")) << first.errors << ShownTitles(display.x);
    ASSERT_TRUE(SpinUntil([&] { return OwnedBy(LXPC_MAIN_APP_BUS_NAME, first.pid); }, kStartMs));
    HoldsCommandsUntilClosed("the abnormal end question", "Abnormal Termination Detected", Way::kEscape, first);
    EXPECT_EQ(Answers("[-format] [mp4] [-record] -> OK"), 1) << ReadText(log);
    kill(first.pid, SIGTERM);
    EndsWithinFiveSeconds(first);
    EndWaiting();
    expectOneWholeRecording(videos);
  }
  // The profile has been installed by the first run: a folder chosen then is
  // missing now.
  const std::string fallback = DefaultRecordingFolder(), gone = HomeFolder() + "/gone";
  for (const bool bySignal : {false, true}) {
    SCOPED_TRACE(bySignal ? "the missing folder warning, then SIGTERM" : "the missing folder warning, -stop, -exit");
    fs::remove_all(fallback);
    // A value of its own each time: the same one again is not written.
    const std::string chosen = gone + (bySignal ? "2" : "1");
    LSettings::SetVideoFolderPath(chosen.c_str());
    fs::remove(log);
    Program first;
    ASSERT_TRUE(first.Start(display.name, log, {"-format", "mp4", "-record"}));
    ASSERT_TRUE(Shown(kMainTitle)) << first.errors << ShownTitles(display.x);
    ASSERT_TRUE(Shown("Tavio")) << first.errors << ShownTitles(display.x);
    ASSERT_TRUE(SpinUntil([&] { return OwnedBy(LXPC_MAIN_APP_BUS_NAME, first.pid); }, kStartMs));
    if (bySignal) {
      kill(first.pid, SIGTERM);
      EndsWithinFiveSeconds(first);
    } else {
      // A recording under a second is warned about at its stop; past that the stop asks nothing.
      ASSERT_TRUE(SpinUntil([&] {
        const std::vector<std::string> films = fs::exists(fallback) ? FilesIn(fallback, ".mp4") : std::vector<std::string>();
        return films.size() == 1 && RecordedMs(fallback + "/" + films[0]) >= 1200;
      }, kRelayMs)) << ShownTitles(display.x);
      HoldsCommandsUntilClosed("the missing folder warning", "Tavio", Way::kOk, first);
      const Outcome exit = RelayAll({"-exit"});
      EXPECT_EQ(exit.output, "OK\n") << exit.errors << ShownTitles(display.x);
      EndsWithinFiveSeconds(first);
      EndWaiting();
    }
    EXPECT_FALSE(fs::exists(chosen));
    expectOneWholeRecording(fallback);
  }
}

}  // namespace app_relay_endtoend_test
