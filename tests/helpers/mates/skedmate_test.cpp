// The schedule helper through the client library.
#include <sys/stat.h>
#include <time.h>

#include "tests/helpers/mates/mates.h"

namespace helpers_mates_skedmate_test {

using namespace tavio_test;

namespace {

// Drives the schedule helper by messages and checks what it left in its defaults file. A test
// calls Barrier between Send and Read, so that the file already shows what the messages did.
class Skedmate : public MateTest {
 protected:
  // Connects only when the start succeeded. The restart test calls it a second time, for a new
  // helper process.
  bool StartServing() {
    return Start(SKEDMATE_PATH, LXPC_SKEDMATE_SERVICE) && Connect(kLXPCSkedmateClientKeys);
  }
  // Gives the identifier and the path that a command has to carry; the first test shows that a
  // deletion without the identifier changes nothing.
  static Message App(const std::string& path) {
    Message m;
    m.Text(MAIN_APP_BUNDLEID, LXPC_MAIN_APP_BUNDLEID_VALUE).Text(MAIN_APP_BUNDLE_PATH, path);
    return m;
  }
  // The time is the moment the schedule is meant for. The helper stores it ten seconds earlier, so
  // at + 60 is read back as at + 50.
  void Add(const std::string& path, const std::string& name, long time, bool daily = true, bool weekly = false,
           long mask = 0) {
    Send(App(path)
             .Text(NEW_SKED_NAME, name)
             .Date(NEW_SKED_TIME, time)
             .Bool(NEW_SKED_DAILY, daily)
             .Bool(NEW_SKED_WEEKLY, weekly)
             .UInt(NEW_SKED_WEEKDAYMASK, mask));
  }
  // True when the helper holds no schedule.
  bool MayQuit() {
    // Begins as neither yes nor no, so a missing reply cannot pass for a yes. No test adds a
    // schedule for /x: the answer covers the schedules of other paths too.
    long v = -1;
    EXPECT_TRUE(Ask(App("/x").Bool(XPC_SHUTDOWN_HELPER_REQUEST, true), XPC_SHUTDOWN_HELPER_REQUEST_REPLY, &v));
    return v == 1;
  }

