// The main display's bits per pixel on real X servers, and the installed font
// families.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFontDatabase>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui/widgets/fonts.h"
#include "gui/window.h"
#include "tests/common/child_process.h"

namespace gui_x11_displaydepth_test {

namespace {

// An Xvfb of its own at the given depth; it picks a free display.
class OwnXServer {
 public:
  // Xvfb writes the number of the display it chose, and a newline, to the pipe end named by
  // -displayfd. Waiting for that line also waits until the server is ready. On failure display
  // stays empty, which the caller has to check.
  explicit OwnXServer(int depth) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string screen = "320x240x" + std::to_string(depth);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go, or read would never see end of file if the
    // server died without writing.
    close(fds[1]);
    char buf[32] = "";
    ssize_t n = 0, got = 0;
    // The number may arrive in pieces, so reading goes on to the newline. At most 31 of the 32
    // bytes are filled, which keeps a terminating zero for strcspn.
    while (pid > 0 && got < 31 && (n = read(fds[0], buf + got, static_cast<size_t>(31 - got))) > 0) {
      got += n;
      if (memchr(buf, '\n', static_cast<size_t>(got))) break;
    }
    close(fds[0]);
    // "42\n" becomes ":42".
    if (got > 0) display = ":" + std::string(buf, strcspn(buf, "\n"));
  }
  // waitpid reaps the server after the signal, so no zombie is left behind.
  ~OwnXServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  pid_t pid = -1;
  std::string display;
};

}  // namespace

TEST(DisplayDepthX11, ThirtyTwoAtDepth24) {
  // The test script's server is at depth 24, stored in 32 bits.
  EXPECT_EQ(LMacGetCurrentColorDepth(), 32);
}

// Run by the next test in a child on its own server.
TEST(DisplayDepthX11, ReportsTheExpectedDepth) {
  // Set by the next test alone, so an ordinary run of the suite skips here.
  const char* want = getenv("TAVIO_TEST_EXPECT_DEPTH");
  if (!want) GTEST_SKIP() << "run as a child on a server of its own";
  EXPECT_EQ(LMacGetCurrentColorDepth(), atoi(want));
}

TEST(DisplayDepthX11, SixteenOnADepth16Server) {
  OwnXServer server(16);
  ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
  // The test binary runs itself again, filtered to the one test above, because this process is
  // already tied to the script's server. Exit code 0 means that the child's check held.
  const tavio_test::ChildResult r =
      tavio_test::RunChild("/proc/self/exe", {"--gtest_filter=DisplayDepthX11.ReportsTheExpectedDepth"},
                           {"DISPLAY=" + server.display, "TAVIO_TEST_EXPECT_DEPTH=16"}, {"DISPLAY"});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0);
}

TEST(FontsX11, FamiliesSortedOnceWithTheDefaultFamily) {
  std::vector<std::string> names;
  for (LFontsInstalledIterator it; it.IsValid(); it.Next()) names.push_back(it.GetFontName());
  ASSERT_FALSE(names.empty());
  // Strictly less in byte order, so a family listed twice fails as well as one out of order.
  for (size_t i = 1; i < names.size(); ++i) EXPECT_LT(strcmp(names[i - 1].c_str(), names[i].c_str()), 0) << names[i];
  for (const std::string& n : names) EXPECT_NE(n[0], '.');
  const std::string family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString();
  bool found = false;
  for (const std::string& n : names) found = found || n == family;
  EXPECT_TRUE(found) << family;
}

}  // namespace gui_x11_displaydepth_test
