#include <gtest/gtest.h>

#include <string>

#include "app/xpclink.h"
#include "base/gen/settings.h"
#include "tests/common/child_process.h"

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
