#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "app/xpclink.h"
#include "base/gen/settings.h"
#include "tests/common/child_process.h"
#include "tests/common/test_env.h"

namespace {

std::string Version() {
  char out[260];
  _LUserSettingGetString("Settings", "CurrentVersion", "", out);
  return out;
}

tavio_test::ChildResult RunProgram(const std::vector<std::string>& args) {
  return tavio_test::RunChild(TAVIO_PROGRAM_PATH, args, {"QT_QPA_PLATFORM=offscreen"});
}

}  // namespace

TEST(Entry, InstallerModeRunsAndExits) {
  tavio_test::ChildResult r = RunProgram({"-installer"});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Version(), "2.14");
  const int first = LUserSettingGet<int>("Settings", "InstallDateFirst", 0);
  EXPECT_GT(first, 0);
  // With a user name, and after a launcher's argument that is dropped.
  r = RunProgram({"-installer", "-username", "jo"});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0);
  r = RunProgram({"-psn_0_4711", "-installer"});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(LUserSettingGet<int>("Settings", "InstallDateFirst", 0), first);
}

TEST(Entry, NormalStartRunsInstallerWhenDueAndExits) {
  // "-Installer" is no installer mode: a normal start, which installs on its
  // first run and ends when the application run returns.
  tavio_test::ChildResult r = RunProgram({"-Installer"});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Version(), "2.14");
}

// Everything below the folder, folders included.
std::set<std::string> Tree(const std::filesystem::path& root) {
  std::set<std::string> all;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    all.insert(it->path().string());
  return all;
}

TEST(Entry, WithoutDisplaySaysSoInOneLineAndCreatesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    const char* line;
  };
  const Case cases[] = {
      {"no display", {}, "Tavio needs an X display (on Wayland, XWayland), and DISPLAY is not set.\n"},
      {"Wayland without XWayland", {"WAYLAND_DISPLAY=wayland-0"},
       "Tavio needs an X display (on Wayland, XWayland), and DISPLAY is not set.\n"},
      {"display that cannot be opened", {"DISPLAY=:4242"},
       "Tavio needs an X display (on Wayland, XWayland), and \":4242\" cannot be opened.\n"},
  };
  const char* temp = getenv("TMPDIR");
  ASSERT_NE(temp, nullptr);
  // A home whose folders do not exist yet: making any of them is seen.
  const std::string fresh = tavio_test::HomeFolder() + "/fresh";
  ASSERT_TRUE(std::filesystem::create_directory(fresh));
  const std::vector<std::string> freshEnv = {"HOME=" + fresh, "XDG_CONFIG_HOME=" + fresh + "/config",
                                             "XDG_DATA_HOME=" + fresh + "/data", "XDG_CACHE_HOME=" + fresh + "/cache",
                                             "XDG_STATE_HOME=" + fresh + "/state"};
  for (const Case& c : cases) {
    const std::set<std::string> home = Tree(tavio_test::HomeFolder()), tmp = Tree(temp);
    std::vector<std::string> env = c.env;
    env.insert(env.end(), freshEnv.begin(), freshEnv.end());
    std::string err;
    tavio_test::ChildResult r =
        tavio_test::RunChild(TAVIO_PROGRAM_PATH, {}, env,
                             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "HOME", "XDG_CONFIG_HOME",
                              "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"},
                             &err);
    EXPECT_TRUE(r.exited) << c.name;
    EXPECT_EQ(r.code, 1) << c.name;
    EXPECT_EQ(err, c.line) << c.name;
    EXPECT_EQ(Tree(tavio_test::HomeFolder()), home) << c.name;
    EXPECT_EQ(Tree(temp), tmp) << c.name;
  }
}

TEST(XPCLink, MissingLibraryLeavesFunctionsUnbound) {
  LProcessInterfaceVoid process;
  LMsgLink* link = LXPCGetWrap(process);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(LXPCGetWrap(process), link);
  EXPECT_EQ(link->connect, nullptr);
  EXPECT_EQ(link->disconnect, nullptr);
  EXPECT_EQ(link->suspend, nullptr);
  EXPECT_EQ(link->resume, nullptr);
  EXPECT_EQ(link->sendMessage, nullptr);
  EXPECT_EQ(link->addKey, nullptr);
}
