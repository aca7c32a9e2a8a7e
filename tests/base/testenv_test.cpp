// The test programs' own environment: whatever a run makes goes with it.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/child_process.h"
#include "tests/common/test_env.h"

namespace base_testenv_test {

namespace {

// Run again as a child with TAVIO_TEST_KILL_SELF set, this test writes into its
// folders and is killed; the run's folder must still go.
TEST(TestEnvironment, AKilledRunLeavesNoFolder) {
  if (getenv("TAVIO_TEST_KILL_SELF")) {
    std::ofstream(tavio_test::HomeFolder() + "/.config/left") << "x";
    std::ofstream(std::string(getenv("TMPDIR")) + "/left") << "x";
    kill(getpid(), SIGKILL);
  }
  const std::filesystem::path temp = tavio_test::HomeFolder() + "/temp";
  std::filesystem::create_directories(temp);
  std::string err;
  const tavio_test::ChildResult r =
      tavio_test::RunChild("/proc/self/exe", {"--gtest_filter=TestEnvironment.AKilledRunLeavesNoFolder"},
                           {"TAVIO_TEST_KILL_SELF=1", "TMPDIR=" + temp.string()}, {"TMPDIR"}, &err);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.code, SIGKILL);
  EXPECT_TRUE(std::filesystem::is_empty(temp)) << std::filesystem::directory_iterator(temp)->path();
}

}  // namespace

}  // namespace base_testenv_test
