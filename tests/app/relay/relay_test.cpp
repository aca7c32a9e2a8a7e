// The helper launcher on the test helper, and the command-line helper argmate
// through the client library, on the test's session bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/helperlauncher.h"
#include "base/gen/component.h"
#include "base/linux/loginitem.h"
#include "helpers/xpckeys.h"
#include "tests/helpers/dbus/helper_process.h"

// Runs two groups of tests against real helper processes, which are found by the name they own on
// the bus. The first group drives a launcher through normal, slow, mute, missing and crashing
// helpers, and judges it by its notification count, its login item entry and the helper's log. The
// second spawns argmate for each test and lets several clients over one shared link register,
// forward command lines and answer them. Callbacks store what arrives under a lock while the test
// polls the counts. Registrations carry no answer, so a test must put an answered question after
// them before it relies on them.
extern char** environ;

namespace app_relay_relay_test {

namespace fs = std::filesystem;
using namespace tavio_test;

namespace {

// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa". The tests use the count to tell how many times a helper logged a word.
int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// False also when no entry path can be formed for the service, so a false result alone does not
// tell the two cases apart.
bool EntryExists(const std::string& service) {
  char path[1024];
  return LLoginItemEntryPath(service.c_str(), path, sizeof path) && fs::exists(path);
}

// Keeps a count, not a flag, so that a test can tell a single notification from a repeated one.
struct Notify : LXPCMachServerNotify {
  int launched = 0;
  void EvHelperLaunched() override { ++launched; }
};

// Each test gets a fresh fixture and so asks for a service name of its own. The launcher under
// test is a local of the test body and is gone before TearDown turns the login item off.
class Launcher : public ::testing::Test {
 protected:
  std::string service = UniqueServiceName("Launcher");
  std::string log = HomeFolder() + "/helper.log";

