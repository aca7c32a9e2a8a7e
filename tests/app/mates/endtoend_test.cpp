// The real program with the real helpers on a private X server: a schedule
// starts the program after it ended, and the login helper's autostart entry,
// run as a session runs it, starts the program only while switched on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/gen/datetime.h"
#include "base/gen/recordstore.h"
#include "base/gen/settings.h"
#include "base/linux/cfwrap.h"
#include "base/linux/loginitem.h"
#include "helpers/xpckeys.h"
#include "tests/common/private_xserver.h"
#include "tests/helpers/dbus/helper_process.h"

extern char** environ;

namespace app_mates_endtoend_test {

namespace fs = std::filesystem;
using namespace tavio_test;

namespace {

// A sanitized start of the program, with the helpers it starts, on a loaded
// machine.
constexpr int kStartMs = 60000;

bool TitledBelow(xcb_connection_t* c, xcb_window_t window, const char* title, int depth) {
  bool found = false;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
  if (!tree) return false;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
    if (xcb_get_property_reply_t* name = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256), nullptr)) {
      const std::string text(static_cast<const char*>(xcb_get_property_value(name)),
                             static_cast<size_t>(xcb_get_property_value_length(name)));
      found = text == title;
      free(name);
    }
    // Below a window manager's frame too.
    if (!found && depth > 0) found = TitledBelow(c, children[i], title, depth - 1);
  }
  free(tree);
  return found;
}

// A top-level window of the display (framed or not) with the title.
bool HasWindowTitled(const std::string& display, const char* title) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const bool found = TitledBelow(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, title, 1);
  xcb_disconnect(c);
  return found;
}

// A program started with the private display; killed when still running at the end.
struct Child {
  pid_t pid = -1;
  bool Start(const std::string& display, const std::vector<std::string>& args) {
    std::vector<std::string> envStore = {"DISPLAY=" + display};
    for (char** e = environ; *e; ++e)
      if (strncmp(*e, "DISPLAY=", 8) != 0 && strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 &&
          strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
        envStore.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& e : envStore) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> argStore = args;
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), env.data()) == 0;
  }
  int WaitEnd(int ms) {
    for (int waited = 0; waited <= ms; waited += 50) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      usleep(40 * 1000);
    }
    return -1;
  }
  ~Child() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }
};

pid_t OwnerPid(const char* name) {
  const QDBusReply<uint> owner = QDBusConnection::sessionBus().interface()->servicePid(QString::fromLatin1(name));
  return owner.isValid() ? static_cast<pid_t>(owner.value()) : -1;
}

// The name's owner runs the file at path.
bool OwnerRuns(const char* name, const char* path) {
  const pid_t pid = OwnerPid(name);
  struct stat exe, file;
  return pid > 0 && stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &exe) == 0 &&
         stat(path, &file) == 0 && exe.st_ino == file.st_ino && exe.st_dev == file.st_dev;
}

// Ends a program that another process started: SIGTERM, then until its name has gone.
bool EndOwner(const char* name) {
  const pid_t pid = OwnerPid(name);
  if (pid <= 0) return false;
  kill(pid, SIGTERM);
  return SpinUntil([&] { return !NameHasOwner(name); }, kStartMs);
}

std::string DefaultsPath(const char* service) {
  return std::string(getenv("XDG_CONFIG_HOME")) + "/" + service + ".plist";
}

// The Exec value of the helper's autostart entry, unquoted.
std::string EntryProgram(const char* service) {
  char path[1024];
  if (!LLoginItemEntryPath(service, path, sizeof path)) return {};
  const std::string text = ReadText(path);
  const size_t at = text.find("\nExec=");
  if (at == std::string::npos) return {};
  std::string exec = text.substr(at + 6, text.find('\n', at + 6) - at - 6);
  if (exec.size() >= 2 && exec.front() == '"' && exec.back() == '"') exec = exec.substr(1, exec.size() - 2);
  return exec;
}

class EndToEnd : public ::testing::Test {
 protected:
  PrivateXServer display;
  std::string shown;

  void SetUp() override {
    // The programs these tests start draw their preview without GL: the GL
    // driver that Xvfb's GLX loads is unloaded at exit with allocations the
    // leak checker can then no longer place.
    setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs the session bus of the test script";
    TestApp();
    ASSERT_FALSE(NameHasOwner(LXPC_MAIN_APP_BUS_NAME));
    // Helpers that a program of an earlier test started may still serve.
    ASSERT_TRUE(EndLeftoverHelper(LXPC_SKEDMATE_SERVICE, SKEDMATE_PATH));
    ASSERT_TRUE(EndLeftoverHelper(LXPC_BOOTMATE_SERVICE, BOOTMATE_PATH));
    // The login test runs on the test script's display.
    if (strstr(::testing::UnitTest::GetInstance()->current_test_info()->name(), "Login")) {
      LUserSettingSet<int>("AutoRun", "LoginItemSet", 1);
      ASSERT_NE(getenv("DISPLAY"), nullptr);
      shown = getenv("DISPLAY");
      return;
    }
    ASSERT_TRUE(display.Start("1280x800x24"));
    shown = display.Name();
  }
  void TearDown() override {
    if (NameHasOwner(LXPC_MAIN_APP_BUS_NAME)) EndOwner(LXPC_MAIN_APP_BUS_NAME);
    for (auto [service, program] : {std::pair{LXPC_SKEDMATE_SERVICE, "skedmate"}, {LXPC_BOOTMATE_SERVICE, "bootmate"},
                                    {LXPC_ARGMATE_SERVICE, "argmate"}}) {
      LLoginItemSetEnabled(service, program, false);
      SpinUntil([&] { return !NameHasOwner(service); }, 10000);
    }
    // A helper ended after the program may have started it again meanwhile.
    EndProgramsOfThisHome(TAVIO_PROGRAM_PATH);
  }
  // Starts the program and waits for its window.
  void StartProgram(Child& program) {
    ASSERT_TRUE(program.Start(shown, {TAVIO_PROGRAM_PATH}));
    ASSERT_TRUE(SpinUntil([&] { return HasWindowTitled(shown, "Tavio"); }, kStartMs));
    ASSERT_TRUE(SpinUntil([&] { return OwnerPid(LXPC_MAIN_APP_BUS_NAME) == program.pid; }, kStartMs));
  }
};

}  // namespace