  // The stored form: each listed key with its schedule's path and name
  // ("-" when its dictionary is gone), and START_TIME by name.
  struct Stored {
    // The four vectors run in parallel: one index means the same schedule in each of them, in the
    // order in which the file lists the keys.
    std::vector<std::string> keys;
    std::vector<std::string> paths;
    std::vector<std::string> names;
    std::vector<long long> starts;
  };
  // Works from the file on disk, not from the helper's answers. A missing file or a missing list
  // gives empty vectors, the same as no schedule.
  static Stored Read() {
    Stored out;
    LCFDictionary d;
    if (!d.CreateFromFullPath(DefaultsPath(LXPC_SKEDMATE_SERVICE).c_str())) return out;
    const LCFDictionary::Entry* all = d.Find("LGCDSCHEDULER_SKED_ALL");
    if (!all) return out;
    for (const LCFDictionary::Entry* k = all->children.pFirst; k; k = k->pNext) {
      out.keys.emplace_back(k->value.GetText());
      std::string path = "-", name = "-";
      long long start = 0;
      // A listed key whose dictionary is absent still adds an entry, with "-", "-" and 0, so the
      // vectors keep equal lengths.
      if (const LCFDictionary::Entry* s = d.Find(k->value.GetText())) {
        for (const LCFDictionary::Entry* c = s->children.pFirst; c; c = c->pNext) {
          const std::string key = c->key.GetText();
          if (key == "APP_PATH") path = c->value.GetText();
          if (key == "SKED_NAME") name = c->value.GetText();
          if (key == "START_TIME") start = atoll(c->value.GetText());
        }
      }
      out.paths.push_back(path);
      out.names.push_back(name);
      out.starts.push_back(start);
    }
    return out;
  }
};

}  // namespace

TEST_F(Skedmate, AddReplaceDeleteAndDeleteAllOfOnePathOnly) {
  ProgramName program;
  ASSERT_TRUE(program.held);
  ASSERT_TRUE(StartServing());
  const std::string t = HomeFolder() + "/T";
  // A day ahead, so that nothing fires while the test runs.
  const long at = static_cast<long>(time(nullptr)) + 86400;
  EXPECT_TRUE(MayQuit());

  // Stored with the start ten seconds early; the same name again replaces it.
  Add(t, "a", at);
  // One key must remain and carry the second time: at + 50, not the at - 10 of the first.
  Add(t, "a", at + 60);
  Barrier();
  Stored s = Read();
  ASSERT_EQ(s.keys.size(), 1u);
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(s.keys[0].rfind("LGCDSCHEDULER_", 0), 0u);
  EXPECT_EQ(s.starts[0], at + 50);
  EXPECT_FALSE(MayQuit());

  // Texts that run together the same way stay apart.
  Add(t, "2a", at);
  // A path ending in /T with the name 2a and one ending in /T2 with the name a both join to /T2a.
  // Keys made by plain joining would let one schedule replace the other.
  Add(t + "2", "a", at);
  Add(t, "A", at);
  Barrier();
  s = Read();
  ASSERT_EQ(s.keys.size(), 4u);
  // Keys are listed in the order they were added: a, 2a, the a of the second path, then A.
  EXPECT_NE(s.keys[2], s.keys[1]);

  // Deleting matches the name exactly.
  Send(App(t).Text(DELETE_SKED_NAME, "A"));
  Barrier();
  s = Read();
  ASSERT_EQ(s.keys.size(), 3u);
  for (const std::string& n : s.names) EXPECT_NE(n, "A");

  // Takes a and 2a of the first path. The second path begins with the same text but must keep its
  // schedule.
  Send(App(t).Bool(DELETE_ALL_SKED, true));
  Barrier();
  s = Read();
  ASSERT_EQ(s.keys.size(), 1u);
  EXPECT_EQ(s.paths[0], t + "2");
  EXPECT_EQ(s.names[0], "a");
  EXPECT_FALSE(MayQuit());

  // Commands without what they need are ignored.
  Send(Message().Text(NEW_SKED_NAME, "b").Date(NEW_SKED_TIME, at));
  // The path and name fit the one schedule left; only the identifier is absent, so a count of 1
  // shows that this alone stops the deletion.
  Send(Message().Text(MAIN_APP_BUNDLE_PATH, t + "2").Text(DELETE_SKED_NAME, "a"));
  Barrier();
  EXPECT_EQ(Read().keys.size(), 1u);

  Send(App(t + "2").Text(DELETE_SKED_NAME, "a"));
  Barrier();
  EXPECT_TRUE(Read().keys.empty());
  EXPECT_TRUE(MayQuit());
}

TEST_F(Skedmate, ARestartRebuildsFromTheFileAndDropsWhatIsNoLongerInstalled) {
  ProgramName program;
  ASSERT_TRUE(program.held);
  const std::string ours = MakePrefix("ours");
  const std::string gone = MakePrefix("gone");
  ASSERT_TRUE(StartServing());
  const long at = static_cast<long>(time(nullptr)) + 86400;
  Add(ours, "daily", at);
  // Mask 0x02 stands for Monday.
  Add(gone, "weekly", at, false, true, 0x02);
  Barrier();
  ASSERT_EQ(Read().keys.size(), 2u);
  Send(Message().Bool(XPC_SHUTDOWN_HELPER, true));
  // The first helper must have ended before the prefix is removed, so that only the new process,
  // reading the file, can notice the loss.
  EXPECT_EQ(helper.WaitEnd(), 0);

  fs::remove_all(gone);
  ASSERT_TRUE(StartServing());
  // Still holding the kept schedule.
  EXPECT_FALSE(MayQuit());
  const Stored s = Read();
  ASSERT_EQ(s.keys.size(), 2u);
  EXPECT_EQ(s.paths[0], ours);
  EXPECT_EQ(s.names[0], "daily");
  // The stored start already includes the ten seconds. Taking them off again on loading would give
  // at - 20.
  EXPECT_EQ(s.starts[0], at - 10);
  // The key stays listed; its schedule is gone.
  EXPECT_EQ(s.paths[1], "-");

  // A once schedule in the past is kept and listed but never fires.
  Send(App(ours).Bool(DELETE_ALL_SKED, true));
  Add(ours, "past", static_cast<long>(time(nullptr)) - 3600, false, false);
  Barrier();
  EXPECT_FALSE(MayQuit());
  EXPECT_TRUE(Starts(ours).empty());
}

TEST_F(Skedmate, TheOpeningIsAnsweredOnlyForTheProgramInstalledAtThePath) {
  ProgramName program;
  ASSERT_TRUE(program.held);
  ASSERT_TRUE(StartServing());
  struct Case {
    const char* what;
    std::string id;
    std::string path;
    bool answered;
  };
  const std::string ours = MakePrefix("ours");
  const std::string groupWritable = MakePrefix("group");
  fs::permissions(groupWritable + "/bin/tavio", fs::perms(0775));
  const std::string noVersion = MakePrefix("noversion");
  fs::remove(noVersion + "/share/tavio/version");
  const std::string another = MakePrefix("another");
  // Changing the owner usually needs root. Where it fails, the file still belongs to the test's
  // user and would be answered, so that case is left out below.
  const bool canChown = chown((another + "/bin/tavio").c_str(), 65534, 65534) == 0;
  // The refused cases each depart from the first in one respect. A refusal is silence, not an
  // answer of 0.
  std::vector<Case> cases = {
      {"ours", LXPC_MAIN_APP_BUNDLEID_VALUE, ours, true},
      {"ours with a slash at the end", LXPC_MAIN_APP_BUNDLEID_VALUE, ours + "/", true},
      {"missing", LXPC_MAIN_APP_BUNDLEID_VALUE, HomeFolder() + "/missing", false},
      {"group-writable", LXPC_MAIN_APP_BUNDLEID_VALUE, groupWritable, false},
      {"without a version", LXPC_MAIN_APP_BUNDLEID_VALUE, noVersion, false},
      {"relative", LXPC_MAIN_APP_BUNDLEID_VALUE, "prefixes/ours", false},
      {"another identifier", "vad.avarazurore.other", ours, false},
  };
  if (canChown) cases.push_back({"another user's", LXPC_MAIN_APP_BUNDLEID_VALUE, another, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    long v = 0;
    Message m;
    m.Bool(XPC_NEW_CONNECTION, true).Text(MAIN_APP_BUNDLEID, c.id).Text(MAIN_APP_BUNDLE_PATH, c.path);
    EXPECT_EQ(Answered(m, XPC_NEW_CONNECTION_REPLY, &v), c.answered);
    if (c.answered) {
      EXPECT_EQ(v, 1);
    }
  }
  // Without an identifier and a path there is no answer either.
  EXPECT_FALSE(Answered(Message().Bool(XPC_NEW_CONNECTION, true), XPC_NEW_CONNECTION_REPLY));
}

TEST_F(Skedmate, AOnceScheduleStartsTheProgramOnceUnlessThatFileRuns) {
  ProgramName program;
  ASSERT_TRUE(program.held);
  const std::string ours = MakePrefix("ours");
  ASSERT_TRUE(StartServing());

  // The program of the prefix runs and owns the name: nothing is started.
  program.Release();
  Process running;
  ASSERT_TRUE(running.Spawn({ours + "/bin/tavio", "--own"}));
  ASSERT_TRUE(SpinUntil([] { return NameHasOwner(LXPC_MAIN_APP_BUS_NAME); }));
  // The helper starts ten seconds early, so now + 13 fires after about three seconds.
  Add(ours, "once", static_cast<long>(time(nullptr)) + 3 + 10, false, false);
  Barrier();
  EXPECT_FALSE(MayQuit());
  // Fired: the schedule leaves the timers.
  ASSERT_TRUE(SpinUntil([&] { return MayQuit(); }, 60000));
  running.Stop();
  ASSERT_TRUE(NoStandInRuns(ours));
  EXPECT_EQ(Starts(ours), (std::vector<std::string>{"start --own"}));

  // Not running: started once.
  Add(ours, "once", static_cast<long>(time(nullptr)) + 3 + 10, false, false);
  ASSERT_TRUE(SpinUntil([&] { return MayQuit(); }, 60000));
  // The schedule may leave the timers before the new process has written its line, so the file
  // needs a wait of its own.
  ASSERT_TRUE(SpinUntil([&] { return Starts(ours).size() >= 2; }));
  ASSERT_TRUE(NoStandInRuns(ours));
  // The helper passes no arguments, hence the bare "start". Comparing the whole list would also
  // show a second launch.
  EXPECT_EQ(Starts(ours), (std::vector<std::string>{"start --own", "start"}));
  // Still stored after it fired.
  EXPECT_EQ(Read().keys.size(), 1u);
}

}  // namespace helpers_mates_skedmate_test
