#include "tests/common/test_env.h"

#include "tests/common/home_processes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavio_test {
namespace {

std::string gHome;
std::filesystem::path gRoot;
pid_t gChild = 0;
// Time left for the stacks of a hung run and its abort.
constexpr int kStacksBeforeEndS = 60;

// Every test gets a fresh, private HOME and XDG tree below the run's folder,
// so nothing reads or writes the real user's files.
class FreshHomeListener : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo& info) override {
    std::filesystem::path home = gRoot / (std::string(info.test_suite_name()) + "." + info.name());
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    for (const char* sub : {"", ".config", ".local/share", ".cache", ".local/state"})
      std::filesystem::create_directories(home / sub, ec);
    gHome = home.string();
    setenv("HOME", gHome.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
    unsetenv("XDG_CONFIG_DIRS");
    unsetenv("XDG_DATA_DIRS");
  }
  // A failed test's backstop alarm ends with it.
  void OnTestEnd(const testing::TestInfo&) override { alarm(0); }
};

void ForwardSignal(int signal) {
  if (gChild > 0) kill(gChild, signal);
}

// The run's time-out in seconds as the test runner applies it (the test
// script's default, or an entry's own TIMEOUT).
int RunTimeOutSeconds() {
  const char* v = getenv("TAVIO_TEST_TIMEOUT");
  const int t = v ? atoi(v) : 0;
  return t > 0 ? t : 900;
}

int StacksAfterSeconds() {
  const int t = RunTimeOutSeconds();
  return t > 2 * kStacksBeforeEndS ? t - kStacksBeforeEndS : t / 2;
}

// Every thread's stack of a hung child on stderr, before the runner kills it
// without a word.
void PrintStacks(pid_t child) {
  fprintf(stderr, "tavio-test: no end after %d s; the stacks of every thread:\n", StacksAfterSeconds());
  PrintStacksOf(child);
}

}  // namespace

void PrintStacksOf(pid_t child) {
  fflush(stderr);
  const std::string pid = std::to_string(child);
  const pid_t gdb = fork();
  if (gdb == 0) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    execlp("gdb", "gdb", "-p", pid.c_str(), "-batch", "-nx", "-ex", "set pagination off", "-ex",
           "thread apply all bt 40", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (gdb > 0)
    while (waitpid(gdb, &status, 0) == -1 && errno == EINTR) {
    }
}

namespace {

// Waits for the child; one that is still running shortly before the run's
// time-out has its stacks printed and is aborted.
int WaitForChild() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(StacksAfterSeconds());
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(gChild, &status, WNOHANG);
    if (done == gChild || (done == -1 && errno != EINTR)) return status;
    if (std::chrono::steady_clock::now() >= deadline) break;
    usleep(100 * 1000);
  }
  PrintStacks(gChild);
  kill(gChild, SIGABRT);
  while (waitpid(gChild, &status, 0) == -1 && errno == EINTR) {
  }
  return status;
}

// What the tests started and left running (a program whose test aborted, and
// what it started) ends with the run: it would hold the session bus's names
// and the display of the next run's tests.
void EndLeftProcesses() {
  const std::string prefix = gRoot.string() + "/";
  const auto isOurs = [&prefix](const std::string& home) { return home.rfind(prefix, 0) == 0; };
  const auto any = [](const std::string&) { return true; };
  std::vector<pid_t> left = ProcessesWhere(any, isOurs);
  if (left.empty()) return;
  fprintf(stderr, "tavio-test: ending %zu process(es) the tests left running\n", left.size());
  for (pid_t pid : left) kill(pid, SIGKILL);
  // Not our children: gone once /proc no longer lists them (or only as zombies).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ProcessesWhere(any, isOurs).empty() && std::chrono::steady_clock::now() < until) usleep(20 * 1000);
}

void RemoveRoot() {
  std::error_code ec;
  std::filesystem::remove_all(gRoot, ec);
}

}  // namespace

const std::string& HomeFolder() { return gHome; }

void RunInPrivateFolder() {
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  std::string tmpl = (temp / "tavio-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    perror("tavio-test folder");
    exit(1);
  }
  gRoot = tmpl;
  // Temporary files of the code under test and of the libraries it uses land
  // inside the folder too.
  std::filesystem::create_directory(gRoot / "tmp", ec);
  setenv("TMPDIR", (gRoot / "tmp").c_str(), 1);

  // The tests run in a child; this process only waits and removes the folder,
  // however the child ends (a crash or a sanitizer's abort included).
  gChild = fork();
  if (gChild == 0) return;
  if (gChild < 0) {
    atexit(RemoveRoot);
    return;
  }
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(s, ForwardSignal);
  const int status = WaitForChild();
  EndLeftProcesses();
  RemoveRoot();
  if (WIFSIGNALED(status)) {
    // The same end as the child's, so a test runner reports the crash.
    const int s = WTERMSIG(status);
    signal(s, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, s);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(s);
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

void InstallFreshHome() {
  testing::UnitTest::GetInstance()->listeners().Append(new FreshHomeListener);
}

}  // namespace tavio_test
