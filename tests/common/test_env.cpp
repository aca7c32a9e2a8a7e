#include "tests/common/test_env.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavio_test {
namespace {

std::string gHome;
std::filesystem::path gRoot;
pid_t gChild = 0;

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
};

void ForwardSignal(int signal) {
  if (gChild > 0) kill(gChild, signal);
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
  int status = 0;
  while (waitpid(gChild, &status, 0) == -1 && errno == EINTR) {
  }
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