  void SetUp() override {
    ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs the session bus of the test script";
    TestApp();
    char folder[260];
    ASSERT_TRUE(LComponentGetFolder(folder));
    // Overwriting keeps a copy left by an earlier run from being used in place of the one just
    // built.
    fs::copy_file(MSGLINK_PATH, fs::path(folder) / "msglink", fs::copy_options::overwrite_existing);
    LThreadRunOnMainThread::Init();
    // The login item starts the test helper without arguments.
    setenv("TAVIO_TEST_HELPER_SERVICE", service.c_str(), 1);
    // Settings reach the helper through the environment, which belongs to the whole test process
    // and outlives a single test. The two unsetenv calls below therefore undo what a mute or slow
    // test set before.
    setenv("TAVIO_TEST_HELPER_LOG", log.c_str(), 1);
    unsetenv("TAVIO_TEST_HELPER_MUTE");
    unsetenv("TAVIO_TEST_HELPER_SLOW_START_MS");
  }
  void TearDown() override {
    // googletest runs TearDown even after a failed assertion in SetUp or the body, so the helper
    // is turned off on those paths too. The main-thread runner is destroyed last, after the wait
    // for the name to be released.
    LLoginItemSetEnabled(service.c_str(), TAVIO_TEST_HELPER_PATH, false);
    SpinUntil([&] { return !NameHasOwner(service); }, 10000);
    LThreadRunOnMainThread::Destroy();
  }
};

}  // namespace

TEST_F(Launcher, StartsTheHelperAndTellsOnceItAnswers) {
  Notify n;
  LXPCMachServerLauncher launcher(service.c_str(), TAVIO_TEST_HELPER_PATH, &n);
  ASSERT_TRUE(launcher.Launch());
  EXPECT_TRUE(EntryExists(service));
  // While its thread runs, a second Launch changes nothing.
  EXPECT_TRUE(launcher.bActive);
  EXPECT_TRUE(launcher.Launch());
  // The condition asks for more than zero and the exact count is checked afterwards, so a double
  // notification fails at the next line instead of looking like a timeout.
  ASSERT_TRUE(SpinUntil([&] { return n.launched > 0; }, 30000));
  EXPECT_EQ(n.launched, 1);
  // One start in the log shows that the second Launch above did not bring up a second helper.
  EXPECT_EQ(Occurrences(ReadText(log), "started"), 1);
  EXPECT_TRUE(launcher.IsLaunched());
}

// A helper whose start takes longer than a start is given (a loaded machine)
// is waited for while its process lives: one process, no failed attempt.
TEST_F(Launcher, AHelperSlowToStartIsWaitedForAndStartedOnce) {
  // The delay is three seconds longer than kStartSeenMs, so the launcher is certain to pass that
  // limit while the process is still coming up.
  setenv("TAVIO_TEST_HELPER_SLOW_START_MS", std::to_string(LXPCMachServerLauncher::kStartSeenMs + 3000).c_str(), 1);
  Notify n;
  LXPCMachServerLauncher launcher(service.c_str(), TAVIO_TEST_HELPER_PATH, &n);
  ASSERT_TRUE(launcher.Launch());
  // Giving up also ends the wait. A wrong verdict then shows at once as a count of 0 below,
  // without using up the full 60 seconds.
  ASSERT_TRUE(SpinUntil([&] { return n.launched > 0 || launcher.HasGivenUp(); }, 60000));
  EXPECT_EQ(n.launched, 1);
  // "process" and "started" are counted apart: a second process that was ended before it got as
  // far as "started" would show only in the first count.
  EXPECT_EQ(Occurrences(ReadText(log), "process"), 1);
  EXPECT_EQ(Occurrences(ReadText(log), "started"), 1);
}

TEST_F(Launcher, AHelperAlreadyAnsweringIsToldAtOnce) {
  HelperProcess helper;
  ASSERT_TRUE(helper.Start(service));
  Notify n;
  LXPCMachServerLauncher launcher(service.c_str(), TAVIO_TEST_HELPER_PATH, &n);
  ASSERT_TRUE(launcher.Launch());
  // No spin comes between Launch and this check, so the notification has to arrive within the call
  // itself, and no launcher thread is left active.
  EXPECT_EQ(n.launched, 1);
  EXPECT_FALSE(launcher.bActive);
  // This reads the log of the helper the test started itself, not the fixture's log.
  EXPECT_EQ(Occurrences(ReadText(helper.log), "started"), 1);
}

TEST_F(Launcher, AHelperNeverAnsweringIsTriedThreeTimesThenLeftOff) {
  setenv("TAVIO_TEST_HELPER_MUTE", "1", 1);
  Notify n;
  LXPCMachServerLauncher launcher(service.c_str(), TAVIO_TEST_HELPER_PATH, &n);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(launcher.Launch());
  const bool gaveUp = SpinUntil([&] { return launcher.HasGivenUp(); }, 90000);
  // The captured text is taken before gaveUp is asserted, so the capture ends even when the wait
  // failed, and the text is at hand for the checks below.
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(gaveUp);
  EXPECT_EQ(n.launched, 0);
  EXPECT_EQ(Occurrences(ReadText(log), "started"), 3);
  // Three failed attempts must lead to one message that names the service, not to one per attempt.
  EXPECT_EQ(Occurrences(err, service), 1) << err;
  EXPECT_FALSE(EntryExists(service));
  EXPECT_TRUE(SpinUntil([&] { return !NameHasOwner(service); }, 10000));
  // Nothing starts it any more; callers take their paths without it.
  EXPECT_FALSE(launcher.Launch());
  EXPECT_FALSE(launcher.IsLaunched());
}

TEST_F(Launcher, AMissingProgramIsNoStart) {
  Notify n;
  const std::string missing = HomeFolder() + "/no-such-helper";
  LXPCMachServerLauncher launcher(service.c_str(), missing.c_str(), &n);
  // A missing program is refused within the call: Launch returns false and leaves neither an
  // active thread nor an entry behind.
  EXPECT_FALSE(launcher.Launch());
  EXPECT_FALSE(launcher.bActive);
  EXPECT_FALSE(EntryExists(service));
}

TEST_F(Launcher, TerminateEndsTheHelperAndRemovesItsEntry) {
  Notify n;
  LXPCMachServerLauncher launcher(service.c_str(), TAVIO_TEST_HELPER_PATH, &n);
  ASSERT_TRUE(launcher.Launch());
  ASSERT_TRUE(SpinUntil([&] { return n.launched > 0; }, 30000));
  ASSERT_TRUE(EntryExists(service));
  // The checks below follow without a spin, so Terminate may return only after the name is
  // released and the entry is removed.
  launcher.Terminate(10000);
  EXPECT_FALSE(NameHasOwner(service));
  EXPECT_FALSE(EntryExists(service));
  EXPECT_FALSE(launcher.IsLaunched());
}

// The window's end during the helper's test (a signal handled in its wait)
// ends the wait: the test fails without turning the helper off, and nothing
// starts again.
TEST_F(Launcher, TheWindowsEndCutsTheTestShortAndLeavesTheHelperOn) {
  setenv("TAVIO_TEST_HELPER_MUTE", "1", 1);
  Notify n;
  LXPCMachServerLauncher launcher(service.c_str(), TAVIO_TEST_HELPER_PATH, &n);
  // The helper is turned on directly, not through Launch, so no launcher thread takes part and the
  // test alone decides when the wait begins. A mute helper still takes its bus name, which is what
  // the next line waits for.
  ASSERT_TRUE(LLoginItemSetEnabled(service.c_str(), TAVIO_TEST_HELPER_PATH, true));
  ASSERT_TRUE(SpinUntil([&] { return NameHasOwner(service); }, 30000));
  launcher.soHelperRunning.Signal();  // as the launcher's thread says once it sees the helper
  // A zero timer fires only once this thread processes events, which happens inside the wait of
  // TestXPCServer. Calling StopReporting directly here would stop the launcher before the wait had
  // begun.
  QTimer::singleShot(0, [&] { launcher.StopReporting(); });
  EXPECT_FALSE(launcher.TestXPCServer());
  EXPECT_TRUE(launcher.bReportingStopped);
  EXPECT_TRUE(EntryExists(service));
  EXPECT_TRUE(NameHasOwner(service));
  EXPECT_FALSE(launcher.Launch());
  EXPECT_FALSE(launcher.bActive);
  EXPECT_EQ(n.launched, 0);
}

// A loop turned inside the test's wait (a dialog, another helper's test) can
// hold the wait past its time while the answer comes: the answer counts, and
// the helper, with what was registered with it, stays.
TEST_F(Launcher, AnAnswerThatCameWhileTheWaitWasHeldCounts) {
  HelperProcess helper;
  ASSERT_TRUE(helper.Start(service));
  // The process number is compared at the end: an owned name alone would not show whether the
  // helper had been replaced by a new process.
  const pid_t pid = OwnerPid(service);
  Notify n;
  LXPCMachServerLauncher launcher(service.c_str(), TAVIO_TEST_HELPER_PATH, &n);
  launcher.soHelperRunning.Signal();  // as the launcher's thread says once it sees the helper
  // The outer timer fires inside the wait of TestXPCServer, and the nested loop then holds it for
  // kTestReplyMs + 1000 ms. When the wait regains control its time is already over by about a
  // second, though the answer has had ample time to arrive.
  QTimer::singleShot(0, [] {
    QEventLoop held;
    QTimer::singleShot(LXPCMachServerLauncher::kTestReplyMs + 1000, &held, &QEventLoop::quit);
    held.exec();
  });
  EXPECT_TRUE(launcher.TestXPCServer());
  EXPECT_TRUE(launcher.soHelperLaunched.IsSignaled());
  EXPECT_TRUE(NameHasOwner(service));
  EXPECT_EQ(OwnerPid(service), pid);
}

// Only a helper that crashed is started again: one that ended on its own (a
// signal the user sent included) or through Terminate stays off.
TEST_F(Launcher, OnlyAHelperThatCrashedIsDueForARestart) {
  struct Case {
    const char* how;
    int signal;  // 0: Terminate
    bool due;
  };
  // The names tell how the process ends, because that decides the result. An exit code of 666
  // reaches a parent process as its low eight bits, 666 - 512 = 154, so code that compares exit
  // statuses has to expect 154.
  const Case cases[] = {
      {"SIGTERM: its own quit, code 0", SIGTERM, false},
      {"SIGINT: its own quit, code 0", SIGINT, false},
      {"SIGHUP: ended by the signal", SIGHUP, false},
      {"SIGKILL: ended by the signal", SIGKILL, false},
      {"Terminate", 0, false},
      {"SIGSEGV: its crash handler, code 666", SIGSEGV, true},
      {"SIGBUS: its crash handler, code 666", SIGBUS, true},
      {"SIGABRT: ended by the signal", SIGABRT, true},
  };
  // All cases share one service name and one log, so each must leave the name free and the log
  // removed for the next. A failed ASSERT ends the whole test, and the cases after it do not run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Notify n;
    LXPCMachServerLauncher launcher(service.c_str(), TAVIO_TEST_HELPER_PATH, &n);
    ASSERT_TRUE(launcher.Launch());
    ASSERT_TRUE(SpinUntil([&] { return n.launched > 0; }, 30000));
    const pid_t pid = OwnerPid(service);
    // kill treats 0 and negative numbers as process groups or as every process it may signal, so
    // the number must be positive before it is used.
    ASSERT_GT(pid, 0);
    if (c.signal)
      ASSERT_EQ(kill(pid, c.signal), 0);
    else
      launcher.Terminate(10000);
    // The verdict is read only after the name is gone, since before that the end of the helper may
    // not have taken place yet.
    ASSERT_TRUE(SpinUntil([&] { return !NameHasOwner(service); }, 10000));
    EXPECT_EQ(launcher.IsRestartDue(), c.due);
    // Nothing started it again by itself.
    EXPECT_FALSE(launcher.bActive);
    EXPECT_FALSE(NameHasOwner(service));
    EXPECT_EQ(Occurrences(ReadText(log), "started"), 1);
    // Without this the next case would find the old line still in the log and count two starts.
    fs::remove(log);
  }
}

