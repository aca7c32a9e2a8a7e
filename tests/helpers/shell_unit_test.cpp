// The helpers' shell without a bus: the program's version and its launch.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "helpers/shell/helpershell.h"
#include "tests/common/test_env.h"

namespace helpers_shell_unit_test {

namespace fs = std::filesystem;

namespace {

// A prefix with its version file (none when text is null) and a program that
// leaves a mark when it runs.
std::string MakePrefix(const std::string& name, const char* text) {
  const std::string prefix = tavio_test::HomeFolder() + "/" + name;
  fs::create_directories(prefix + "/share/tavio");
  fs::create_directories(prefix + "/bin");
  // A null text leaves the file out altogether, while an empty one creates an empty file; the
  // version test covers both.
  if (text) std::ofstream(prefix + "/share/tavio/version") << text;
  const std::string program = prefix + "/bin/tavio";
  // In the script $0 is its own path, so the mark is bin/tavio.ran. The stream closes at the end
  // of this statement; Linux refuses to run a file that is still open for writing.
  std::ofstream(program) << "#!/bin/sh\ntouch \"$0.ran\"\n";
  chmod(program.c_str(), 0755);
  return prefix;
}

}  // namespace

TEST(HelperBundle, VersionNumbers) {
  struct Case {
    const char* text;
    bool ok;
    int major, minor;
  };
  // A leading "V " is skipped, but "V2.14" without the space reads as 0.0. A missing minor number
  // counts as 0, and a huge one is cut to 999999999. Empty or missing text fails.
  const Case cases[] = {
      {"2.14", true, 2, 14},      {"2.14.3\n", true, 2, 14}, {"V 2.14", true, 2, 14}, {"V", true, 0, 0},
      {"V2.14", true, 0, 0},      {"12.14", true, 12, 14},   {"2", true, 2, 0},       {"x.y", true, 0, 0},
      {"99999999999.1", true, 999999999, 1}, {"", false, -1, -1}, {nullptr, false, -1, -1},
  };
  // Numbers the prefixes v1, v2 and so on, so the case without a file cannot find one from an
  // earlier case.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(no file)");
    LHelperBundle bundle;
    ASSERT_TRUE(bundle.Open(MakePrefix("v" + std::to_string(++n), c.text).c_str()));
    // A failed read must leave both numbers at -1.
    int major = -1, minor = -1;
    EXPECT_EQ(bundle.GetVersionNumber(major, minor), c.ok);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
  }
  LHelperBundle none;
  EXPECT_FALSE(none.Open((tavio_test::HomeFolder() + "/missing").c_str()));
}

TEST(HelperBundle, OnlyVersion214IsLaunched) {
  struct Case {
    const char* text;
    bool launched;
  };
  // 12.14 and 2.1 would slip through a comparison of only part of the text.
  const Case cases[] = {
      {"2.14.3", true}, {"V 2.14", true}, {"2.15", false}, {"12.14", false}, {"2.1", false}, {nullptr, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(no file)");
    const std::string prefix = MakePrefix("l" + std::to_string(++n), c.text);
    EXPECT_EQ(LHelperLaunchMainApp(prefix.c_str()), c.launched);
    if (!c.launched) continue;
    bool ran = false;
    // The launch does not wait for the program to finish, so the mark is polled for up to 30
    // seconds, 3000 times 10 ms.
    for (int i = 0; i < 3000 && !ran; ++i) {
      ran = fs::exists(prefix + "/bin/tavio.ran");
      if (!ran) usleep(10 * 1000);
    }
    EXPECT_TRUE(ran);
  }
  EXPECT_FALSE(LHelperLaunchMainApp((tavio_test::HomeFolder() + "/missing").c_str()));
}

}  // namespace helpers_shell_unit_test
