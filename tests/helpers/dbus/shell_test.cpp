// The helpers' shell through the test helper program.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <cstring>

#include "helpers/dbus/xpctransport.h"
#include "helpers/shell/helpershell.h"
#include "tests/helpers/dbus/helper_process.h"
#include "tests/helpers/dbus/recorder.h"

namespace helpers_dbus_shell_test {

using namespace tavio_test;

namespace {

void SendOne(LXPCClient& client, const std::string& service, const char* key, LXPCDataType type, long value,
             bool reply) {
  // Zero initialisation leaves size at 0, so this suits values carried in the number itself. The
  // key is copied unchecked and must fit the item's array.
  LXPCData item{};
  strcpy(item.key, key);
  item.type = type;
  item.value = value;
  client.SendMessage(service.c_str(), 0, &item, 1, reply);
}

class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs the session bus of the test script";
    TestApp();
    // The timeout is not tied to one client, so it is set again before each test.
    LXPCTransportSetCallTimeout(25000);
  }
};

}  // namespace

TEST_F(Shell, SecondCopyEndsAtOnceWithZero) {
  HelperProcess first, second;
  const std::string name = UniqueServiceName("Twice");
  ASSERT_TRUE(first.Start(name));
  // The false goes with starts where the helper is expected to end and not to serve, as in the
  // test without a bus.
  ASSERT_TRUE(second.Start(name, {}, {}, false));
  EXPECT_EQ(second.WaitEnd(), 0);
  EXPECT_TRUE(NameHasOwner(name));
  // A wait of 0 only looks: -1 means the first copy has not ended.
  EXPECT_EQ(first.WaitEnd(0), -1);
}

TEST_F(Shell, EndsByItsExitCodes) {
  struct Case {
    const char* what;
    int signal;          // sent to the process, or 0
    const char* key;     // sent as a message, or null
    long value;
    int code;
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, nullptr, 0, 0},
      {"SIGINT", SIGINT, nullptr, 0, 0},
      {"shutdown message", 0, XPC_SHUTDOWN_HELPER, 1, 0},
      {"SIGILL", 0, "CRASH", SIGILL, 666},
      {"SIGSEGV", 0, "CRASH", SIGSEGV, 666},
      {"SIGFPE", 0, "CRASH", SIGFPE, 666},
      {"SIGBUS", 0, "CRASH", SIGBUS, 666},
  };
  // 666 leaves the parent its low eight bits.
  constexpr int kCrashStatus = 666 & 0xFF;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case ends its helper, so each one starts a new process under a new name.
    HelperProcess helper;
    ASSERT_TRUE(helper.Start(UniqueServiceName("Ends")));
    Recorder rec;
    LXPCClient client(&rec, 0);
    ASSERT_TRUE(client.Connect(helper.service.c_str(), 0, true));
    if (c.signal) kill(helper.pid, c.signal);
    // The first letter of the key picks the type: CRASH carries a signal number as Int64, other
    // keys go as Bool. A new key that begins with C would also be sent as Int64.
    if (c.key) SendOne(client, helper.service, c.key, c.key[0] == 'C' ? LXPCDataTypeInt64 : LXPCDataTypeBool, c.value, false);
    // 666 is 512 + 154, so the parent sees 154 for the crash cases.
    EXPECT_EQ(helper.WaitEnd(), c.code == 666 ? kCrashStatus : c.code);
    // The wait is turned round: it passes only if the name stays without an owner for the whole
    // period, so a helper that came back would be noticed.
    EXPECT_FALSE(SpinUntil([&] { return NameHasOwner(helper.service); }, 100));
  }
}

TEST_F(Shell, SigquitIsIgnored) {
  HelperProcess helper;
  ASSERT_TRUE(helper.Start(UniqueServiceName("Quit")));
  // By default SIGQUIT ends a process, so the answer to a message sent after it shows that the
  // helper lived through the signal.
  kill(helper.pid, SIGQUIT);
  Recorder rec;
  LXPCClient client(&rec, 0);
  client.AddKey(XPC_TEST_CONNECTION_REPLY, LXPCDataTypeBool);
  ASSERT_TRUE(client.Connect(helper.service.c_str(), 0, true));
  SendOne(client, helper.service, XPC_TEST_CONNECTION, LXPCDataTypeBool, 1, true);
  ASSERT_TRUE(SpinUntil([&] { return rec.Count(2) > 0; }));
  EXPECT_EQ(rec.Of(2)[0].items[0].value, 1);
  EXPECT_EQ(helper.WaitEnd(0), -1);
}

TEST_F(Shell, WithoutASessionBusTheHelperSaysSoAndEndsWithOne) {
  HelperProcess helper;
  // The bad address goes only into the helper's environment. The test process keeps its own bus.
  ASSERT_TRUE(helper.Start(UniqueServiceName("NoBus"), {}, {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"},
                           false));
  EXPECT_EQ(helper.WaitEnd(), 1);
}

}  // namespace helpers_dbus_shell_test