// ---- argmate

namespace {

// Three parallel lists: index i in each belongs to the same item, so entries must be added to all
// three together.
struct Received {
  std::vector<std::string> keys;
  std::vector<long> values;
  std::vector<std::string> texts;
  // The first item with the key wins. Without a match the outputs keep their old values, so
  // callers preset them to something the expected answer is not. For a string item the value is
  // only the former pointer as a number; use the text.
  bool Has(const std::string& key, long* value = nullptr, std::string* text = nullptr) const {
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) {
        if (value) *value = values[i];
        if (text) *text = texts[i];
        return true;
      }
    return false;
  }
};

// One copy of the program as argmate sees it: a client of its own.
class Copy : public LXPCClientEventNotify {
 public:
  // Guards replies and messages, which the callbacks fill while the test reads them. It is not
  // recursive, so code that holds it must not call the counting or reading methods below.
  std::mutex lock;
  std::vector<Received> replies;
  std::vector<Received> messages;
  LMsgLink& link;
  int id;

  // The lock and both lists are declared before id, so they are already constructed when
  // ClientCreate receives this object. The key table ends at an entry with a null key.
  explicit Copy(LMsgLink& l) : link(l), id(l.ClientCreate(this)) {
    for (const LXPCKeySpec* k = kLXPCArgmateClientKeys; k->key; ++k)
      link.ClientAddKey(id, k->key, static_cast<LXPCDataType>(k->type));
  }

