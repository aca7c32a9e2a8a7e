// The launch-at-login helper through the client library, and its start as a
// session starts it.
#include "tests/helpers/mates/mates.h"

namespace helpers_mates_bootmate_test {

using namespace tavio_test;

namespace {

class Bootmate : public MateTest {
 protected:
  bool StartServing() {
    return Start(BOOTMATE_PATH, LXPC_BOOTMATE_SERVICE) && Connect(kLXPCBootmateClientKeys);
  }
  // The stored keys: -1 absent, else the switch; the path or "-".
  static std::pair<int, std::string> Stored() {
    LCFDictionary d;
    if (!d.CreateFromFullPath(DefaultsPath(LXPC_BOOTMATE_SERVICE).c_str())) return {-1, "-"};
    const LCFDictionary::Entry* on = d.Find("BOOTMATE_LAUNCH_AT_LOGIN");
    const LCFDictionary::Entry* path = d.Find("BOOTMATE_MAIN_APP_PATH");
    return {on ? d.GetValueAsInt32("BOOTMATE_LAUNCH_AT_LOGIN") : -1, path ? path->value.GetText() : "-"};
  }
  static void Store(const std::string& path) {
    LCFDictionary d;
    auto* on = new LCFDictionary::Entry;
    on->key = "BOOTMATE_LAUNCH_AT_LOGIN";
    on->type = LCFDictionary::kBool;
    on->value = "1";
    d.SetEntry(on);
    auto* p = new LCFDictionary::Entry;
    p->key = "BOOTMATE_MAIN_APP_PATH";
    p->type = LCFDictionary::kString;
    p->value = path.c_str();
    d.SetEntry(p);
    ASSERT_TRUE(d.WriteToFullPath(DefaultsPath(LXPC_BOOTMATE_SERVICE).c_str()));
  }
  static bool StoredFileExists() { return fs::exists(DefaultsPath(LXPC_BOOTMATE_SERVICE)); }
  long Switch(const char* id, const std::string* path, bool on) {
    Message m;
    m.Text(MAIN_APP_BUNDLEID, id);
    if (path) m.Text(MAIN_APP_BUNDLE_PATH, *path);
    m.Bool(LAUNCH_AT_LOGIN, on);
    long v = -1;
    return Answered(m, LAUNCH_AT_LOGIN_REPLY, &v) ? v : -1;
  }
  long Query() {
    long v = -1;
    return Answered(Message().Bool(QUERY_LAUNCH_AT_LOGIN, true), QUERY_LAUNCH_AT_LOGIN_REPLY, &v) ? v : -1;
  }
  // Started as at login (the program not running): the helper stays.
  void StartAtLogin() {
    ASSERT_TRUE(Start(BOOTMATE_PATH, LXPC_BOOTMATE_SERVICE));
  }
};

}  // namespace

TEST_F(Bootmate, SwitchAndQueryFromAnyIdentifier) {
  ProgramName program;
  ASSERT_TRUE(program.held);
  ASSERT_TRUE(StartServing());
  const std::string ours = MakePrefix("ours");
  EXPECT_EQ(Query(), 0);
  // The switch does not look at the identifier.
  EXPECT_EQ(Switch("vad.avarazurore.other", &ours, true), 1);
  EXPECT_EQ(Query(), 1);
  EXPECT_EQ(Stored(), (std::pair<int, std::string>{1, ours}));
  // Switching on without a path is ignored and not answered.
  EXPECT_EQ(Switch(LXPC_MAIN_APP_BUNDLEID_VALUE, nullptr, true), -1);
  EXPECT_EQ(Stored(), (std::pair<int, std::string>{1, ours}));
  EXPECT_EQ(Switch(LXPC_MAIN_APP_BUNDLEID_VALUE, nullptr, false), 0);
  EXPECT_EQ(Query(), 0);
  EXPECT_EQ(Stored(), (std::pair<int, std::string>{-1, "-"}));

  // The opening: only our identifier with our prefix.
  long v = 0;
  Message opening;
  opening.Bool(XPC_NEW_CONNECTION, true).Text(MAIN_APP_BUNDLEID, LXPC_MAIN_APP_BUNDLEID_VALUE)
      .Text(MAIN_APP_BUNDLE_PATH, ours);
  EXPECT_TRUE(Answered(opening, XPC_NEW_CONNECTION_REPLY, &v));
  EXPECT_EQ(v, 1);
  Message other;
  other.Bool(XPC_NEW_CONNECTION, true).Text(MAIN_APP_BUNDLEID, "vad.avarazurore.other")
      .Text(MAIN_APP_BUNDLE_PATH, ours);
  EXPECT_FALSE(Answered(other, XPC_NEW_CONNECTION_REPLY));
  EXPECT_FALSE(Answered(Message().Bool(XPC_NEW_CONNECTION, true), XPC_NEW_CONNECTION_REPLY));
  Message missing;
  missing.Bool(XPC_NEW_CONNECTION, true).Text(MAIN_APP_BUNDLEID, LXPC_MAIN_APP_BUNDLEID_VALUE)
      .Text(MAIN_APP_BUNDLE_PATH, HomeFolder() + "/missing");
  EXPECT_FALSE(Answered(missing, XPC_NEW_CONNECTION_REPLY));
}

TEST_F(Bootmate, AtLoginStartsTheProgramOnlyWhenSwitchedOnAndInstalled) {
  const std::string ours = MakePrefix("ours");
  const std::string other = MakePrefix("other", "2.15\n");

  // Switched off: nothing stored, nothing started; the helper stays.
  StartAtLogin();
  ASSERT_TRUE(SpinUntil([] { return StoredFileExists(); }));
  EXPECT_TRUE(helper.Running());
  helper.Stop();

  // Another version: not started, the switch stays.
  Store(other);
  StartAtLogin();
  EXPECT_TRUE(helper.Running());
  helper.Stop();
  ASSERT_TRUE(NoStandInRuns(other));
  EXPECT_TRUE(Starts(other).empty());
  EXPECT_EQ(Stored(), (std::pair<int, std::string>{1, other}));

  // A prefix that is gone: the switch is cleared.
  const std::string gone = MakePrefix("gone");
  fs::remove(gone + "/bin/tavio");
  Store(gone);
  StartAtLogin();
  ASSERT_TRUE(SpinUntil([] { return Stored().first == -1; }));
  helper.Stop();
  ASSERT_TRUE(NoStandInRuns(gone));

  // Switched on: started once, the helper stays.
  Store(ours);
  StartAtLogin();
  ASSERT_TRUE(SpinUntil([&] { return !Starts(ours).empty(); }));
  EXPECT_TRUE(helper.Running());
  helper.Stop();
  ASSERT_TRUE(NoStandInRuns(ours));
  EXPECT_EQ(Starts(ours), (std::vector<std::string>{"start"}));
  EXPECT_TRUE(Starts(other).empty());
  EXPECT_TRUE(Starts(gone).empty());
}

TEST_F(Bootmate, WhenTheProgramRunsItServesAndStartsNothing) {
  ProgramName program;
  ASSERT_TRUE(program.held);
  const std::string ours = MakePrefix("ours");
  Store(ours);
  ASSERT_TRUE(StartServing());
  EXPECT_EQ(Query(), 1);
  // A shutdown ends it.
  Send(Message().Bool(XPC_SHUTDOWN_HELPER, true));
  EXPECT_EQ(helper.WaitEnd(), 0);
  ASSERT_TRUE(NoStandInRuns(ours));
  EXPECT_TRUE(Starts(ours).empty());
}

}  // namespace helpers_mates_bootmate_test