TEST_F(EndToEnd, AScheduleStartsTheProgramAfterItEnded) {
  // A one-time task a minute ahead, as the schedule dialog stores it.
  const int64_t start = LDateTime::Now() + 60;
  {
    LFileStoreDataStoreAppFolder store;
    LDataStoreList<LFileStoreDataStore, LScheduleRecord> list(store, "ScheduleTasks");
    LScheduleRecord r;
    list.CreateNewRecord(r, "Soon");
    r.SetRecurrence(0);
    r.SetStartDateTime(LDateTime(start));
    r.SetEndDateTime(LDateTime(start + 60));
    ASSERT_TRUE(r.Flush());
  }
  {
    Child program;
    StartProgram(program);
    // The program handed the schedule to skedmate: stored 10 s early.
    ASSERT_TRUE(SpinUntil([&] {
      return ReadText(DefaultsPath(LXPC_SKEDMATE_SERVICE)).find("<integer>" + std::to_string(start - 10) + "</integer>") !=
             std::string::npos;
    }));
    kill(program.pid, SIGTERM);
    EXPECT_EQ(program.WaitEnd(kStartMs), 0);
  }
  // skedmate stays with the active schedule and starts the program again.
  ASSERT_FALSE(NameHasOwner(LXPC_MAIN_APP_BUS_NAME));
  EXPECT_TRUE(NameHasOwner(LXPC_SKEDMATE_SERVICE));
  EXPECT_FALSE(HasWindowTitled(shown, "Tavio"));
  ASSERT_TRUE(SpinUntil([&] { return HasWindowTitled(shown, "Tavio"); }, 60000 + kStartMs));
  ASSERT_TRUE(SpinUntil([] { return OwnerRuns(LXPC_MAIN_APP_BUS_NAME, TAVIO_PROGRAM_PATH); }, kStartMs));
}

TEST_F(EndToEnd, TheLoginEntryStartsTheProgramOnlyWhenSwitchedOn) {
  {
    Child program;
    StartProgram(program);
    // The program sent the stored switch.
    ASSERT_TRUE(SpinUntil([] {
      return ReadText(DefaultsPath(LXPC_BOOTMATE_SERVICE)).find("BOOTMATE_LAUNCH_AT_LOGIN") != std::string::npos;
    }));
    kill(program.pid, SIGTERM);
    EXPECT_EQ(program.WaitEnd(kStartMs), 0);
  }
  // Switched on, the entry stays; the session ends, the next one runs it.
  const std::string helper = EntryProgram(LXPC_BOOTMATE_SERVICE);
  ASSERT_FALSE(helper.empty());
  ASSERT_TRUE(EndOwner(LXPC_BOOTMATE_SERVICE));
  {
    Child login;
    ASSERT_TRUE(login.Start(shown, {helper}));
    ASSERT_TRUE(SpinUntil([&] { return HasWindowTitled(shown, "Tavio"); }, kStartMs));
    ASSERT_TRUE(SpinUntil([] { return OwnerRuns(LXPC_MAIN_APP_BUS_NAME, TAVIO_PROGRAM_PATH); }, kStartMs));
    // The program starts its own bootmate (the login's does not serve); one
    // started after the program ended would find it gone and start it again.
    ASSERT_TRUE(SpinUntil([] { return NameHasOwner(LXPC_BOOTMATE_SERVICE); }, kStartMs));
    ASSERT_TRUE(EndOwner(LXPC_MAIN_APP_BUS_NAME));
    ASSERT_TRUE(SpinUntil([&] { return !HasWindowTitled(shown, "Tavio"); }, kStartMs));
    EndOwner(LXPC_BOOTMATE_SERVICE);
  }

  // Switched off: the helper decides (and writes its defaults) and starts nothing.
  fs::remove(DefaultsPath(LXPC_BOOTMATE_SERVICE));
  Child login;
  ASSERT_TRUE(login.Start(shown, {helper}));
  ASSERT_TRUE(SpinUntil([] { return fs::exists(DefaultsPath(LXPC_BOOTMATE_SERVICE)); }));
  EXPECT_FALSE(NameHasOwner(LXPC_MAIN_APP_BUS_NAME));
  EXPECT_FALSE(HasWindowTitled(shown, "Tavio"));
}

}  // namespace app_mates_endtoend_test