  // Opens one more connection on every call and succeeds only once argmate has answered on it.
  // Tests also call it after a Send, as the answered question that shows the registration has
  // arrived. Each call needs a Disconnect of its own.
  bool Connect() {
    if (!link.ClientConnect(id, LXPC_ARGMATE_SERVICE, 0, true)) return false;
    LList<LXPCDataListable> m;
    LXPCDataListable::CreateAndAddToList(XPC_NEW_CONNECTION, LXPCDataTypeBool, 1, 0, m);
    return Ask(m) && Last().Has(XPC_NEW_CONNECTION_REPLY);
  }
  void Disconnect() { link.ClientDisconnect(id, LXPC_ARGMATE_SERVICE, 0); }
  // The client outlives the copy: nothing may reach it afterwards.
  ~Copy() {
    // One Disconnect is made per open connection, until the client has none left or is no longer
    // known to the link. A copy that connected twice goes round twice.
    while (LXPCClient* c = link.GetClient(id)) {
      if (!c->connections.pFirst) break;
      Disconnect();
    }
  }

  // Optional parts are left out, not sent empty: a negative count or a null text or identifier
  // adds no item, while a count of 0 is sent. The mark is a bool item that says what the message
  // asks for. Strings travel as pointers held in a long.
  void Send(const char* bundleID, const char* mark, long count = -1, const char* text = nullptr,
            bool withReply = false) {
    LList<LXPCDataListable> m;
    if (text)
      LXPCDataListable::CreateAndAddToList(COMMAND_LINE_ARGS_STRING, LXPCDataTypeString, reinterpret_cast<long>(text),
                                           0, m);
    if (count >= 0) LXPCDataListable::CreateAndAddToList(COMMAND_LINE_ARGS_COUNT, LXPCDataTypeInt64, count, 0, m);
    if (bundleID)
      LXPCDataListable::CreateAndAddToList(MAIN_APP_BUNDLEID, LXPCDataTypeString, reinterpret_cast<long>(bundleID),
                                           0, m);
    LXPCDataListable::CreateAndAddToList(mark, LXPCDataTypeBool, 1, 0, m);
    link.ClientSendMessage(id, LXPC_ARGMATE_SERVICE, 0, m, withReply);
  }

