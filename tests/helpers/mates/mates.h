#pragma once
// The schedule and launch-at-login helpers as child processes, reached
// through the client library as the program reaches them, and test prefixes
// whose bin/tavio stand-in records its starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/xpclink.h"
#include "base/gen/component.h"
#include "base/linux/cfwrap.h"
#include "helpers/xpckeys.h"
#include "tests/helpers/dbus/helper_process.h"

namespace tavio_test {

namespace fs = std::filesystem;

// A folder laid out as an installed program: bin/tavio and share/tavio/version.
inline std::string MakePrefix(const std::string& name, const char* version = "2.14\n") {
  const fs::path prefix = fs::path(HomeFolder()) / "prefixes" / name;
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share/tavio");
  fs::copy_file(STANDIN_PATH, prefix / "bin/tavio", fs::copy_options::overwrite_existing);
  fs::permissions(prefix / "bin/tavio", fs::perms(0755));
  std::ofstream(prefix / "share/tavio/version") << version;
  return prefix.string();
}

// The lines the stand-in of the prefix wrote, one per start.
inline std::vector<std::string> Starts(const std::string& prefix) {
  std::vector<std::string> lines;
  std::ifstream in(prefix + "/starts");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits until no process runs the prefix's bin/tavio: every start has then
// written its line.
inline bool NoStandInRuns(const std::string& prefix) {
  struct stat program;
  if (stat((prefix + "/bin/tavio").c_str(), &program) != 0) return true;
  return SpinUntil([&] {
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
      struct stat exe;
      if (stat((e.path() / "exe").c_str(), &exe) == 0 && exe.st_dev == program.st_dev && exe.st_ino == program.st_ino)
        return false;
    }
    return true;
  });
}

inline std::string DefaultsPath(const char* service) {
  return std::string(getenv("XDG_CONFIG_HOME")) + "/" + service + ".plist";
}

// The program's bus name held by this test process while it lives.
struct ProgramName {
  bool held = false;
  ProgramName() { Take(); }
  ~ProgramName() { Release(); }
  void Take() {
    held = QDBusConnection::sessionBus().registerService(QStringLiteral(LXPC_MAIN_APP_BUS_NAME));
  }
  void Release() {
    if (held) QDBusConnection::sessionBus().unregisterService(QStringLiteral(LXPC_MAIN_APP_BUS_NAME));
    held = false;
  }
};

struct Process {
  pid_t pid = -1;
  bool reaped = false;
  int status = -1;

  bool Spawn(const std::vector<std::string>& args) {
    std::vector<std::string> store = args;
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
  }
  bool Running() {
    if (pid <= 0 || reaped) return false;
    int s = 0;
    if (waitpid(pid, &s, WNOHANG) == pid) {
      reaped = true;
      status = WIFEXITED(s) ? WEXITSTATUS(s) : 1000 + WTERMSIG(s);
      return false;
    }
    return true;
  }
  // The exit code, or 1000 + the signal, or -1 when it did not end in time.
  int WaitEnd(int ms = 30000) {
    for (int waited = 0; waited <= ms; waited += 20) {
      if (!Running()) return status;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(20);
    }
    return -1;
  }
  void Stop() {
    if (!Running()) return;
    kill(pid, SIGTERM);
    if (WaitEnd() == -1) {
      kill(pid, SIGKILL);
      WaitEnd();
    }
  }
  ~Process() { Stop(); }
};

// What the client's handler was told.
class Replies : public LXPCClientEventNotify {
 public:
  std::mutex lock;
  std::vector<std::pair<std::string, long>> items;
  int errors = 0;

  void EvConnectionError(long, LXPCErrorType) override {
    std::lock_guard<std::mutex> l(lock);
    ++errors;
  }
  void EvMessageSent(long) override {}
  void EvMessageReceived(long, long, const LXPCData*, unsigned long) override {}
  void EvReplyReceived(long, const LXPCData* data, unsigned long count) override {
    std::lock_guard<std::mutex> l(lock);
    for (unsigned long i = 0; i < count; ++i) items.emplace_back(data[i].key, data[i].value);
  }
  using LXPCClientEventNotify::EvMessageReceived;
  using LXPCClientEventNotify::EvReplyReceived;

