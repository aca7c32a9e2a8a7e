// One copy of the program at a time, on the test's session bus.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <chrono>
#include <string>
#include <vector>

#include "base/gen/settings.h"

extern char** environ;

namespace app_dbus_instance_test {

namespace {

struct Child {
  pid_t pid = -1;
  int err = -1;  // read end of its standard error
};

Child Start() {
  Child c;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return c;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<char*> env;
  std::string platform = "QT_QPA_PLATFORM=offscreen";
  env.push_back(platform.data());
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(nullptr);
  char program[] = TAVIO_PROGRAM_PATH;
  char* argv[] = {program, nullptr};
  if (posix_spawn(&c.pid, program, &actions, nullptr, argv, env.data()) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  c.err = fds[0];
  return c;
}

// Reads the child's standard error until the text shows, it ends, or the
// time is up: only a bound against a hang.
bool WaitForText(const Child& c, const std::string& text, int ms) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{c.err, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[512];
      const ssize_t n = read(c.err, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
      if (got.find(text) != std::string::npos) return true;
      if (n == 0) return false;
    }
  }
  return false;
}

// The exit code, or -1 when it ended otherwise or did not end in time.
int EndedWith(pid_t pid, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(50 * 1000);
  }
  return -1;
}

// Every wait below only bounds a hang. A sanitized start of the program takes
// seconds, some more on a loaded machine; a signal that comes during the start
// ends the program once it has started.
constexpr int kBoundMs = 60000;
constexpr int kBoundPolls = kBoundMs / 50;

// Leaves nothing stopped or running behind a failed test: a stopped helper
// would keep its bus name, and its clients would wait on it.
struct Leftovers {
  std::vector<pid_t> stopped, running;
  ~Leftovers() {
    for (pid_t p : stopped) {
      kill(p, SIGTERM);
      kill(p, SIGCONT);
    }
    for (pid_t p : running) {
      if (waitpid(p, nullptr, WNOHANG) != 0) continue;
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
  }
};

bool NameOwned() {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.tavio.Tavio"));
}

}  // namespace

TEST(FirstInstance, SecondCopyHandsOverAndEnds) {
  ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs the session bus of the test script";
  int argc = 1;
  char name[] = "tavio_app_dbus_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());

  Child first = Start();
  ASSERT_GT(first.pid, 0);
  Leftovers leftovers;
  leftovers.running.push_back(first.pid);
  bool owned = false;
  for (int i = 0; i < kBoundPolls && !owned; ++i) {
    owned = NameOwned();
    if (!owned) usleep(50 * 1000);
  }
  ASSERT_TRUE(owned);

  // Without options the second hands its bare command line over and ends.
  Child second = Start();
  ASSERT_GT(second.pid, 0);
  leftovers.running.push_back(second.pid);
  EXPECT_EQ(EndedWith(second.pid, kBoundMs), 0);

  // The first copy runs on, and ends cleanly, keeping its size.
  int status = 0;
  EXPECT_EQ(waitpid(first.pid, &status, WNOHANG), 0);
  EXPECT_TRUE(NameOwned());
  kill(first.pid, SIGTERM);
  EXPECT_EQ(EndedWith(first.pid, kBoundMs), 0);
  EXPECT_GT(LUserSettingGet<int>("MainWindow", "Width", 0), 0);
  EXPECT_FALSE(NameOwned());
  close(first.err);
  close(second.err);
}

// A copy that holds the program's name but never takes command lines (one
// still starting, or hung): a start without options says so, as any other
// start that reaches nobody, and ends with 1.
TEST(FirstInstance, ARunningCopyThatNeverTakesTheCommandLineEndsTheSecondWithCode1AndTheAlert) {
  ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs the session bus of the test script";
  int argc = 1;
  char name[] = "tavio_app_dbus_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  ASSERT_TRUE(QDBusConnection::sessionBus().registerService(QStringLiteral("org.tavio.Tavio")));
  Child second = Start();
  ASSERT_GT(second.pid, 0);
  Leftovers leftovers;
  leftovers.running.push_back(second.pid);
  EXPECT_TRUE(WaitForText(second, "did not reach the running copy: it does not take command lines yet", kBoundMs));
  // The alert is up: a signal ends it.
  kill(second.pid, SIGTERM);
  EXPECT_EQ(EndedWith(second.pid, kBoundMs), 1);
  QDBusConnection::sessionBus().unregisterService(QStringLiteral("org.tavio.Tavio"));
  close(second.err);
}

TEST(FirstInstance, AnUnansweredRelayEndsTheSecondWithCode1AndTheAlert) {
  ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs the session bus of the test script";
  int argc = 1;
  char name[] = "tavio_app_dbus_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  const QString helperName = QStringLiteral("Z4QM7TK2WP.rud.ozuzirazeva.argmate.larkspur");

  Child first = Start();
  ASSERT_GT(first.pid, 0);
  Leftovers leftovers;
  leftovers.running.push_back(first.pid);
  bool ready = false;
  for (int i = 0; i < kBoundPolls && !ready; ++i) {
    ready = NameOwned() && bus->isServiceRegistered(helperName).value();
    if (!ready) usleep(50 * 1000);
  }
  ASSERT_TRUE(ready);
  // The helper owns its name but answers nothing.
  const pid_t helper = static_cast<pid_t>(bus->servicePid(helperName).value());
  ASSERT_GT(helper, 0);
  kill(helper, SIGSTOP);
  leftovers.stopped.push_back(helper);

  Child second = Start();
  ASSERT_GT(second.pid, 0);
  leftovers.running.push_back(second.pid);
  EXPECT_TRUE(WaitForText(second, "did not reach the running copy", kBoundMs));
  // Started without options, it says so in the alert; a signal ends it too.
  kill(second.pid, SIGTERM);
  EXPECT_EQ(EndedWith(second.pid, kBoundMs), 1);

  // The first copy ends before the helper runs again: while it runs, its
  // launcher would start a new helper as soon as the stopped one went.
  kill(first.pid, SIGTERM);
  EXPECT_EQ(EndedWith(first.pid, kBoundMs), 0);
  // The helper then ends on the signals it got while stopped.
  kill(helper, SIGCONT);
  leftovers.stopped.clear();
  for (int i = 0; i < kBoundPolls && bus->isServiceRegistered(helperName).value(); ++i) usleep(50 * 1000);
  EXPECT_FALSE(bus->isServiceRegistered(helperName).value());
  close(first.err);
  close(second.err);
}

}  // namespace app_dbus_instance_test