  // Sends with reply; true when an answer came within ms.
  bool Ask(const LList<LXPCDataListable>& m, int ms = 10000) {
    // The count is taken before sending, because the answer may arrive before the wait starts. Any
    // new reply to this copy satisfies the wait, so keep only one question open at a time.
    const size_t before = ReplyCount();
    link.ClientSendMessage(id, LXPC_ARGMATE_SERVICE, 0, m, true);
    return SpinUntil([&] { return ReplyCount() > before; }, ms);
  }
  // Works like Ask for a message built by Send. With a short ms it also serves to show that no
  // answer comes, and then it takes the full time.
  bool AskMark(const char* bundleID, const char* mark, long count = -1, const char* text = nullptr, int ms = 10000) {
    const size_t before = ReplyCount();
    Send(bundleID, mark, count, text, true);
    return SpinUntil([&] { return ReplyCount() > before; }, ms);
  }

  size_t ReplyCount() {
    std::lock_guard<std::mutex> l(lock);
    return replies.size();
  }
  size_t MessageCount() {
    std::lock_guard<std::mutex> l(lock);
    return messages.size();
  }
  // Returns a copy made under the lock, so the caller can go on reading while further replies
  // arrive. With no reply yet it is empty, and Has finds nothing in it.
  Received Last() {
    std::lock_guard<std::mutex> l(lock);
    return replies.empty() ? Received{} : replies.back();
  }
  Received LastMessage() {
    std::lock_guard<std::mutex> l(lock);
    return messages.empty() ? Received{} : messages.back();
  }

  void EvConnectionError(long, LXPCErrorType) override {}
  void EvMessageSent(long) override {}
  // Messages argmate sends unasked, such as a forwarded command line, are kept apart from replies
  // to this copy's own questions, so a forward cannot satisfy Ask.
  void EvMessageReceived(long, long, const LXPCData* items, unsigned long count) override {
    std::lock_guard<std::mutex> l(lock);
    messages.push_back(Copy::Flat(items, count));
  }
  void EvReplyReceived(long, const LXPCData* items, unsigned long count) override {
    std::lock_guard<std::mutex> l(lock);
    replies.push_back(Copy::Flat(items, count));
  }
  using LXPCClientEventNotify::EvMessageReceived;
  using LXPCClientEventNotify::EvReplyReceived;

 private:
  static Received Flat(const LXPCData* items, unsigned long count) {
    Received r;
    for (unsigned long i = 0; i < count; ++i) {
      r.keys.emplace_back(items[i].key);
      r.values.push_back(items[i].value);
      // A string item carries its characters behind a pointer in value, and they are copied here
      // during the callback. Other types add an empty text to keep the lists aligned: a count of 2
      // gives value 2 and text "".
      r.texts.emplace_back(items[i].type == LXPCDataTypeString ? reinterpret_cast<const char*>(items[i].value) : "");
    }
    return r;
  }
};

class Argmate : public ::testing::Test {
 protected:
  // Stays -1 until the spawn, and TearDown checks for it: kill with -1 would signal every process
  // the user may signal.
  pid_t pid = -1;
  LProcessInterfaceVoid process;
  LMsgLink* link = nullptr;

  void SetUp() override {
    ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs the session bus of the test script";
    TestApp();
    char folder[260];
    ASSERT_TRUE(LComponentGetFolder(folder));
    fs::copy_file(MSGLINK_PATH, fs::path(folder) / "msglink", fs::copy_options::overwrite_existing);
    link = LXPCGetWrap(process);
    ASSERT_NE(link, nullptr);
    ASSERT_NE(link->connect, nullptr);
    // One a program of an earlier test left behind ends first.
    LLoginItemSetEnabled(LXPC_ARGMATE_SERVICE, ARGMATE_PATH, false);
    // The old owner has to be gone first, or the wait after the spawn would see its name and take
    // it for the new process.
    ASSERT_TRUE(SpinUntil([] { return !NameHasOwner(LXPC_ARGMATE_SERVICE); }, 10000));
    char program[] = ARGMATE_PATH;
    char* argv[] = {program, nullptr};
    // posix_spawn returns the error number itself, not -1 with errno, so 0 is the only success.
    ASSERT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
    ASSERT_TRUE(SpinUntil([] { return NameHasOwner(LXPC_ARGMATE_SERVICE); }));
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      // Reaps the child and blocks until it has ended, so the next test does not meet this
      // process.
      waitpid(pid, &status, 0);
    }
  }
};

