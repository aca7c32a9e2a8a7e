#include "tests/common/test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavio_test {
namespace {

std::string gHome;

// Every test gets a fresh, private HOME and XDG tree, so nothing reads or
// writes the real user's files.
class FreshHomeListener : public testing::EmptyTestEventListener {
  std::filesystem::path root;

 public:
  FreshHomeListener() {
    char tmpl[] = "/tmp/tavio-test-XXXXXX";
    const char* made = mkdtemp(tmpl);
    root = made ? made : "/tmp";
  }
  ~FreshHomeListener() override {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  void OnTestStart(const testing::TestInfo& info) override {
    std::filesystem::path home = root / (std::string(info.test_suite_name()) + "." + info.name());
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

}  // namespace

const std::string& HomeFolder() { return gHome; }

void InstallFreshHome() {
  testing::UnitTest::GetInstance()->listeners().Append(new FreshHomeListener);
}

}  // namespace tavio_test