  bool Has(const char* key, long* value = nullptr) {
    std::lock_guard<std::mutex> l(lock);
    for (auto& i : items)
      if (i.first == key) {
        if (value) *value = i.second;
        return true;
      }
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> l(lock);
    items.clear();
    errors = 0;
  }
};

// A message under construction: items in the order added.
class Message {
 public:
  Message& Bool(const char* key, bool v) { return Add(key, LXPCDataTypeBool, v ? 1 : 0); }
  Message& Int(const char* key, long v) { return Add(key, LXPCDataTypeInt64, v); }
  Message& UInt(const char* key, long v) { return Add(key, LXPCDataTypeUInt64, v); }
  Message& Date(const char* key, long v) { return Add(key, LXPCDataTypeDate, v); }
  Message& Text(const char* key, const std::string& v) {
    texts.push_back(std::make_unique<std::string>(v));
    return Add(key, LXPCDataTypeString, reinterpret_cast<long>(texts.back()->c_str()));
  }
  // The list keeps the newest first: build it backwards.
  void Fill(LList<LXPCDataListable>& list) const {
    for (auto it = order.rbegin(); it != order.rend(); ++it)
      LXPCDataListable::CreateAndAddToList(it->key.c_str(), it->type, it->value, 0, list);
  }

 private:
  struct Item {
    std::string key;
    LXPCDataType type;
    long value;
  };
  Message& Add(const char* key, LXPCDataType type, long value) {
    order.push_back({key, type, value});
    return *this;
  }
  std::vector<Item> order;
  std::vector<std::unique_ptr<std::string>> texts;
};

// A helper program and the test's client connection to it.
class MateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs the session bus of the test script";
    // Helpers that a program of an earlier test started may still serve.
    ASSERT_TRUE(EndLeftoverHelper(LXPC_SKEDMATE_SERVICE, SKEDMATE_PATH));
    ASSERT_TRUE(EndLeftoverHelper(LXPC_BOOTMATE_SERVICE, BOOTMATE_PATH));
    char folder[260];
    ASSERT_TRUE(LComponentGetFolder(folder));
    fs::copy_file(MSGLINK_PATH, fs::path(folder) / "msglink", fs::copy_options::overwrite_existing);
    link = std::make_unique<LMsgLink>(process);
    ASSERT_NE(link->sendMessage, nullptr);
  }
  void TearDown() override {
    if (client >= 0) link->ClientDisconnect(client, service.c_str(), 0);
    helper.Stop();
  }

  // Starts the helper until it owns its name.
  bool Start(const char* program, const char* name) {
    service = name;
    helper = Process();
    if (!helper.Spawn({program})) return false;
    return SpinUntil([&] { return NameHasOwner(service) || !helper.Running(); }) && helper.Running();
  }
  // A new client with the reply keys, connected; true once the helper serves.
  bool Connect(const LXPCKeySpec* keys) {
    if (client >= 0) link->ClientDisconnect(client, service.c_str(), 0);
    client = link->ClientCreate(&replies);
    for (const LXPCKeySpec* k = keys; k->key; ++k) link->ClientAddKey(client, k->key, LXPCDataType(k->type));
    link->ClientAddKey(client, XPC_TEST_CONNECTION_REPLY, LXPCDataTypeBool);
    if (!link->ClientConnect(client, service.c_str(), 0, true)) return false;
    // The name is owned before the server is up: ask until it answers.
    for (int i = 0; i < 100; ++i) {
      long v = 0;
      if (Ask(Message().Bool(XPC_TEST_CONNECTION, true), XPC_TEST_CONNECTION_REPLY, &v, 2000)) return v == 1;
    }
    return false;
  }
  void Send(const Message& m, bool withReply = false) {
    LList<LXPCDataListable> list;
    m.Fill(list);
    link->ClientSendMessage(client, service.c_str(), 0, list, withReply);
  }
  // Sends with reply; true when the reply holds the key.
  bool Ask(const Message& m, const char* key, long* value = nullptr, int ms = 20000) {
    replies.Clear();
    Send(m, true);
    return SpinUntil([&] { return replies.Has(key, value) || replies.errors > 0; }, ms) && replies.Has(key, value);
  }
  // Sends m with reply, then a test: whether m's reply held the key.
  bool Answered(const Message& m, const char* key, long* value = nullptr) {
    replies.Clear();
    Send(m, true);
    Send(Message().Bool(XPC_TEST_CONNECTION, true), true);
    EXPECT_TRUE(SpinUntil([&] { return replies.Has(XPC_TEST_CONNECTION_REPLY); }));
    return replies.Has(key, value);
  }
  // Every message sent before has been handled once this returns.
  void Barrier() {
    long v = 0;
    ASSERT_TRUE(Ask(Message().Bool(XPC_TEST_CONNECTION, true), XPC_TEST_CONNECTION_REPLY, &v));
  }

  LProcessInterfaceVoid process;
  std::unique_ptr<LMsgLink> link;
  Replies replies;
  Process helper;
  std::string service;
  int client = -1;
};

}  // namespace tavio_test