constexpr int kNoAnswerMs = 1500;

}  // namespace

TEST_F(Argmate, AnswersTheTestAndEveryNewConnection) {
  Copy a(*link);
  ASSERT_TRUE(a.Connect());
  LList<LXPCDataListable> test;
  LXPCDataListable::CreateAndAddToList(XPC_TEST_CONNECTION, LXPCDataTypeBool, 1, 0, test);
  link->ClientAddKey(a.id, XPC_TEST_CONNECTION_REPLY, LXPCDataTypeBool);
  ASSERT_TRUE(a.Ask(test));
  EXPECT_TRUE(a.Last().Has(XPC_TEST_CONNECTION_REPLY));
}

TEST_F(Argmate, UnregisteringAnswersWhetherAnotherRegistrationIsLeft) {
  Copy a(*link), b(*link);
  ASSERT_TRUE(a.Connect());
  ASSERT_TRUE(b.Connect());
  a.Send("org.example.A", ADD_MAIN_APP_BUNDLEID);
  b.Send("org.example.B", ADD_MAIN_APP_BUNDLEID);
  // Registrations carry no answer: a later question proves they arrived.
  ASSERT_TRUE(a.Connect());
  ASSERT_TRUE(b.Connect());
  // Starts at -1, which is neither of the expected answers 1 and 0. The first removal leaves the
  // other registration, so it answers 1; the second leaves none and answers 0.
  long another = -1;
  ASSERT_TRUE(a.AskMark("org.example.A", DELETE_MAIN_APP_BUNDLEID));
  ASSERT_TRUE(a.Last().Has(DELETE_MAIN_APP_BUNDLEID_REPLY, &another));
  EXPECT_EQ(another, 1);
  ASSERT_TRUE(b.AskMark("org.example.B", DELETE_MAIN_APP_BUNDLEID));
  ASSERT_TRUE(b.Last().Has(DELETE_MAIN_APP_BUNDLEID_REPLY, &another));
  EXPECT_EQ(another, 0);
  // Never registered (or no longer): no answer at all.
  EXPECT_FALSE(a.AskMark("org.example.A", DELETE_MAIN_APP_BUNDLEID, -1, nullptr, kNoAnswerMs));
  EXPECT_FALSE(a.AskMark("org.example.C", DELETE_MAIN_APP_BUNDLEID, -1, nullptr, kNoAnswerMs));
}

TEST_F(Argmate, AForwardReachesTheRegisteredCopyOnly) {
  Copy first(*link), second(*link), other(*link);
  ASSERT_TRUE(first.Connect());
  ASSERT_TRUE(second.Connect());
  ASSERT_TRUE(other.Connect());
  first.Send(LXPC_MAIN_APP_BUNDLEID_VALUE, ADD_MAIN_APP_BUNDLEID);
  ASSERT_TRUE(first.Connect());
  // The arguments are quoted one by one with nothing between them. This text holds two, which
  // matches the count of 2 sent along, and it must arrive unchanged.
  const char text[] = R"("/usr/bin/tavio""-record")";
  long answer = 0;
  ASSERT_TRUE(second.AskMark(LXPC_MAIN_APP_BUNDLEID_VALUE, NEW_COMMAND_LINE_ARGS, 2, text));
  ASSERT_TRUE(second.Last().Has(NEW_COMMAND_LINE_ARGS_REPLY, &answer));
  EXPECT_EQ(answer, 1);
  ASSERT_TRUE(SpinUntil([&] { return first.MessageCount() > 0; }));
  const Received got = first.LastMessage();
  long count = 0;
  std::string value;
  EXPECT_TRUE(got.Has(COMMAND_LINE_ARGS_COUNT, &count));
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(got.Has(COMMAND_LINE_ARGS_STRING, nullptr, &value));
  EXPECT_EQ(value, text);
  EXPECT_TRUE(got.Has(MAIN_APP_BUNDLEID, nullptr, &value));
  EXPECT_EQ(value, LXPC_MAIN_APP_BUNDLEID_VALUE);
  EXPECT_EQ(second.MessageCount(), 0u);
  EXPECT_EQ(other.MessageCount(), 0u);

  // For an identifier nobody registered: answered, passed on to nobody.
  ASSERT_TRUE(second.AskMark("org.example.Nobody", NEW_COMMAND_LINE_ARGS, 1, R"("x")"));
  EXPECT_TRUE(second.Last().Has(NEW_COMMAND_LINE_ARGS_REPLY));
  // No count, a count of 0, or no text: no answer.
  EXPECT_FALSE(second.AskMark(LXPC_MAIN_APP_BUNDLEID_VALUE, NEW_COMMAND_LINE_ARGS, 0, text, kNoAnswerMs));
  EXPECT_FALSE(second.AskMark(LXPC_MAIN_APP_BUNDLEID_VALUE, NEW_COMMAND_LINE_ARGS, -1, text, kNoAnswerMs));
  EXPECT_FALSE(second.AskMark(LXPC_MAIN_APP_BUNDLEID_VALUE, NEW_COMMAND_LINE_ARGS, 2, nullptr, kNoAnswerMs));
  // Still only the first forward: neither the one for an unknown identifier nor the three
  // unanswered ones reached the registered copy.
  EXPECT_EQ(first.MessageCount(), 1u);
}

TEST_F(Argmate, ARegisteredCopyWhoseConnectionClosesGetsNothingMore) {
  Copy first(*link), second(*link);
  ASSERT_TRUE(first.Connect());
  ASSERT_TRUE(second.Connect());
  first.Send(LXPC_MAIN_APP_BUNDLEID_VALUE, ADD_MAIN_APP_BUNDLEID);
  ASSERT_TRUE(first.Connect());
  // Connect was called twice above, so two connections are open and both have to close before the
  // registration can be gone.
  first.Disconnect();
  first.Disconnect();  // both connections of the copy
  // The same copy connects again without registering: the old entry is gone.
  ASSERT_TRUE(first.Connect());
  const size_t before = first.MessageCount();
  ASSERT_TRUE(second.AskMark(LXPC_MAIN_APP_BUNDLEID_VALUE, NEW_COMMAND_LINE_ARGS, 1, R"("/usr/bin/tavio")"));
  EXPECT_TRUE(second.Last().Has(NEW_COMMAND_LINE_ARGS_REPLY));
  // The entry that held the closed connection left with it.
  EXPECT_FALSE(second.AskMark(LXPC_MAIN_APP_BUNDLEID_VALUE, DELETE_MAIN_APP_BUNDLEID, -1, nullptr, kNoAnswerMs));
  EXPECT_EQ(first.MessageCount(), before);
  EXPECT_TRUE(NameHasOwner(LXPC_ARGMATE_SERVICE));
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, so argmate has survived the closed
  // connections and is left for TearDown to reap.
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);
}

TEST_F(Argmate, TheRunningCopysAnswerGoesBackToTheSenderOnly) {
  Copy first(*link), second(*link), third(*link);
  ASSERT_TRUE(first.Connect());
  ASSERT_TRUE(second.Connect());
  ASSERT_TRUE(third.Connect());
  first.Send(LXPC_MAIN_APP_BUNDLEID_VALUE, ADD_MAIN_APP_BUNDLEID);
  // A question on the same connection proves the registration arrived; the
  // answers must come on the connection that registered.
  LList<LXPCDataListable> test;
  LXPCDataListable::CreateAndAddToList(XPC_TEST_CONNECTION, LXPCDataTypeBool, 1, 0, test);
  link->ClientAddKey(first.id, XPC_TEST_CONNECTION_REPLY, LXPCDataTypeBool);
  ASSERT_TRUE(first.Ask(test));
  const char text[] = R"("/usr/bin/tavio""-format""xyz")";
  ASSERT_TRUE(second.AskMark(LXPC_MAIN_APP_BUNDLEID_VALUE, NEW_COMMAND_LINE_ARGS, 3, text));
  // The number pairs a forward with its later answer: the sender gets it in the reply, the
  // registered copy gets it with the command line, and both must be equal.
  long id = 0, forwardedID = 0;
  ASSERT_TRUE(second.Last().Has(COMMAND_LINE_ARGS_ID, &id));
  EXPECT_GT(id, 0);
  ASSERT_TRUE(SpinUntil([&] { return first.MessageCount() > 0; }));
  ASSERT_TRUE(first.LastMessage().Has(COMMAND_LINE_ARGS_ID, &forwardedID));
  EXPECT_EQ(forwardedID, id);
  // A second forward gets a number of its own.
  ASSERT_TRUE(third.AskMark(LXPC_MAIN_APP_BUNDLEID_VALUE, NEW_COMMAND_LINE_ARGS, 2, R"("/usr/bin/tavio""-version")"));
  long thirdID = 0;
  ASSERT_TRUE(third.Last().Has(COMMAND_LINE_ARGS_ID, &thirdID));
  EXPECT_NE(thirdID, id);

  // Sends an answer as the running program would, with the number of the forward, a result and a
  // text. It asks for no reply, so whether it was passed on shows only in the message counts of
  // the clients.
  auto answer = [&](Copy& from, long number, long result, const char* reply) {
    LList<LXPCDataListable> m;
    LXPCDataListable::CreateAndAddToList(MAIN_APP_BUNDLEID, LXPCDataTypeString,
                                         reinterpret_cast<long>(LXPC_MAIN_APP_BUNDLEID_VALUE), 0, m);
    LXPCDataListable::CreateAndAddToList(COMMAND_LINE_ARGS_ID, LXPCDataTypeInt64, number, 0, m);
    LXPCDataListable::CreateAndAddToList(COMMAND_LINE_ANSWER_RESULT, LXPCDataTypeInt64, result, 0, m);
    LXPCDataListable::CreateAndAddToList(COMMAND_LINE_ANSWER_TEXT, LXPCDataTypeString, reinterpret_cast<long>(reply),
                                         0, m);
    LXPCDataListable::CreateAndAddToList(COMMAND_LINE_ARGS_ANSWER, LXPCDataTypeBool, 1, 0, m);
    from.link.ClientSendMessage(from.id, LXPC_ARGMATE_SERVICE, 0, m, false);
  };
  // Only the registered copy answers: another client's answer goes nowhere.
  answer(third, id, 0, "forged");
  answer(first, id, -2, "Unknown Format: xyz");
  ASSERT_TRUE(SpinUntil([&] { return second.MessageCount() > 0; }));
  const Received got = second.LastMessage();
  long result = 0, gotID = 0;
  std::string reply;
  EXPECT_TRUE(got.Has(COMMAND_LINE_ARGS_ID, &gotID));
  EXPECT_EQ(gotID, id);
  EXPECT_TRUE(got.Has(COMMAND_LINE_ANSWER_RESULT, &result));
  EXPECT_EQ(result, -2);
  EXPECT_TRUE(got.Has(COMMAND_LINE_ANSWER_TEXT, nullptr, &reply));
  EXPECT_EQ(reply, "Unknown Format: xyz");
  // Answered once: a repeat and an unknown number go nowhere.
  answer(first, id, 0, "again");
  answer(first, 999999, 0, "unknown");
  answer(first, thirdID, 0, "2.14");
  ASSERT_TRUE(SpinUntil([&] { return third.MessageCount() > 0; }));
  // Starts at -1 so that the expected 0 can only come from the message.
  long thirdResult = -1;
  ASSERT_TRUE(third.LastMessage().Has(COMMAND_LINE_ANSWER_TEXT, nullptr, &reply));
  EXPECT_EQ(reply, "2.14");
  ASSERT_TRUE(third.LastMessage().Has(COMMAND_LINE_ANSWER_RESULT, &thirdResult));
  EXPECT_EQ(thirdResult, 0);
  // The answers came in order; the repeat was sent before the third's.
  EXPECT_EQ(second.MessageCount(), 1u);
  EXPECT_EQ(third.MessageCount(), 1u);
  // The two forwards and nothing else: no answer came back to the copy that gave it.
  EXPECT_EQ(first.MessageCount(), 2u);

  // Nobody registered: answered without a number.
  ASSERT_TRUE(second.AskMark("org.example.Nobody", NEW_COMMAND_LINE_ARGS, 1, R"("x")"));
  EXPECT_TRUE(second.Last().Has(NEW_COMMAND_LINE_ARGS_REPLY));
  EXPECT_FALSE(second.Last().Has(COMMAND_LINE_ARGS_ID));
}

}  // namespace app_relay_relay_test
